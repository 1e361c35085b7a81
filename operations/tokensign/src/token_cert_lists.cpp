#include "token_cert_lists.h"

#include <algorithm>
#include <vector>

#include "operations_tokensign/web_operate_pellary_skf.h"
#include "service/operation_services.h"
#include "service/process_switches.h"
#include "token_conventions.h"
#include "token_library.h"
#include "token_session.h"
#include "toolkit/cert_context_ptr.h"
#include "toolkit/cert_list.h"
#include "toolkit/skf_function_table.h"
#include "toolkit/skf_types.h"

namespace tokenops {
namespace {

// The device and application lists are read into buffers of this size; a
// longer list is the library's error.
constexpr std::uint32_t kFixedListBytes = 260;

void LogDestroyed(const char* what) {
  Services().Log(LogLevel::kNotice, 0, "CorvanePellaryQDX", what);
}

char* Text(const std::string& text) { return const_cast<char*>(text.c_str()); }

// Lists one certificate of the open container; false when its export
// failed once its size was known (the container's other certificate is
// then skipped too).
bool ListCertificate(skf::HCONTAINER container, bool sign, const std::string& deviceName,
                     const std::string& applicationName, const std::string& containerName, int& count) {
  std::uint32_t length = 0;
  if (toolkit::SkfExportCertificate(container, sign ? 1 : 0, nullptr, &length) != 0 || length == 0) return true;
  if (length > kMaxCertificateBytes) return true;
  std::vector<std::uint8_t> der(static_cast<std::size_t>(length) + 1, 0);
  std::uint32_t filled = length;
  if (toolkit::SkfExportCertificate(container, sign ? 1 : 0, der.data(), &filled) != 0) return false;
  der.resize(std::min(filled, length));
  toolkit::CertContextPtr cert(CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der.data(),
                                                            static_cast<DWORD>(der.size())));
  if (!cert) return true;
  toolkit::ByteStringList& places = *toolkit::ContainList;
  toolkit::list_append_bytes(places, toolkit::AsBytes(deviceName));
  toolkit::list_append_bytes(places, toolkit::AsBytes(applicationName));
  toolkit::list_append_bytes(places, toolkit::AsBytes(containerName));
  toolkit::list_append_bytes(places, der);
  toolkit::cert_list_add_token_cert(cert.get(), u"", sign ? 2 : 1);
  ++count;
  return true;
}

void WalkApplication(skf::HAPPLICATION application, const std::string& deviceName,
                     const std::string& applicationName, int& count) {
  std::vector<std::string> containers;
  const std::uint32_t rc = ReadSizedNameList(
      [&](char* buffer, std::uint32_t* size) { return toolkit::SkfEnumContainer(application, buffer, size); },
      containers);
  if (rc != 0) return;
  for (const std::string& containerName : containers) {
    HeldContainer container;
    if (platform::HoldOpened(container, [&](skf::HCONTAINER* opened) {
          return toolkit::SkfOpenContainer(application, Text(containerName), opened);
        }) != 0) {
      continue;
    }
    if (ListCertificate(container.get(), true, deviceName, applicationName, containerName, count)) {
      ListCertificate(container.get(), false, deviceName, applicationName, containerName, count);
    }
  }
}

// The walk over every token; its status is that of the last disconnect.
std::uint32_t EnumerateTokenCertificates() {
  std::vector<char> devices(kFixedListBytes, '\0');
  std::uint32_t size = kFixedListBytes;
  const std::uint32_t listed = toolkit::SkfEnumDev(1, devices.data(), &size);
  if (size == 0) return skf::SAR_DEVICE_REMOVED;  // no device: answered as one removed
  if (listed != 0) return listed;
  int count = 0;
  std::uint32_t status = 0;
  for (const std::string& deviceName : SplitNameList(devices, std::min(size, kFixedListBytes))) {
    HeldDevice device;
    if (platform::HoldOpened(device, [&](skf::DEVHANDLE* opened) {
          return toolkit::SkfConnectDev(Text(deviceName), opened);
        }) != 0) {
      continue;
    }
    std::vector<char> applications(kFixedListBytes, '\0');
    std::uint32_t appSize = kFixedListBytes;
    if (toolkit::SkfEnumApplication(device.get(), applications.data(), &appSize) == 0 && appSize != 0) {
      for (const std::string& applicationName : SplitNameList(applications, std::min(appSize, kFixedListBytes))) {
        HeldApplication application;
        if (platform::HoldOpened(application, [&](skf::HAPPLICATION* opened) {
              return toolkit::SkfOpenApplication(device.get(), Text(applicationName), opened);
            }) != 0) {
          continue;
        }
        WalkApplication(application.get(), deviceName, applicationName, count);
      }
    }
    status = device.close();
  }
  g_certCount = count;
  return status;
}

std::string ListedText(std::int64_t index, toolkit::CertListItem k) {
  return EncodedText(toolkit::cert_list_get_wide(index, k));
}

}  // namespace

void ReloadTokenCertLists(const std::string& utf8LibraryPath) {
  BindTokenLibrary(utf8LibraryPath);
  if (toolkit::CertStoreList) DestroyCertStoreList();
  toolkit::CertStoreList.emplace();
  if (toolkit::ContainList) {
    toolkit::ContainList.reset();
    LogDestroyed("ContainList DestroyList");
  }
  toolkit::ContainList.emplace();
  const std::uint32_t status = EnumerateTokenCertificates();
  if (status != 0) TokenFail(status, "token walk");
}

std::string TokenCertListJson(std::int64_t count) {
  std::string text = "[";
  for (std::int64_t i = 0; i < count; ++i) {
    if (i > 0) text += ',';
    text += '{';
    for (const toolkit::CertListField& field : toolkit::kCertListFields) {
      if (&field != toolkit::kCertListFields) text += ',';
      text += '"';
      text += field.key;
      text += "\":\"";
      text += ListedText(i, field.item);
      text += '"';
    }
    text += '}';
  }
  text += ']';
  return text;
}

void ReleaseTokenCertLists() {
  if (g_keepCertList != 0) return;
  toolkit::CertStoreList.reset();
  LogDestroyed("CertStoreList DestroyList");
  toolkit::ContainList.reset();
  LogDestroyed("ContainList DestroyList");
}

}  // namespace tokenops

void CWebOperatePellarySKF::SkfGetCertsListInfoOperation() {
  RunHandler(*this, tokenops::kFailureLine, [this] {
    tokenops::ReloadTokenCertLists(tokenops::LibraryPathParam(*this));
    if (toolkit::CertStoreList && g_certCount >= 0) SetRawAnswer(tokenops::TokenCertListJson(g_certCount));
  });
}
