// Application files with their read and write rights.
#include "export_support.h"

using namespace softtoken;

SOFTSKF_EXPORT SKF_CreateFile(HAPPLICATION hApplication, LPSTR szFileName, ULONG ulFileSize,
                              ULONG ulReadRights, ULONG ulWriteRights) {
  return Guarded("SKF_CreateFile", [&] {
    return WithApplication(hApplication, true, [&](DeviceRecord& device, ApplicationRecord& app,
                                                   ApplicationSession& session) -> ULONG {
      std::string name;
      if (!ValidName(szFileName, kMaxFileNameBytes, name)) return SAR_NAMELENERR;
      if (ulFileSize > kMaxFileBytes) return SAR_NO_ROOM;
      if (!HasRight(app.createFileRights, session)) return SAR_USER_NOT_LOGGED_IN;
      if (app.FindFile(name)) return SAR_FILE_ALREADY_EXIST;
      if (app.files.size() >= kMaxFiles || ulFileSize > kDeviceFileSpace - UsedFileSpace(device))
        return SAR_NO_ROOM;
      FileRecord file;
      file.name = name;
      file.readRights = ulReadRights;
      file.writeRights = ulWriteRights;
      file.data.assign(ulFileSize, 0);
      app.files.push_back(std::move(file));
      return SAR_OK;
    });
  });
}

SOFTSKF_EXPORT SKF_DeleteFile(HAPPLICATION hApplication, LPSTR szFileName) {
  return Guarded("SKF_DeleteFile", [&] {
    return WithApplication(hApplication, true, [&](DeviceRecord&, ApplicationRecord& app,
                                                   ApplicationSession& session) -> ULONG {
      std::string name;
      if (!ValidName(szFileName, kMaxStoredFileNameBytes, name)) return SAR_NAMELENERR;
      for (auto it = app.files.begin(); it != app.files.end(); ++it) {
        if (it->name != name) continue;
        if (!HasRight(it->writeRights, session)) return SAR_USER_NOT_LOGGED_IN;
        app.files.erase(it);
        return SAR_OK;
      }
      return SAR_FILE_NOT_EXIST;
    });
  });
}

SOFTSKF_EXPORT SKF_EnumFiles(HAPPLICATION hApplication, LPSTR szFileList, ULONG* pulSize) {
  return Guarded("SKF_EnumFiles", [&] {
    return WithApplication(hApplication, false, [&](DeviceRecord&, ApplicationRecord& app,
                                                    ApplicationSession&) {
      std::vector<std::string> names;
      for (const auto& f : app.files) names.push_back(f.name);
      return WriteNameList(names, szFileList, pulSize);
    });
  });
}

SOFTSKF_EXPORT SKF_GetFileInfo(HAPPLICATION hApplication, LPSTR szFileName, FILEATTRIBUTE* pFileInfo) {
  return Guarded("SKF_GetFileInfo", [&] {
    return WithApplication(hApplication, false, [&](DeviceRecord&, ApplicationRecord& app,
                                                    ApplicationSession&) -> ULONG {
      std::string name;
      if (!pFileInfo) return SAR_INVALIDPARAMERR;
      if (!ValidName(szFileName, kMaxStoredFileNameBytes, name)) return SAR_NAMELENERR;
      const FileRecord* file = app.FindFile(name);
      if (!file) return SAR_FILE_NOT_EXIST;
      FILEATTRIBUTE info{};
      std::memcpy(info.FileName, name.data(), std::min(name.size(), sizeof info.FileName - 1));
      info.FileSize = static_cast<ULONG>(file->data.size());
      info.ReadRights = file->readRights;
      info.WriteRights = file->writeRights;
      *pFileInfo = info;
      return SAR_OK;
    });
  });
}

SOFTSKF_EXPORT SKF_ReadFile(HAPPLICATION hApplication, LPSTR szFileName, ULONG ulOffset, ULONG ulSize,
                            BYTE* pbOutData, ULONG* pulOutLen) {
  return Guarded("SKF_ReadFile", [&] {
    return WithApplication(hApplication, false, [&](DeviceRecord&, ApplicationRecord& app,
                                                    ApplicationSession& session) -> ULONG {
      std::string name;
      if (!pulOutLen) return SAR_INVALIDPARAMERR;
      if (!ValidName(szFileName, kMaxStoredFileNameBytes, name)) return SAR_NAMELENERR;
      const FileRecord* file = app.FindFile(name);
      if (!file) return SAR_FILE_NOT_EXIST;
      if (!HasRight(file->readRights, session)) return SAR_USER_NOT_LOGGED_IN;
      if (ulOffset > file->data.size()) return SAR_INDATALENERR;
      std::size_t count = std::min<std::size_t>(ulSize, file->data.size() - ulOffset);
      Bytes part(file->data.begin() + ulOffset, file->data.begin() + ulOffset + count);
      return WriteBytes(part, pbOutData, pulOutLen);
    });
  });
}

SOFTSKF_EXPORT SKF_WriteFile(HAPPLICATION hApplication, LPSTR szFileName, ULONG ulOffset, BYTE* pbData,
                             ULONG ulSize) {
  return Guarded("SKF_WriteFile", [&] {
    return WithApplication(hApplication, true, [&](DeviceRecord&, ApplicationRecord& app,
                                                   ApplicationSession& session) -> ULONG {
      std::string name;
      if (!pbData && ulSize) return SAR_INVALIDPARAMERR;
      if (!ValidName(szFileName, kMaxStoredFileNameBytes, name)) return SAR_NAMELENERR;
      FileRecord* file = app.FindFile(name);
      if (!file) return SAR_FILE_NOT_EXIST;
      if (!HasRight(file->writeRights, session)) return SAR_USER_NOT_LOGGED_IN;
      // Files keep the size they were created with.
      if (ulOffset > file->data.size() || ulSize > file->data.size() - ulOffset) return SAR_INDATALENERR;
      if (ulSize) std::memcpy(file->data.data() + ulOffset, pbData, ulSize);
      return SAR_OK;
    });
  });
}
