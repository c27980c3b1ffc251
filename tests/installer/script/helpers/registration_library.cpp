// A library with both registration entries for the RegisterDLL tests. Each entry appends its
// name to the file named by REGISTRATION_RECORD_FILE and answers REGISTRATION_RESULT (0, the
// success value, when it is not set).
#include <cstdio>
#include <cstdlib>

namespace {

long Record(const char* what) {
  if (const char* record = std::getenv("REGISTRATION_RECORD_FILE")) {
    if (std::FILE* out = std::fopen(record, "a")) {
      std::fprintf(out, "%s\n", what);
      std::fclose(out);
    }
  }
  const char* result = std::getenv("REGISTRATION_RESULT");
  return result != nullptr ? std::atol(result) : 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) long DllRegisterServer() {
  return Record("register");
}
extern "C" __attribute__((visibility("default"))) long DllUnregisterServer() {
  return Record("unregister");
}
