// Analysis output ("-a"): a text description of every frame and subframe, optionally with
// every residual value, and gnuplot scripts of the residual distribution per subframe and
// for the whole stream.
#pragma once

#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <utility>
#include <vector>

#include "installer/ploven/codec/format.h"
#include "installer/ploven/decoder/decoder_session.h"

namespace ploven {

// Distribution of residual values: one bucket per distinct value, in order of first
// appearance.
struct ResidualStats {
  std::vector<std::pair<int32_t, uint32_t>> buckets;  // (value, count)
  std::unordered_map<int32_t, size_t> index_of;       // value -> bucket
  size_t max_buckets = 65535;
  int peak_index = -1;
  unsigned nbuckets = 0;
  unsigned nsamples = 0;
  double sum = 0.0, sos = 0.0;
  double variance = 0.0, mean = 0.0, stddev = 0.0;

  void Clear();
  // Counts value count times. A value that would need a bucket beyond max_buckets is still
  // counted in the sums but gets no bucket.
  static void Add(ResidualStats* stats, int32_t value, uint32_t count);
  static void Compute(ResidualStats* stats);
  // Writes the gnuplot script; an existing file of the name is replaced only with overwrite.
  static bool WritePlot(const ResidualStats& stats, const char* filename, bool overwrite = true);
};

namespace analysis {

// Buckets of the whole-stream totals; a long stream of wide samples could otherwise need a
// bucket per residual.
inline constexpr size_t kMaxTotalBuckets = 1u << 20;

void Begin(const AnalysisOptions& options);
void WriteFrame(const codec::PlovenFrame* frame, uint32_t frame_number,
                const AnalysisOptions& options, FILE* fout);
// False when a gnuplot script could not be written.
bool End(const AnalysisOptions& options);

}  // namespace analysis

}  // namespace ploven
