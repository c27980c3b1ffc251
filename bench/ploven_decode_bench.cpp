// Decoding speed of the Ploven file decoder on 16-bit stereo 44.1 kHz music-like audio (tones,
// noise bursts and silence generated here), encoded by our own encoder at the default level and
// decoded from a file. Argument 1: MD5 checking on, as the front end decodes; 0: off, the file
// decoder's default.
//
// Counters: "x_realtime" is seconds of audio decoded per second of one core; "ratio" is the
// file size over the 16-bit PCM size.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "bench/music_signal.h"
#include "installer/ploven/codec/encoder_presets.h"
#include "installer/ploven/codec/file_decoder.h"
#include "installer/ploven/codec/file_encoder.h"

namespace {

using bench::kRate;
using bench::kSeconds;
using bench::MusicLikeSignal;
using bench::Signal;
using namespace ploven::codec;

// The encoded file, made once per run and removed at exit; empty when encoding failed.
const std::string& EncodedFile() {
  // Built on the first call and shared by both argument runs. Each early return leaves path empty,
  // which is how callers learn of a failure; the destructor removes the file at exit.
  static const struct File {
    std::string path;
    File() {
      std::error_code error;
      const std::filesystem::path directory = std::filesystem::temp_directory_path(error);
      if (error) return;
      std::string name_buffer = (directory / "ploven_decode_bench_XXXXXX").string();
      char* name = name_buffer.data();
      // Replaces the X's in name_buffer in place, so name then holds the real file name.
      const int fd = mkstemp(name);
      if (fd < 0) return;
      close(fd);
      const Signal s = MusicLikeSignal();
      FileEncoder* encoder = FileEncoder::New();
      EncoderPreset preset;
      GetEncoderPreset(PLOVEN__DEFAULT_COMPRESSION_LEVEL, &preset);
      FileEncoder::SetFilename(encoder, name);
      FileEncoder::SetChannels(encoder, 2);
      FileEncoder::SetBitsPerSample(encoder, 16);
      FileEncoder::SetSampleRate(encoder, kRate);
      FileEncoder::SetBlocksize(encoder, preset.blocksize);
      FileEncoder::SetMaxLpcOrder(encoder, preset.max_lpc_order);
      FileEncoder::SetExhaustiveModelSearch(encoder, preset.exhaustive_model_search);
      FileEncoder::SetMinRicePartitionOrder(encoder, preset.min_rice_partition_order);
      FileEncoder::SetMaxRicePartitionOrder(encoder, preset.max_rice_partition_order);
      // Fixed here and not taken from the preset, unlike the block size, the LPC order and the
      // Rice orders above.
      FileEncoder::SetMidSide(encoder, false);
      FileEncoder::SetAdaptiveMidSide(encoder, false);
      FileEncoder::SetQlpCoeffPrecision(encoder, 0);
      FileEncoder::SetQlpCoeffPrecisionSearch(encoder, false);
      // The count is per channel: 44,100 x 20 = 882,000, not the sum of both channels.
      FileEncoder::SetTotalSamplesEstimate(encoder, s.left.size());
      bool ok = FileEncoder::Init(encoder) == PLOVEN__FILE_ENCODER_OK;
      const auto total = static_cast<uint32_t>(s.left.size());
      constexpr uint32_t kChunk = 2048;
      // 882,000 samples make 430 full portions and a last one of 1,360, which std::min cuts to
      // size. A failed Init or Process ends the loop.
      for (uint32_t done = 0; ok && done < total; done += kChunk) {
        const int32_t* channels[2] = {s.left.data() + done, s.right.data() + done};
        ok = FileEncoder::Process(encoder, channels, std::min(kChunk, total - done));
      }
      // Finish and Delete also run after a failure, so the encoder has ended before the file is
      // kept or removed.
      FileEncoder::Finish(encoder);
      FileEncoder::Delete(encoder);
      if (ok) {
        path = name;
      } else {
        std::remove(name);
      }
    }
    ~File() {
      if (!path.empty()) std::remove(path.c_str());
    }
  } file;
  return file.path;
}

// The tally of one decode, handed to the callbacks as their client data.
struct DecodeRun {
  uint64_t samples = 0;
  uint64_t checksum = 0;
  bool error = false;
};

StreamDecoderWriteStatus OnWrite(const FileDecoder*, const PlovenFrame* frame,
                                 const int32_t* const buffer[], void* client_data) {
  auto* run = static_cast<DecodeRun*>(client_data);
  const uint32_t n = frame->header.blocksize;
  // The block size counts samples per channel, so a complete decode adds up to 882,000.
  run->samples += n;
  // Touch the output like a client would, cheaply.
  run->checksum +=
      static_cast<uint32_t>(buffer[0][n - 1]) + static_cast<uint32_t>(buffer[1][n - 1]);
  return PLOVEN__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void OnMetadata(const FileDecoder*, const StreamMetadata*, void*) {}

// Can only note the error, as it returns nothing; DecodeOnce then reports failure even if each
// decoder call succeeded.
void OnError(const FileDecoder*, StreamDecoderErrorStatus, void* client_data) {
  static_cast<DecodeRun*>(client_data)->error = true;
}

// Makes a new decoder each time, so the timing includes creating it, opening the file and deleting
// it.
bool DecodeOnce(const std::string& path, bool md5_checking, DecodeRun* run) {
  FileDecoder* decoder = FileDecoder::New();
  FileDecoder::SetFilename(decoder, path.c_str());
  FileDecoder::SetMd5Checking(decoder, md5_checking);
  FileDecoder::SetWriteCallback(decoder, OnWrite);
  FileDecoder::SetMetadataCallback(decoder, OnMetadata);
  FileDecoder::SetErrorReportCallback(decoder, OnError);
  FileDecoder::SetClientData(decoder, run);
  bool ok = FileDecoder::Init(decoder) == PLOVEN__FILE_DECODER_OK;
  ok = ok && FileDecoder::ProcessUntilEndOfFile(decoder);
  // Finish stands left of && so that it runs even when an earlier step failed.
  ok = FileDecoder::Finish(decoder) && ok;  // false when the MD5 does not match
  FileDecoder::Delete(decoder);
  return ok && !run->error;
}

void BM_DecodeFile(benchmark::State& state) {
  // The first call generates and encodes the signal, here outside the timed loop.
  const std::string& path = EncodedFile();
  if (path.empty()) {
    state.SkipWithError("encoding failed");
    return;
  }
  const bool md5_checking = state.range(0) != 0;
  for (auto _ : state) {
    DecodeRun run;
    // The sample count also catches a decode that ends early without reporting an error.
    if (!DecodeOnce(path, md5_checking, &run) || run.samples != uint64_t{kRate} * kSeconds) {
      state.SkipWithError("decoding failed");
      return;
    }
    benchmark::DoNotOptimize(run.checksum);
  }
  struct stat info;
  // Two channels of two bytes each: 44,100 x 20 x 2 x 2 = 3,528,000 bytes, so a file of 1,764,000
  // bytes gives a ratio of 0.5.
  const double pcm_bytes = static_cast<double>(kRate) * kSeconds * 2 * 2;
  if (stat(path.c_str(), &info) == 0)
    state.counters["ratio"] = static_cast<double>(info.st_size) / pcm_bytes;
  // The library multiplies the 20 seconds by the iterations and divides by the measured time: 10
  // decodes in 0.5 s give 400.
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(kSeconds),
                                                    benchmark::Counter::kIsIterationInvariantRate);
  // Counts the PCM bytes produced, not the file bytes read. The cast comes first so that the whole
  // product is computed in 64 bits.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRate * kSeconds * 2 * 2);
}

BENCHMARK(BM_DecodeFile)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
