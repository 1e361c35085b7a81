// Device calls: enumeration, connection, state, label, information and
// device authentication: SKF_GenRandom hands out an 8-byte random number
// (the first 8 bytes of any request of 8 bytes or more); SKF_DevAuth takes
// SM4-ECB under the device authentication key of that number padded with
// zero bytes to 16 bytes, once. The pass lasts until the handle is closed.
#include <cstring>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "export_support.h"

using namespace softtoken;

namespace {

ULONG Disconnect(DEVHANDLE dev) {
  return HandleTable::Instance().Remove<DeviceSession>(dev) ? SAR_OK : SAR_INVALIDHANDLEERR;
}

// Copies a text into a fixed field, always leaving a terminating NUL.
void CopyText(char* field, std::size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

}  // namespace

SOFTSKF_EXPORT SKF_EnumDev(BOOL bPresent, LPSTR szNameList, ULONG* pulSize) {
  return Guarded("SKF_EnumDev", [&]() -> ULONG {
    if (!pulSize) return SAR_INVALIDPARAMERR;
    if (StateDir().empty()) return SAR_FILEERR;
    std::vector<std::string> names;
    for (const auto& name : ListDevices()) {
      bool present = false;
      ULONG rc = WithDevice(name, false, [&](DeviceRecord& d) {
        present = d.present;
        return SAR_OK;
      });
      // A damaged device is among all devices (connecting to it says why it
      // fails), never among the present ones.
      if (rc == SAR_FILEERR || rc == SAR_READFILEERR) present = false;
      else if (rc != SAR_OK) continue;
      if (present || !bPresent) names.push_back(name);
    }
    return WriteNameList(names, szNameList, pulSize);
  });
}

SOFTSKF_EXPORT SKF_ConnectDev(LPSTR szName, DEVHANDLE* phDev) {
  return Guarded("SKF_ConnectDev", [&]() -> ULONG {
    std::string name;
    if (!phDev || !ValidName(szName, kMaxNameBytes, name)) return SAR_INVALIDPARAMERR;
    ULONG rc = WithDevice(name, false, [&](DeviceRecord& d) {
      return d.present ? SAR_OK : SAR_DEVICE_REMOVED;
    });
    if (rc != SAR_OK) return rc;
    *phDev = HandleTable::Instance().Add(DeviceSession{name});
    return SAR_OK;
  });
}

SOFTSKF_EXPORT SKF_DisConnectDev(DEVHANDLE hDev) {
  return Guarded("SKF_DisConnectDev", [&] { return Disconnect(hDev); });
}

SOFTSKF_EXPORT SKF_DisconnectDev(DEVHANDLE hDev) {
  return Guarded("SKF_DisconnectDev", [&] { return Disconnect(hDev); });
}

SOFTSKF_EXPORT SKF_GetDevState(LPSTR szDevName, ULONG* pulDevState) {
  return Guarded("SKF_GetDevState", [&]() -> ULONG {
    std::string name;
    if (!pulDevState || !ValidName(szDevName, kMaxNameBytes, name)) return SAR_INVALIDPARAMERR;
    bool present = false;
    ULONG rc = WithDevice(name, false, [&](DeviceRecord& d) {
      present = d.present;
      return SAR_OK;
    });
    if (rc == SAR_DEVICE_REMOVED) {
      *pulDevState = DEV_ABSENT_STATE;
      return SAR_OK;
    }
    if (rc != SAR_OK) return rc;
    *pulDevState = present ? DEV_PRESENT_STATE : DEV_ABSENT_STATE;
    return SAR_OK;
  });
}

SOFTSKF_EXPORT SKF_SetLabel(DEVHANDLE hDev, LPSTR szLabel) {
  return Guarded("SKF_SetLabel", [&]() -> ULONG {
    std::string label;
    if (!ValidName(szLabel, kMaxLabelBytes, label)) return SAR_INVALIDPARAMERR;
    return HandleTable::Instance().With<DeviceSession>(hDev, [&](DeviceSession& s) {
      return WithDevice(s.device, true, [&](DeviceRecord& d) {
        d.label = label;
        return SAR_OK;
      });
    });
  });
}

SOFTSKF_EXPORT SKF_GetDevInfo(DEVHANDLE hDev, DEVINFO* pDevInfo) {
  return Guarded("SKF_GetDevInfo", [&]() -> ULONG {
    if (!pDevInfo) return SAR_INVALIDPARAMERR;
    return HandleTable::Instance().With<DeviceSession>(hDev, [&](DeviceSession& s) {
      return WithDevice(s.device, false, [&](DeviceRecord& d) {
        DEVINFO info{};
        info.Version = {1, 0};
        CopyText(info.Manufacturer, sizeof info.Manufacturer, "Corvane soft token");
        CopyText(info.Issuer, sizeof info.Issuer, "Corvane soft token");
        CopyText(info.Label, sizeof info.Label, d.label);
        CopyText(info.SerialNumber, sizeof info.SerialNumber, d.serial);
        info.HWVersion = {1, 0};
        info.FirmwareVersion = {1, 0};
        info.AlgSymCap = SGD_SMS4_ECB | SGD_SMS4_CBC;
        info.AlgAsymCap = SGD_SM2_1 | SGD_SM2_3;
        info.AlgHashCap = SGD_SM3 | SGD_SHA1 | SGD_SHA256;
        info.DevAuthAlgId = SGD_SMS4_ECB;
        info.TotalSpace = static_cast<ULONG>(kDeviceFileSpace);
        info.FreeSpace = static_cast<ULONG>(kDeviceFileSpace - std::min(UsedFileSpace(d), kDeviceFileSpace));
        info.MaxECCBufferSize = 1024;
        info.MaxBufferSize = 4096;
        *pDevInfo = info;
        return SAR_OK;
      });
    });
  });
}

SOFTSKF_EXPORT SKF_LockDev(DEVHANDLE hDev, ULONG) {
  return Guarded("SKF_LockDev", [&] {
    return HandleTable::Instance().With<DeviceSession>(hDev, [](DeviceSession&) { return SAR_OK; });
  });
}

SOFTSKF_EXPORT SKF_UnlockDev(DEVHANDLE hDev) {
  return Guarded("SKF_UnlockDev", [&] {
    return HandleTable::Instance().With<DeviceSession>(hDev, [](DeviceSession&) { return SAR_OK; });
  });
}

SOFTSKF_EXPORT SKF_GenRandom(DEVHANDLE hDev, BYTE* pbRandom, ULONG ulRandomLen) {
  return Guarded("SKF_GenRandom", [&] {
    return HandleTable::Instance().With<DeviceSession>(hDev, [&](DeviceSession& s) -> ULONG {
      if (!pbRandom || ulRandomLen == 0 || ulRandomLen > 4096) return SAR_INVALIDPARAMERR;
      if (RAND_bytes(pbRandom, static_cast<int>(ulRandomLen)) != 1) return SAR_GENRANDERR;
      if (ulRandomLen >= kDevAuthRandomBytes) s.challenge.assign(pbRandom, pbRandom + kDevAuthRandomBytes);
      return SAR_OK;
    });
  });
}

SOFTSKF_EXPORT SKF_DevAuth(DEVHANDLE hDev, BYTE* pbAuthData, ULONG ulLen) {
  return Guarded("SKF_DevAuth", [&] {
    return HandleTable::Instance().With<DeviceSession>(hDev, [&](DeviceSession& s) -> ULONG {
      Bytes challenge = std::move(s.challenge);  // one answer per random number
      s.challenge.clear();
      s.authenticated = false;
      if (!pbAuthData) return SAR_INVALIDPARAMERR;
      if (ulLen != 16) return SAR_INDATALENERR;
      if (challenge.size() != kDevAuthRandomBytes) return SAR_FAIL;  // no random number asked for
      Bytes block(challenge);
      block.resize(16, 0);
      Bytes expected;
      ULONG rc = WithDevice(s.device, false, [&](DeviceRecord& d) -> ULONG {
        if (d.authKey.size() != kDevAuthKeyBytes) return SAR_NOTINITIALIZEERR;
        return Sm4EcbEncrypt(d.authKey, block.data(), block.size(), expected) ? SAR_OK : SAR_FAIL;
      });
      if (rc != SAR_OK) return rc;
      if (CRYPTO_memcmp(expected.data(), pbAuthData, 16) != 0) return SAR_FAIL;
      s.authenticated = true;
      return SAR_OK;
    });
  });
}

SOFTSKF_EXPORT SKF_ChangeDevAuthKey(DEVHANDLE hDev, BYTE* pbKeyValue, ULONG ulKeyLen) {
  return Guarded("SKF_ChangeDevAuthKey", [&] {
    return HandleTable::Instance().With<DeviceSession>(hDev, [&](DeviceSession& s) -> ULONG {
      if (!s.authenticated) return SAR_USER_NOT_LOGGED_IN;
      if (!pbKeyValue) return SAR_INVALIDPARAMERR;
      if (ulKeyLen != kDevAuthKeyBytes) return SAR_INDATALENERR;
      return WithDevice(s.device, true, [&](DeviceRecord& d) -> ULONG {
        d.authKey.assign(pbKeyValue, pbKeyValue + kDevAuthKeyBytes);
        return SAR_OK;
      });
    });
  });
}
