// The conventions every enrollment handler shares: its steps run in one
// catch-all, a failing step throws corvane::Failure, and the catch writes
// "errorCode" in the handler's failure form:
// - kRecordedCode: a code other than kEnrollmentStepFailed answers that code
//   in decimal; kEnrollmentStepFailed answers keyhold's last-error text, or
//   kEnrollmentStepFailed's value ("-1") when it is empty; so does anything
//   else raised (a failure no step recorded starts as a failed keyhold call,
//   never as "0");
// - kFixed: always kEnrollmentStepFailed's value;
// - kKeyholdText: keyhold's last-error text, or that value when it is empty.
// Steps that run to their end get "errorCode" "0" after their own pairs.
// Flags are the exact texts "true" and "false"; numbers are read as the C
// library's atoi reads them (saturating instead of overflowing).
#pragma once

#include <functional>
#include <string>

#include "operations_enroll/cert_enroll_ctrl_base.h"
#include "service/web_server_base.h"

enum class EnrollFailureForm { kRecordedCode, kFixed, kKeyholdText };

// True when the steps ran to their end.
bool RunEnrollSteps(CWebServerBase& operation, CCertEnrollCtrlBase& enroll, EnrollFailureForm form,
                    const std::function<void()>& steps);

// "true" or "false"; anything else throws Failure(kBadSwitchValue).
bool ReadEnrollFlag(const std::string& value);
// Throws Failure(kEnrollmentStepFailed): the keyhold call of `step` failed.
[[noreturn]] void FailEnrollStep(const std::string& step);
// The "errorCode" of a failed keyhold call: keyhold's last-error text, or
// kEnrollmentStepFailed's value when it is empty.
std::string EnrollFailureText(CCertEnrollCtrlBase& enroll);
