// Applications and their PINs. Each PIN is kept as a salted verifier; the
// application's master key (which seals the private keys) is sealed under a
// key derived from each PIN, so a verified PIN opens it. Retry counters are
// stored with the device and so survive the process; a try is stored before
// its PIN is tested. Creating and deleting applications needs the device
// handle's device authentication (SKF_DevAuth); without it they answer
// SAR_USER_NOT_LOGGED_IN.
#include "export_support.h"
#include "pin_cache.h"

using namespace softtoken;

namespace {

ULONG CheckRetryCount(DWORD count) { return count >= 1 && count <= 15 ? SAR_OK : SAR_INVALIDPARAMERR; }

// Checks a caller's PIN text against a record; a PIN of the wrong length is
// a wrong PIN, tested and counted like one.
ULONG CheckPinText(DeviceRecord& d, PinRecord& record, const char* text, Bytes& master) {
  std::string pin;
  if (!ValidPin(text, pin)) pin.clear();
  return CheckPin(d, record, pin, master);
}

// Whether a device handle passed device authentication.
ULONG RequireDeviceAuth(DeviceSession& s) { return s.authenticated ? SAR_OK : SAR_USER_NOT_LOGGED_IN; }


}  // namespace

SOFTSKF_EXPORT SKF_CreateApplication(DEVHANDLE hDev, LPSTR szAppName, LPSTR szAdminPin,
                                     DWORD dwAdminPinRetryCount, LPSTR szUserPin,
                                     DWORD dwUserPinRetryCount, DWORD dwCreateFileRights,
                                     HAPPLICATION* phApplication) {
  return Guarded("SKF_CreateApplication", [&]() -> ULONG {
    std::string name, adminPin, userPin;
    if (!phApplication || !ValidName(szAppName, kMaxNameBytes, name)) return SAR_INVALIDPARAMERR;
    if (!ValidPin(szAdminPin, adminPin) || !ValidPin(szUserPin, userPin)) return SAR_PIN_LEN_RANGE;
    if (CheckRetryCount(dwAdminPinRetryCount) || CheckRetryCount(dwUserPinRetryCount))
      return SAR_INVALIDPARAMERR;
    std::string device, instance;
    ULONG rc = HandleTable::Instance().With<DeviceSession>(hDev, [&](DeviceSession& s) {
      device = s.device;
      if (ULONG auth = RequireDeviceAuth(s); auth != SAR_OK) return auth;
      return WithDevice(s.device, true, [&](DeviceRecord& d) -> ULONG {
        ULONG added = AddApplication(d, name, adminPin, dwAdminPinRetryCount, userPin, dwUserPinRetryCount,
                                     dwCreateFileRights);
        if (added == SAR_OK) instance = d.applications.back().instance;
        return added;
      });
    });
    if (rc != SAR_OK) return rc;
    ApplicationSession session;
    session.deviceHandle = reinterpret_cast<std::uintptr_t>(hDev);
    session.device = device;
    session.application = name;
    session.instance = instance;
    *phApplication = HandleTable::Instance().Add(std::move(session));
    return SAR_OK;
  });
}

SOFTSKF_EXPORT SKF_EnumApplication(DEVHANDLE hDev, LPSTR szAppName, ULONG* pulSize) {
  return Guarded("SKF_EnumApplication", [&] {
    return HandleTable::Instance().With<DeviceSession>(hDev, [&](DeviceSession& s) {
      std::vector<std::string> names;
      ULONG rc = WithDevice(s.device, false, [&](DeviceRecord& d) {
        for (const auto& a : d.applications) names.push_back(a.name);
        return SAR_OK;
      });
      return rc != SAR_OK ? rc : WriteNameList(names, szAppName, pulSize);
    });
  });
}

SOFTSKF_EXPORT SKF_DeleteApplication(DEVHANDLE hDev, LPSTR szAppName) {
  return Guarded("SKF_DeleteApplication", [&]() -> ULONG {
    std::string name;
    if (!ValidName(szAppName, kMaxNameBytes, name)) return SAR_INVALIDPARAMERR;
    return HandleTable::Instance().With<DeviceSession>(hDev, [&](DeviceSession& s) {
      if (ULONG auth = RequireDeviceAuth(s); auth != SAR_OK) return auth;
      return WithDevice(s.device, true, [&](DeviceRecord& d) -> ULONG {
        for (auto it = d.applications.begin(); it != d.applications.end(); ++it)
          if (it->name == name) {
            for (ULONG type : {ADMIN_TYPE, USER_TYPE}) ForgetCheckedPin(PinCacheKey(DeviceFilePath(d.name), *it, type));
            d.applications.erase(it);
            return SAR_OK;
          }
        return SAR_APPLICATION_NOT_EXISTS;
      });
    });
  });
}

SOFTSKF_EXPORT SKF_OpenApplication(DEVHANDLE hDev, LPSTR szAppName, HAPPLICATION* phApplication) {
  return Guarded("SKF_OpenApplication", [&]() -> ULONG {
    std::string name;
    if (!phApplication || !ValidName(szAppName, kMaxNameBytes, name)) return SAR_INVALIDPARAMERR;
    return HandleTable::Instance().With<DeviceSession>(hDev, [&](DeviceSession& s) {
      std::string instance;
      ULONG rc = WithDevice(s.device, false, [&](DeviceRecord& d) {
        const ApplicationRecord* app = d.FindApplication(name);
        if (app) instance = app->instance;
        return app ? SAR_OK : SAR_APPLICATION_NOT_EXISTS;
      });
      if (rc != SAR_OK) return rc;
      ApplicationSession session;
      session.deviceHandle = reinterpret_cast<std::uintptr_t>(hDev);
      session.device = s.device;
      session.application = name;
      session.instance = instance;
      *phApplication = HandleTable::Instance().Add(std::move(session));
      return SAR_OK;
    });
  });
}

SOFTSKF_EXPORT SKF_CloseApplication(HAPPLICATION hApplication) {
  return Guarded("SKF_CloseApplication", [&] {
    return HandleTable::Instance().Remove<ApplicationSession>(hApplication) ? SAR_OK
                                                                          : SAR_INVALIDHANDLEERR;
  });
}

SOFTSKF_EXPORT SKF_VerifyPIN(HAPPLICATION hApplication, ULONG ulPINType, LPSTR szPIN,
                             ULONG* pulRetryCount) {
  return Guarded("SKF_VerifyPIN", [&]() -> ULONG {
    Bytes master;
    std::string pin;
    if (szPIN && !ValidPin(szPIN, pin)) pin.clear();
    ULONG rc = WithApplication(hApplication, true, [&](DeviceRecord& d, ApplicationRecord& app,
                                                       ApplicationSession&) -> ULONG {
      if (ulPINType != ADMIN_TYPE && ulPINType != USER_TYPE) return SAR_USER_TYPE_INVALID;
      if (!szPIN) return SAR_INVALIDPARAMERR;
      PinRecord& record = ulPINType == ADMIN_TYPE ? app.admin : app.user;
      const std::string key = PinCacheKey(DeviceFilePath(d.name), app, ulPINType);
      // A PIN this process already checked against the record as stored now
      // opens at once. Its success is stored like any other (the counter
      // reset, stored on return): a success that cannot be stored is an
      // error here too, so a full disk tells no PIN apart.
      if (record.remaining != 0 && record.rounds >= d.pinRounds && RecallCheckedPin(key, pin, record, master)) {
        record.remaining = record.maxRetry;
        if (pulRetryCount) *pulRetryCount = record.remaining;
        return SAR_OK;
      }
      ULONG checked = CheckPin(d, record, pin, master);
      if (pulRetryCount) *pulRetryCount = record.remaining;
      if (checked == SAR_OK) RememberCheckedPin(key, pin, record, master);
      return checked;
    });
    // The login is taken only once everything is stored; any failure leaves
    // this PIN's login off.
    HandleTable::Instance().With<ApplicationSession>(hApplication, [&](ApplicationSession& session) {
      if (ulPINType == USER_TYPE) {
        Cleanse(session.master);
        session.userLoggedIn = rc == SAR_OK;
        if (rc == SAR_OK) session.master = std::move(master);
      } else if (ulPINType == ADMIN_TYPE) {
        session.adminLoggedIn = rc == SAR_OK;
      }
      return SAR_OK;
    });
    Cleanse(master);
    return rc;
  });
}

SOFTSKF_EXPORT SKF_ChangePIN(HAPPLICATION hApplication, ULONG ulPINType, LPSTR szOldPin,
                             LPSTR szNewPin, ULONG* pulRetryCount) {
  return Guarded("SKF_ChangePIN", [&] {
    return WithApplication(hApplication, true, [&](DeviceRecord& d, ApplicationRecord& app,
                                                   ApplicationSession&) -> ULONG {
      if (ulPINType != ADMIN_TYPE && ulPINType != USER_TYPE) return SAR_USER_TYPE_INVALID;
      std::string newPin;
      if (!szOldPin || !szNewPin) return SAR_INVALIDPARAMERR;
      if (!ValidPin(szNewPin, newPin)) return SAR_PIN_LEN_RANGE;
      PinRecord& record = ulPINType == ADMIN_TYPE ? app.admin : app.user;
      Bytes master;
      ULONG rc = CheckPinText(d, record, szOldPin, master);
      if (pulRetryCount) *pulRetryCount = record.remaining;
      if (rc != SAR_OK) return rc;
      PinRecord fresh;
      bool ok = MakePin(newPin, record.maxRetry, master, fresh, d.pinRounds);
      Cleanse(master);
      if (!ok) return SAR_FAIL;
      fresh.isDefault = false;
      record = std::move(fresh);
      ForgetCheckedPin(PinCacheKey(DeviceFilePath(d.name), app, ulPINType));
      return SAR_OK;
    });
  });
}

SOFTSKF_EXPORT SKF_GetPINInfo(HAPPLICATION hApplication, ULONG ulPINType, ULONG* pulMaxRetryCount,
                              ULONG* pulRemainRetryCount, BOOL* pbDefaultPin) {
  return Guarded("SKF_GetPINInfo", [&] {
    return WithApplication(hApplication, false, [&](DeviceRecord&, ApplicationRecord& app,
                                                    ApplicationSession&) -> ULONG {
      if (ulPINType != ADMIN_TYPE && ulPINType != USER_TYPE) return SAR_USER_TYPE_INVALID;
      if (!pulMaxRetryCount || !pulRemainRetryCount || !pbDefaultPin) return SAR_INVALIDPARAMERR;
      const PinRecord& record = ulPINType == ADMIN_TYPE ? app.admin : app.user;
      *pulMaxRetryCount = record.maxRetry;
      *pulRemainRetryCount = record.remaining;
      *pbDefaultPin = record.isDefault ? 1 : 0;
      return SAR_OK;
    });
  });
}

SOFTSKF_EXPORT SKF_UnblockPIN(HAPPLICATION hApplication, LPSTR szAdminPIN, LPSTR szNewUserPIN,
                              ULONG* pulRetryCount) {
  return Guarded("SKF_UnblockPIN", [&] {
    return WithApplication(hApplication, true, [&](DeviceRecord& d, ApplicationRecord& app,
                                                   ApplicationSession&) -> ULONG {
      std::string newPin;
      if (!szAdminPIN || !szNewUserPIN) return SAR_INVALIDPARAMERR;
      if (!ValidPin(szNewUserPIN, newPin)) return SAR_PIN_LEN_RANGE;
      Bytes master;
      ULONG rc = CheckPinText(d, app.admin, szAdminPIN, master);
      if (pulRetryCount) *pulRetryCount = app.admin.remaining;
      if (rc != SAR_OK) return rc;
      PinRecord fresh;
      bool ok = MakePin(newPin, app.user.maxRetry, master, fresh, d.pinRounds);
      Cleanse(master);
      if (!ok) return SAR_FAIL;
      fresh.isDefault = false;
      app.user = std::move(fresh);
      ForgetCheckedPin(PinCacheKey(DeviceFilePath(d.name), app, USER_TYPE));
      return SAR_OK;
    });
  });
}

SOFTSKF_EXPORT SKF_ClearSecureState(HAPPLICATION hApplication) {
  return Guarded("SKF_ClearSecureState", [&] {
    return HandleTable::Instance().With<ApplicationSession>(hApplication, [](ApplicationSession& s) {
      s.userLoggedIn = s.adminLoggedIn = false;
      Cleanse(s.master);
      return SAR_OK;
    });
  });
}
