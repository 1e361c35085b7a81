// Digests of buffers and files for the hash and signing operations:
// SM3 of a buffer, a digest chosen by name (digest_table.h), and SM3 of a
// file, optionally preceded by the SM2 Z value of a public key (default user
// identity of GM/T 0009) as SM2 signatures need, and any digest of the table
// of a file. Files (regular files only, page_file.h) are read in large steps
// and never held whole in memory; `goOn` is asked between the steps (its
// RequestAbandoned passes through). Failures (corvane::Failure):
//   kMissingInput       empty data; withZ without a 65-byte public key
//   kUnknownDigestName  a name outside the table
//   kFileNotOpened      the file cannot be opened (or is not a regular file)
//   kFileReadFailed     reading the file failed
#pragma once

#include <string>
#include <string_view>

#include "corvane/go_on.h"
#include "toolkit/bytes.h"
#include "toolkit/page_file.h"

namespace toolkit {

// SM3 of the data (32 bytes).
Bytes sm3_buffer(ByteView data);

// The digest named "SHA1", "MD5", "SHA256", "SHA384" or "SHA512" (exact,
// case-sensitive; SM3 is sm3_buffer).
Bytes digest_by_name(ByteView data, std::string_view name);

// SM3 of the file at `path` (ANSI code page); with withZ the hash starts with
// Z of the 65-byte public key 04 || x || y.
Bytes sm3_file(const std::string& path, ByteView publicKey, bool withZ, corvane::GoOnCheck& goOn);

// The digest of the file at `path` (ANSI code page) named "SM3" (no Z),
// "SHA1", "MD5", "SHA256", "SHA384" or "SHA512" (exact, case-sensitive);
// `source` says who named the path (page_file.h).
Bytes digest_file(const std::string& path, std::string_view name, corvane::GoOnCheck& goOn,
                  PathSource source = PathSource::kPage);

}  // namespace toolkit
