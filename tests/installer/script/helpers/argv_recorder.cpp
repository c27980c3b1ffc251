// A program for the program-starting instructions' tests. It writes its process id and then
// its arguments, one "[argument]" line each, to the file named by ARGV_RECORD_FILE (written
// to a temporary name and renamed, so a reader never sees half of it); then it sleeps
// ARGV_SLEEP_MS milliseconds and exits with ARGV_EXIT_CODE.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (const char* record = std::getenv("ARGV_RECORD_FILE")) {
    const std::string temporary = std::string(record) + ".part";
    if (std::FILE* out = std::fopen(temporary.c_str(), "w")) {
      std::fprintf(out, "pid %ld\n", static_cast<long>(getpid()));
      for (int i = 1; i < argc; ++i) std::fprintf(out, "[%s]\n", argv[i]);
      std::fclose(out);
      std::rename(temporary.c_str(), record);
    }
  }
  if (const char* sleep = std::getenv("ARGV_SLEEP_MS")) usleep(std::atoi(sleep) * 1000);
  const char* code = std::getenv("ARGV_EXIT_CODE");
  return code != nullptr ? std::atoi(code) : 0;
}
