// EnrollLibraryHandle, the record behind keyhold's library handle: the SKF
// token operator, the CSP operator for RSA CSPs (store "MY") and the CSP
// operator for the CFCA SM2 CSP (store "Corvane.sm2"), in this order.
#pragma once

#include <memory>

#include "operators/csp_operator.h"
#include "operators/skf_operator.h"

struct EnrollLibraryHandle {
  std::unique_ptr<keyhold::SKFOperator> skf;
  std::unique_ptr<keyhold::CSPOperator> rsa;
  std::unique_ptr<keyhold::CSPOperator> cfca;

  ~EnrollLibraryHandle() {
    // Operator [0] first (it frees a loaded vendor library), then [1], then [2].
    skf.reset();
    rsa.reset();
    cfca.reset();
  }
};
