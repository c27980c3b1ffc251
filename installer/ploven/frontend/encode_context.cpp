/*
 * Runs one encode from set-up to clean-up, writing to a named file through a FileEncoder or to
 * standard output through a StreamEncoder. Create makes one of the two, and whichever pointer is
 * set then selects the path in the later calls. The caller fills in the total sample count and
 * unencoded size after Create, which resets them, and before StartEncoder, which reads the total.
 * StartEncoder checks limits, builds the metadata blocks and initializes the encoder; Process then
 * passes samples on while callbacks record bytes and samples written. FinishOk compares those
 * counts with what was handed over, and FinishError abandons the encode; both destroy the context
 * and give the exit code.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>

#include "installer/ploven/codec/file_encoder.h"
#include "installer/ploven/codec/stream_encoder.h"
#include "installer/ploven/decoder/file_utils.h"
#include "installer/ploven/decoder/replaygain.h"
#include "installer/ploven/frontend/cuesheet.h"
#include "installer/ploven/frontend/encode.h"

using namespace ploven::codec;

namespace ploven {

namespace {

const char* kProblemReportAddress = "https://velmorin.example/ploven/problems";

// The exact name "-" selects standard output; a null name counts as an ordinary file name here.
bool IsStandardStream(const char* name) { return name != nullptr && std::strcmp(name, "-") == 0; }

// Rewrites the progress line in place by starting with a carriage return. The ratio compares the
// bytes written with the share of the input coded so far. With 1000 samples in total, 250 written,
// 500 bytes out and an unencoded size of 4000, progress is 0.25, the share is 1000 bytes and the
// line shows 25% and ratio 0.500.
void PrintStats(const EncodeContext* e) {
  if (e->total_samples_to_encode == 0) return;
  // Clamped so that a count above the expected total reads as finished instead of more than 100%.
  const uint64_t samples_done = std::min(e->total_samples_to_encode, e->samples_written);
  const double progress =
      static_cast<double>(samples_done) / static_cast<double>(e->total_samples_to_encode);
  const double ratio = static_cast<double>(e->bytes_written) /
                       (static_cast<double>(e->unencoded_size) * std::min(1.0, progress));
  if (samples_done == e->total_samples_to_encode) {
    PrintAtLevel(stderr, 2, "\r%s:%s wrote %" PRIu64 " bytes, ratio=%0.3f", e->inbasefilename,
                 e->verify ? " Verify OK," : "", e->bytes_written, ratio);
  } else {
    // Adding 0.5 before floor rounds to the nearest percent, so 99.6% already shows as 100% while
    // the line still says "complete" without the final byte count.
    PrintAtLevel(stderr, 2, "\r%s: %u%% complete, ratio=%0.3f", e->inbasefilename,
                 static_cast<unsigned>(std::floor(progress * 100.0 + 0.5)), ratio);
  }
}

// The text returned here is also what PrintStateReport compares to choose its hints.
const char* ResolvedStateString(const EncodeContext* e) {
  if (e->file_encoder != nullptr) return FileEncoder::GetResolvedStateString(e->file_encoder);
  if (e->stream_encoder != nullptr) return StreamEncoder::GetResolvedStateString(e->stream_encoder);
  return "(no encoder)";
}

// Gives the stream layer's state for both encoder kinds, so the finishing methods need a single
// test for a verify mismatch. Once Destroy has cleared the pointers this returns UNINITIALIZED, so
// it must be asked before that.
StreamEncoderState StreamState(const EncodeContext* e) {
  if (e->file_encoder != nullptr) return FileEncoder::GetStreamEncoderState(e->file_encoder);
  if (e->stream_encoder != nullptr) return StreamEncoder::GetState(e->stream_encoder);
  return PLOVEN__STREAM_ENCODER_UNINITIALIZED;
}

// Fetches the position and values of the mismatch from the live encoder, so it has to run before
// Destroy. The output is named by its display name, which may differ from the path actually
// written.
void PrintVerifyErrorReport(const EncodeContext* e) {
  uint64_t absolute_sample = 0;
  uint32_t frame_number = 0, channel = 0, sample = 0;
  int32_t expected = 0, got = 0;
  if (e->file_encoder != nullptr) {
    FileEncoder::GetVerifyDecoderErrorStats(e->file_encoder, &absolute_sample, &frame_number,
                                            &channel, &sample, &expected, &got);
  } else if (e->stream_encoder != nullptr) {
    StreamEncoder::GetVerifyDecoderErrorStats(e->stream_encoder, &absolute_sample, &frame_number,
                                              &channel, &sample, &expected, &got);
  }
  PrintAtLevel(stderr, 1, "%s: ERROR: mismatch in decoded data, verify FAILED!\n",
               e->inbasefilename);
  PrintAtLevel(stderr, 1,
               "       Absolute sample=%" PRIu64
               ", frame=%u, channel=%u, sample=%u, expected %d, "
               "got %d\n",
               absolute_sample, frame_number, channel, sample, expected, got);
  PrintAtLevel(stderr, 1,
               "       In all known cases, verify errors are caused by hardware problems,\n");
  PrintAtLevel(stderr, 1, "       usually overclocking or bad RAM.  Delete %s\n",
               e->outdisplayname);
  PrintAtLevel(stderr, 1,
               "       and repeat the ploven command exactly as before.  If it does not give a\n");
  PrintAtLevel(stderr, 1,
               "       verify error in the exact same place each time you try it, then there is\n");
  PrintAtLevel(stderr, 1,
               "       a problem with your hardware.  If it does, keep the bad Ploven file and\n");
  PrintAtLevel(stderr, 1, "       submit a bug report to:\n");
  PrintAtLevel(stderr, 1, "           %s\n", kProblemReportAddress);
  PrintAtLevel(stderr, 1,
               "       Make sure to include an email contact in the comment and/or use the\n");
  PrintAtLevel(stderr, 1, "       \"Monitor\" feature to monitor the bug status.\n");
  PrintAtLevel(stderr, 1, "Verify FAILED!  Do not trust %s\n", e->outdisplayname);
}

// Removes the output after a failure: only a plain file that this encode created; devices,
// pipes and links named as the output stay.
void RemoveOutput(const EncodeContext* e) {
  // Without encoder_started, a failure before the output was opened would delete a file that was
  // already there under that name.
  if (!e->encoder_started || e->is_stdout) return;
  struct stat st;
  // lstat looks at the name itself and does not follow a symbolic link, so a link fails the
  // S_ISREG test and both it and its target stay.
  if (lstat(e->outfilename, &st) == 0 && S_ISREG(st.st_mode)) unlink(e->outfilename);
}

// The file encoder's last bytes reach the file only when it closes it; a plain file shorter
// than what was written lost them (a full disk).
bool OutputHasAllBytes(const EncodeContext* e) {
  // bytes_written is kept up to date by the progress callback, so the size is compared only for
  // encodes that passed samples on.
  if (e->is_stdout || e->samples_passed == 0) return true;
  struct stat st;
  if (stat(e->outfilename, &st) != 0) return false;
  // The size of a device or pipe says nothing about the bytes it took, so only a regular file must
  // match the count exactly.
  return !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) == e->bytes_written;
}

// The file encoder reports running totals, so they replace the context's counts;
// StdoutWriteCallback gets the size of a single write and adds it up instead.
void ProgressCallback(const FileEncoder* /*encoder*/, uint64_t bytes_written,
                      uint64_t samples_written, uint32_t frames_written,
                      uint32_t /*total_frames_estimate*/, void* client_data) {
  auto* e = static_cast<EncodeContext*>(client_data);
  e->bytes_written = bytes_written;
  e->samples_written = samples_written;
  // The mask thins out the reports. With 0x3F, frame counts 1, 65 and 129 give 0, 64 and 128 after
  // the subtraction and print; the counts between them do not. A count of 0 wraps to all ones and
  // prints nothing.
  if (e->total_samples_to_encode > 0 && ((frames_written - 1) & e->stats_mask) == 0) {
    PrintStats(e);
  }
}

StreamEncoderWriteStatus StdoutWriteCallback(const StreamEncoder* /*encoder*/,
                                             const uint8_t buffer[], size_t bytes, uint32_t samples,
                                             uint32_t current_frame, void* client_data) {
  auto* e = static_cast<EncodeContext*>(client_data);
  // Counted before the write is attempted, so these totals alone do not prove success;
  // write_failed records a short write for FinishOk.
  e->bytes_written += bytes;
  e->samples_written += samples;
  // A write that carries no samples, such as one for metadata, does not trigger a progress line.
  if (samples > 0 && e->total_samples_to_encode > 0 && (current_frame & e->stats_mask) == 0) {
    PrintStats(e);
  }
  if (std::fwrite(buffer, 1, bytes, e->fout) != bytes) {
    e->write_failed = true;
    return PLOVEN__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
  }
  return PLOVEN__STREAM_ENCODER_WRITE_STATUS_OK;
}

// Standard output cannot be sought back, so the final STREAMINFO is not written anywhere.
void StdoutMetadataCallback(const StreamEncoder* /*encoder*/, const StreamMetadata* /*metadata*/,
                            void* /*client_data*/) {}

// Every encoder layer has the same setters; this hands them the context's settings.
template <typename Encoder>
void ApplySettings(Encoder* encoder, const EncodeContext* e, const EncodeOptions& o,
                   StreamMetadata** metadata, uint32_t num_metadata) {
  // These settings have to be in place before Init, which StartEncoder calls after this function.
  // The same body serves both encoder types because their static setters share names and
  // parameters.
  Encoder::SetVerify(encoder, o.verify);
  // The subset limits apply unless --lax was given; PrintStateReport suggests that option when the
  // encoder refuses for this reason.
  Encoder::SetStreamableSubset(encoder, !o.lax);
  // A Ploven frame codes every channel on its own: the stereo decorrelation that the presets
  // ask for has no coding in the format, so it is never handed to the encoder.
  Encoder::SetMidSide(encoder, false);
  Encoder::SetAdaptiveMidSide(encoder, false);
  Encoder::SetChannels(encoder, e->channels);
  Encoder::SetBitsPerSample(encoder, e->bits_per_sample);
  Encoder::SetSampleRate(encoder, e->sample_rate);
  Encoder::SetBlocksize(encoder, o.blocksize);
  Encoder::SetMaxLpcOrder(encoder, o.max_lpc_order);
  Encoder::SetQlpCoeffPrecision(encoder, o.qlp_coeff_precision);
  Encoder::SetQlpCoeffPrecisionSearch(encoder, o.do_qlp_coeff_prec_search);
  Encoder::SetEscapeCoding(encoder, o.do_escape_coding);
  Encoder::SetExhaustiveModelSearch(encoder, o.do_exhaustive_model_search);
  Encoder::SetMinRicePartitionOrder(encoder, o.min_residual_partition_order);
  Encoder::SetMaxRicePartitionOrder(encoder, o.max_residual_partition_order);
  Encoder::SetRiceParameterSearchDistance(encoder, o.rice_parameter_search_dist);
  Encoder::SetTotalSamplesEstimate(encoder, e->total_samples_to_encode);
  // An empty list is passed as null rather than as a pointer to an array with nothing filled in.
  Encoder::SetMetadata(encoder, num_metadata > 0 ? metadata : nullptr, num_metadata);
  Encoder::SetDisableConstantSubframes(encoder, o.disable_constant_subframes);
  Encoder::SetDisableFixedSubframes(encoder, o.disable_fixed_subframes);
  Encoder::SetDisableVerbatimSubframes(encoder, o.disable_verbatim_subframes);
}

// Does nothing and succeeds when no cue sheet was named. Otherwise the total must be known,
// because it serves as the lead-out position for the parser and as the end limit for the indices.
// A block that parses but fails a later check stays in e->cuesheet, and Destroy releases it.
bool ImportCueSheet(EncodeContext* e, const char* cuesheet_filename, bool is_cdda) {
  if (cuesheet_filename == nullptr) return true;
  if (e->total_samples_to_encode == 0) {
    PrintAtLevel(stderr, 1,
                 "%s: ERROR cannot import cuesheet when the number of input samples to encode is "
                 "unknown\n",
                 e->inbasefilename);
    return false;
  }
  FILE* f = std::fopen(cuesheet_filename, "r");
  if (f == nullptr) {
    PrintAtLevel(stderr, 1, "%s: ERROR opening cuesheet \"%s\" for reading\n", e->inbasefilename,
                 cuesheet_filename);
    return false;
  }
  const char* error_message = "";
  unsigned last_line_read = 0;
  e->cuesheet =
      CueSheet::Read(f, &error_message, &last_line_read, is_cdda, e->total_samples_to_encode);
  std::fclose(f);
  if (e->cuesheet == nullptr) {
    PrintAtLevel(stderr, 1, "%s: ERROR parsing cuesheet \"%s\" on line %u: %s\n", e->inbasefilename,
                 cuesheet_filename, last_line_read, error_message);
    return false;
  }
  // The encoder refuses a cue sheet that breaks the format's rules; the rule is named here.
  const char* violation = nullptr;
  if (!StreamFormat::CueSheetIsLegal(&e->cuesheet->data.cue_sheet, is_cdda, &violation)) {
    PrintAtLevel(stderr, 1, "%s: ERROR: cuesheet \"%s\" cannot be stored: %s\n", e->inbasefilename,
                 cuesheet_filename, violation != nullptr ? violation : "");
    if (is_cdda) {
      PrintAtLevel(stderr, 1,
                   "%s: (CD audio must end on a sector boundary of 588 samples; see "
                   "--sector-align)\n",
                   e->inbasefilename);
    }
    return false;
  }
  // An index the audio does not reach would point a player at nothing.
  const auto& sheet = e->cuesheet->data.cue_sheet;
  // Tracks without indices are passed over, so such a track may itself start exactly at the total.
  for (uint32_t t = 0; t < sheet.num_tracks; ++t) {
    const auto& track = sheet.tracks[t];
    for (uint32_t i = 0; i < track.num_indices; ++i) {
      // Index offsets are relative to their track. A track at 588000 with an index at 1176 gives
      // sample 589176. If the total is also 589176 the last sample is 589175 and the index is
      // refused; one more sample of audio would make it acceptable.
      const uint64_t at = track.offset + track.indices[i].offset;
      if (at >= e->total_samples_to_encode) {
        PrintAtLevel(stderr, 1,
                     "%s: ERROR: cuesheet \"%s\": track %u index %u is at sample %" PRIu64
                     ", past the end of the audio (%" PRIu64 " samples)\n",
                     e->inbasefilename, cuesheet_filename, static_cast<unsigned>(track.number),
                     static_cast<unsigned>(track.indices[i].number), at,
                     e->total_samples_to_encode);
        return false;
      }
    }
  }
  return true;
}

// Fills the seek table template from the "-S" list and then from the cue sheet, so ImportCueSheet
// has to run first. On standard output just the explicit placeholders are added, as real points
// would need their positions written back later.
bool BuildSeekTableTemplate(EncodeContext* e, const EncodeOptions& o) {
  const bool use_cue = e->cuesheet != nullptr && o.cued_seekpoints;
  // Zero requested points means seek points were turned off, while a negative count means no
  // choice was made and selects the default below. Cue indices can still add points when the count
  // is zero.
  if (o.num_requested_seek_points == 0 && !use_cue) return true;
  // The default asks for a point every 10 seconds, which at 44100 Hz is one every 441000 samples.
  const char* spec = o.num_requested_seek_points < 0 ? "10s;" : o.requested_seek_points;
  bool has_real_points = false;
  if (!SeekpointsFromSpec(spec, /*only_explicit_placeholders=*/e->is_stdout,
                          e->total_samples_to_encode, e->sample_rate, e->seek_table_template,
                          &has_real_points)) {
    return false;
  }
  if (use_cue) {
    const auto& cs = e->cuesheet->data.cue_sheet;
    for (uint32_t t = 0; t < cs.num_tracks; ++t) {
      const auto& track = cs.tracks[t];
      for (uint32_t i = 0; i < track.num_indices; ++i) {
        // Set before the standard output test, so that cue points which are skipped there still
        // lead to the warning below.
        has_real_points = true;
        if (e->is_stdout) continue;
        if (!MetadataObject::SeekTableTemplateAppendPoint(e->seek_table_template,
                                                          track.offset + track.indices[i].offset)) {
          return false;
        }
      }
    }
    // The cue points were appended behind points that were already sorted, so the whole table is
    // sorted again. Compacting is needed because an index can fall on a point of the list, for
    // example when both are at sample 0.
    if (!MetadataObject::SeekTableTemplateSort(e->seek_table_template, /*compact=*/true)) {
      return false;
    }
  }
  if (has_real_points && e->is_stdout) {
    PrintAtLevel(stderr, 1, "%s: WARNING, cannot write back seekpoints when encoding to stdout\n",
                 e->inbasefilename);
  }
  return true;
}

}  // namespace

// The context takes over infile and closes it in Destroy unless it is stdin. The output name is
// kept as a pointer, not copied, so the string must outlive the context.
bool EncodeContext::Create(EncodeContext* e, bool verify, FILE* infile, const char* infilename,
                           const char* outfilename) {
  *e = EncodeContext{};
  e->verify = verify;
  e->is_stdout = IsStandardStream(outfilename);
  e->inbasefilename = FileBaseName(infilename);
  e->outfilename = outfilename;
  e->outdisplayname = outfilename;
  e->fin = infile;
  if (e->is_stdout) e->fout = binary_stdout();
  // Made even if no points will be wanted; StartEncoder leaves an empty table out of the metadata.
  e->seek_table_template = MetadataObject::New(PLOVEN__METADATA_TYPE_SEEKTABLE);
  if (e->seek_table_template == nullptr) {
    PrintAtLevel(stderr, 1, "%s: ERROR allocating memory for seek table\n", e->inbasefilename);
    return false;
  }
  if (e->is_stdout) {
    e->stream_encoder = StreamEncoder::New();
  } else {
    e->file_encoder = FileEncoder::New();
  }
  if (e->stream_encoder == nullptr && e->file_encoder == nullptr) {
    PrintAtLevel(stderr, 1, "%s: ERROR creating the encoder instance\n", e->inbasefilename);
    Destroy(e);
    return false;
  }
  return true;
}

// Returns false after printing the reason and frees nothing itself, so the caller must still end
// the encode, for which FinishError is meant. The order matters: the cue sheet comes before the
// seek table that uses its indices, and both come before Init, which receives the finished blocks.
bool EncodeContext::StartEncoder(EncodeContext* e, const EncodeOptions& o, unsigned channels,
                                 unsigned bps, unsigned sample_rate) {
  // CD rules for the cue sheet follow from the format alone: mono or stereo, 16 bits, 44100 Hz. A
  // 48000 Hz file, for example, is read with the general rules.
  const bool is_cdda = (channels == 1 || channels == 2) && bps == 16 && sample_rate == 44100;
  e->replay_gain = o.replay_gain;
  // Changes only the name shown in messages; outfilename remains the path that is opened, measured
  // and removed.
  if (o.output_display_name != nullptr) e->outdisplayname = o.output_display_name;
  e->channels = channels;
  e->bits_per_sample = bps;
  e->sample_rate = sample_rate;

  // Limits of the stream format, checked here so that the refusal names them.
  if (channels > PLOVEN__MAX_FRAME_CHANNELS) {
    PrintAtLevel(stderr, 1,
                 "%s: ERROR: the input has %u channels; a Ploven stream holds at most %u\n",
                 e->inbasefilename, channels, PLOVEN__MAX_FRAME_CHANNELS);
    return false;
  }
  if (sample_rate > PLOVEN__MAX_STREAMINFO_SAMPLE_RATE) {
    PrintAtLevel(stderr, 1,
                 "%s: ERROR: the input's sample rate is %u Hz; a Ploven stream holds at most %u "
                 "Hz\n",
                 e->inbasefilename, sample_rate, PLOVEN__MAX_STREAMINFO_SAMPLE_RATE);
    return false;
  }

  if (o.replay_gain) {
    if (channels != 1 && channels != 2) {
      PrintAtLevel(stderr, 1,
                   "%s: ERROR, number of channels (%u) must be 1 or 2 for --replay-gain\n",
                   e->inbasefilename, channels);
      return false;
    }
    if (!ReplayGain::RateIsValid(sample_rate)) {
      PrintAtLevel(stderr, 1, "%s: ERROR, invalid sample rate (%u) for --replay-gain\n",
                   e->inbasefilename, sample_rate);
      return false;
    }
    // Started for the first file alone, so the analysis runs on across the files of one command
    // line. Starting it again for each file would break that continuity.
    if (o.is_first_file && !ReplayGain::Start(sample_rate)) {
      PrintAtLevel(stderr, 1, "%s: ERROR initializing ReplayGain stage\n", e->inbasefilename);
      return false;
    }
  }

  if (!ImportCueSheet(e, o.cuesheet_filename, is_cdda)) return false;

  if (!BuildSeekTableTemplate(e, o)) {
    PrintAtLevel(stderr, 1, "%s: ERROR allocating memory for seek table\n", e->inbasefilename);
    return false;
  }

  StreamMetadata padding_block{};
  // Four slots are enough for the blocks added below, one each of seek table, cue sheet, comment
  // and padding; another kind of block needs a larger array. The order of adding is the order
  // handed to the encoder.
  StreamMetadata* metadata[4];
  uint32_t num_metadata = 0;
  if (e->seek_table_template->data.seek_table.num_points > 0) {
    e->seek_table_template->is_last = false;
    metadata[num_metadata++] = e->seek_table_template;
  }
  if (e->cuesheet != nullptr) metadata[num_metadata++] = e->cuesheet;
  // The comment block belongs to the caller and is not released by this context.
  if (o.vorbis_comment != nullptr) metadata[num_metadata++] = o.vorbis_comment;
  // Zero as well as negative padding gives no PADDING block. The block lives on the stack, so its
  // address must not be used after this method returns.
  if (o.padding > 0) {
    padding_block.type = PLOVEN__METADATA_TYPE_PADDING;
    padding_block.is_last = false;
    padding_block.length = static_cast<uint32_t>(o.padding);
    metadata[num_metadata++] = &padding_block;
  }

  e->blocksize = o.blocksize;
  // The exhaustive searches are slower per frame, so they report every 16 frames instead of every
  // 64.
  e->stats_mask = (o.do_exhaustive_model_search || o.do_qlp_coeff_prec_search) ? 0x0F : 0x3F;

  bool init_ok;
  if (e->file_encoder != nullptr) {
    FileEncoder* f = e->file_encoder;
    ApplySettings(f, e, o, metadata, num_metadata);
    FileEncoder::SetFilename(f, e->outfilename);
    FileEncoder::SetProgressCallback(f, ProgressCallback);
    FileEncoder::SetClientData(f, e);
    // After Init the state tells how far it got. The four states tested below mean the file was
    // not opened by this encode; any other failure counts as started, so that FinishError removes
    // the partial file.
    init_ok = FileEncoder::Init(f) == PLOVEN__FILE_ENCODER_OK;
    // The file exists from the moment the encoder opened it.
    e->encoder_started = FileEncoder::GetState(f) != PLOVEN__FILE_ENCODER_ERROR_OPENING_FILE &&
                         FileEncoder::GetState(f) != PLOVEN__FILE_ENCODER_NO_FILENAME &&
                         FileEncoder::GetState(f) != PLOVEN__FILE_ENCODER_ALREADY_INITIALIZED &&
                         FileEncoder::GetState(f) != PLOVEN__FILE_ENCODER_MEMORY_ALLOCATION_ERROR;
  } else {
    StreamEncoder* s = e->stream_encoder;
    ApplySettings(s, e, o, metadata, num_metadata);
    StreamEncoder::SetWriteCallback(s, StdoutWriteCallback);
    StreamEncoder::SetMetadataCallback(s, StdoutMetadataCallback);
    StreamEncoder::SetClientData(s, e);
    init_ok = StreamEncoder::Init(s) == PLOVEN__STREAM_ENCODER_OK;
    // Standard output has no opening step that can fail, so it counts as started whatever Init
    // returned. RemoveOutput still leaves it alone because is_stdout is set.
    e->encoder_started = true;
  }
  if (!init_ok) {
    PrintStateReport(e, "ERROR initializing encoder");
    return false;
  }
  // The encoder has written the cue sheet.
  MetadataObject::Delete(e->cuesheet);
  // Cleared so that Destroy does not release the same block a second time.
  e->cuesheet = nullptr;
  return true;
}

// A ReplayGain failure costs only a warning and the samples are still encoded. The return value is
// the encoder's own verdict.
bool EncodeContext::Process(EncodeContext* e, const int32_t* const buffer[], unsigned samples) {
  if (e->replay_gain) {
    if (!ReplayGain::Feed(buffer, e->channels == 2, e->bits_per_sample, samples)) {
      PrintAtLevel(stderr, 1, "%s: WARNING, error while calculating ReplayGain\n",
                   e->inbasefilename);
    }
  }
  // Counted before the encoder accepts the samples, so any it does not take show up in FinishOk as
  // a difference from samples_written.
  e->samples_passed += samples;
  if (e->file_encoder != nullptr) return FileEncoder::Process(e->file_encoder, buffer, samples);
  return StreamEncoder::Process(e->stream_encoder, buffer, samples);
}

void EncodeContext::PrintStateReport(const EncodeContext* e, const char* message) {
  // Lines the state up under the message. For "a.wav" the width is 6 and the format adds one
  // space, so "state" starts after 7 characters, just as the message does after "a.wav: ".
  const int width = static_cast<int>(std::strlen(e->inbasefilename)) + 1;
  const char* state = ResolvedStateString(e);
  PrintAtLevel(stderr, 1, "\n%s: %s\n", e->inbasefilename, message);
  PrintAtLevel(stderr, 1, "%*s state = %s\n", width, "", state);
  // The hints depend on the exact state text; if a state string is renamed, its hint silently
  // stops appearing.
  if (std::strcmp(state, "PLOVEN__STREAM_ENCODER_NOT_STREAMABLE") == 0) {
    PrintAtLevel(stderr, 1,
                 "\nThe encoding parameters specified do not conform to the Ploven Subset and may "
                 "not\nbe streamable or playable in hardware devices.  Add --lax to the "
                 "command-line\noptions to encode with these parameters.\n");
  } else if (std::strcmp(state, "PLOVEN__FILE_ENCODER_FATAL_ERROR_WHILE_WRITING") == 0) {
    PrintAtLevel(stderr, 1,
                 "\nAn error occurred while writing; the most common cause is that the disk is "
                 "full.\n");
  } else if (std::strcmp(state, "PLOVEN__FILE_ENCODER_ERROR_OPENING_FILE") == 0) {
    PrintAtLevel(stderr, 1,
                 "\nAn error occurred opening the output file; it is likely that the output\n"
                 "directory does not exist or is not writable, the output file already exists "
                 "and\nis not writable, or the disk is full.\n");
  }
}

// Finishes the encoder first and judges the result afterwards, because the last block is still
// pending when this is called. The completeness checks apply to an encode that started; one that
// did not has no output to measure. The context is destroyed on each way out.
int EncodeContext::FinishOk(EncodeContext* e, int info_align_carry, int info_align_zero) {
  const StreamEncoderState state = StreamState(e);
  const bool was_running = state == PLOVEN__STREAM_ENCODER_OK;
  if (e->file_encoder != nullptr) {
    FileEncoder::Finish(e->file_encoder);
  } else if (e->stream_encoder != nullptr) {
    StreamEncoder::Finish(e->stream_encoder);
    // fwrite may have succeeded by merely filling the stdio buffer, so an error such as a full
    // disk can first appear in this flush.
    if (e->fout != nullptr && std::fflush(e->fout) != 0) e->write_failed = true;
  }
  if (e->total_samples_to_encode > 0) {
    PrintStats(e);
    PrintAtLevel(stderr, 2, "\n");
  }
  if (state == PLOVEN__STREAM_ENCODER_VERIFY_MISMATCH_IN_AUDIO_DATA) {
    PrintVerifyErrorReport(e);
    // The output is left in place here, since the report just printed tells the user how to
    // compare it with a second run.
    Destroy(e);
    return 1;
  }
  // The last block is coded, verified and written while finishing, after the state above was
  // read: a stream that did not take every sample handed to it, or a failed write, is not
  // complete.
  if (e->encoder_started && (!was_running || e->write_failed ||
                             e->samples_written != e->samples_passed || !OutputHasAllBytes(e))) {
    PrintAtLevel(stderr, 1, "%s: ERROR: the end of the stream could not be written%s\n",
                 e->inbasefilename, e->verify ? " (or its last frame failed verification)" : "");
    // Closes the encoder before the file is unlinked. Destroy leaves outfilename, is_stdout and
    // encoder_started untouched, and RemoveOutput relies on them.
    Destroy(e);
    RemoveOutput(e);
    return 1;
  }
  // Zero is a valid count and is printed; a negative value means there is nothing to report.
  if (info_align_carry >= 0) {
    PrintAtLevel(stderr, 1, "%s: INFO: sector alignment causing %d samples to be carried over\n",
                 e->inbasefilename, info_align_carry);
  }
  if (info_align_zero >= 0) {
    PrintAtLevel(stderr, 1, "%s: INFO: sector alignment causing %d zero samples to be appended\n",
                 e->inbasefilename, info_align_zero);
  }
  Destroy(e);
  return 0;
}

int EncodeContext::FinishError(EncodeContext* e) {
  if (e->total_samples_to_encode > 0) PrintAtLevel(stderr, 2, "\n");
  // Read while the encoder still exists, and kept in a variable because it is needed again after
  // Destroy.
  const bool verify_mismatch =
      StreamState(e) == PLOVEN__STREAM_ENCODER_VERIFY_MISMATCH_IN_AUDIO_DATA;
  if (verify_mismatch) PrintVerifyErrorReport(e);
  Destroy(e);
  // After a verify mismatch the file stays as evidence for the steps in the report; after other
  // failures it is an incomplete stream and goes.
  if (!verify_mismatch) RemoveOutput(e);
  return 1;
}

// Releases what the context owns and sets each pointer to null, so a second call does no harm. The
// standard streams are left open because they belong to the process.
void EncodeContext::Destroy(EncodeContext* e) {
  if (e->fin != nullptr && e->fin != stdin) std::fclose(e->fin);
  e->fin = nullptr;
  if (e->fout != nullptr && e->fout != stdout) std::fclose(e->fout);
  e->fout = nullptr;
  if (e->file_encoder != nullptr) FileEncoder::Delete(e->file_encoder);
  e->file_encoder = nullptr;
  if (e->stream_encoder != nullptr) StreamEncoder::Delete(e->stream_encoder);
  e->stream_encoder = nullptr;
  MetadataObject::Delete(e->seek_table_template);
  e->seek_table_template = nullptr;
  MetadataObject::Delete(e->cuesheet);
  e->cuesheet = nullptr;
}

}  // namespace ploven
