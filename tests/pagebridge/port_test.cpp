// GetPort against the real sealhost: the port it answers is the one curl
// reaches; it follows a restart on another port without a new control; it
// answers 4294967295 once the service has stopped or was killed; calling it
// leaves no descriptor or mapping behind; and it finds the service in the
// same runtime folder when XDG_RUNTIME_DIR is not private.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "com_host.h"
#include "sealhost_fixture.h"

namespace {

using pagebridgetest::ComRef;

ULONG PortOf(IKWPNComPortMain* control) {
  ULONG port = 0;
  EXPECT_EQ(control->GetPort(&port), S_OK);
  return port;
}

std::string CurlVersion(const testsupport::SealhostProcess& service, ULONG port) {
  return testsupport::RunCommand("curl -sS --max-time 20 --cacert " +
                                 testsupport::ShellQuote(service.RootCertPath()) +
                                 " https://127.0.0.1:" + std::to_string(port) + "/GetVersion")
      .output;
}

TEST(ControlPort, FollowsTheRunningServiceAndItsEnd) {
  testsupport::ScopedHome home;
  ComRef<IKWPNComPortMain> control;
  ASSERT_EQ(pagebridgetest::CreateControl(IID_IKWPNComPortMain, control.out()), S_OK);
  EXPECT_EQ(PortOf(control.get()), 4294967295u);

  {
    testsupport::SealhostProcess service;
    ASSERT_TRUE(service.Start()) << service.Error();
    ULONG port = PortOf(control.get());
    ASSERT_EQ(port, static_cast<ULONG>(service.port()));
    EXPECT_NE(CurlVersion(service, port).find("\"Version\":\"sealhost  2.0.3.0\""), std::string::npos);

    size_t descriptors = pagebridgetest::OpenDescriptorCount();
    size_t mappings = pagebridgetest::MappingCount();
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(PortOf(control.get()), port);
    EXPECT_EQ(pagebridgetest::OpenDescriptorCount(), descriptors);
    EXPECT_EQ(pagebridgetest::MappingCount(), mappings);
    service.Stop();
    EXPECT_EQ(PortOf(control.get()), 4294967295u);
  }

  testsupport::SealhostProcess restarted;
  ASSERT_TRUE(restarted.Start()) << restarted.Error();
  EXPECT_EQ(PortOf(control.get()), static_cast<ULONG>(restarted.port()));
  restarted.Kill();
  EXPECT_EQ(PortOf(control.get()), 4294967295u);

  size_t descriptors = pagebridgetest::OpenDescriptorCount();
  size_t mappings = pagebridgetest::MappingCount();
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(PortOf(control.get()), 4294967295u);
  EXPECT_EQ(pagebridgetest::OpenDescriptorCount(), descriptors);
  EXPECT_EQ(pagebridgetest::MappingCount(), mappings);
}

// The control finds the port where the service published it also when
// XDG_RUNTIME_DIR names a folder open to all: both give way to the folder
// under the local application data.
TEST(ControlPort, FollowsTheServiceOutsideARuntimeFolderOpenToAll) {
  testsupport::ScopedHome home;
  const std::string open = home.path() + "/open-run";
  ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
  ASSERT_EQ(chmod(open.c_str(), 0777), 0);
  setenv("XDG_RUNTIME_DIR", open.c_str(), 1);  // the ScopedHome puts it back
  testsupport::SealhostProcess service;
  ASSERT_TRUE(service.Start()) << service.Error();
  ComRef<IKWPNComPortMain> control;
  ASSERT_EQ(pagebridgetest::CreateControl(IID_IKWPNComPortMain, control.out()), S_OK);
  const ULONG port = PortOf(control.get());
  ASSERT_EQ(port, static_cast<ULONG>(service.port()));
  EXPECT_NE(CurlVersion(service, port).find("\"Version\":\"sealhost  2.0.3.0\""), std::string::npos);
  EXPECT_TRUE(testsupport::FileExists(home.path() + "/.local/share/corvane/Run/Corvane-Sign-8A6AFD06-4BC3-4178-973B-C01E5FEDC78D.shm"));
}

}  // namespace
