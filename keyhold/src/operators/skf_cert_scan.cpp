// The certificate scan over every provider, device, application and
// container; the records it keeps; removing a container by its coordinates.
#include "bytes.h"
#include "cert_texts.h"
#include "operators/skf_operator.h"
#include "operators/skf_pin.h"
#include "operators/skf_support.h"
#include "operators/skf_vendors.h"

namespace keyhold {
namespace {

constexpr uint32_t kScanGroupSize = 1u << 20;  // bound of a certificate read from a token

// Appends a record of the container's certificate when it exports and decodes.
void AddCertificate(const SkfFunctions& fns, skf::HCONTAINER container, bool sign,
                    SkfCertRecord record, std::vector<SkfCertRecord>& out) {
  skf::ULONG length = 0;
  if (fns.ExportCertificate(container, sign ? 1 : 0, nullptr, &length) != 0 || length == 0 ||
      length > kScanGroupSize) {
    return;
  }
  Bytes der(length, 0);
  if (fns.ExportCertificate(container, sign ? 1 : 0, der.data(), &length) != 0) return;
  der.resize(std::min<size_t>(der.size(), length));
  CertContextPtr cert = decodeCertificate(der);
  if (!cert) return;
  record[5] = certSubjectText(cert.get());
  record[6] = certIssuerText(cert.get());
  record[7] = certValidFromText(cert.get());
  record[8] = certValidToText(cert.get());
  record[9] = certSerialText(cert.get());
  record[10] = sign ? u"AT_SIGNATURE" : u"AT_KEYEXCHANGE";
  const char* oid = cert->pCertInfo->SignatureAlgorithm.pszObjId;
  record[11] = oid ? fromToken(oid) : std::u16string();
  out.push_back(std::move(record));
}

class Scan {
 public:
  Scan(int16_t allCertSelected, std::vector<SkfCertRecord>& records)
      : all_(allCertSelected != 0), records_(records) {}

  uint32_t run() {
    for (const std::u16string& provider : listSkfProviders()) {
      if (uint32_t rc = scanProvider(provider); rc != 0) return rc;
    }
    return 0;
  }

 private:
  uint32_t scanProvider(const std::u16string& provider) {
    SkfCertRecord record{};
    record[0] = provider;
    std::unique_ptr<platform::Module> library = openVendorLibrary(provider);
    if (!library) return 0;
    uint32_t error = 0;
    if (!lookUpSkf(library.get(), {Skf::EnumDev}, fns_, error)) return 0;
    std::vector<std::string> devices;
    uint32_t first = 0;
    uint32_t rc = readNameList(
        [&](char* buffer, skf::ULONG* size) { return fns_.EnumDev(1, buffer, size); }, devices,
        &first);
    if (first != 0) return 0;
    if (rc != 0) return rc;
    if (devices.empty()) return 0;
    if (!lookUpSkf(library.get(),
                   {Skf::ConnectDev, Skf::GetDevInfo, Skf::DisConnectDev, Skf::EnumApplication,
                    Skf::OpenApplication, Skf::CloseApplication, Skf::EnumContainer,
                    Skf::OpenContainer, Skf::CloseContainer, Skf::ExportCertificate,
                    Skf::GetContainerType},
                   fns_, error)) {
      return error;
    }
    for (std::string& device : devices) {
      record[1] = fromToken(device);
      if (uint32_t rc2 = scanDevice(device, record); rc2 != 0) return rc2;
    }
    return 0;
  }

  uint32_t scanDevice(std::string& name, SkfCertRecord& record) {
    SkfDevice device = heldDevice(fns_);
    skf::DEVINFO info;
    bool readFailed = false;
    if (uint32_t rc = connectAndReadInfo(fns_, name, device, info, readFailed); rc != 0) return rc;
    record[2] = fieldText(info.SerialNumber, sizeof info.SerialNumber);
    skf::ULONG size = 0;
    if (fns_.EnumApplication(device.get(), nullptr, &size) != 0) {
      // This disconnection is examined: its failure ends the scan.
      return device.close();
    }
    std::vector<std::string> applications;
    if (size != 0 && size <= kScanGroupSize) {
      std::vector<char> buffer(size, 0);
      if (fns_.EnumApplication(device.get(), buffer.data(), &size) == 0) {
        buffer.resize(std::min<size_t>(buffer.size(), size));
        applications = splitNameList(buffer);
      }
    }
    for (std::string& application : applications) {
      record[3] = fromToken(application);
      if (uint32_t rc = scanApplication(device.get(), application, record); rc != 0) return rc;
    }
    return device.close();
  }

  // A failure leaves the device to the caller, which disconnects it
  // without examining the result.
  uint32_t scanApplication(skf::DEVHANDLE device, std::string& name, SkfCertRecord& record) {
    SkfApplication application = heldApplication(fns_);
    if (uint32_t rc = platform::HoldOpened(application, [&](skf::HAPPLICATION* opened) {
          return fns_.OpenApplication(device, name.data(), opened);
        });
        rc != 0) {
      return rc;
    }
    std::vector<std::string> containers;
    if (uint32_t rc = readNameList([&](char* buffer, skf::ULONG* size) {
          return fns_.EnumContainer(application.get(), buffer, size);
        }, containers);
        rc != 0) {
      return rc;
    }
    for (std::string& container : containers) {
      record[4] = fromToken(container);
      SkfContainer handle = heldContainer(fns_);
      if (uint32_t rc = platform::HoldOpened(handle, [&](skf::HCONTAINER* opened) {
            return fns_.OpenContainer(application.get(), container.data(), opened);
          });
          rc != 0) {
        return rc;
      }
      skf::ULONG type = 2;
      if (uint32_t rc = fns_.GetContainerType(handle.get(), &type); rc != 0) return rc;
      if (all_ || type == skf::CONTAINER_TYPE_ECC) {
        AddCertificate(fns_, handle.get(), true, record, records_);
        AddCertificate(fns_, handle.get(), false, record, records_);
      }
      if (uint32_t rc = handle.close(); rc != 0) return rc;
    }
    return application.close();
  }

  bool all_;
  std::vector<SkfCertRecord>& records_;
  SkfFunctions fns_;
};

}  // namespace

int SKFOperator::getCountOfCert(int32_t& count) {
  count = 0;
  certRecords_.clear();
  uint32_t rc = recordResult(Scan(allCertSelected_, certRecords_).run());
  if (rc != 0) return skfFail(u"getCountOfCert", 1, u"SKFOperator", rc);
  count = static_cast<int32_t>(certRecords_.size());
  return 0;
}

int SKFOperator::getCertInfo(int32_t index, TextList& info) {
  if (static_cast<uint32_t>(index) >= certRecords_.size()) {
    return skfFail(u"getCertInfo", 0, u"Param fail");
  }
  const SkfCertRecord& record = certRecords_[static_cast<size_t>(index)];
  info.assign(record.begin(), record.end());
  return 0;
}

int SKFOperator::delContainer(const TextArg& provider, const TextArg& device,
                              const TextArg& application, const TextArg& container,
                              VARIANT_BOOL verifyPin) {
  constexpr char16_t kOp[] = u"delContainer";
  if (!filled(provider) || !filled(device) || !filled(application) || !filled(container)) {
    return skfFail(kOp, 0, u"Param fail");
  }
  std::unique_ptr<platform::Module> library = openVendorLibrary(*provider);
  if (!library) return skfFail(kOp, 1, u"Dll isn't found");
  SkfFunctions fns;
  uint32_t error = 0;
  if (!lookUpSkf(library.get(),
                 {Skf::ConnectDev, Skf::DisConnectDev, Skf::OpenApplication, Skf::CloseApplication,
                  Skf::DeleteContainer, Skf::VerifyPIN},
                 fns, error)) {
    return skfFail(kOp, 1, u"GETADDRESS", recordResult(error));
  }
  std::string deviceName = toToken(*device);
  SkfDevice dev = heldDevice(fns);
  if (uint32_t rc = recordResult(platform::HoldOpened(dev, [&](skf::DEVHANDLE* connected) {
        return fns.ConnectDev(deviceName.data(), connected);
      }));
      rc != 0) {
    return skfFail(kOp, 2, u"ConnectDev", rc);
  }
  std::string applicationName = toToken(*application);
  SkfApplication app = heldApplication(fns);
  if (uint32_t rc = recordResult(platform::HoldOpened(app, [&](skf::HAPPLICATION* opened) {
        return fns.OpenApplication(dev.get(), applicationName.data(), opened);
      }));
      rc != 0) {
    dev.reset();
    skfFail(kOp, 3, u"OpenApplication", rc);
    return static_cast<int>(rc);
  }
  auto close = [&] {
    app.reset();
    dev.reset();
  };
  if (verifyPin == VARIANT_TRUE) {
    PinText pin;
    int got = pin.read(useDesktop_ != 0);
    if (got != 1) {
      close();
      if (got == 2) return skfFail(kOp, 4, u"Cancel");
      if (got == -2) return skfFail(kOp, 5, u"Have no Pin DialogBox");
      if (got == -3) return skfFail(kOp, 5, kPinTimedOut);
      return skfFail(kOp, 4, kPinTooLong);
    }
    skf::ULONG retry = 0;
    uint32_t rc = recordResult(fns.VerifyPIN(app.get(), skf::USER_TYPE, pin.tokenText(), &retry));
    if (rc != 0) {
      close();
      return skfFail(kOp, 6, u"VerifyPIN", rc);
    }
  }
  std::string containerName = toToken(*container);
  if (uint32_t rc = recordResult(fns.DeleteContainer(app.get(), containerName.data())); rc != 0) {
    close();
    skfFail(kOp, 7, u"DeleteContainer", rc);
    return static_cast<int>(rc);
  }
  if (uint32_t rc = recordResult(app.close()); rc != 0) {
    dev.reset();
    skfFail(kOp, 8, u"CloseApplication", rc);
    return static_cast<int>(rc);
  }
  if (uint32_t rc = recordResult(dev.close()); rc != 0) {
    return skfFail(kOp, 9, u"DisConnectDev", rc);
  }
  return 0;
}

}  // namespace keyhold
