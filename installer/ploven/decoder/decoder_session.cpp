/*
 * Runs one decode from an input name to a PCM file, the standard output, a plain test or an
 * analysis. Drive puts a DecoderSession on the stack and takes it through Construct, InitDecoder
 * and Process, then FinishOk or FinishError. During Process the FileDecoder calls back:
 * MetadataCallback settles the format and the sample range, WriteCallback cuts, packs and writes
 * the frames, and ErrorReportCallback counts or stops. The callbacks report to Process through
 * flags in the session. The header is written between metadata and audio, and its sizes are
 * patched after closing when they were not known in time.
 */
#include "installer/ploven/decoder/decoder_session.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstring>

#include "installer/ploven/codec/file_decoder.h"
#include "installer/ploven/decoder/analysis.h"
#include "installer/ploven/decoder/file_utils.h"
#include "installer/ploven/decoder/pcm_format.h"

using namespace ploven::codec;

namespace ploven {

namespace {

// One frame packed for output: at most 65536 samples of 16 channels, 3 bytes each. Shared
// by all sessions (one runs at a time), so no frame allocates.
uint8_t g_sample_buffer[PLOVEN__MAX_FRAME_BLOCK_SIZE * PLOVEN__MAX_FRAME_CHANNELS * 3];

const char* kProblemReportAddress = "https://velmorin.example/ploven/problems";

// Accepts null, unlike the function of the same name in decode_file.cpp, because a test run has no
// output name and Drive asks before anything else looks at it.
bool IsStandardStream(const char* name) { return name != nullptr && std::strcmp(name, "-") == 0; }

const char* FormatName(const DecoderSession* d) {
  switch (d->format) {
    case OutputFormat::kWave:
      return "WAVE";
    case OutputFormat::kAiff:
      return "AIFF";
    default:
      return "raw";
  }
}

// Bytes per sample are rounded up to whole bytes: 1000 samples of 2 channels at 24 bits give 6000.
// The 64-bit sample count keeps the product in 64 bits, so IffDataSizeFits sees the real size.
uint64_t DataSize(const DecoderSession* d, uint64_t samples) {
  return samples * d->channels * ((d->bps + 7) / 8);
}

// While the output is the standard output, SIGPIPE is held back on the calling thread so a
// reader that went away turns into a failed write instead of ending the process. A SIGPIPE
// raised meanwhile is taken off the thread before the old mask returns.
class SigpipeBlock {
 public:
  explicit SigpipeBlock(bool active) : active_(active) {
    if (!active_) return;
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, &old_mask_);
  }
  ~SigpipeBlock() {
    if (!active_) return;
    sigset_t pending;
    sigpending(&pending);
    // Drained only if the caller did not have SIGPIPE blocked already; in that case a pending
    // signal may be the caller's own and stays. Restoring the mask with one of ours still pending
    // would deliver it and end the process.
    if (sigismember(&pending, SIGPIPE) == 1 && sigismember(&old_mask_, SIGPIPE) != 1) {
      sigset_t pipe_only;
      sigemptyset(&pipe_only);
      sigaddset(&pipe_only, SIGPIPE);
      const struct timespec no_wait = {0, 0};
      // The zero timeout makes the call return at once when nothing is pending, which ends the
      // loop.
      while (sigtimedwait(&pipe_only, nullptr, &no_wait) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
  }
  // A copy would restore the old mask a second time, possibly while the original still needs the
  // signal blocked.
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  bool active_;
  sigset_t old_mask_;
};

void PrintProgress(const DecoderSession* d) {
  if (g_verbosity < 2) return;
  // A total of 0 means the length is unknown, so the plain sample count is shown and there is no
  // division by zero.
  if (d->total_samples > 0) {
    const double percent =
        static_cast<double>(d->samples_processed) / static_cast<double>(d->total_samples) * 100.0;
    std::fprintf(stderr, "\r%s: %s%u%% complete", d->inbasefilename,
                 d->test_only       ? "testing, "
                 : d->analysis_mode ? "analyzing, "
                                    : "",
                 static_cast<unsigned>(std::floor(percent + 0.5)));
  } else {
    std::fprintf(stderr, "\r%s: %s %u samples", d->inbasefilename,
                 d->test_only       ? "tested"
                 : d->analysis_mode ? "analyzed"
                                    : "wrote",
                 static_cast<unsigned>(d->samples_processed));
  }
}

void ReportDecoderError(const DecoderSession* d, const char* message) {
  // Indents the state line to start under the message. A name of 5 characters gives a width of 6,
  // and the blank before "state" makes 7, the same as the name plus ": ".
  const int width = static_cast<int>(std::strlen(d->inbasefilename)) + 1;
  const char* state =
      d->decoder != nullptr ? FileDecoder::GetResolvedStateString(d->decoder) : "(no decoder)";
  PrintAtLevel(stderr, 1, "\n%s: %s\n", d->inbasefilename, message);
  PrintAtLevel(stderr, 1, "%*s state = %s\n", width, "", state);
  // The state is recognised by its name, so a changed state string would silently drop the advice
  // below.
  if (std::strcmp(state, "PLOVEN__STREAM_DECODER_UNPARSEABLE_STREAM") == 0) {
    PrintAtLevel(stderr, 1,
                 "\n"
                 "The Ploven stream may have been created by a more advanced encoder.  Try\n"
                 "  metaploven --show-vendor-tag %s\n"
                 "If the version shown is later than %s, this decoder is probably not able to\n"
                 "decode the file.  If the version is %s or earlier, the file may be corrupted,\n"
                 "or this decoder may have a problem; please report it at\n"
                 "  %s\n",
                 d->inbasefilename, PLOVEN__VERSION_STRING, PLOVEN__VERSION_STRING,
                 kProblemReportAddress);
  } else if (std::strcmp(state, "PLOVEN__FILE_DECODER_ERROR_OPENING_FILE") == 0) {
    PrintAtLevel(stderr, 1,
                 "\nAn error occurred opening the input file; it is likely that it does not exist\n"
                 "or is not readable.\n");
  }
}

// Turns the until point into an absolute sample number counted from the start of the stream and
// checks it against the skip point and the total. On success a value of 0 means no limit, which is
// how MetadataCallback and WriteCallback read it.
bool ResolveUntilPoint(DecoderSession* d, uint64_t total, int64_t skip) {
  SkipUntilSpec* until = &d->until_point;
  SkipUntilToSamples(until, d->sample_rate);
  // A relative 0 asks for the end of the stream. It is accepted before the total is examined, so a
  // plain decode works on streams of unknown length.
  if (until->is_relative && until->samples == 0) {
    until->is_relative = false;
    return true;
  }
  if (total == 0) {
    PrintAtLevel(stderr, 1,
                 "%s: ERROR, cannot use --until when Ploven metadata has total sample count of 0\n",
                 d->inbasefilename);
    return false;
  }
  if (until->is_relative) {
    // Zero or negative values count back from the end, positive ones forward from the skip point.
    // With total 1000 and skip 100, -50 becomes 950 and 200 becomes 300.
    until->samples += until->samples <= 0 ? static_cast<int64_t>(total) : skip;
    until->is_relative = false;
  }
  if (until->samples < 0) {
    PrintAtLevel(stderr, 1, "%s: ERROR, --until value is before beginning of input\n",
                 d->inbasefilename);
    return false;
  }
  // An until point equal to the skip point is refused too, as it would leave nothing to decode.
  if (until->samples <= skip) {
    PrintAtLevel(stderr, 1, "%s: ERROR, --until value is before --skip point\n", d->inbasefilename);
    return false;
  }
  if (static_cast<uint64_t>(until->samples) > total) {
    PrintAtLevel(stderr, 1, "%s: ERROR, --until value is after end of input\n", d->inbasefilename);
    return false;
  }
  return true;
}

// Writes the WAVE or AIFF header for the sample count expected at this point and records where its
// size fields lie. Raw output, tests and analysis have no header and succeed at once.
bool WriteHeader(DecoderSession* d) {
  if (d->test_only || d->analysis_mode || !d->IsContainer()) return true;
  FILE* f = d->fout;
  const uint64_t data_size = DataSize(d, d->total_samples);
  if (d->total_samples == 0) {
    if (f == stdout) {
      PrintAtLevel(stderr, 1,
                   "%s: WARNING, don't have accurate sample count available for %s header.\n",
                   d->inbasefilename, FormatName(d));
      PrintAtLevel(stderr, 1,
                   "             Generated %s file will have a data chunk size of 0.  Try\n",
                   FormatName(d));
      PrintAtLevel(stderr, 1, "             decoding directly to a file instead.\n");
    } else {
      // A named file can be patched after the decode, so the zero sizes written now are only
      // provisional. The standard output gets the warning above instead.
      d->needs_fixup = true;
    }
  }
  // Checked before the size is narrowed to 32 bits, where a larger one would wrap unnoticed.
  if (!IffDataSizeFits(data_size, d->IsAiff())) {
    PrintAtLevel(stderr, 1, "%s: ERROR: stream is too big to fit in a single %s file chunk\n",
                 d->inbasefilename, FormatName(d));
    return false;
  }
  const uint32_t size = static_cast<uint32_t>(data_size);
  // Chunks are padded to an even length. The outer size counts the pad byte but the data chunk's
  // own size does not: 5 bytes of audio give a data size of 5 and a RIFF size of 42.
  const uint32_t padded = size + (size & 1);
  const unsigned bytes_per_sample = (d->bps + 7) / 8;
  // Called right after a tag is written, so it yields the offset of the size field that follows.
  // Only FixupIffHeaders uses the offsets, and it does not run for the standard output, where
  // ftell may fail.
  auto position = [f]() { return static_cast<uint32_t>(std::ftell(f)); };
  if (d->IsWave()) {
    if (std::fwrite("RIFF", 1, 4, f) != 4) return false;
    d->riff_offset = position();
    // 36 is "WAVE" (4), the fmt chunk with its header (8 + 16) and the data chunk's header (8).
    if (!WriteLeU32(f, 36 + padded)) return false;
    if (std::fwrite("WAVEfmt ", 1, 8, f) != 8) return false;
    // A 16-byte fmt body with format tag 1, which is integer PCM.
    if (!WriteLeU32(f, 16) || !WriteLeU16(f, 1)) return false;
    if (!WriteLeU16(f, static_cast<uint16_t>(d->channels))) return false;
    if (!WriteLeU32(f, d->sample_rate)) return false;
    // Bytes per second, then bytes per sample frame: 44100 Hz, 2 channels and 16 bits give 176400
    // and 4.
    if (!WriteLeU32(f, d->sample_rate * d->channels * bytes_per_sample)) return false;
    if (!WriteLeU16(f, static_cast<uint16_t>(d->channels * bytes_per_sample))) return false;
    if (!WriteLeU16(f, static_cast<uint16_t>(d->bps))) return false;
    if (std::fwrite("data", 1, 4, f) != 4) return false;
    d->data_offset = position();
    if (!WriteLeU32(f, size)) return false;
  } else {
    if (std::fwrite("FORM", 1, 4, f) != 4) return false;
    d->riff_offset = position();
    // 46 is "AIFF" (4), the COMM chunk with its header (8 + 18), the SSND header (8) and SSND's
    // offset and block-size fields (8).
    if (!WriteBeU32(f, 46 + padded)) return false;
    if (std::fwrite("AIFFCOMM", 1, 8, f) != 8) return false;
    if (!WriteBeU32(f, 18) || !WriteBeU16(f, static_cast<uint16_t>(d->channels))) return false;
    // AIFF also states the number of sample frames, so this field has to be patched together with
    // the sizes.
    d->frames_offset = position();
    if (!WriteBeU32(f, static_cast<uint32_t>(d->total_samples))) return false;
    if (!WriteBeU16(f, static_cast<uint16_t>(d->bps))) return false;
    // AIFF stores the sample rate as an 80-bit extended float.
    if (!WriteExtended80(f, d->sample_rate)) return false;
    if (std::fwrite("SSND", 1, 4, f) != 4) return false;
    d->data_offset = position();
    // The chunk size includes the two zero fields that follow, offset and block size, hence the 8
    // extra bytes.
    if (!WriteBeU32(f, size + 8) || !WriteBeU32(f, 0) || !WriteBeU32(f, 0)) return false;
  }
  return true;
}

// Rewrites the chunk sizes once the real sample count is known.
bool FixupIffHeaders(const DecoderSession* d) {
  const char* format = FormatName(d);
  // Uses what was really written; total_samples is 0 for an unknown length and too high for a
  // stream that ended early.
  const uint64_t data_size64 = DataSize(d, d->samples_processed);
  if (!IffDataSizeFits(data_size64, d->IsAiff())) {
    PrintAtLevel(stderr, 1, "ERROR, couldn't write size in file %s while fixing up %s chunk size\n",
                 d->outdisplayname, format);
    return false;
  }
  const uint32_t data_size = static_cast<uint32_t>(data_size64);
  const uint32_t padded = data_size + (data_size & 1);
  // "r+b" keeps the audio already in the file, where "wb" would empty it. FinishOk has closed the
  // output by now, so no buffered data can land on top of the patch.
  FILE* f = std::fopen(d->outfilename, "r+b");
  if (f == nullptr) {
    PrintAtLevel(stderr, 1, "ERROR, couldn't open file %s while fixing up %s chunk size\n",
                 d->outdisplayname, format);
    return false;
  }
  // The chain stops at the first failure and still reaches the single fclose; the two flags only
  // choose the message.
  bool seek_ok = true, write_ok = true;
  if (std::fseek(f, d->riff_offset, SEEK_SET) != 0) {
    seek_ok = false;
  } else if (!(d->IsAiff() ? WriteBeU32(f, 46 + padded) : WriteLeU32(f, 36 + padded))) {
    write_ok = false;
  } else if (d->IsAiff() && std::fseek(f, d->frames_offset, SEEK_SET) != 0) {
    seek_ok = false;
  } else if (d->IsAiff() && !WriteBeU32(f, static_cast<uint32_t>(d->samples_processed))) {
    write_ok = false;
  } else if (std::fseek(f, d->data_offset, SEEK_SET) != 0) {
    seek_ok = false;
  } else if (!(d->IsAiff() ? WriteBeU32(f, data_size + 8) : WriteLeU32(f, data_size))) {
    write_ok = false;
  }
  // Small writes can stay buffered until the close, so a failure here counts as a failed write.
  if (std::fclose(f) != 0) write_ok = false;
  if (!seek_ok) {
    PrintAtLevel(stderr, 1, "ERROR, couldn't seek in file %s while fixing up %s chunk size\n",
                 d->outdisplayname, format);
    return false;
  }
  if (!write_ok) {
    PrintAtLevel(stderr, 1, "ERROR, couldn't write size in file %s while fixing up %s chunk size\n",
                 d->outdisplayname, format);
    return false;
  }
  return true;
}

StreamDecoderWriteStatus WriteCallback(const FileDecoder* /*decoder*/, const PlovenFrame* frame,
                                       const int32_t* const buffer[], void* client_data) {
  auto* d = static_cast<DecoderSession*>(client_data);
  // An error reported since the last frame stops the decode here, before more audio is written.
  if (d->abort_flag) return PLOVEN__STREAM_DECODER_WRITE_STATUS_ABORT;
  const PlovenFrameHeader& h = frame->header;
  // The header already promises the STREAMINFO layout, so a frame with another sample size,
  // channel count or rate cannot be appended to it.
  if (h.bits_per_sample != d->bps) {
    PrintAtLevel(stderr, 1, "%s: ERROR, bits-per-sample is %u in frame but %u in STREAMINFO\n",
                 d->inbasefilename, h.bits_per_sample, d->bps);
    return PLOVEN__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  if (h.channels != d->channels) {
    PrintAtLevel(stderr, 1, "%s: ERROR, channels is %u in frame but %u in STREAMINFO\n",
                 d->inbasefilename, h.channels, d->channels);
    return PLOVEN__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  if (h.sample_rate != d->sample_rate) {
    PrintAtLevel(stderr, 1, "%s: ERROR, sample rate is %u in frame but %u in STREAMINFO\n",
                 d->inbasefilename, h.sample_rate, d->sample_rate);
    return PLOVEN__STREAM_DECODER_WRITE_STATUS_ABORT;
  }

  // The last sample to write: the until point, else the end that STREAMINFO declares (a
  // final frame that runs past it is cut, so the data matches the header).
  uint32_t samples = h.blocksize;
  const uint64_t skip = static_cast<uint64_t>(d->skip_point.samples);
  uint64_t end = 0;
  if (d->until_point.samples > 0) {
    end = static_cast<uint64_t>(d->until_point.samples);
  } else if (d->total_samples > 0) {
    // total_samples no longer includes the skipped part, so adding the skip point gives an
    // absolute end again. With 10000 declared and 1000 skipped, total_samples is 9000 and the end
    // is 10000.
    end = skip + d->total_samples;
  }
  if (end > 0) {
    // Counts from the skip point, which relies on the first frame after the seek starting exactly
    // there. With skip 1000, 8000 samples done and end 10000, a block of 4096 is cut to 1000.
    const uint64_t position = skip + d->samples_processed;
    if (position + samples > end) {
      samples = position >= end ? 0 : static_cast<uint32_t>(end - position);
      if (samples == 0) {
        d->abort_flag = true;
        // Marks this stop as the wanted end of the range, so Process does not treat the aborted
        // decode as a failure.
        d->aborting_due_to_until = true;
        return PLOVEN__STREAM_DECODER_WRITE_STATUS_ABORT;
      }
    }
  }

  const bool writes_audio = !d->test_only && !d->analysis_mode;
  // WriteHeader could not judge the size of a stream without a declared length, so the limit is
  // checked again for each frame, before its samples are counted or written.
  if (writes_audio && d->IsContainer() &&
      !IffDataSizeFits(DataSize(d, d->samples_processed + samples), d->IsAiff())) {
    PrintAtLevel(stderr, 1, "%s: ERROR: stream is too big to fit in a single %s file chunk\n",
                 d->inbasefilename, FormatName(d));
    d->abort_flag = true;
    return PLOVEN__STREAM_DECODER_WRITE_STATUS_ABORT;
  }

  // Counted for tests and analysis too, since progress and the check for a short stream depend on
  // it.
  d->samples_processed += samples;
  d->frame_counter++;
  // Progress is shown every 64 frames.
  if ((d->frame_counter & 0x3f) == 0) PrintProgress(d);

  if (d->analysis_mode) {
    // The counter has already moved on, so the first frame is numbered 0.
    analysis::WriteFrame(frame, d->frame_counter - 1, d->analysis, d->fout);
  } else if (!d->test_only) {
    PackFormat format;
    format.bps = d->bps;
    // The containers fix the layout: AIFF is big-endian and signed, WAVE is little-endian and
    // unsigned only at 8 bits. The request's byte order and sign count for raw output alone.
    format.big_endian = d->IsAiff() || (!d->IsWave() && d->is_big_endian);
    format.unsigned_samples = d->IsWave()   ? d->bps == 8
                              : d->IsAiff() ? false
                                            : d->is_unsigned_samples;
    // Both routines fill the shared buffer and return the byte count that fwrite must match.
    // ApplyGain takes a little-endian flag where PackFormat holds a big-endian one, hence the
    // negation.
    const size_t bytes =
        d->replaygain_apply
            ? ApplyGain(g_sample_buffer, !format.big_endian, format.unsigned_samples, buffer,
                        samples, d->channels, d->bps, d->bps, d->replaygain_scale,
                        d->replaygain.limit == 2, d->replaygain.noise_shaping != 0, &d->dither)
            : PackSamples(buffer, d->channels, samples, format, g_sample_buffer);
    if (std::fwrite(g_sample_buffer, 1, bytes, d->fout) != bytes) {
      // A reader of the standard output that went away is an error too: the output is
      // incomplete.
      PrintAtLevel(stderr, 1, "\n%s: ERROR writing decoded audio to %s: %s\n", d->inbasefilename,
                   d->fout == stdout ? "the standard output" : d->outdisplayname,
                   std::strerror(errno));
      d->abort_flag = true;
      // Lets Process fail without adding a decoder message to the one just printed.
      d->aborting_due_to_write_error = true;
      return PLOVEN__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
  }
  return PLOVEN__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// The metadata callback has no return value to stop the decode with; Process looks at this flag
// once the metadata is done.
void Abort(DecoderSession* d) { d->abort_flag = true; }

// STREAMINFO has to arrive before the other two blocks: the gain branch prepares dithering from
// its sample size, and the cue branch needs its total.
void MetadataCallback(const FileDecoder* /*decoder*/, const StreamMetadata* metadata,
                      void* client_data) {
  auto* d = static_cast<DecoderSession*>(client_data);
  if (metadata->type == PLOVEN__METADATA_TYPE_STREAMINFO) {
    const StreamMetadata::StreamInfo& si = metadata->data.stream_info;
    d->got_streaminfo = true;
    d->bps = si.bits_per_sample;
    d->channels = si.channels;
    d->sample_rate = si.sample_rate;
    // Needs the stream's sample rate, so the request's skip point cannot be resolved any earlier.
    SkipUntilToSamples(&d->skip_point, d->sample_rate);
    const int64_t skip = d->skip_point.samples;
    // Skipping the whole stream is refused as well. A negative skip turns into a huge unsigned
    // number and fails the same test.
    if (si.total_samples > 0 && static_cast<uint64_t>(skip) >= si.total_samples) {
      PrintAtLevel(stderr, 1, "%s: ERROR trying to --skip more samples than in stream\n",
                   d->inbasefilename);
      Abort(d);
      return;
    }
    if (si.total_samples == 0 && skip != 0) {
      PrintAtLevel(stderr, 1,
                   "%s: ERROR, can't --skip when Ploven metadata has total sample count of 0\n",
                   d->inbasefilename);
      Abort(d);
      return;
    }
    // From here on this is the number of samples to output, not the stream's length. It cannot
    // wrap: the checks above leave a skip below the total, or both at 0.
    d->total_samples = si.total_samples - static_cast<uint64_t>(skip);
    if (!ResolveUntilPoint(d, si.total_samples, skip)) {
      Abort(d);
      return;
    }
    if (d->until_point.samples > 0) {
      // Skip 1000 and until 5000 leave 4000 samples, and the header is written for that count.
      d->total_samples = static_cast<uint64_t>(d->until_point.samples - skip);
    }
    // The sample buffer has room for 3 bytes per sample, so wider samples must not get through.
    if (d->bps != 8 && d->bps != 16 && d->bps != 24) {
      PrintAtLevel(stderr, 1, "%s: ERROR: bits per sample is not 8/16/24\n", d->inbasefilename);
      Abort(d);
      return;
    }
    // A stream must have a sample rate; no output format can describe a rate of 0.
    if (d->sample_rate == 0) {
      PrintAtLevel(stderr, 1, "%s: ERROR: sample rate is 0 in STREAMINFO\n", d->inbasefilename);
      Abort(d);
      return;
    }
  } else if (metadata->type == PLOVEN__METADATA_TYPE_VORBIS_COMMENT && d->replaygain.apply) {
    const bool album = d->replaygain.use_album_gain;
    double gain = 0.0, peak = 0.0;
    if (!ReplayGain::ReadTags(metadata, album, &gain, &peak)) {
      PrintAtLevel(stderr, 1, "%s: WARNING: can't get %s ReplayGain tag\n", d->inbasefilename,
                   album ? "album" : "track");
      // The decode goes on without gain, and the flag keeps Process from printing the same warning
      // again.
      d->replaygain_tags_missing = true;
      return;
    }
    static const char* const kShaping[] = {"no", "low", "medium", "high"};
    static const char* const kLimiting[] = {"no", "peak", "hard"};
    // The clamped values only index the tables of names for the message; the gain and dither setup
    // below get the requested ones.
    const int shaping = std::clamp(d->replaygain.noise_shaping, 0, 3);
    const int limit = std::clamp(d->replaygain.limit, 0, 2);
    d->replaygain_scale =
        ReplayGain::ScaleFactor(peak, gain, d->replaygain.preamp, d->replaygain.limit == 1);
    Dither::Init(&d->dither, d->bps, d->replaygain.noise_shaping);
    PrintAtLevel(stderr, 1,
                 "%s: INFO: applying %s ReplayGain (gain=%0.2fdB+preamp=%0.1fdB, %s noise "
                 "shaping, %s limiting) to output\n",
                 d->inbasefilename, album ? "album" : "track", gain, d->replaygain.preamp,
                 kShaping[shaping], kLimiting[limit]);
    PrintAtLevel(stderr, 1, "%s: WARNING: applying ReplayGain is not lossless\n",
                 d->inbasefilename);
    // Set last, when the scale and the dither state are ready, because it switches WriteCallback
    // over to ApplyGain.
    d->replaygain_apply = true;
  } else if (metadata->type == PLOVEN__METADATA_TYPE_CUESHEET && d->cue_range != nullptr) {
    if (d->total_samples == 0) {
      PrintAtLevel(stderr, 1,
                   "%s: ERROR can't use --cue when Ploven metadata has total sample count of 0\n",
                   d->inbasefilename);
      Abort(d);
      return;
    }
    // The range is handed over as skip and until points, so the seek in Process and the cut in
    // WriteCallback need no cue handling of their own.
    CueRangeToSamples(*d->cue_range, *metadata, d->total_samples, &d->skip_point, &d->until_point);
    // Cue points past the end of the stream end the range at the end; a range that ends at
    // or before its start holds nothing to decode.
    if (static_cast<uint64_t>(d->until_point.samples) > d->total_samples) {
      d->until_point.samples = static_cast<int64_t>(d->total_samples);
    }
    if (d->skip_point.samples >= d->until_point.samples) {
      PrintAtLevel(stderr, 1, "%s: ERROR, --cue range holds no samples\n", d->inbasefilename);
      Abort(d);
      return;
    }
    // A range from 44100 to 88200 outputs 44100 samples, which is what the header must state.
    d->total_samples = static_cast<uint64_t>(d->until_point.samples - d->skip_point.samples);
  }
}

void ErrorReportCallback(const FileDecoder* /*decoder*/, StreamDecoderErrorStatus status,
                         void* client_data) {
  auto* d = static_cast<DecoderSession*>(client_data);
  PrintAtLevel(stderr, 1, "%s: *** Got error code %d:%s\n", d->inbasefilename,
               static_cast<int>(status), StreamDecoderErrorStatusString[status]);
  // When errors are tolerated they are only counted, and FinishOk still ends the run with 1.
  // Otherwise the flag makes the next WriteCallback abort.
  if (d->continue_through_decode_errors) {
    ++d->decode_errors;
  } else {
    d->abort_flag = true;
  }
}

// Closes the file if it is still open and then removes it by name, so it also works after FinishOk
// has closed the output.
void RemoveOutput(DecoderSession* d) {
  if (d->fout != nullptr && d->fout != stdout) {
    std::fclose(d->fout);
    d->fout = nullptr;
  }
  // Only a plain file is removed: a device, pipe or link named as the output stays.
  struct stat st;
  if (d->outfilename != nullptr && !IsStandardStream(d->outfilename) &&
      lstat(d->outfilename, &st) == 0 && S_ISREG(st.st_mode)) {
    unlink(d->outfilename);
  }
}

int Drive(OutputFormat format, const char* infilename, const char* outfilename,
          const DecodeRequest& request) {
  // Declared before the session work so that the signal stays blocked through the final flush in
  // FinishOk or FinishError.
  SigpipeBlock block(IsStandardStream(outfilename));
  DecoderSession d;
  // Construct fails only when the output cannot be opened, so there is no decoder or file to
  // release.
  if (!DecoderSession::Construct(&d, format, infilename, outfilename, request)) {
    return 1;
  }
  if (!DecoderSession::InitDecoder(&d, infilename)) return DecoderSession::FinishError(&d);
  if (!DecoderSession::Process(&d)) return DecoderSession::FinishError(&d);
  return DecoderSession::FinishOk(&d);
}

}  // namespace

// The RIFF or FORM size must fit in 32 bits, pad byte included. The largest data size is
// 4294967258 bytes for WAVE and 4294967248 for AIFF; one byte more is odd, and its padding exceeds
// the limit. The constants must match those in WriteHeader and FixupIffHeaders.
bool IffDataSizeFits(uint64_t data_size, bool is_aiff) {
  const uint64_t padded = data_size + (data_size & 1);
  return padded + (is_aiff ? 46 : 36) <= 0xFFFFFFFFull;
}

int DecodeToWave(const char* infilename, const char* outfilename, const DecodeRequest& request) {
  return Drive(OutputFormat::kWave, infilename, outfilename, request);
}

int DecodeToAiff(const char* infilename, const char* outfilename, const DecodeRequest& request) {
  return Drive(OutputFormat::kAiff, infilename, outfilename, request);
}

int DecodeToRaw(const char* infilename, const char* outfilename, const DecodeRequest& request) {
  return Drive(OutputFormat::kRaw, infilename, outfilename, request);
}

bool DecoderSession::Construct(DecoderSession* d, OutputFormat format, const char* infilename,
                               const char* outfilename, const DecodeRequest& request) {
  *d = DecoderSession{};
  d->format = format;
  d->continue_through_decode_errors = request.continue_through_decode_errors;
  d->replaygain = request.replaygain;
  // A null output name is what selects a test run.
  d->test_only = outfilename == nullptr;
  d->analysis_mode = request.analysis_mode;
  d->analysis = request.analysis;
  d->skip_point = request.skip;
  d->until_point = request.until;
  d->cue_range = request.cue;
  d->inbasefilename = FileBaseName(infilename);
  // Kept as a pointer, not copied. FixupIffHeaders and RemoveOutput use the name after the file is
  // closed, so the caller's string must outlive the session.
  d->outfilename = outfilename;
  // The path opened may be a temporary one, as in DecodeStreamFile; messages show the name given
  // in the request when there is one.
  d->outdisplayname =
      request.output_display_name != nullptr ? request.output_display_name : outfilename;
  d->kept_damaged_output = request.kept_damaged_output;
  d->is_big_endian = request.is_big_endian;
  d->is_unsigned_samples = request.is_unsigned_samples;
  if (!d->test_only) {
    if (IsStandardStream(outfilename)) {
      d->fout = binary_stdout();
    } else {
      d->fout = std::fopen(outfilename, "wb");
      if (d->fout == nullptr) {
        PrintAtLevel(stderr, 1, "%s: ERROR: can't open output file %s: %s\n", d->inbasefilename,
                     d->outdisplayname, std::strerror(errno));
        return false;
      }
    }
  }
  if (d->analysis_mode) analysis::Begin(d->analysis);
  return true;
}

bool DecoderSession::InitDecoder(DecoderSession* d, const char* infilename) {
  d->decoder = FileDecoder::New();
  if (d->decoder == nullptr) {
    PrintAtLevel(stderr, 1, "%s: ERROR creating the decoder instance\n", d->inbasefilename);
    return false;
  }
  // The digest is judged at the end, through the result of Finish in FinishOk.
  FileDecoder::SetMd5Checking(d->decoder, true);
  FileDecoder::SetFilename(d->decoder, infilename);
  if (d->cue_range != nullptr) {
    FileDecoder::SetMetadataRespond(d->decoder, PLOVEN__METADATA_TYPE_CUESHEET);
  }
  if (d->replaygain.apply) {
    FileDecoder::SetMetadataRespond(d->decoder, PLOVEN__METADATA_TYPE_VORBIS_COMMENT);
  }
  FileDecoder::SetWriteCallback(d->decoder, WriteCallback);
  FileDecoder::SetMetadataCallback(d->decoder, MetadataCallback);
  FileDecoder::SetErrorReportCallback(d->decoder, ErrorReportCallback);
  // The three callbacks cast this pointer back to the session, so the session must stay at the
  // same address until the decoder is deleted.
  FileDecoder::SetClientData(d->decoder, d);
  if (FileDecoder::Init(d->decoder) != PLOVEN__FILE_DECODER_OK) {
    // The decoder stays in the session on failure; FinishError finishes and deletes it.
    ReportDecoderError(d, "ERROR initializing decoder");
    return false;
  }
  return true;
}

void ReportMissingStreamMarker(const char* inbasefilename) {
  PrintAtLevel(stderr, 1,
               "%s: ERROR: not a Ploven stream: no stream marker in the first megabyte\n",
               inbasefilename);
}

// Reads the metadata, writes the header, seeks, decodes the frames, then checks that the result is
// complete and adds the pad byte. On false, a message has been printed unless a header write
// failed, and the caller must go to FinishError.
bool DecoderSession::Process(DecoderSession* d) {
  if (!FileDecoder::ProcessUntilEndOfMetadata(d->decoder)) {
    PrintAtLevel(stderr, 2, "\n");
    if (FileDecoder::GetMarkerMissing(d->decoder)) {
      ReportMissingStreamMarker(d->inbasefilename);
      return false;
    }
    ReportDecoderError(d, "ERROR while decoding metadata");
    return false;
  }
  FileDecoderState state = FileDecoder::GetState(d->decoder);
  if (state != PLOVEN__FILE_DECODER_OK && state != PLOVEN__FILE_DECODER_END_OF_FILE) {
    PrintAtLevel(stderr, 2, "\n");
    ReportDecoderError(d, "ERROR during metadata decoding");
    return false;
  }
  // The callback that set the flag has already named the problem.
  if (d->abort_flag) return false;
  // Without STREAMINFO nothing says how to lay the samples out.
  if (!d->got_streaminfo) {
    PrintAtLevel(stderr, 1, "%s: ERROR: the stream has no STREAMINFO block\n", d->inbasefilename);
    return false;
  }
  // A stream without any VORBIS_COMMENT block has no gain tags either.
  if (d->replaygain.apply && !d->replaygain_apply && !d->replaygain_tags_missing) {
    PrintAtLevel(stderr, 1, "%s: WARNING: can't get %s ReplayGain tag\n", d->inbasefilename,
                 d->replaygain.use_album_gain ? "album" : "track");
    d->replaygain_tags_missing = true;
  }
  // This is the one point where it fits: the format and range are known, and no frame has been
  // written yet.
  if (!WriteHeader(d)) {
    d->abort_flag = true;
    return false;
  }
  if (d->skip_point.samples > 0) {
    if (!FileDecoder::SeekAbsolute(d->decoder, static_cast<uint64_t>(d->skip_point.samples))) {
      ReportDecoderError(d, "ERROR seeking while skipping bytes");
      return false;
    }
    // The decoder also reports failure when WriteCallback stops it at the end of the range, so
    // that case is let through.
    if (!FileDecoder::ProcessUntilEndOfFile(d->decoder) && !d->aborting_due_to_until) {
      // A write error was named where it happened; the decoding itself did not fail.
      if (d->aborting_due_to_write_error) return false;
      PrintAtLevel(stderr, 2, "\n");
      ReportDecoderError(d, "ERROR while decoding frames");
      return false;
    }
  } else if (!FileDecoder::ProcessUntilEndOfFile(d->decoder) && !d->aborting_due_to_until) {
    if (d->aborting_due_to_write_error) return false;
    PrintAtLevel(stderr, 2, "\n");
    ReportDecoderError(d, "ERROR while decoding data");
    return false;
  }
  state = FileDecoder::GetState(d->decoder);
  if (d->aborting_due_to_write_error) return false;
  if (state != PLOVEN__FILE_DECODER_OK && state != PLOVEN__FILE_DECODER_END_OF_FILE &&
      !d->aborting_due_to_until) {
    PrintAtLevel(stderr, 2, "\n");
    ReportDecoderError(d, "ERROR during decoding");
    return false;
  }
  // A stopped decode (a stream error without -F) must not pass for a complete one.
  if (d->abort_flag && !d->aborting_due_to_until) {
    ReportDecoderError(d, "ERROR while decoding data");
    return false;
  }
  // A stream that ends before the sample count its STREAMINFO declares has lost audio; the
  // header would promise more data than follows. With -F the sizes are fixed up to what was
  // decoded instead.
  if (d->total_samples > 0 && d->samples_processed != d->total_samples &&
      !d->aborting_due_to_until) {
    // The standard output cannot be patched afterwards, so there a short stream fails even when
    // decode errors are tolerated.
    if (d->continue_through_decode_errors && d->fout != stdout) {
      d->needs_fixup = true;
    } else {
      PrintAtLevel(stderr, 1,
                   "\n%s: ERROR, the stream ended after %" PRIu64 " of %" PRIu64 " samples\n",
                   d->inbasefilename, d->samples_processed, d->total_samples);
      return false;
    }
  }
  if (!d->test_only && !d->analysis_mode && d->IsContainer()) {
    // The pad byte follows the size that the header ends up with: the decoded count if the header
    // will be patched, the declared one otherwise. Five mono samples of 8 bits need one; four do
    // not.
    const uint64_t data_size =
        DataSize(d, d->needs_fixup ? d->samples_processed : d->total_samples);
    if (data_size & 1) {
      if (std::fputc(0, d->fout) == EOF) {
        ReportDecoderError(d, d->IsWave() ? "ERROR writing pad byte to WAVE data chunk"
                                          : "ERROR writing pad byte to AIFF SSND chunk");
        return false;
      }
    }
  }
  return true;
}

// Closes down in a fixed order: decoder and digest, analysis totals, output file, header patch,
// and last the decision whether the output stays. Returns 0 only if all of it succeeded and no
// decode error was counted.
int DecoderSession::FinishOk(DecoderSession* d) {
  bool md5_failure = false;
  if (d->decoder != nullptr) {
    // A decode stopped at the end of its range has not seen the whole stream, so a failed digest
    // says nothing there.
    md5_failure = !FileDecoder::Finish(d->decoder) && !d->aborting_due_to_until;
    PrintProgress(d);
    FileDecoder::Delete(d->decoder);
    d->decoder = nullptr;
  }
  bool ok = true;
  if (d->analysis_mode && !analysis::End(d->analysis)) ok = false;
  if (md5_failure) {
    PrintAtLevel(stderr, 1, "\r%s: ERROR, MD5 signature mismatch\n", d->inbasefilename);
  } else {
    PrintAtLevel(stderr, 2, "\r%s: %s         \n", d->inbasefilename,
                 d->test_only       ? "ok           "
                 : d->analysis_mode ? "done           "
                                    : "done");
  }
  if (d->fout != nullptr) {
    // Data still buffered is written here; a failure now means the output is incomplete.
    bool written = true;
    // The standard output is flushed but not closed, since the session does not own it.
    if (d->fout == stdout) {
      if (std::fflush(stdout) != 0) written = false;
    } else if (std::fclose(d->fout) != 0) {
      written = false;
    }
    // A closed file must not be closed again by RemoveOutput. The standard output keeps its
    // pointer because the warning below compares against it.
    if (d->fout != stdout) d->fout = nullptr;
    if (!written) {
      PrintAtLevel(stderr, 1, "%s: ERROR: can't write output file %s: %s\n", d->inbasefilename,
                   d->outdisplayname, std::strerror(errno));
      ok = false;
    }
  }
  // Has to wait for the close above, because the file is opened again by name and the audio must
  // be out of the buffer first.
  if (ok && d->needs_fixup && d->IsContainer() && !d->test_only && !d->analysis_mode) {
    ok = FixupIffHeaders(d);
  }
  const bool damaged = md5_failure || d->decode_errors > 0;
  if (ok && damaged && d->continue_through_decode_errors && !d->test_only) {
    // Decoding through errors asks for whatever can be saved: the output stays, complete in
    // its layout, with the damaged frames as decoded; the run still fails.
    PrintAtLevel(stderr, 1,
                 "%s: WARNING: the stream is damaged; %s holds damaged audio (kept because of "
                 "-F)\n",
                 d->inbasefilename, d->fout == stdout ? "the standard output" : d->outdisplayname);
    // Tells DecodeStreamFile to put its temporary file in place although the return value is 1.
    if (d->kept_damaged_output != nullptr) *d->kept_damaged_output = true;
    return 1;
  }
  if (!ok || md5_failure) {
    // A wrong digest, an unwritten tail or a header left with the sizes of no data: the file
    // is not what the stream holds, so it does not stay.
    d->fout = nullptr;
    if (!d->test_only) RemoveOutput(d);
    return 1;
  }
  // Damage gets this far only in a test run that tolerated errors; there is no output to keep, but
  // the result is still 1.
  return damaged ? 1 : 0;
}

// Cleans up after a failure in InitDecoder or Process, so the decoder may still be null. The
// result of Finish is dropped because the run has failed already.
int DecoderSession::FinishError(DecoderSession* d) {
  if (d->decoder != nullptr) {
    (void)FileDecoder::Finish(d->decoder);
    FileDecoder::Delete(d->decoder);
    d->decoder = nullptr;
  }
  // The script for the totals is still written from the frames seen so far; its result cannot
  // change the outcome.
  if (d->analysis_mode) analysis::End(d->analysis);
  // Bytes already sent to the standard output cannot be taken back, so they are flushed, while a
  // partial file is removed.
  if (d->fout == stdout) {
    std::fflush(stdout);
  } else {
    RemoveOutput(d);
  }
  d->fout = nullptr;
  return 1;
}

}  // namespace ploven
