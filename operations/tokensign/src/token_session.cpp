#include "token_session.h"

namespace tokenops {
namespace {

// Names are handed to the token as LPSTR; the token does not write them.
char* Text(const std::string& text) { return const_cast<char*>(text.c_str()); }

}  // namespace

std::uint32_t TokenSession::Connect(const std::string& device) {
  return platform::HoldOpened(device_,
                              [&](skf::DEVHANDLE* opened) { return toolkit::SkfConnectDev(Text(device), opened); });
}

std::uint32_t TokenSession::OpenApplication(const std::string& application) {
  return platform::HoldOpened(application_, [&](skf::HAPPLICATION* opened) {
    return toolkit::SkfOpenApplication(device_.get(), Text(application), opened);
  });
}

std::uint32_t TokenSession::OpenContainer(const std::string& container) {
  return platform::HoldOpened(container_, [&](skf::HCONTAINER* opened) {
    return toolkit::SkfOpenContainer(application_.get(), Text(container), opened);
  });
}

std::uint32_t TokenSession::Close() {
  const std::uint32_t container = container_.close();
  const std::uint32_t application = application_.close();
  const std::uint32_t device = device_.close();
  if (container != 0) return container;
  return application != 0 ? application : device;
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
