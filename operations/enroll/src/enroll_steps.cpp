#include "operations_enroll/enroll_steps.h"

#include <cctype>
#include <climits>
#include <new>

#include "corvane/failure.h"

using corvane::ErrorCode;

namespace {

std::string StepFailedValue() {
  return CWebServerBase::IntToString(corvane::CodeValue(ErrorCode::kEnrollmentStepFailed));
}

}  // namespace

std::string EnrollFailureText(CCertEnrollCtrlBase& enroll) {
  std::string text = enroll.getEnrollError();
  return text.empty() ? StepFailedValue() : text;
}

bool RunEnrollSteps(CWebServerBase& operation, CCertEnrollCtrlBase& enroll, EnrollFailureForm form,
                    const std::function<void()>& steps) {
  std::string code;
  try {
    steps();
    operation.SetAnswer("errorCode", "0");
    return true;
  } catch (const corvane::Failure& failure) {
    if (form == EnrollFailureForm::kFixed) {
      code = StepFailedValue();
    } else if (form == EnrollFailureForm::kRecordedCode && failure.code() != ErrorCode::kEnrollmentStepFailed) {
      code = CWebServerBase::IntToString(failure.value());
    } else {
      code = EnrollFailureText(enroll);
    }
  } catch (...) {
    // A failure no step recorded counts as a failed keyhold call.
    if (form == EnrollFailureForm::kFixed) {
      code = StepFailedValue();
    } else {
      code = EnrollFailureText(enroll);
    }
  }
  operation.SetAnswer("errorCode", code);
  return false;
}

bool ReadEnrollFlag(const std::string& value) {
  if (value == "true") return true;
  if (value == "false") return false;
  corvane::Fail(ErrorCode::kBadSwitchValue, "flag is neither true nor false");
}

void FailEnrollStep(const std::string& step) {
  corvane::Fail(ErrorCode::kEnrollmentStepFailed, "enrollment library call failed: " + step);
}
