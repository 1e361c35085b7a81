// Shared inner state of the CryptoAPI stand-in's certificate half: decoded
// certificates, context and store records and the one lock over them.
// Handles given to callers are checked against the live records, so a stale
// or foreign pointer gives E_INVALIDARG instead of a crash.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/capi/capi_types.h"

namespace capi::internal {

// A certificate decoded once; CERT_INFO points into `der` and `strings`.
struct CertData {
  std::vector<BYTE> der;
  std::vector<BYTE> serialLittleEndian;
  std::deque<std::string> strings;  // OIDs (stable addresses)
  std::vector<CERT_EXTENSION> extensions;
  CERT_INFO info{};
  std::string sha1;  // raw 20 bytes
};

// Decodes a certificate; null with the last error set when it is malformed.
std::shared_ptr<const CertData> DecodeCertificate(const BYTE* der, size_t length);

// Properties by id; the key-provider information is kept serialised.
using PropertyMap = std::map<DWORD, std::vector<BYTE>>;

struct StoreImpl;

struct CertImpl {
  CERT_CONTEXT context{};
  std::shared_ptr<const CertData> data;
  PropertyMap properties;
  int refs = 1;                 // references held by callers
  StoreImpl* store = nullptr;   // the store that lists it, if any
  uint64_t position = 0;        // insertion position in its store
};

struct StoreImpl {
  int handles = 1;
  bool system = false;
  bool readOnly = false;
  bool needsRootConsent = false;
  DWORD location = 0;
  std::string folder;           // system stores
  std::vector<CertImpl*> certs; // insertion order
  uint64_t nextPosition = 1;    // memory stores
};

std::recursive_mutex& Lock();

// Lookups of live handles (lock held); null with E_INVALIDARG when unknown.
CertImpl* FindCert(PCCERT_CONTEXT context);
StoreImpl* FindStore(HCERTSTORE store);

// New context record (one reference), registered as live (lock held).
CertImpl* NewCert(std::shared_ptr<const CertData> data);
// Drops one reference; destroys the context (and a closed store whose last
// context this was) when nothing holds it any more (lock held).
void ReleaseCert(CertImpl* cert);
void RegisterStore(StoreImpl* store);
// Destroys a store when no handle and no context reference holds it.
void MaybeDestroyStore(StoreImpl* store);

// Key-provider information: serialised form <-> caller's structure.
bool SerializeKeyProvInfo(const CRYPT_KEY_PROV_INFO& info, std::vector<BYTE>& out);
bool KeyProvInfoSize(const std::vector<BYTE>& serialized, DWORD& size);
bool UnpackKeyProvInfo(const std::vector<BYTE>& serialized, void* buffer, DWORD size);
bool KeyProvInfoKeySpec(const std::vector<BYTE>& serialized, DWORD& keySpec);

// Properties file content (persisted ids only) and back.
std::string SerializeProperties(const PropertyMap& properties);
bool ParseProperties(const std::string& bytes, PropertyMap& out);
bool IsPersistedProperty(DWORD id);

// Writes a context's properties through to its system store (lock held).
bool PersistProperties(CertImpl* cert);

std::string Sha1(const BYTE* data, size_t length);
std::string Md5(const BYTE* data, size_t length);

// Days of a proleptic Gregorian date and FILETIME ticks of a UTC time.
bool TmToFileTime(int year, int month, int day, int hour, int minute, int second, FILETIME& out);
uint64_t FileTimeTicks(const FILETIME& time);
FILETIME NowFileTime();

}  // namespace capi::internal
