/*
 * Prints decoded frames as text and gathers their residual values into histograms written as
 * gnuplot scripts. Begin resets the totals, WriteFrame runs once per frame, and End writes the
 * script for the whole stream. For each subframe WriteFrame fills a local ResidualStats, merges it
 * into the file-level totals and writes its own script. The totals and the failure flag live at
 * file level without a lock, so one analysis can run at a time.
 */
#include "installer/ploven/decoder/analysis.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <string>

using namespace ploven::codec;

namespace ploven {

namespace {

// Carries the distribution from one WriteFrame call to the next until End plots it; untouched
// unless gnuplot output was asked for.
ResidualStats g_totals;
// WriteFrame returns nothing, so a failed script is remembered here and comes out as End's result.
bool g_plotFailed = false;  // a gnuplot script of this analysis could not be written

// The gnuplot scripts go beside the analysis output.
std::string PlotPath(const AnalysisOptions& options, const char* name) {
  // Without a folder the bare name is used, relative to the working directory; joining it with "/"
  // would point at the root folder instead.
  if (options.plot_folder.empty()) return name;
  return options.plot_folder + "/" + name;
}

}  // namespace

// Resets everything except max_buckets, which the user of the record sets on its own.
void ResidualStats::Clear() {
  buckets.clear();
  index_of.clear();
  peak_index = -1;
  nbuckets = 0;
  nsamples = 0;
  sum = sos = 0.0;
  variance = mean = stddev = 0.0;
}

// Keeps running sums so that Compute needs no second pass over the values. Adding 3 twice and -1
// once gives nsamples 3, sum 5 and sos 19.
void ResidualStats::Add(ResidualStats* stats, int32_t value, uint32_t count) {
  stats->nsamples += count;
  stats->sum += static_cast<double>(count) * value;
  // The count is cast first so the whole product is computed in double; squaring a large value as
  // int32_t would overflow.
  stats->sos += static_cast<double>(count) * value * value;
  size_t index;
  const auto found = stats->index_of.find(value);
  if (found != stats->index_of.end()) {
    index = found->second;
    stats->buckets[index].second += count;
  } else {
    // Leaves before the peak update, since a value without a bucket has no index to compare.
    if (stats->buckets.size() >= stats->max_buckets) return;
    index = stats->buckets.size();
    stats->buckets.emplace_back(value, count);
    stats->index_of.emplace(value, index);
    stats->nbuckets = static_cast<unsigned>(stats->buckets.size());
  }
  // The test for a negative index comes first because -1 must not be used as a subscript. The
  // strict comparison lets the earlier bucket keep the peak on a tie.
  if (stats->peak_index < 0 || stats->buckets[index].second >
                                   stats->buckets[static_cast<size_t>(stats->peak_index)].second) {
    stats->peak_index = static_cast<int>(index);
  }
}

// Population variance from the sums, with an empty record giving zeros instead of a division by
// zero. For n 3, sum 5 and sos 19: mean 1.667, variance (19 - 25/3) / 3 = 3.556, stddev 1.886.
void ResidualStats::Compute(ResidualStats* stats) {
  if (stats->nsamples == 0) {
    stats->mean = stats->variance = stats->stddev = 0.0;
    return;
  }
  const double n = stats->nsamples;
  stats->mean = stats->sum / n;
  stats->variance = (stats->sos - stats->sum * stats->sum / n) / n;
  // Rounding can leave a tiny negative variance for a constant signal.
  stats->stddev = stats->variance > 0.0 ? std::sqrt(stats->variance) : 0.0;
}

// The plot command names eight inline data sets, and gnuplot reads them in that order, each closed
// by a line "e". The writes below must keep the same order and number: histogram, mean, then six
// deviations. Compute must have run before.
bool ResidualStats::WritePlot(const ResidualStats& stats, const char* filename, bool overwrite) {
  // O_EXCL makes the existence check and the creation one step, so a file that appears in between
  // is not overwritten.
  const int fd =
      ::open(filename, O_WRONLY | O_CREAT | O_CLOEXEC | (overwrite ? O_TRUNC : O_EXCL), 0666);
  FILE* f = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
  if (f == nullptr) {
    // Saved before close, which may change errno.
    const int error = errno;
    if (fd >= 0) ::close(fd);
    if (error == EEXIST) {
      std::fprintf(stderr, "ERROR: %s already exists, use -f to override\n", filename);
    } else {
      std::fprintf(stderr, "ERROR opening %s: %s\n", filename, std::strerror(error));
    }
    return false;
  }
  std::fprintf(f,
               "plot '-' title 'PDF', '-' title 'mean' with impulses, '-' title '1-stddev' with "
               "histeps, '-' title '2-stddev' with histeps, '-' title '3-stddev' with histeps, "
               "'-' title '4-stddev' with histeps, '-' title '5-stddev' with histeps, '-' title "
               "'6-stddev' with histeps\n");
  for (const auto& [value, count] : stats.buckets) std::fprintf(f, "%d %u\n", value, count);
  std::fprintf(f, "e\n");
  const double peak =
      stats.peak_index >= 0 ? stats.buckets[static_cast<size_t>(stats.peak_index)].second : 0.0;
  std::fprintf(f, "%f %f\ne\n", stats.mean, peak);
  // Heights as fractions of the peak, one per deviation. With mean 0, stddev 2 and peak 100, k = 1
  // draws the points (-2, 80) and (2, 80).
  static const double kHeight[6] = {0.8, 0.7, 0.6, 0.5, 0.4, 0.3};
  for (int k = 1; k <= 6; ++k) {
    std::fprintf(f, "%f %f\n%f %f\ne\n", stats.mean - k * stats.stddev, peak * kHeight[k - 1],
                 stats.mean + k * stats.stddev, peak * kHeight[k - 1]);
  }
  std::fprintf(f, "pause -1 'waiting...'\n");
  std::fclose(f);
  return true;
}

namespace analysis {

namespace {

// Lists one parameter per partition (order 3 gives 8), then the residuals as one flat list that
// does not show the partition borders.
void WriteResidualDetails(FILE* fout, const EntropyCodingMethod& method, const int32_t* residual,
                          uint32_t residual_count) {
  const EntropyCodingMethodPartitionedRice& rice = method.partitioned_rice;
  const uint32_t partitions = 1u << rice.order;
  for (uint32_t i = 0; i < partitions; ++i) {
    const uint32_t parameter = rice.contents->parameters[i];
    if (parameter == PLOVEN__ENTROPY_CODING_METHOD_PARTITIONED_RICE_ESCAPE_PARAMETER) {
      std::fprintf(fout, "\t\tparameter[%u]=ESCAPE, raw_bits=%u\n", i, rice.contents->raw_bits[i]);
    } else {
      std::fprintf(fout, "\t\tparameter[%u]=%u\n", i, parameter);
    }
  }
  for (uint32_t i = 0; i < residual_count; ++i) {
    std::fprintf(fout, "\t\tresidual[%u]=%d\n", i, residual[i]);
  }
}

}  // namespace

void Begin(const AnalysisOptions& options) {
  if (options.do_residual_gnuplot) {
    g_totals.Clear();
    g_plotFailed = false;
    // Clear leaves the limit alone, so the larger one for a whole stream is set here.
    g_totals.max_buckets = kMaxTotalBuckets;
  }
}

void WriteFrame(const PlovenFrame* frame, uint32_t frame_number, const AnalysisOptions& options,
                FILE* fout) {
  const PlovenFrameHeader& h = frame->header;
  const char* assignment =
      h.channel_assignment < 4 ? ChannelAssignmentString[h.channel_assignment] : "INDEPENDENT";
  std::fprintf(fout, "frame=%u\tblocksize=%u\tsample_rate=%u\tchannels=%u\tchannel_assignment=%s\n",
               frame_number, h.blocksize, h.sample_rate, h.channels, assignment);
  for (uint32_t channel = 0; channel < h.channels; ++channel) {
    const PlovenSubframe& sub = frame->subframes[channel];
    // No newline yet: each case below adds its own fields and ends the line.
    std::fprintf(fout, "\tsubframe=%u\twasted_bits=%u\ttype=%s", channel, sub.wasted_bits,
                 sub.type < 4 ? SubframeTypeString[sub.type] : "?");
    // Stay null and 0 for constant and verbatim subframes, which then get a script with an empty
    // histogram.
    const int32_t* residual = nullptr;
    uint32_t order = 0;
    switch (sub.type) {
      case PLOVEN__SUBFRAME_TYPE_CONSTANT:
        std::fprintf(fout, "\tvalue=%d\n", sub.data.constant.value);
        break;
      case PLOVEN__SUBFRAME_TYPE_VERBATIM:
        std::fprintf(fout, "\n");
        break;
      case PLOVEN__SUBFRAME_TYPE_FIXED: {
        const PlovenSubframeFixed& fixed = sub.data.fixed;
        order = fixed.order;
        residual = fixed.residual;
        std::fprintf(fout, "\torder=%u\tpartition_order=%u\n", fixed.order,
                     fixed.entropy_coding_method.partitioned_rice.order);
        for (uint32_t i = 0; i < fixed.order; ++i) {
          std::fprintf(fout, "\t\twarmup[%u]=%d\n", i, fixed.warmup[i]);
        }
        if (options.do_residual_text) {
          // The warm-up samples have no residual, so a block of 4096 at order 2 has 4094 values.
          WriteResidualDetails(fout, fixed.entropy_coding_method, fixed.residual,
                               h.blocksize - fixed.order);
        }
        break;
      }
      case PLOVEN__SUBFRAME_TYPE_LPC: {
        const PlovenSubframeLpc& lpc = sub.data.lpc;
        order = lpc.order;
        residual = lpc.residual;
        std::fprintf(
            fout, "\torder=%u\tpartition_order=%u\tqlp_coeff_precision=%u\tquantization_level=%d\n",
            lpc.order, lpc.entropy_coding_method.partitioned_rice.order, lpc.qlp_coeff_precision,
            lpc.quantization_level);
        for (uint32_t i = 0; i < lpc.order; ++i) {
          std::fprintf(fout, "\t\twarmup[%u]=%d\n", i, lpc.warmup[i]);
        }
        if (options.do_residual_text) {
          WriteResidualDetails(fout, lpc.entropy_coding_method, lpc.residual,
                               h.blocksize - lpc.order);
        }
        break;
      }
      default:
        std::fprintf(fout, "\n");
        break;
    }
    if (options.do_residual_gnuplot) {
      ResidualStats local;
      // A subframe has no more residuals than its block has samples, so the local histogram has
      // room for each distinct value.
      local.max_buckets = PLOVEN__MAX_FRAME_BLOCK_SIZE;
      if (residual != nullptr) {
        for (uint32_t i = 0; i < h.blocksize - order; ++i)
          ResidualStats::Add(&local, residual[i], 1);
      }
      // Merging by bucket costs one lookup per distinct value instead of one per residual, and
      // gives the same counts and sums.
      for (const auto& [value, count] : local.buckets) ResidualStats::Add(&g_totals, value, count);
      char name[32];
      // Frame 12, channel 1 becomes f000012.s1.gp.
      std::snprintf(name, sizeof name, "f%06u.s%u.gp", frame_number, channel);
      ResidualStats::Compute(&local);
      if (!ResidualStats::WritePlot(local, PlotPath(options, name).c_str(),
                                    options.overwrite_plots)) {
        g_plotFailed = true;
      }
    }
  }
}

bool End(const AnalysisOptions& options) {
  if (options.do_residual_gnuplot) {
    ResidualStats::Compute(&g_totals);
    if (!ResidualStats::WritePlot(g_totals, PlotPath(options, "all").c_str(),
                                  options.overwrite_plots)) {
      g_plotFailed = true;
    }
  }
  return !g_plotFailed;
}

}  // namespace analysis

}  // namespace ploven
