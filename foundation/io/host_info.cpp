/*
 * Collects facts about the machine (names, memory, processor, operating system) and writes them to
 * the log. DetectProcessorFeatures fills the file-wide g_features from CPUID, while Features and
 * LogProcessorFeatures just read it, so they report false for each flag until it has run. The
 * other processor queries ask the system afresh at each call and end in an empty or zero value
 * when no source answers. LogHostInformation ties them together into one report.
 */
#include "foundation/io/host_info.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
// Set on x86 builds. Elsewhere the CPUID blocks drop out, leaving the signature zero, the feature
// flags false and the brand string to /proc/cpuinfo.
#define VELMORIN_HAS_CPUID 1
#endif

#include "foundation/core/log.h"
#include "foundation/core/types.h"
#include "foundation/io/ai_file.h"

namespace VFoundation {

namespace {

VHostInfo::ProcessorFeatures g_features;

const char* YesNo(bool b) { return b ? "Yes" : "No"; }

// strncpy adds no end when the source fills the space, so one byte is held back and zeroed: a size
// of 4 turns "abcdef" into "abc". Null text, such as an unset environment variable, gives an empty
// string.
void CopyText(char* buffer, size_t size, const char* text) {
  if (buffer == nullptr || size == 0) return;
  std::strncpy(buffer, text != nullptr ? text : "", size - 1);
  buffer[size - 1] = '\0';
}

// The value of the first "key : value" line of /proc/cpuinfo with the given key.
std::string CpuInfoValue(const char* key) {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  const size_t keyLength = std::strlen(key);
  while (std::getline(in, line)) {
    // Compares just the start of the line, so a short key also matches longer ones: "model" would
    // stop at whichever line beginning with "model" comes first. Callers need to pass the complete
    // key.
    if (line.compare(0, keyLength, key) != 0) continue;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    const size_t first = value.find_first_not_of(" \t");
    // A key with a blank value yields an empty string, the same as a missing key or an unreadable
    // file.
    return first == std::string::npos ? std::string() : value.substr(first);
  }
  return std::string();
}

struct ProcessorSignature {
  uint32_t family = 0;
  uint32_t model = 0;
  uint32_t stepping = 0;
};

// Splits the CPUID leaf 1 value into its fields, which stay zero when the leaf is not available.
// For 0x906EA the stepping is 0xA, the base model 0xE and the family 6, so the extended model 9
// goes in as the high digit and the model becomes 0x9E.
ProcessorSignature ReadSignature() {
  ProcessorSignature sig;
#ifdef VELMORIN_HAS_CPUID
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    sig.stepping = eax & 0xF;
    sig.model = (eax >> 4) & 0xF;
    sig.family = (eax >> 8) & 0xF;
    // The extended family counts only when the base is 0xF: 0xF plus 8 gives 0x17. The sum still
    // passes the >= 0xF test on the next line, so the extended model is added as well.
    if (sig.family == 0xF) sig.family += (eax >> 20) & 0xFF;
    if (sig.family == 0x6 || sig.family >= 0xF) sig.model |= ((eax >> 16) & 0xF) << 4;
  }
#endif
  return sig;
}

}  // namespace

void VHostInfo::DetectProcessorFeatures() {
  // Built in a local and assigned whole, so when leaf 1 is unavailable the flags end up false
  // rather than keeping earlier values.
  ProcessorFeatures f;
#ifdef VELMORIN_HAS_CPUID
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    f.fpu = (edx >> 0) & 1;
    f.mmx = (edx >> 23) & 1;
    f.sse = (edx >> 25) & 1;
    f.sse2 = (edx >> 26) & 1;
    f.sse3 = (ecx >> 0) & 1;
    f.ssse3 = (ecx >> 9) & 1;
    f.hyperthreading = (edx >> 28) & 1;
  }
#endif
  g_features = f;
}

const VHostInfo::ProcessorFeatures& VHostInfo::Features() { return g_features; }

void VHostInfo::LogProcessorFeatures() {
  const ProcessorFeatures& f = g_features;
  VLog::Printf("CPU features:\n");
  VLog::Printf(" FPU:             %s\n", YesNo(f.fpu));
  VLog::Printf(" MMX:             %s\n", YesNo(f.mmx));
  VLog::Printf(" SSE:             %s\n", YesNo(f.sse));
  VLog::Printf(" SSE2:            %s\n", YesNo(f.sse2));
  VLog::Printf(" SSE3:            %s\n", YesNo(f.sse3));
  VLog::Printf(" SSE3_Supp:       %s\n", YesNo(f.ssse3));
  VLog::Printf(" Hyperthreading:  %s\n", YesNo(f.hyperthreading));
}

void VHostInfo::GetProcessorBrandString(char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return;
  char brand[49] = {0};
#ifdef VELMORIN_HAS_CPUID
  unsigned int regs[12] = {0};
  // Asks for the highest extended leaf first, as the text needs all three of 0x80000002 to
  // 0x80000004.
  if (static_cast<unsigned int>(__get_cpuid_max(0x80000000u, nullptr)) >= 0x80000004u) {
    for (unsigned int i = 0; i < 3; ++i) {
      // Each leaf yields 16 characters in the order EAX, EBX, ECX, EDX. Three leaves make 48, and
      // the 49th byte of brand stays zero as the end.
      __get_cpuid(0x80000002u + i, &regs[i * 4 + 0], &regs[i * 4 + 1], &regs[i * 4 + 2],
                  &regs[i * 4 + 3]);
    }
    std::memcpy(brand, regs, 48);
  }
#endif
  std::string text = brand;
  if (text.empty()) text = CpuInfoValue("model name");
  const size_t first = text.find_first_not_of(' ');
  CopyText(buffer, size, first == std::string::npos ? "" : text.c_str() + first);
}

double VHostInfo::ReadProcessorMHz() {
  const std::string mhz = CpuInfoValue("cpu MHz");
  if (!mhz.empty()) return VParseDecimal(mhz.c_str());
  std::ifstream in("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");
  double khz = 0.0;
  // This source is in kHz, so 3600000 becomes 3600.0.
  if (in >> khz) return khz / 1000.0;
  return 0.0;
}

void VHostInfo::FormatPhysicalMemory(uint64_t m, char* buffer, size_t size) {
  struct Unit {
    uint64_t bytes;
    const char* name;
  };
  // Largest first; the first unit the size exceeds is the one printed.
  constexpr Unit kUnits[] = {
      {1ull << 40, "TB"}, {1ull << 30, "GB"}, {1ull << 20, "MB"}, {1ull << 10, "kB"}};
  for (const Unit& unit : kUnits) {
    // The comparison is strict, so exactly one unit is shown in the next smaller one: 1 GiB prints
    // as 1024.000 MB, 16 GiB as 16.000 GB and 1024 bytes as 1024 B.
    if (m > unit.bytes) {
      VSPrintf(buffer, size, "Physical Memory:    %.3lf %s\n",
               static_cast<double>(m) / static_cast<double>(unit.bytes), unit.name);
      return;
    }
  }
  VSPrintf(buffer, size, "Physical Memory:    %li B\n", static_cast<long>(m));
}

void VHostInfo::LogHostInformation(VLog* log) {
  VLog::Printf("\n");
  VLog::Printf("Detecting host architecture:\n");
  if (log == nullptr) log = VLog::SharedLog();
  // log is not reassigned after this point, so the same test at the end undoes exactly this step.
  if (log != nullptr) VLog::IncreaseIndent();

  char host[120] = {0};
  if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  VLog::PrintfTo(log, "HostName:           %s\n", host);

  char user[120] = {0};
  if (const passwd* pw = getpwuid(geteuid()); pw != nullptr && pw->pw_name != nullptr) {
    CopyText(user, sizeof user, pw->pw_name);
  } else {
    CopyText(user, sizeof user, std::getenv("USER"));
  }
  VLog::PrintfTo(log, "UserName:           %s\n", user);

  char home[260] = {0};
  CopyText(home, sizeof home, std::getenv("HOME"));
  VLog::PrintfTo(log, "UserHome:           %s\n", home);

  VLog::PrintfTo(log, "Byte order:         %s-endian\n", VHostIsBigEndian() ? "Big" : "Little");

  // sysconf gives -1 for a value it cannot tell; the total is then 0 and prints as 0 B. 4194304
  // pages of 4096 bytes make 16 GiB.
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  const uint64_t memory = (pages > 0 && pageSize > 0)
                              ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize)
                              : 0;
  char memoryLine[128];
  FormatPhysicalMemory(memory, memoryLine, sizeof memoryLine);
  VLog::PrintfTo(log, "%s", memoryLine);

  VLog::PrintfTo(log, "CPU speed:          %.3f MHz\n", ReadProcessorMHz());
  VLog::PrintfTo(log, "Number of CPUs:     %i\n", static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)));
  char brand[128];
  GetProcessorBrandString(brand, sizeof brand);
  VLog::PrintfTo(log, "Processor name:     %s\n", brand);
  // Level and revision as the system reports them: the family, and the model and stepping
  // in the high and low byte.
  const ProcessorSignature sig = ReadSignature();
  VLog::PrintfTo(log, "Processor level:    %0x\n", static_cast<unsigned>(sig.family & 0xFFFF));
  // Model 0x9E with stepping 0xA prints as 9e0a.
  VLog::PrintfTo(log, "Processor revision: %0x\n",
                 static_cast<unsigned>(((sig.model << 8) | sig.stepping) & 0xFFFF));

  LogProcessorFeatures();

  utsname system{};
  int major = 0, minor = 0, build = 0;
  const char* systemName = "Unknown";
  if (uname(&system) == 0) {
    systemName = system.sysname;
    // Numbers that cannot be read keep their 0; a release of "6.8.0-45-generic" gives 6, 8 and 0.
    std::sscanf(system.release, "%d.%d.%d", &major, &minor, &build);
  }
  VLog::PrintfTo(log, "Operating system:   %s\n", systemName);
  VLog::PrintfTo(log, "OS major version:   %i\n", major);
  VLog::PrintfTo(log, "   minor version:   %i\n", minor);
  VLog::PrintfTo(log, "           build:   %i\n", build);

  // How fractions convert to long integers (truncation toward zero: all six are 0).
  const double fractions[6] = {0.4, 0.5, 0.6, -0.4, -0.5, -0.6};
  const char* const labels[6] = {"(long)(0.4) = %i\n",  "(long)(0.5) = %i\n",
                                 "(long)(0.6) = %i\n",  "(long)(-0.4) = %i\n",
                                 "(long)(-0.5) = %i\n", "(long)(-0.6) = %i\n"};
  for (int i = 0; i < 6; ++i) {
    VLog::PrintfTo(log, labels[i], static_cast<int>(static_cast<long>(fractions[i])));
  }

  VLog::PrintfTo(log, "\n");
  if (log != nullptr) VLog::DecreaseIndent();
}

}  // namespace VFoundation
