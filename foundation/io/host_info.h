// The description of the host written to the log at start-up, and the processor features.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VFoundation {

class VLog;

class VHostInfo {
 public:
  struct ProcessorFeatures {
    bool fpu = false;
    bool mmx = false;
    bool sse = false;
    bool sse2 = false;
    bool sse3 = false;
    bool ssse3 = false;
    bool hyperthreading = false;
  };

  // Reads the processor identification (leaf 1) and sets the feature flags (library start).
  static void DetectProcessorFeatures();
  static const ProcessorFeatures& Features();
  // "CPU features:" and one "Yes"/"No" line per feature, through VLog::Printf.
  static void LogProcessorFeatures();
  // The processor's brand string without its leading spaces, always ended within size.
  static void GetProcessorBrandString(char* buffer, size_t size);
  // The processor's clock in MHz as the system reports it; 0 when it is not known.
  static double ReadProcessorMHz();
  // Writes the host description to the log (the shared log when null).
  static void LogHostInformation(VLog* log);
  // The physical-memory line for a byte count ("Physical Memory:    %.3lf GB\n" and kin).
  static void FormatPhysicalMemory(uint64_t bytes, char* buffer, size_t size);
};

}  // namespace VFoundation
