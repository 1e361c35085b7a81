#include "token_session.h"

#include "toolkit/skf_function_table.h"

namespace tokenops {
namespace {

// Names are handed to the token as LPSTR; the token does not write them.
char* Text(const std::string& text) { return const_cast<char*>(text.c_str()); }

}  // namespace

TokenSession::~TokenSession() { Close(); }

std::uint32_t TokenSession::Connect(const std::string& device) {
  const std::uint32_t rc = toolkit::SkfConnectDev(Text(device), &device_);
  connected_ = rc == 0;
  return rc;
}

std::uint32_t TokenSession::OpenApplication(const std::string& application) {
  const std::uint32_t rc = toolkit::SkfOpenApplication(device_, Text(application), &application_);
  applicationOpen_ = rc == 0;
  return rc;
}

std::uint32_t TokenSession::OpenContainer(const std::string& container) {
  const std::uint32_t rc = toolkit::SkfOpenContainer(application_, Text(container), &container_);
  containerOpen_ = rc == 0;
  return rc;
}

std::uint32_t TokenSession::Close() {
  std::uint32_t first = 0;
  auto note = [&first](std::uint32_t rc) {
    if (first == 0) first = rc;
  };
  if (containerOpen_) {
    containerOpen_ = false;
    note(toolkit::SkfCloseContainer(container_));
  }
  if (applicationOpen_) {
    applicationOpen_ = false;
    note(toolkit::SkfCloseApplication(application_));
  }
  if (connected_) {
    connected_ = false;
    note(toolkit::SkfDisconnectDev(device_));
  }
  return first;
}

std::vector<std::string> SplitNameList(const std::vector<char>& buffer, std::size_t size) {
  std::vector<std::string> names;
  if (size > buffer.size()) size = buffer.size();
  std::size_t i = 0;
  while (i < size && buffer[i] != '\0') {
    std::size_t end = i;
    while (end < size && buffer[end] != '\0') ++end;
    names.emplace_back(buffer.data() + i, end - i);
    i = end + 1;
  }
  return names;
}

std::uint32_t ReadSizedNameList(const std::function<std::uint32_t(char*, std::uint32_t*)>& call,
                                std::vector<std::string>& names) {
  names.clear();
  std::uint32_t size = 0;
  std::uint32_t rc = call(nullptr, &size);
  if (rc != 0) return rc;
  if (size > kMaxNameListBytes) return skf::SAR_FAIL;
  std::vector<char> buffer(static_cast<std::size_t>(size) + 1, '\0');
  std::uint32_t filled = size;
  rc = call(buffer.data(), &filled);
  if (rc != 0) return rc;
  names = SplitNameList(buffer, filled < size ? filled : size);
  return 0;
}

}  // namespace tokenops
