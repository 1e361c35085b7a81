// The SKF operator's life: closing its selection and switching vendors.
#include "operators/skf_operator.h"

#include "operators/skf_support.h"
#include "operators/skf_vendors.h"

namespace keyhold {

SKFOperator::~SKFOperator() {
  SkfFunctions fns;
  uint32_t error = 0;
  if (application_ && vendorModule_ &&
      lookUpSkf(vendorModule_.get(), {Skf::CloseApplication}, fns, error)) {
    keep(fns.CloseApplication(application_));
  }
  if (device_ && vendorModule_ && lookUpSkf(vendorModule_.get(), {Skf::DisConnectDev}, fns, error)) {
    fns.DisConnectDev(device_);
  }
  application_ = nullptr;
  device_ = nullptr;
  vendorModule_.reset();
  certRecords_.clear();
}

int SKFOperator::closeSelection(const char16_t* operation) {
  SkfFunctions fns;
  uint32_t error = 0;
  if (application_ && vendorModule_) {
    if (!lookUpSkf(vendorModule_.get(), {Skf::CloseApplication}, fns, error)) {
      return skfFail(operation, 1, u"GETADDRESS", keep(error));
    }
    if (uint32_t rc = keep(fns.CloseApplication(application_)); rc != 0) {
      return skfFail(operation, 1, u"CloseApplication", rc);
    }
    application_ = nullptr;
  }
  if (device_) {
    if (!lookUpSkf(vendorModule_.get(), {Skf::DisConnectDev}, fns, error)) {
      return skfFail(operation, 2, u"GETADDRESS", keep(error));
    }
    if (uint32_t rc = keep(fns.DisConnectDev(device_)); rc != 0) {
      return skfFail(operation, 2, u"DisConnectDev", rc);
    }
    device_ = nullptr;
  }
  return 0;
}

int SKFOperator::switchVendor(const std::u16string& provider) {
  vendorModule_.reset();
  vendorModule_ = openVendorLibrary(provider);
  return vendorModule_ ? 0 : 1;
}

}  // namespace keyhold
