# Writes the certificate INPUT (PEM or DER) as one line of standard Base64 of
# its DER into OUTPUT, as a C++ raw string literal.
execute_process(
  COMMAND openssl x509 -in ${INPUT} -outform DER -out ${OUTPUT}.der
  RESULT_VARIABLE pem_result OUTPUT_QUIET ERROR_QUIET)
if(NOT pem_result EQUAL 0)
  execute_process(
    COMMAND openssl x509 -inform DER -in ${INPUT} -outform DER -out ${OUTPUT}.der
    RESULT_VARIABLE der_result OUTPUT_QUIET ERROR_QUIET)
  if(NOT der_result EQUAL 0)
    message(FATAL_ERROR "${INPUT} is not a certificate")
  endif()
endif()
execute_process(
  COMMAND openssl base64 -A -in ${OUTPUT}.der
  OUTPUT_VARIABLE text RESULT_VARIABLE b64_result OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT b64_result EQUAL 0 OR text STREQUAL "")
  message(FATAL_ERROR "openssl could not encode ${INPUT}")
endif()
file(REMOVE ${OUTPUT}.der)
file(WRITE ${OUTPUT} "R\"(${text})\"\n")
