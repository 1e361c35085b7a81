#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "platform/named_mutex.h"
#include "platform/shared_memory.h"
#include "test_support.h"

using namespace testsupport;
using platform::NamedMutex;
using platform::SharedMemory;

TEST(NamedMutex, SecondHolderSeesItExistsAndFlockFails) {
  ScopedHome home;
  NamedMutex::Outcome outcome;
  auto first = NamedMutex::Create("corvane test mutex", &outcome);
  ASSERT_TRUE(first);
  EXPECT_EQ(outcome, NamedMutex::Outcome::Created);
  std::string lockPath = NamedMutex::LockPath("corvane test mutex");
  EXPECT_NE(lockPath.find("corvane_test_mutex.lock"), std::string::npos);

  // Another process (util-linux flock) cannot take it either.
  EXPECT_NE(RunCommand("flock -n " + ShellQuote(lockPath) + " true").exitCode, 0);

  auto second = NamedMutex::Create("corvane test mutex", &outcome);
  EXPECT_FALSE(second);
  EXPECT_EQ(outcome, NamedMutex::Outcome::AlreadyExists);

  first.reset();
  EXPECT_EQ(RunCommand("flock -n " + ShellQuote(lockPath) + " true").exitCode, 0);
  EXPECT_TRUE(NamedMutex::Create("corvane test mutex", &outcome));
}

TEST(NamedMutex, NamesCannotEscapeTheRuntimeFolder) {
  EXPECT_EQ(platform::SanitizedObjectName("../x/y"), "_._x_y");
  EXPECT_EQ(platform::SanitizedObjectName(".."), "_.");
  EXPECT_EQ(platform::SanitizedObjectName(""), "_");
}

TEST(SharedMemory, ReaderSeesWriterAndAbsenceAfterKill) {
  ScopedHome home;
  const std::string name = "Corvane-Test-Block";
  EXPECT_FALSE(SharedMemory::OpenExisting(name, 128, false));

  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    auto block = SharedMemory::Create(name, 128);
    if (!block) _exit(1);
    int32_t port = 23456;
    std::memcpy(block->data(), &port, sizeof port);
    char byte = 1;
    if (write(ready[1], &byte, 1) != 1) _exit(2);
    pause();
    _exit(0);
  }
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);

  // An independent reader: python's mmap of the block's file.
  std::string object = SharedMemory::Path(name);
  auto python = RunCommand("python3 -c " + ShellQuote(
      "import mmap,struct,sys\n"
      "f=open(sys.argv[1],'rb'); m=mmap.mmap(f.fileno(),128,access=mmap.ACCESS_READ)\n"
      "print(struct.unpack('<i',m[0:4])[0], sum(m[4:128]), len(m))") + " " + ShellQuote(object));
  EXPECT_EQ(python.output, "23456 0 128\n");

  auto reader = SharedMemory::OpenExisting(name, 128, false);
  ASSERT_TRUE(reader);
  int32_t seen = 0;
  std::memcpy(&seen, reader->data(), sizeof seen);
  EXPECT_EQ(seen, 23456);
  reader.reset();

  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  // The object may still be named, but nobody holds it: absent.
  EXPECT_FALSE(SharedMemory::OpenExisting(name, 128, false));

  // A new creator starts from zero, not from the stale content.
  bool existed = true;
  auto fresh = SharedMemory::Create(name, 128, &existed);
  ASSERT_TRUE(fresh);
  EXPECT_FALSE(existed);
  std::memcpy(&seen, fresh->data(), sizeof seen);
  EXPECT_EQ(seen, 0);
  close(ready[0]);
  close(ready[1]);
}

TEST(SharedMemory, SecondCreatorJoinsAndLastHolderUnlinks) {
  ScopedHome home;
  const std::string name = "Corvane-Join-Block";
  auto first = SharedMemory::Create(name, 64);
  ASSERT_TRUE(first);
  static_cast<char*>(first->data())[5] = 'x';
  bool existed = false;
  auto second = SharedMemory::Create(name, 64, &existed);
  ASSERT_TRUE(second);
  EXPECT_TRUE(existed);
  EXPECT_EQ(static_cast<char*>(second->data())[5], 'x');
  std::string object = SharedMemory::Path(name);
  first.reset();
  EXPECT_TRUE(FileExists(object));
  second.reset();
  EXPECT_FALSE(FileExists(object));
}

TEST(SharedMemory, SecretBlocksAreZeroedOnClose) {
  ScopedHome home;
  const std::string name = "Corvane-Secret-Block";
  auto holder = SharedMemory::Create(name, 32);
  auto writer = SharedMemory::Create(name, 32);
  ASSERT_TRUE(holder && writer);
  std::memcpy(writer->data(), "secret", 6);
  writer->set_secret(true);
  writer.reset();
  EXPECT_EQ(std::memcmp(holder->data(), "\0\0\0\0\0\0", 6), 0);
}

TEST(SharedMemory, RefusesABlockPlantedWithOpenModes) {
  ScopedHome home;
  const std::string name = "Corvane-Planted";
  std::string object = SharedMemory::Path(name);
  WriteFile(object, std::string(128, 'p'));
  chmod(object.c_str(), 0666);
  EXPECT_FALSE(SharedMemory::Create(name, 128));
  unlink(object.c_str());
}
