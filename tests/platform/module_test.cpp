#include <gtest/gtest.h>

#include "platform/module.h"
#include "test_support.h"

using platform::Module;

TEST(Module, FindsOwnSymbolsOnly) {
  std::string error;
  auto module = Module::Load(testsupport::TestBinDir() + "/fixture_module.so", &error);
  ASSERT_TRUE(module) << error;
  auto answer = module->Function<int (*)()>("fixture_answer");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  // dlsym would find libc's malloc through the module; GetProcAddress does not.
  EXPECT_EQ(module->Symbol("malloc"), nullptr);
  EXPECT_EQ(module->Symbol("no_such_symbol"), nullptr);
}

TEST(Module, RefusesSearchedNamesAndNonFiles) {
  EXPECT_EQ(Module::Load("libc.so.6"), nullptr);
  EXPECT_EQ(Module::Load(""), nullptr);
  EXPECT_EQ(Module::LoadAbsolute("fixture_module.so"), nullptr);
  EXPECT_EQ(Module::LoadAbsolute("/"), nullptr);
  EXPECT_EQ(Module::LoadAbsolute("/nonexistent/x.so"), nullptr);
  EXPECT_NE(Module::LoadAbsolute(testsupport::TestBinDir() + "/fixture_module.so"), nullptr);
}

TEST(Module, WindowsShapedCalls) {
  HMODULE module = LoadLibraryA((testsupport::TestBinDir() + "/fixture_module.so").c_str());
  ASSERT_NE(module, nullptr);
  EXPECT_NE(GetProcAddress(module, "fixture_answer"), nullptr);
  EXPECT_EQ(GetProcAddress(module, "free"), nullptr);
  EXPECT_EQ(GetProcAddress(nullptr, "fixture_answer"), nullptr);
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_FALSE(FreeLibrary(nullptr));
}
