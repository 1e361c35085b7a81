// The SKF entry-point table against the soft token and its variants: what
// loads, which slots fill, the forwarders, and which paths are refused.
#include <sys/stat.h>

#include <dlfcn.h>

#include <cstring>

#include "softskf_fixture.h"
#include "toolkit/skf_function_table.h"
#include "toolkit/trusted_library.h"

using namespace skftest;
using namespace toolkit;

namespace {

class SkfTableTest : public SoftTokenTest {
 protected:
  void SetUp() override {
    SoftTokenTest::SetUp();
    std::vector<std::string> registered = {dir_ / "vendor.so", SoftSkfPath()};
    for (const char* file : {"softskf_no_closehandle.so", "softskf_no_optional.so", "softskf_disconnect_only.so"}) {
      registered.push_back(SoftSkfVariantPath(file));
    }
    SetRegisteredLibraries(registered);
  }
  void TearDown() override {
    FreeSkfLibrary();
    SetRegisteredLibraries({});
    SoftTokenTest::TearDown();
  }
  testsupport::ScopedHome home_;
};

std::string LibraryOf(void* address) {
  Dl_info info{};
  return address && dladdr(address, &info) && info.dli_fname ? info.dli_fname : "";
}

void ExpectEveryForwarderMissing() {
  skf::ULONG size = 0;
  skf::HANDLE h = nullptr;
  skf::FILEATTRIBUTE attr{};
  skf::ECCSIGNATUREBLOB sig{};
  skf::BYTE buffer[8];
  const skf::ULONG results[] = {
      SkfEnumDev(1, nullptr, &size),
      SkfConnectDev((char*)"dev1", &h),
      SkfDisconnectDev(h),
      SkfVerifyPIN(h, 1, (char*)"x", &size),
      SkfEnumApplication(h, nullptr, &size),
      SkfOpenApplication(h, (char*)"a", &h),
      SkfCloseApplication(h),
      SkfEnumFiles(h, nullptr, &size),
      SkfGetFileInfo(h, (char*)"f", &attr),
      SkfReadFile(h, (char*)"f", 0, 1, buffer, &size),
      SkfEnumContainer(h, nullptr, &size),
      SkfOpenContainer(h, (char*)"c", &h),
      SkfCloseContainer(h),
      SkfExportCertificate(h, 1, buffer, &size),
      SkfECCSignData(h, buffer, 8, &sig),
      SkfExportPublicKey(h, 1, buffer, &size),
      SkfDigestInit(h, skf::SGD_SM3, nullptr, nullptr, 0, &h),
      SkfDigest(h, buffer, 8, buffer, &size),
      SkfDigestUpdate(h, buffer, 8),
      SkfDigestFinal(h, buffer, &size),
  };
  for (skf::ULONG rc : results) EXPECT_EQ(rc, kSkfFunctionMissing);
}

}  // namespace

TEST_F(SkfTableTest, ForwardersReachTheLoadedTokenAndStopAfterFree) {
  ExpectEveryForwarderMissing();  // nothing loaded yet
  ASSERT_EQ(LoadSkfLibrary(SoftSkfPath().c_str()), 1);
  EXPECT_EQ(IsSkfLibraryLoaded(), 1);
  for (std::size_t i = 0; i < kSkfSlotCount; ++i)
    EXPECT_EQ(SkfSlot(i) != nullptr, i != kSkfUnfilledSlot) << i;

  // A whole signing pass through the forwarders.
  char names[64] = {};
  skf::ULONG size = sizeof names;
  ASSERT_EQ(SkfEnumDev(1, names, &size), skf::SAR_OK);
  EXPECT_STREQ(names, "dev1");
  skf::DEVHANDLE dev = nullptr;
  skf::HAPPLICATION app = nullptr;
  skf::HCONTAINER con = nullptr;
  ASSERT_EQ(SkfConnectDev(names, &dev), skf::SAR_OK);
  size = sizeof names;
  ASSERT_EQ(SkfEnumApplication(dev, names, &size), skf::SAR_OK);
  ASSERT_EQ(SkfOpenApplication(dev, names, &app), skf::SAR_OK);
  skf::ULONG retry = 0;
  ASSERT_EQ(SkfVerifyPIN(app, skf::USER_TYPE, (char*)kUserPin.c_str(), &retry), skf::SAR_OK);
  size = sizeof names;
  ASSERT_EQ(SkfEnumContainer(app, names, &size), skf::SAR_OK);
  ASSERT_EQ(SkfOpenContainer(app, names, &con), skf::SAR_OK);
  skf::ECCPUBLICKEYBLOB pub{};
  size = sizeof pub;
  ASSERT_EQ(SkfExportPublicKey(con, 1, reinterpret_cast<skf::BYTE*>(&pub), &size), skf::SAR_OK);
  skf::HANDLE hash = nullptr;
  ASSERT_EQ(SkfDigestInit(dev, skf::SGD_SM3, &pub, (skf::BYTE*)"1234567812345678", 16, &hash), skf::SAR_OK);
  ASSERT_EQ(SkfDigestUpdate(hash, (skf::BYTE*)"data", 4), skf::SAR_OK);
  skf::BYTE digest[32];
  size = sizeof digest;
  ASSERT_EQ(SkfDigestFinal(hash, digest, &size), skf::SAR_OK);
  skf::ECCSIGNATUREBLOB sig{};
  EXPECT_EQ(SkfECCSignData(con, digest, 32, &sig), skf::SAR_OK);
  size = 0;
  EXPECT_EQ(SkfExportCertificate(con, 1, nullptr, &size), skf::SAR_CERTNOTFOUNTERR);
  size = 0;
  EXPECT_EQ(SkfEnumFiles(app, nullptr, &size), skf::SAR_OK);
  skf::FILEATTRIBUTE attr{};
  EXPECT_EQ(SkfGetFileInfo(app, (char*)"none", &attr), skf::SAR_FILE_NOT_EXIST);
  EXPECT_EQ(SkfReadFile(app, (char*)"none", 0, 1, digest, &size), skf::SAR_FILE_NOT_EXIST);
  EXPECT_EQ(SkfCloseContainer(con), skf::SAR_OK);
  EXPECT_EQ(SkfCloseApplication(app), skf::SAR_OK);
  EXPECT_EQ(SkfDisconnectDev(dev), skf::SAR_OK);

  // Another path while loaded: answered 1, the first library stays.
  const std::string first = LibraryOf(SkfSlot(2));
  EXPECT_EQ(LoadSkfLibrary(SoftSkfVariantPath("softskf_no_optional.so").c_str()), 1);
  EXPECT_EQ(LibraryOf(SkfSlot(2)), first);
  EXPECT_NE(SkfSlot(kSkfSlotCount - 1), nullptr);

  FreeSkfLibrary();
  EXPECT_EQ(IsSkfLibraryLoaded(), 0);
  for (std::size_t i = 0; i < kSkfSlotCount; ++i) EXPECT_EQ(SkfSlot(i), nullptr);
  ExpectEveryForwarderMissing();
}

TEST_F(SkfTableTest, VariantsLoadOrAreRefusedByTheirNames) {
  struct Case {
    const char* file;
    int loads;
    bool optional;
  } cases[] = {
      {"softskf_no_closehandle.so", 0, false},
      {"softskf_no_optional.so", 1, false},
      {"softskf_disconnect_only.so", 1, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LoadSkfLibrary(SoftSkfVariantPath(c.file).c_str()), c.loads) << c.file;
    EXPECT_EQ(IsSkfLibraryLoaded(), c.loads) << c.file;
    for (std::size_t i = kSkfRequiredSlots; i < kSkfSlotCount; ++i)
      EXPECT_EQ(SkfSlot(i) != nullptr, c.optional) << c.file << " slot " << i;
    if (c.loads) {
      skf::DEVHANDLE dev = nullptr;
      ASSERT_EQ(SkfConnectDev((char*)"dev1", &dev), skf::SAR_OK) << c.file;
      EXPECT_EQ(SkfDisconnectDev(dev), skf::SAR_OK) << c.file;
    } else {
      ExpectEveryForwarderMissing();
    }
    FreeSkfLibrary();
  }
}

TEST_F(SkfTableTest, OnlyAbsoluteRegularFilesOutsideTheCacheLoad) {
  const std::string cache = ServiceCacheDir();
  ASSERT_FALSE(cache.empty());
  ASSERT_EQ(mkdir(cache.c_str(), 0700), 0);
  Shell("cp " + ShellQuote(SoftSkfPath()) + " " + ShellQuote(cache + "/planted.so"));
  Shell("cp " + ShellQuote(SoftSkfPath()) + " " + ShellQuote(dir_ / "vendor.so"));
  Shell("ln -s " + ShellQuote(cache + "/planted.so") + " " + ShellQuote(dir_ / "link.so"));
  const std::string refused[] = {"",
                                 "softskf.so",
                                 "./softskf.so",
                                 dir_.path(),
                                 dir_ / "missing.so",
                                 cache + "/planted.so",
                                 cache + "/../cache/planted.so",
                                 dir_ / "link.so"};
  for (const auto& path : refused) {
    EXPECT_EQ(LoadSkfLibrary(path.c_str()), 0) << path;
    EXPECT_EQ(IsSkfLibraryLoaded(), 0) << path;
  }
  EXPECT_EQ(LoadSkfLibrary(nullptr), 0);
  EXPECT_EQ(LoadSkfLibrary((dir_ / "vendor.so").c_str()), 1);
}
