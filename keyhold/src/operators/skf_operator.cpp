// The SKF operator's life: closing its selection and switching vendors.
#include "operators/skf_operator.h"

#include "operators/skf_support.h"
#include "operators/skf_vendors.h"

namespace keyhold {

// The members close the application, disconnect the device (each when the
// library has the function) and free the library, in that order.
SKFOperator::~SKFOperator() = default;

int SKFOperator::closeSelection(const char16_t* operation) {
  SkfFunctions fns;
  uint32_t error = 0;
  if (application_ && vendorModule_) {
    if (!lookUpSkf(vendorModule_.get(), {Skf::CloseApplication}, fns, error)) {
      return skfFail(operation, 1, u"GETADDRESS", recordResult(error));
    }
    const skf::HAPPLICATION open = application_.get();
    if (uint32_t rc = recordResult(application_.close()); rc != 0) {
      // An application the token would not close stays selected.
      application_.reset(open);
      return skfFail(operation, 1, u"CloseApplication", rc);
    }
  }
  if (device_) {
    if (!lookUpSkf(vendorModule_.get(), {Skf::DisConnectDev}, fns, error)) {
      return skfFail(operation, 2, u"GETADDRESS", recordResult(error));
    }
    const skf::DEVHANDLE open = device_.get();
    if (uint32_t rc = recordResult(device_.close()); rc != 0) {
      // A device the token would not disconnect stays selected.
      device_.reset(open);
      return skfFail(operation, 2, u"DisConnectDev", rc);
    }
  }
  return 0;
}

uint32_t SKFOperator::openContainer(const SkfFunctions& fns, std::string& name, SkfContainer& handle) {
  return recordResult(platform::HoldOpened(handle, [&](skf::HCONTAINER* opened) {
    return fns.OpenContainer(application_.get(), name.data(), opened);
  }));
}

uint32_t SKFOperator::createContainerIn(const SkfFunctions& fns, std::string& name, SkfContainer& handle) {
  return recordResult(platform::HoldOpened(handle, [&](skf::HCONTAINER* created) {
    return fns.CreateContainer(application_.get(), name.data(), created);
  }));
}

int SKFOperator::createClosedContainer(const char16_t* operation, std::string& name, const SkfFunctions& fns,
                                       int closeStep) {
  SkfContainer created = heldContainer(fns);
  if (uint32_t rc = createContainerIn(fns, name, created); rc != 0) {
    return skfFail(operation, 1, u"CreateContainer", rc);
  }
  if (uint32_t rc = recordResult(created.close()); rc != 0) {
    return skfFail(operation, closeStep, u"CloseContainer", rc);
  }
  return 0;
}

int SKFOperator::switchVendor(const std::u16string& provider) {
  vendorModule_.reset();
  vendorModule_ = openVendorLibrary(provider);
  return vendorModule_ ? 0 : 1;
}

}  // namespace keyhold
