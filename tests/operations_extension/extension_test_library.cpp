// A library of ours that stands in for a deploying firm's extension library:
// one exported function for each calling shape the extension bridge and
// RunTXT use, each checking what it receives so that tests see wrong
// arguments in its result.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
int g_calls = 0;  // lives as long as the library stays loaded
}

EXPORT int ReturnFive() { return 5; }

// Counts the calls since the library was loaded.
EXPORT int CountCalls() { return ++g_calls; }

// 1000 * length2 + length1 when each length is the text's byte length, -1 otherwise.
EXPORT int TwoTexts(const char* text1, int length1, const char* text2, int length2) {
  if (text1 == nullptr || text2 == nullptr) return -1;
  if (std::strlen(text1) != static_cast<std::size_t>(length1) || std::strlen(text2) != static_cast<std::size_t>(length2)) return -1;
  return 1000 * length2 + length1;
}

// One-phase output: writes "size=<*size>" into the buffer and returns *size.
EXPORT int WriteSize(char* buffer, int* size) {
  if (buffer == nullptr || size == nullptr || *size <= 0) return -1;
  std::snprintf(buffer, static_cast<std::size_t>(*size), "size=%d", *size);
  return *size;
}

// Fills the whole buffer with 'x', leaving no NUL byte.
EXPORT int FillAll(char* buffer, int* size) {
  if (buffer == nullptr || size == nullptr) return -1;
  std::memset(buffer, 'x', static_cast<std::size_t>(*size));
  return 0;
}

namespace {
// The two-phase protocol: with a null buffer report the length of `text`
// (without its NUL); with a buffer, check that it is zeroed and sized one
// byte more than reported, then copy the text. 7 when the second call's
// buffer is not as expected.
int TwoPhase(const char* text, char* buffer, int* size) {
  const int length = static_cast<int>(std::strlen(text));
  if (buffer == nullptr) {
    *size = length;
    return 1;
  }
  if (*size != length + 1) return 7;
  for (int i = 0; i < *size; ++i) {
    if (buffer[i] != 0) return 7;
  }
  std::memcpy(buffer, text, static_cast<std::size_t>(length));
  return 0;
}
}  // namespace

EXPORT int EchoTwoPhase(const char* text, int length, char* buffer, int* size) {
  if (std::strlen(text) != static_cast<std::size_t>(length)) return -1;
  return TwoPhase(text, buffer, size);
}

// Joins three texts with "|" through the two-phase protocol.
EXPORT int JoinThree(const char* a, int la, const char* b, int lb, const char* c, int lc, char* buffer, int* size) {
  char joined[256];
  if (la + lb + lc + 3 > static_cast<int>(sizeof joined)) return -1;
  std::snprintf(joined, sizeof joined, "%s|%s|%s", a, b, c);
  return TwoPhase(joined, buffer, size);
}

// Reports a size no buffer may have.
EXPORT int HugeTwoPhase(const char*, int, char* buffer, int* size) {
  if (buffer == nullptr) *size = 0x7fffffff;
  return buffer == nullptr ? 1 : 0;
}

// Dereferences a null pointer.
EXPORT int Crash() {
  volatile int* nowhere = nullptr;
  *nowhere = 1;
  return 0;
}

// Let a C++ exception escape, as a careless library might.
EXPORT int ThrowRuntimeError() { throw std::runtime_error("thrown by the library"); }
EXPORT int ThrowBadAlloc(char*, int*) { throw std::bad_alloc(); }

// RunTXT shapes.
EXPORT int StringLength(const char* text) { return text == nullptr ? -1 : static_cast<int>(std::strlen(text)); }

EXPORT int SumThirty(int a0, int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9, int a10,
                     int a11, int a12, int a13, int a14, int a15, int a16, int a17, int a18, int a19, int a20,
                     int a21, int a22, int a23, int a24, int a25, int a26, int a27, int a28, int a29) {
  return a0 + a1 + a2 + a3 + a4 + a5 + a6 + a7 + a8 + a9 + a10 + a11 + a12 + a13 + a14 + a15 + a16 + a17 + a18 +
         a19 + a20 + a21 + a22 + a23 + a24 + a25 + a26 + a27 + a28 + a29;
}

// Writes "abcdefgh" into an output text buffer.
EXPORT int WriteLetters(char* out) {
  std::memcpy(out, "abcdefgh", 8);
  return 8;
}

// Sets *value to 42.
EXPORT int SetFortyTwo(int* value) {
  *value = 42;
  return 1;
}

// Adds 1 to *value and returns the old value.
EXPORT int Increment(int* value) { return (*value)++; }

// Returns its number argument and writes the decimal text of the text's
// length into the buffer (an "out" text after an "in" text and number).
EXPORT int Describe(const char* text, int number, char* out) {
  std::snprintf(out, 64, "%d:%s", number, text == nullptr ? "(null)" : text);
  return number;
}

// Returns the address's low bits so tests see a pointer was passed, and
// whether the cell behind it holds zero.
EXPORT int CellIsZero(const int* cell) { return cell != nullptr && *cell == 0 ? 1 : 0; }

// A buffer of value length + 1 zero bytes arrives for TYP_B64.
EXPORT int ZeroedBytes(const char* buffer) { return buffer != nullptr && buffer[0] == 0 ? 1 : 0; }
