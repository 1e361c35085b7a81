// What the soft token keeps in the process (parsed devices, keys made ready
// for signing, remembered PINs) never hides a change to the stored device:
// a key replaced by another process, or the device file overwritten in place
// with other bytes of the same size, is what the very next call on an open
// handle uses. The openssl command line judges every signature.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "softskf_fixture.h"

using namespace skftest;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// Rewrites the file where it stands (same inode), as an editor would.
void OverwriteInPlace(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good());
}

ino_t Inode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  return st.st_ino;
}

}  // namespace

class SoftTokenChangedStateTest : public SoftTokenTest {
 protected:
  // The signing public key as the token exports it now (SubjectPublicKeyInfo DER).
  std::string PublicKey(const Session& s) {
    skf::ECCPUBLICKEYBLOB pub{};
    skf::ULONG len = sizeof pub;
    EXPECT_EQ(SKF_CALL(*lib_, SKF_ExportPublicKey)(s.container, 1, reinterpret_cast<skf::BYTE*>(&pub), &len),
              skf::SAR_OK);
    return SpkiFromBlob(pub);
  }
};

TEST_F(SoftTokenChangedStateTest, TheNextCallSeesAKeyReplacedOrTheFileOverwrittenInPlace) {
  Session s = Open();
  const std::string first = PublicKey(s);
  SignAndCheck(s, first, "before any change");
  SignAndCheck(s, first, "the same key again");
  const std::string firstFile = ReadFile(DeviceFile());

  // Another process replaces the key (the file is renamed over).
  Admin(state(), "gen-key dev1 app1 c1 sign", kUserPin + "\n");
  const std::string second = PublicKey(s);
  ASSERT_NE(second, first);
  SignAndCheck(s, second, "after the key was replaced");
  const std::string secondFile = ReadFile(DeviceFile());
  ASSERT_EQ(secondFile.size(), firstFile.size());  // only the bytes differ

  // The file overwritten where it stands, same size, back and forth.
  struct Step {
    const char* what;
    const std::string* file;
    const std::string* key;
  };
  for (const Step& step : {Step{"first key written in place", &firstFile, &first},
                           Step{"second key written in place", &secondFile, &second},
                           Step{"first key again", &firstFile, &first}}) {
    SCOPED_TRACE(step.what);
    const ino_t inode = Inode(DeviceFile());
    OverwriteInPlace(DeviceFile(), *step.file);
    ASSERT_EQ(Inode(DeviceFile()), inode);
    EXPECT_EQ(PublicKey(s), *step.key);
    SignAndCheck(s, *step.key, std::string("signed after: ") + step.what);
  }

  // A remembered PIN is taken again, and leaves the stored device as it was.
  skf::ULONG retry = 0;
  const ino_t inode = Inode(DeviceFile());
  ASSERT_EQ(SKF_CALL(*lib_, SKF_VerifyPIN)(s.application, skf::USER_TYPE, (char*)kUserPin.c_str(), &retry),
            skf::SAR_OK);
  EXPECT_EQ(Inode(DeviceFile()), inode);
  EXPECT_EQ(ReadFile(DeviceFile()), firstFile);
  SignAndCheck(s, first, "after the remembered PIN");
}

// Changes in place right after a read, faster than the file's times move:
// each is still seen by the next call.
TEST_F(SoftTokenChangedStateTest, QuickChangesInPlaceAreSeenByTheNextCall) {
  Session s = Open();
  const std::string first = PublicKey(s);
  const std::string firstFile = ReadFile(DeviceFile());
  Admin(state(), "gen-key dev1 app1 c1 sign", kUserPin + "\n");
  const std::string secondFile = ReadFile(DeviceFile());
  const std::string second = PublicKey(s);
  ASSERT_NE(first, second);
  ASSERT_EQ(firstFile.size(), secondFile.size());
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const bool even = round % 2 == 0;
    OverwriteInPlace(DeviceFile(), even ? firstFile : secondFile);
    ASSERT_EQ(PublicKey(s), even ? first : second);
    ASSERT_EQ(PublicKey(s), even ? first : second);
    if (round % 10 == 9) usleep(30'000);  // and after the file has settled
  }
  SignAndCheck(s, second, "after the quick changes");
}

TEST_F(SoftTokenChangedStateTest, ADeviceRemovedAndRestoredIsSeenAtOnce) {
  Session s = Open();
  const std::string key = PublicKey(s);
  const std::string file = ReadFile(DeviceFile());
  ASSERT_EQ(std::remove(DeviceFile().c_str()), 0);
  skf::ECCPUBLICKEYBLOB pub{};
  skf::ULONG len = sizeof pub;
  EXPECT_EQ(SKF_CALL(*lib_, SKF_ExportPublicKey)(s.container, 1, reinterpret_cast<skf::BYTE*>(&pub), &len),
            skf::SAR_DEVICE_REMOVED);
  skf::BYTE digest[32] = {1};
  skf::ECCSIGNATUREBLOB sig{};
  EXPECT_EQ(SKF_CALL(*lib_, SKF_ECCSignData)(s.container, digest, 32, &sig), skf::SAR_DEVICE_REMOVED);
  WriteFile(DeviceFile(), file);
  chmod(DeviceFile().c_str(), 0600);
  SignAndCheck(s, key, "after the device came back");
  // A damaged file in place is an error, not the parse kept from before.
  std::string damaged = file;
  damaged[damaged.size() / 2] = '#';
  OverwriteInPlace(DeviceFile(), damaged);
  EXPECT_EQ(SKF_CALL(*lib_, SKF_ECCSignData)(s.container, digest, 32, &sig), skf::SAR_FILEERR);
  OverwriteInPlace(DeviceFile(), file);
  SignAndCheck(s, key, "after the file was repaired");
}
