// A local account made for one test, for tests that need a second user or a
// user whose entry in the password database they control: a system account
// (useradd, root only) with its own group and the home folder the test
// names, removed (userdel) with the object. Nothing is created in that home;
// the test makes what it needs there and hands it over with Own.
#pragma once

#include <sys/types.h>

#include <string>

namespace testsupport {

class TestAccount {
 public:
  explicit TestAccount(const std::string& home);
  ~TestAccount();
  TestAccount(const TestAccount&) = delete;
  TestAccount& operator=(const TestAccount&) = delete;

  // False when the account could not be made (Error() says why).
  bool ok() const { return uid_ != 0; }
  const std::string& Error() const { return error_; }
  const std::string& name() const { return name_; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }
  // The prefix that runs a shell command as the account (setpriv).
  std::string AsAccount() const;
  // Makes the account the owner of `path` and of everything under it.
  bool Own(const std::string& path) const;

 private:
  std::string name_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  std::string error_;
};

// True when this test process may make accounts and act as them (root, with
// useradd, userdel and setpriv at hand).
bool CanMakeTestAccounts();

}  // namespace testsupport
