// A PKCS#11 module in name only, for tests of where the loader looks: it
// exports C_GetFunctionList (which fails, as a module without a token might)
// and needs libcorvane_loader_mark.so, which it is built without any folder
// to find it in: the loader finds that library only in a folder it searches
// for the whole process (LD_LIBRARY_PATH), or the module does not load.
extern "C" int CorvaneLoaderMark();

extern "C" __attribute__((visibility("default"))) unsigned long C_GetFunctionList(void** list) {
  if (list != nullptr) *list = nullptr;
  return CorvaneLoaderMark() != 0 ? 5UL : 5UL;  // CKR_GENERAL_ERROR
}
