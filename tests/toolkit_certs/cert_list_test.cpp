// The process-wide certificate lists: nine items per certificate, the
// replacement texts, and reading items back by position.
#include <cstdlib>
#include <cstring>

#include "certs_fixture.h"
#include "toolkit/cert_info.h"
#include "toolkit/cert_list.h"

using namespace certtest;
using toolkit::CertListItem;

namespace {

class CertListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    toolkit::CertStoreList.emplace();
    toolkit::ContainList.emplace();
  }
  void TearDown() override {
    toolkit::CertStoreList.reset();
    toolkit::ContainList.reset();
  }
  static std::u16string Item(int index, CertListItem k, int* lengthOut = nullptr) {
    std::u16string out = toolkit::cert_list_get_wide(index, k);
    if (lengthOut != nullptr) *lengthOut = static_cast<int>(out.size());
    while (!out.empty() && out.back() == u'\0') out.pop_back();
    return out;
  }
  static std::u16string Wide(PCCERT_CONTEXT cert, toolkit::CertItem item) {
    const toolkit::CertInfoTextW info = toolkit::cert_info_fill_wide(cert);
    const std::u16string texts[] = {info.subject, info.issuer, info.notBefore, info.notAfter, info.serial};
    return texts[static_cast<int>(item) - 1];
  }
};

TEST_F(CertListTest, TwoCertificatesGiveEighteenItemsInOrder) {
  auto rsa = capitest::LoadCert(RsaPki().leaves.at("good"));
  auto sm2 = capitest::LoadCert(Sm2Pki().leaves.at("good"));
  EXPECT_EQ(toolkit::cert_list_add_store_cert(rsa.get(), u"MY"), 0);
  EXPECT_EQ(toolkit::cert_list_add_token_cert(sm2.get(), {}, 1), 0);
  EXPECT_EQ(toolkit::CertStoreList->size(), 18u);

  EXPECT_EQ(Item(1, CertListItem::kSerial), Wide(sm2.get(), toolkit::CertItem::kSerial));
  EXPECT_EQ(Item(0, CertListItem::kSubject), Wide(rsa.get(), toolkit::CertItem::kSubject));
  EXPECT_EQ(Item(1, CertListItem::kIssuer), Wide(sm2.get(), toolkit::CertItem::kIssuer));
  int length = 0;
  EXPECT_EQ(Item(0, CertListItem::kNotBefore, &length), Wide(rsa.get(), toolkit::CertItem::kNotBefore));
  EXPECT_EQ(length, 23) << "time texts count their terminator";
  EXPECT_EQ(Item(0, CertListItem::kStoreName, &length), u"MY");
  EXPECT_EQ(length, 2);
  EXPECT_EQ(Item(0, CertListItem::kKeyUsage), u"公钥证书") << "no key-provider information";
  EXPECT_EQ(Item(0, CertListItem::kKeyType), u"RSA");
  EXPECT_EQ(Item(1, CertListItem::kStoreName), u"没有存储区");
  EXPECT_EQ(Item(1, CertListItem::kKeyUsage), u"encryption");
  EXPECT_EQ(Item(1, CertListItem::kKeyType), u"SM2");

  const CERT_NAME_BLOB& issuer = sm2->pCertInfo->Issuer;
  EXPECT_EQ(Str(toolkit::cert_list_get_issuer_blob(1)), Str(issuer.pbData, static_cast<int>(issuer.cbData)));

  // Beyond the list: an empty text.
  EXPECT_EQ(Item(2, CertListItem::kSubject, &length), u"");
  EXPECT_EQ(length, 0);
  EXPECT_EQ(Item(-1, CertListItem::kSubject), u"");
  EXPECT_EQ(toolkit::cert_list_add_store_cert(nullptr, u"MY"), -1);
}

TEST_F(CertListTest, UsageTextsAndOtherCurves) {
  testsupport::ScopedHome home;
  testsupport::TempDir dir;
  capitest::Openssl("req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " +
                    testsupport::ShellQuote(dir / "p.key") + " -subj /CN=P -days 3 -out " +
                    testsupport::ShellQuote(dir / "p.pem"));
  auto p256 = capitest::LoadCert(dir / "p.pem");
  auto signing = capitest::LoadCert(RsaPki().leaves.at("good"));
  CRYPT_KEY_PROV_INFO info{};
  info.pwszContainerName = const_cast<char16_t*>(u"c");
  info.dwProvType = PROV_RSA_FULL;
  info.dwKeySpec = AT_KEYEXCHANGE;
  ASSERT_TRUE(CertSetCertificateContextProperty(signing.get(), CERT_KEY_PROV_INFO_PROP_ID, 0, &info));
  toolkit::cert_list_add_store_cert(p256.get(), u"");
  toolkit::cert_list_add_store_cert(signing.get(), u"MY");
  toolkit::cert_list_add_token_cert(p256.get(), u"token", 2);
  toolkit::cert_list_add_token_cert(p256.get(), u"token", 7);
  EXPECT_EQ(Item(0, CertListItem::kStoreName), u"没有存储区");
  EXPECT_EQ(Item(0, CertListItem::kKeyType), u"RSA") << "only the SM2 curve counts as SM2";
  EXPECT_EQ(Item(1, CertListItem::kKeyUsage), u"encryption");
  EXPECT_EQ(Item(2, CertListItem::kKeyUsage), u"signature");
  EXPECT_EQ(Item(3, CertListItem::kKeyUsage), u"公钥证书");
}

TEST_F(CertListTest, ContainListItemsByPosition) {
  for (const char* item : {"dev", "app", "con", "CERTDER", "dev2", "app2", "con2", "DER2"}) {
    ASSERT_TRUE(toolkit::list_append_bytes(*toolkit::ContainList, toolkit::AsBytes(item)));
  }
  EXPECT_EQ(Str(toolkit::contain_list_get(1, toolkit::ContainListItem::kContainer)), "con2");
  EXPECT_TRUE(toolkit::contain_list_get(2, toolkit::ContainListItem::kDevice).empty());
}

}  // namespace
