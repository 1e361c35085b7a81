#include "toolkit/skf_result_codes.h"

#include <algorithm>
#include <array>

#include "toolkit/skf_function_table.h"

namespace toolkit {
namespace {

constexpr std::array kListedTokenResults = {
    skf::SAR_OK,
    skf::SAR_FAIL,
    skf::SAR_UNKNOWNERR,
    skf::SAR_NOTSUPPORTYETERR,
    skf::SAR_FILEERR,
    skf::SAR_INVALIDHANDLEERR,
    skf::SAR_INVALIDPARAMERR,
    skf::SAR_READFILEERR,
    skf::SAR_WRITEFILEERR,
    skf::SAR_NAMELENERR,
    skf::SAR_KEYUSAGEERR,
    skf::SAR_MODULUSLENERR,
    skf::SAR_NOTINITIALIZEERR,
    skf::SAR_OBJERR,
    skf::SAR_MEMORYERR,
    skf::SAR_TIMEOUTERR,
    skf::SAR_INDATALENERR,
    skf::SAR_INDATAERR,
    skf::SAR_GENRANDERR,
    skf::SAR_HASHOBJERR,
    skf::SAR_HASHERR,
    skf::SAR_GENRSAKEYERR,
    skf::SAR_RSAMODULUSLENERR,
    skf::SAR_CSPIMPRTPUBKEYERR,
    skf::SAR_RSAENCERR,
    skf::SAR_RSADECERR,
    skf::SAR_HASHNOTEQUALERR,
    skf::SAR_KEYNOTFOUNTERR,
    skf::SAR_CERTNOTFOUNTERR,
    skf::SAR_NOTEXPORTERR,
    skf::SAR_DECRYPTPADERR,
    skf::SAR_MACLENERR,
    skf::SAR_BUFFER_TOO_SMALL,
    skf::SAR_KEYINFOTYPEERR,
    skf::SAR_NOT_EVENTERR,
    skf::SAR_DEVICE_REMOVED,
    skf::SAR_PIN_INCORRECT,
    skf::SAR_PIN_LOCKED,
    skf::SAR_PIN_INVALID,
    skf::SAR_PIN_LEN_RANGE,
    skf::SAR_USER_ALREADY_LOGGED_IN,
    skf::SAR_USER_PIN_NOT_INITIALIZED,
    skf::SAR_USER_TYPE_INVALID,
    skf::SAR_APPLICATION_NAME_INVALID,
    skf::SAR_APPLICATION_EXISTS,
    skf::SAR_USER_NOT_LOGGED_IN,
    skf::SAR_APPLICATION_NOT_EXISTS,
    skf::SAR_FILE_ALREADY_EXIST,
    skf::SAR_NO_ROOM,
    skf::SAR_FILE_NOT_EXIST,
    skf::SAR_REACH_MAX_CONTAINER_COUNT,
    kSkfFunctionMissing,
};

}  // namespace

skf::ULONG ListedTokenResult(skf::ULONG result) {
  return std::find(kListedTokenResults.begin(), kListedTokenResults.end(), result) != kListedTokenResults.end()
             ? result
             : kUnlistedTokenResult;
}

}  // namespace toolkit
