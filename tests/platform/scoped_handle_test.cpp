#include "platform/scoped_handle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A releaser with context, as a function table's entry would have: it notes
// each release in the log it was given and answers the code it was given.
struct Recorder {
  std::vector<std::string>* log = nullptr;
  int answer = 0;
  int operator()(const char* handle) const {
    log->push_back(handle);
    return answer;
  }
};
using Held = platform::ScopedHandle<const char*, Recorder>;

int g_released = 0;
int CountRelease(int) { return ++g_released; }

}  // namespace

TEST(ScopedHandle, ReleasesInReverseOrderOfDeclaration) {
  std::vector<std::string> log;
  {
    Held device("device", Recorder{&log});
    Held application("application", Recorder{&log});
    Held container("container", Recorder{&log});
    Held key("key", Recorder{&log});
  }
  EXPECT_EQ(log, (std::vector<std::string>{"key", "container", "application", "device"}));
}

TEST(ScopedHandle, ReleasesEachHandleExactlyOnce) {
  std::vector<std::string> log;
  struct Case {
    const char* name;
    void (*use)(Held&, Held&);
    std::vector<std::string> released;
  };
  const Case cases[] = {
      {"dropped", [](Held&, Held&) {}, {"a"}},
      {"given up", [](Held& a, Held&) { (void)a.release(); }, {}},
      {"reset to another", [](Held& a, Held&) { a.reset("c"); }, {"a", "c"}},
      {"reset to nothing", [](Held& a, Held&) { a.reset(); }, {"a"}},
      {"closed", [](Held& a, Held&) { EXPECT_EQ(a.close(), 7); }, {"a"}},
      {"closed twice", [](Held& a, Held&) { a.close(); EXPECT_EQ(a.close(), 0); }, {"a"}},
      {"moved", [](Held& a, Held& b) { b = std::move(a); }, {"a"}},
      {"written anew", [](Held& a, Held&) { *a.out() = "d"; }, {"a", "d"}},
  };
  for (const Case& c : cases) {
    log.clear();
    {
      Held b(Recorder{&log, 7});
      Held a("a", Recorder{&log, 7});
      c.use(a, b);
    }
    EXPECT_EQ(log, c.released) << c.name;
  }
}

TEST(ScopedHandle, NothingHeldIsNeverReleased) {
  std::vector<std::string> log;
  {
    Held empty(nullptr, Recorder{&log, 5});
    EXPECT_FALSE(empty);
    EXPECT_EQ(empty.close(), 0);
    Held defaulted(Recorder{&log});
    *defaulted.out() = nullptr;
  }
  EXPECT_TRUE(log.empty());
}

TEST(ScopedHandle, ReleaseFixedAtCompileTimeOrThroughAPointer) {
  g_released = 0;
  {
    platform::ScopedHandle<int, platform::ReleasedBy<CountRelease>> one(4);
    EXPECT_TRUE(one);
    EXPECT_EQ(one.get(), 4);
    EXPECT_EQ(one.close(), 1);
    platform::ScopedHandle<int, platform::ReleasedThrough<int (*)(int)>> two(9, {&CountRelease});
    // A table without the release function releases nothing.
    platform::ScopedHandle<int, platform::ReleasedThrough<int (*)(int)>> three(9, {nullptr});
    EXPECT_EQ(three.close(), 0);
  }
  EXPECT_EQ(g_released, 2);
}
