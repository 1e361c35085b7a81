// A library that a PKCS#11 module below needs (its DT_NEEDED), planted by a
// page where the loader might look for it. It is built with
// constructor_trace.cpp, so loading it leaves "constructor-ran" in $HOME.
// CorvaneLoaderMark is what the module calls, so the link keeps the need.
extern "C" __attribute__((visibility("default"))) int CorvaneLoaderMark() { return 1; }
