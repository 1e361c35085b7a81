#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/named_mutex.h"
#include "platform/shared_memory.h"
#include "service/port_block.h"
#include "test_support.h"

using namespace testsupport;

namespace {

std::string PythonReadPort() {
  std::string object = platform::SharedMemory::Path(kPortBlockName);
  auto result = RunCommand("python3 -c " + ShellQuote(
      "import mmap,struct,sys\n"
      "f=open(sys.argv[1],'rb'); m=mmap.mmap(f.fileno(),0,access=mmap.ACCESS_READ)\n"
      "print(len(m), struct.unpack('<i',m[0:4])[0], sum(m[4:]))") + " " + ShellQuote(object));
  return result.output;
}

}  // namespace

TEST(PortBlock, PublishedWhileHeldAndAbsentAfterTheWriterDies) {
  ScopedHome home;
  EXPECT_FALSE(platform::SharedMemory::OpenExisting(kPortBlockName, kPortBlockSize, false));
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    void* first = GetServerShareMemAddr();
    if (!first || GetServerShareMemAddr() != first) _exit(1);  // the same address twice
    int32_t port = 8443;
    std::memcpy(first, &port, sizeof port);
    char byte = 1;
    if (write(ready[1], &byte, 1) != 1) _exit(2);
    pause();
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  EXPECT_EQ(PythonReadPort(), "128 8443 0\n");
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(platform::SharedMemory::OpenExisting(kPortBlockName, kPortBlockSize, false));
  close(ready[0]);
  close(ready[1]);
}

TEST(PortBlock, CloseReleasesAndAddressRecreates) {
  ScopedHome home;
  SharedMemoryBlock block;
  EXPECT_EQ(block.Address(), nullptr);  // nothing before Init
  block.Init(kPortBlockSize, "Corvane-Test-Port-Block");
  ASSERT_NE(block.Address(), nullptr);
  EXPECT_TRUE(platform::SharedMemory::OpenExisting("Corvane-Test-Port-Block", kPortBlockSize, false));
  block.Close();
  EXPECT_FALSE(platform::SharedMemory::OpenExisting("Corvane-Test-Port-Block", kPortBlockSize, false));
}

TEST(PortBlock, LivesBesideTheInstanceLockInTheUsersRuntimeFolder) {
  ScopedHome home;
  const std::string lock = platform::NamedMutex::LockPath("any");
  const std::string block = platform::SharedMemory::Path(kPortBlockName);
  ASSERT_FALSE(block.empty());
  EXPECT_EQ(block.substr(0, block.rfind('/')), lock.substr(0, lock.rfind('/')));
  EXPECT_EQ(block.substr(block.rfind('/') + 1), std::string(kPortBlockName) + ".shm");

  // What someone else leaves in the system-wide shared-memory folder under
  // any name of ours cannot keep the service from publishing its port.
  std::vector<std::string> planted;
  const std::string space = getenv("CORVANE_OBJECT_NAMESPACE") ? getenv("CORVANE_OBJECT_NAMESPACE") : "";
  for (const std::string& suffix : {std::string(), "-" + space}) {
    planted.push_back("/dev/shm/" + std::string(kPortBlockName) + "-u" + std::to_string(geteuid()) + suffix);
    WriteFile(planted.back(), std::string(128, 'p'));
    chmod(planted.back().c_str(), 0666);
  }
  SharedMemoryBlock ours;
  ours.Init(kPortBlockSize, kPortBlockName);
  EXPECT_NE(ours.Address(), nullptr);
  for (const std::string& path : planted) unlink(path.c_str());

  // A block that another process of the same runtime folder holds is the
  // same block: an instance with another runtime folder has its own.
  const std::string otherRun = home.path() + "/other-run";
  ASSERT_EQ(mkdir(otherRun.c_str(), 0700), 0);
  const char* saved = getenv("XDG_RUNTIME_DIR");
  const std::string savedRun = saved ? saved : "";
  setenv("XDG_RUNTIME_DIR", otherRun.c_str(), 1);
  bool existed = true;
  auto other = platform::SharedMemory::Create(kPortBlockName, kPortBlockSize, &existed);
  setenv("XDG_RUNTIME_DIR", savedRun.c_str(), 1);
  ASSERT_TRUE(other);
  EXPECT_FALSE(existed);
  EXPECT_NE(other->data(), ours.Address());
}
