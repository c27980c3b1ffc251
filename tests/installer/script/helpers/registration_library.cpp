// A library with both registration entries for the RegisterDLL tests. Each entry appends its
// name to the file named by REGISTRATION_RECORD_FILE, runs the shell command in
// REGISTRATION_RUN_<ENTRY> (REGISTER or UNREGISTER) when it is set and waits for it, as a vendor's
// registration that starts a program does, and answers REGISTRATION_RESULT (0, the success value,
// when it is not set).
#include <cstdio>
#include <cstdlib>

namespace {

long Record(const char* what, const char* run) {
  if (const char* record = std::getenv("REGISTRATION_RECORD_FILE")) {
    if (std::FILE* out = std::fopen(record, "a")) {
      std::fprintf(out, "%s\n", what);
      std::fclose(out);
    }
  }
  if (const char* command = std::getenv(run)) {
    if (std::system(command) != 0) return 1;
  }
  const char* result = std::getenv("REGISTRATION_RESULT");
  return result != nullptr ? std::atol(result) : 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) long DllRegisterServer() {
  return Record("register", "REGISTRATION_RUN_REGISTER");
}
extern "C" __attribute__((visibility("default"))) long DllUnregisterServer() {
  return Record("unregister", "REGISTRATION_RUN_UNREGISTER");
}
