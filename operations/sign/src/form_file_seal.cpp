// Sealing a whole form: "PlainText" holds records of a 2-digit type and a
// 31-digit length (decimal, zero-padded) followed by that many bytes: type
// 01 a form value, 02 the absolute path of a local file, others skipped. The
// values and the files' names and contents become a length-prefixed packet
// that replaces "PlainText", and the attached signature (mode 1, "PortGrade"
// 2), the envelope (2) or the signed envelope (3) runs on it. The form total
// (record data and file sizes, 64-bit) may reach 300 MiB; a file's size is
// checked against what is left before it is read. Every step is
// binary-safe: values and files may hold NUL bytes.
#include <algorithm>
#include <climits>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "operations_sign/web_operate_pellary.h"
#include "platform/code_page_text.h"
#include "platform/leading_number.h"
#include "sign_conventions.h"
#include "toolkit/form_packet.h"
#include "toolkit/page_file.h"

namespace {

using signops::ErrorCode;
using signops::Fail;

constexpr std::int64_t kFormLimit = 314572800;
constexpr size_t kTypeDigits = 2;
constexpr size_t kLengthDigits = 31;
constexpr size_t kLongestPath = 256;

struct FormRecord {
  std::int64_t type = 0;
  std::string_view data;
};

// A header field as a number: blanks and one sign skipped, the digits up to
// the first other character, kept within 32 bits.
std::int64_t FieldNumber(std::string_view field) {
  std::int64_t value = platform::LeadingNumber(std::string(field));
  if (value > INT_MAX) value = INT_MAX;
  if (value < INT_MIN) value = INT_MIN;
  return value;
}

// The records of the formatted text; empty when a header runs past the end
// or a length is negative (the form then counts as empty).
std::vector<FormRecord> SplitRecords(std::string_view text) {
  std::vector<FormRecord> records;
  size_t at = 0;
  while (at < text.size()) {
    if (text.size() - at < kTypeDigits + kLengthDigits) return {};
    FormRecord record;
    record.type = FieldNumber(text.substr(at, kTypeDigits));
    const std::int64_t length = FieldNumber(text.substr(at + kTypeDigits, kLengthDigits));
    if (length < 0) return {};
    at += kTypeDigits + kLengthDigits;
    record.data = text.substr(at, static_cast<size_t>(length));  // the rest when it is shorter
    at += record.data.size();
    records.push_back(record);
  }
  return records;
}

struct LocalFile {
  std::string name;  // after the last "/", ANSI code page
  toolkit::Bytes content;
};

// A whole local file named by its absolute path, refused before it is read
// when it would take the form past its limit; `goOn` is asked between the
// steps of the read.
LocalFile ReadWholeFile(const std::string& path, std::int64_t allowance, corvane::GoOnCheck& goOn) {
  if (path.empty() || path.size() > kLongestPath) Fail(ErrorCode::kFilePathLength, "file path empty or too long");
  if (path[0] != '/') Fail(ErrorCode::kFileNotOpened, "file path not absolute");
  toolkit::PageFileOpen opened = toolkit::PageFileOpen::kNotOpened;
  const toolkit::FileHandle file = toolkit::OpenRegularFileForReading(path, &opened);
  if (opened == toolkit::PageFileOpen::kAccessDenied) Fail(ErrorCode::kFileAccessDenied, "file access denied");
  if (!file.is_open()) Fail(ErrorCode::kFileNotOpened, "file not opened");
  LocalFile out;
  out.name = path.substr(path.rfind('/') + 1);
  struct stat info;
  if (fstat(file.get(), &info) != 0) Fail(ErrorCode::kFileStatusUnreadable, "file status unreadable");
  if (info.st_size <= 0) Fail(ErrorCode::kFileEmpty, "file empty");
  if (info.st_size > allowance) Fail(ErrorCode::kFormTooLarge, "file beyond the form limit");
  const size_t size = static_cast<size_t>(info.st_size);
  out.content.reserve(size);
  toolkit::ReadFileInSteps(file.get(), [&](toolkit::ByteView piece) {
    // A file that grows while it is read is taken at its size of the start.
    const size_t room = size - out.content.size();
    out.content.insert(out.content.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(std::min(room, piece.size())));
  }, goOn);
  if (out.content.size() != size) Fail(ErrorCode::kFileReadFailed, "file shorter than its size");
  return out;
}

// A form of values alone becomes its packet in the text's own buffer: each
// value moves forward over the headers before it. Null when the form names
// files (their contents are not in the text).
std::optional<std::string> PackValuesInPlace(std::string& text) {
  const std::vector<FormRecord> records = SplitRecords(text);
  std::vector<std::pair<size_t, size_t>> items;
  std::int64_t total = 0;
  for (const FormRecord& record : records) {
    if (record.type == 2) return std::nullopt;
    total += static_cast<std::int64_t>(record.data.size());
    if (total > kFormLimit) Fail(ErrorCode::kFormTooLarge, "form beyond its limit");
    if (record.type == 1 && !record.data.empty()) {
      items.emplace_back(static_cast<size_t>(record.data.data() - text.data()), record.data.size());
    }
  }
  try {
    if (!toolkit::LengthPrefixedPacket::SerializeItemsOver(text, items)) return std::nullopt;
  } catch (const corvane::Failure&) {
    // Eight digits hold no length above 99,999,999 bytes.
    Fail(ErrorCode::kFormTooLarge, "form too large for its packet");
  }
  return std::move(text);
}

// The serialised packet of the formatted text (empty for an empty form); the
// text is freed once its records are in the packet, the packet once it is
// serialised.
std::string PackFormPlaintext(std::string text, corvane::GoOnCheck& goOn) {
  if (std::optional<std::string> packed = PackValuesInPlace(text)) return std::move(*packed);
  toolkit::LengthPrefixedPacket packet;
  std::int64_t total = 0;
  for (const FormRecord& record : SplitRecords(text)) {
    total += static_cast<std::int64_t>(record.data.size());
    if (total > kFormLimit) Fail(ErrorCode::kFormTooLarge, "form beyond its limit");
    if (record.type == 1) {
      if (!record.data.empty()) packet.AddItem(toolkit::AsBytes(record.data));
    } else if (record.type == 2) {
      const LocalFile file = ReadWholeFile(toolkit::AnsiPathOfPage(std::string(record.data)), kFormLimit - total, goOn);
      total += static_cast<std::int64_t>(file.content.size());
      std::string key;
      if (!platform::AnsiToUtf8(file.name, key)) key = file.name;
      packet.AddPair(toolkit::AsBytes(key), file.content);
    }
  }
  std::string().swap(text);
  std::string serialised;
  try {
    serialised = packet.SerializeText();
  } catch (const corvane::Failure&) {
    // Eight digits hold no length above 99,999,999 bytes.
    Fail(ErrorCode::kFormTooLarge, "form too large for its packet");
  }
  return serialised;
}

}  // namespace

void CWebOperatePellary::RunFormFileSeal(int mode) {
  try {
    ReplaceParam("PlainText", PackFormPlaintext(signops::TakeRequiredParam(*this, "PlainText"), GoOn()));
    if (mode == 1 && platform::LeadingNumber(GetParam("PortGrade")) != 2) {
      Fail(ErrorCode::kBadSwitchValue, "form signing needs PortGrade 2");
    }
  } catch (const corvane::Failure& failure) {
    AnswerFailure(*this, failure.code(), failure.what(), signops::kFailureLine);
    return;
  } catch (const std::bad_alloc&) {
    AnswerFailure(*this, ErrorCode::kNoMemory, "out of memory", signops::kFailureLine);
    return;
  }
  switch (mode) {
    case 1:
      AttachedSign();
      return;
    case 2:
      EncryptedEnvelop();
      return;
    default:
      EncryptedSignEnvelop();
      return;
  }
}
