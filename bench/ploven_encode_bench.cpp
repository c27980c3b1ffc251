// Encoding speed and compressed size of the Ploven stream encoder on 16-bit stereo 44.1 kHz
// music-like audio (tones, noise bursts and silence generated here).
//
// Counters: "x_realtime" is seconds of audio encoded per second of one core; "ratio" is the
// compressed size over the 16-bit PCM size.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/music_signal.h"
#include "installer/ploven/codec/encoder_presets.h"
#include "installer/ploven/codec/stream_encoder.h"

namespace {

using bench::kRate;
using bench::kSeconds;
using bench::MusicLikeSignal;
using bench::Signal;
using namespace ploven::codec;

StreamEncoderWriteStatus CountBytes(const StreamEncoder*, const uint8_t[], size_t bytes, uint32_t,
                                    uint32_t, void* client_data) {
  *static_cast<uint64_t*>(client_data) += bytes;
  return PLOVEN__STREAM_ENCODER_WRITE_STATUS_OK;
}

void IgnoreMetadata(const StreamEncoder*, const StreamMetadata*, void*) {}

// Encodes the whole signal once; returns the compressed size in bytes (0 on failure).
uint64_t EncodeOnce(uint32_t level) {
  const Signal& s = MusicLikeSignal();
  uint64_t bytes = 0;
  StreamEncoder* encoder = StreamEncoder::New();
  ApplyEncoderPreset(encoder, level);
  StreamEncoder::SetChannels(encoder, 2);
  StreamEncoder::SetBitsPerSample(encoder, 16);
  StreamEncoder::SetSampleRate(encoder, kRate);
  StreamEncoder::SetTotalSamplesEstimate(encoder, s.left.size());
  StreamEncoder::SetWriteCallback(encoder, CountBytes);
  StreamEncoder::SetMetadataCallback(encoder, IgnoreMetadata);
  StreamEncoder::SetClientData(encoder, &bytes);
  bool ok = StreamEncoder::Init(encoder) == PLOVEN__STREAM_ENCODER_OK;
  const uint32_t total = static_cast<uint32_t>(s.left.size());
  constexpr uint32_t kChunk = 2048;  // the front end's portion size
  for (uint32_t done = 0; ok && done < total; done += kChunk) {
    const int32_t* channels[2] = {s.left.data() + done, s.right.data() + done};
    ok = StreamEncoder::Process(encoder, channels, std::min(kChunk, total - done));
  }
  StreamEncoder::Finish(encoder);
  StreamEncoder::Delete(encoder);
  return ok ? bytes : 0;
}

void BM_EncodeLevel(benchmark::State& state) {
  const auto level = static_cast<uint32_t>(state.range(0));
  MusicLikeSignal();
  uint64_t bytes = 0;
  for (auto _ : state) {
    bytes = EncodeOnce(level);
    benchmark::DoNotOptimize(bytes);
  }
  if (bytes == 0) state.SkipWithError("encoding failed");
  const double pcm_bytes = static_cast<double>(kRate) * kSeconds * 2 * 2;
  state.counters["ratio"] = static_cast<double>(bytes) / pcm_bytes;
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(kSeconds),
                                                    benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pcm_bytes));
}

BENCHMARK(BM_EncodeLevel)->Arg(0)->Arg(5)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
