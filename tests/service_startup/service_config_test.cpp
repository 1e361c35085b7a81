#include <gtest/gtest.h>

#include "service/service_config.h"
#include "test_support.h"

using namespace testsupport;

TEST(ServiceConfig, ReadsEverySetting) {
  TempDir dir;
  WriteFile(dir / "CorvanesealhostPort.ini",
            "[port1]\nport=0\n[port3]\nport=18443\n[port9]\nport=70000\n"
            "[settings]\nkeypassword = secret pass \nansicodepage=936\ninflatelimit=1048576\n"
            "tokenuserpin=123456\ntokenvendortext=abcde\ntokensopin=12345678\n"
            "[origins]\norigin1=https://Pages.Example:8443\norigin64=http://127.0.0.1:9000\norigin65=https://late\n"
            "[libraries]\nlibrary1=/opt/vendor/skf.so\nlibrary3=/srv/p11.so\nlibrary65=/late.so\n"
            "[pagefolders]\nfolder1=/srv/scans\nfolder64=relative\nfolder65=/late\n");
  ServiceConfig config = LoadServiceConfig(dir / "CorvanesealhostPort.ini");
  EXPECT_TRUE(config.iniLoaded);
  EXPECT_EQ(config.PortSetting(1), 0);
  EXPECT_EQ(config.PortSetting(2), 0);
  EXPECT_EQ(config.PortSetting(3), 18443);
  EXPECT_EQ(config.PortSetting(9), 70000);
  EXPECT_EQ(config.PortSetting(10), 0);
  EXPECT_EQ(config.keyPassword, "secret pass");
  EXPECT_EQ(config.ansiCodePage, 936u);
  EXPECT_EQ(config.inflateLimit, 1048576u);
  EXPECT_EQ(config.tokenUserPin, "123456");
  EXPECT_EQ(config.tokenVendorText, "abcde");
  EXPECT_EQ(config.tokenSoPin, "12345678");
  EXPECT_TRUE(config.IsOriginAllowed("https://pages.example:8443"));
  EXPECT_TRUE(config.IsOriginAllowed("http://127.0.0.1:9000"));
  EXPECT_FALSE(config.IsOriginAllowed("https://pages.example"));
  EXPECT_FALSE(config.IsOriginAllowed("https://late"));
  EXPECT_FALSE(config.IsOriginAllowed(""));
  EXPECT_EQ(config.registeredLibraries, (std::vector<std::string>{"/opt/vendor/skf.so", "/srv/p11.so"}));
  // As written: start-up vets them.
  EXPECT_EQ(config.pageFolders, (std::vector<std::string>{"/srv/scans", "relative"}));
}

TEST(ServiceConfig, DefaultsAndMalformedTokenSettings) {
  TempDir dir;
  WriteFile(dir / "a.ini", "[settings]\ntokenuserpin=12345\ntokenvendortext=ABCDE\ntokensopin=1234567x\ninflatelimit=-5\n");
  ServiceConfig config = LoadServiceConfig(dir / "a.ini");
  EXPECT_EQ(config.tokenUserPin, "");
  EXPECT_EQ(config.tokenVendorText, "");
  EXPECT_EQ(config.tokenSoPin, "");
  EXPECT_EQ(config.ansiCodePage, 65001u);
  EXPECT_EQ(config.inflateLimit, uint64_t{1} << 30);
  EXPECT_TRUE(config.allowedOrigins.empty());
  EXPECT_TRUE(config.registeredLibraries.empty());
  EXPECT_TRUE(config.pageFolders.empty());
  EXPECT_FALSE(LoadServiceConfig(dir / "missing.ini").iniLoaded);
}
