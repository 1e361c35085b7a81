/* Stand-in of the firm's dorv module: the eight functions the service calls
   per request, each an int result with 0 for success and texts written
   into the caller's room (never beyond it, always NUL-terminated).

     _setPublicKey(key)                          keeps the key
     GetHardInfo(out, room)                      $DORV_STANDIN_HARDINFO, else "HW-STANDIN-0001"
     SetRandomSeed(seed)                         seeds the number GetRandomNo draws
     GetRandomNo(out, room)                      32 hexadecimal digits
     EncryptWithPublicKey(out, room, key, src, n)  "PK:" hex(key) ":" hex of n bytes of src
     EncryptWithRandomNo(out, room, src, rnd, code)  "RN:" hex(rnd) ":" hex(code) ":" hex(src)
     _setTokenGlobally(token, userCode)          keeps the token for that user code
     _getTokenGlobally(out, room, userCode)      the kept token; 3 when none is kept for it

   A room too small for the text answers 8. For tests: $DORV_STANDIN_RESULTS
   ("GetHardInfo=7,_setPublicKey=5") makes the named functions answer that
   number and do nothing else, and $DORV_STANDIN_RECORD names a file to which
   every call appends one line: the function name, then each argument
   (numbers in decimal, texts in hexadecimal), separated by "|", and for a
   successful text result "=" and the text in hexadecimal. Build variants
   leave out all eight functions (DORV_BARE), SetRandomSeed
   (DORV_WITHOUT_SEED) or GetRandomNo (DORV_WITHOUT_RANDOM). */
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int DorvLoaded(void) { return 1; }

#ifndef DORV_BARE

enum { kRoomTooSmall = 8, kNoToken = 3 };

static char g_publicKey[4096];
static char g_token[1024];
static char g_tokenUser[1024];
static int g_haveToken;
static uint64_t g_random = 0x9E3779B97F4A7C15ull;

/* The forced result of `name`, when $DORV_STANDIN_RESULTS names it. */
static int ForcedResult(const char* name, int* result) {
  const char* list = getenv("DORV_STANDIN_RESULTS");
  size_t length = strlen(name);
  while (list && *list) {
    if (strncmp(list, name, length) == 0 && list[length] == '=') {
      *result = (int)strtol(list + length + 1, NULL, 10);
      return 1;
    }
    list = strchr(list, ',');
    if (list) ++list;
  }
  return 0;
}

static void AppendHex(FILE* file, const char* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) fprintf(file, "%02x", (unsigned char)bytes[i]);
}

/* One record line; `format` holds 'i' (an int) or 's' (a text) per argument. */
static void Record(const char* name, const char* format, ...) {
  const char* path = getenv("DORV_STANDIN_RECORD");
  if (!path || !*path) return;
  FILE* file = fopen(path, "a");
  if (!file) return;
  fputs(name, file);
  va_list args;
  va_start(args, format);
  for (const char* f = format; *f; ++f) {
    fputc('|', file);
    if (*f == 'i') {
      fprintf(file, "%d", va_arg(args, int));
    } else {
      const char* text = va_arg(args, const char*);
      AppendHex(file, text ? text : "", text ? strlen(text) : 0);
    }
  }
  va_end(args);
  fputc('\n', file);
  fclose(file);
}

static void RecordOutput(const char* name, const char* text) {
  const char* path = getenv("DORV_STANDIN_RECORD");
  if (!path || !*path) return;
  FILE* file = fopen(path, "a");
  if (!file) return;
  fprintf(file, "%s=", name);
  AppendHex(file, text, strlen(text));
  fputc('\n', file);
  fclose(file);
}

/* Writes `text` into the room, or answers kRoomTooSmall. */
static int Put(const char* name, char* out, int room, const char* text) {
  size_t length = strlen(text);
  if (!out || room <= 0 || length + 1 > (size_t)room) return kRoomTooSmall;
  memcpy(out, text, length + 1);
  RecordOutput(name, text);
  return 0;
}

/* "prefix" then hex of each piece, joined by ":"; NULL when it does not fit. */
static char* HexJoin(const char* prefix, const char* pieces[], const size_t lengths[], int count) {
  size_t total = strlen(prefix) + 1;
  for (int i = 0; i < count; ++i) total += 2 * lengths[i] + 1;
  char* text = malloc(total);
  if (!text) return NULL;
  char* at = text + sprintf(text, "%s", prefix);
  for (int i = 0; i < count; ++i) {
    if (i > 0) *at++ = ':';
    for (size_t j = 0; j < lengths[i]; ++j) at += sprintf(at, "%02x", (unsigned char)pieces[i][j]);
  }
  *at = '\0';
  return text;
}

int _setPublicKey(const char* publicKey) {
  Record("_setPublicKey", "s", publicKey);
  int forced;
  if (ForcedResult("_setPublicKey", &forced)) return forced;
  if (!publicKey) return 1;
  snprintf(g_publicKey, sizeof g_publicKey, "%s", publicKey);
  return 0;
}

int GetHardInfo(char* out, int room) {
  Record("GetHardInfo", "i", room);
  int forced;
  if (ForcedResult("GetHardInfo", &forced)) return forced;
  const char* info = getenv("DORV_STANDIN_HARDINFO");
  return Put("GetHardInfo", out, room, info ? info : "HW-STANDIN-0001");
}

#ifndef DORV_WITHOUT_SEED
int SetRandomSeed(int seed) {
  Record("SetRandomSeed", "i", seed);
  g_random ^= (uint64_t)(uint32_t)seed * 0xBF58476D1CE4E5B9ull;
  return 0;
}
#endif

#ifndef DORV_WITHOUT_RANDOM
int GetRandomNo(char* out, int room) {
  Record("GetRandomNo", "i", room);
  int forced;
  if (ForcedResult("GetRandomNo", &forced)) return forced;
  char text[33];
  for (int half = 0; half < 2; ++half) {
    g_random = g_random * 6364136223846793005ull + 1442695040888963407ull;
    sprintf(text + 16 * half, "%016llx", (unsigned long long)g_random);
  }
  return Put("GetRandomNo", out, room, text);
}
#endif

int EncryptWithPublicKey(char* out, int room, const char* publicKey, const char* source, int sourceLength) {
  Record("EncryptWithPublicKey", "issi", room, publicKey, source, sourceLength);
  int forced;
  if (ForcedResult("EncryptWithPublicKey", &forced)) return forced;
  if (!publicKey || !source || sourceLength < 0) return 1;
  const char* pieces[] = {publicKey, source};
  const size_t lengths[] = {strlen(publicKey), (size_t)sourceLength};
  char* text = HexJoin("PK:", pieces, lengths, 2);
  if (!text) return 2;
  int result = Put("EncryptWithPublicKey", out, room, text);
  free(text);
  return result;
}

int EncryptWithRandomNo(char* out, int room, const char* source, const char* randomNo, const char* code) {
  Record("EncryptWithRandomNo", "isss", room, source, randomNo, code);
  int forced;
  if (ForcedResult("EncryptWithRandomNo", &forced)) return forced;
  if (!source || !randomNo || !code) return 1;
  const char* pieces[] = {randomNo, code, source};
  const size_t lengths[] = {strlen(randomNo), strlen(code), strlen(source)};
  char* text = HexJoin("RN:", pieces, lengths, 3);
  if (!text) return 2;
  int result = Put("EncryptWithRandomNo", out, room, text);
  free(text);
  return result;
}

int _setTokenGlobally(const char* token, const char* userCode) {
  Record("_setTokenGlobally", "ss", token, userCode);
  int forced;
  if (ForcedResult("_setTokenGlobally", &forced)) return forced;
  if (!token || !userCode || strlen(token) >= sizeof g_token || strlen(userCode) >= sizeof g_tokenUser) return 1;
  strcpy(g_token, token);
  strcpy(g_tokenUser, userCode);
  g_haveToken = 1;
  return 0;
}

int _getTokenGlobally(char* out, int room, const char* userCode) {
  Record("_getTokenGlobally", "is", room, userCode);
  int forced;
  if (ForcedResult("_getTokenGlobally", &forced)) return forced;
  if (!g_haveToken || !userCode || strcmp(userCode, g_tokenUser) != 0) return kNoToken;
  return Put("_getTokenGlobally", out, room, g_token);
}

#endif
