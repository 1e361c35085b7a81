#include "service/operation_services.h"

namespace {

// What operations see before the service hands its object over.
class QuietServices final : public OperationServices {
 public:
  void Log(LogLevel, int, std::string_view, std::string_view) const override {}
  void LogBounded(std::string_view) const override {}
  const std::string& ProgramFolder() const override { return empty_; }
  const std::string& TokenUserPin() const override { return empty_; }
  const std::string& TokenVendorText() const override { return empty_; }
  const std::string& TokenSoPin() const override { return empty_; }
  platform::Module* DorvModule() const override { return nullptr; }
  bool HwsnapLoaded() const override { return false; }
  std::string MachineInfoText() const override { return std::string(); }

 private:
  const std::string empty_;
};

const OperationServices*& HandedOver() {
  static const OperationServices* services = nullptr;
  return services;
}

}  // namespace

const OperationServices& Services() {
  static const QuietServices quiet;
  const OperationServices* services = HandedOver();
  return services != nullptr ? *services : quiet;
}

void HandOverServices(const OperationServices& services) { HandedOver() = &services; }
