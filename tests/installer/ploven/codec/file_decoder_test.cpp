// File decoder: files and the standard input, MD5 results, seeking, resolved state names and
// files larger than 2 GiB.
#include "installer/ploven/codec/file_decoder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "installer/ploven/codec/stream_builder.h"

namespace ploven_test {
namespace {

// Decodes real files through FileDecoder and checks what its callbacks receive. Streams built in
// memory go into a scratch folder, Open returns a configured but uninitialized decoder, and the
// callbacks gather everything in a Sink passed as client data. Each test then drives the decoder
// itself: Init, processing or seeking, and in most cases Finish before Delete. The Sink and the
// folder have to outlive that sequence. The last two tests need special setups: a child process
// with a replaced standard input, and a sparse file of more than 2 GiB.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array. If it
    // fails, path_ stays empty and the destructor removes nothing.
    char pattern[] = "/tmp/ploven_file_decoder_XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made != nullptr) path_ = made;
  }
  ~TempDir() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The ASSERT macros return from the enclosing function, which must be void for that. A failure
// here ends this helper only, and the calling test runs on.
void WriteFile(const std::string& path, const Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
}

struct Sink {
  Channels audio;
  // Gets one entry per delivered frame, taken from the frame header.
  std::vector<uint64_t> first_samples;
  int metadata = 0;
  int errors = 0;
};

// Appends one decoded frame to the Sink. The buffers are planar, one array of blocksize samples
// per channel, so each channel grows by the same amount and stays aligned with the others.
StreamDecoderWriteStatus Write(const FileDecoder*, const PlovenFrame* frame,
                               const int32_t* const buffer[], void* cd) {
  auto* s = static_cast<Sink*>(cd);
  // The channel count is known only once a frame arrives, so the first frame sizes the vector and
  // later ones append to it.
  if (s->audio.empty()) s->audio.resize(frame->header.channels);
  for (uint32_t c = 0; c < frame->header.channels; ++c)
    s->audio[c].insert(s->audio[c].end(), buffer[c], buffer[c] + frame->header.blocksize);
  s->first_samples.push_back(frame->header.number.sample_number);
  return PLOVEN__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}
void Metadata(const FileDecoder*, const StreamMetadata*, void* cd) {
  ++static_cast<Sink*>(cd)->metadata;
}
void Error(const FileDecoder*, StreamDecoderErrorStatus, void* cd) {
  ++static_cast<Sink*>(cd)->errors;
}

// Leaves Init to the caller so that a test can check its result. EXPECT is used because ASSERT
// cannot return from a function with a return value. The caller deletes the decoder.
FileDecoder* Open(const std::string& name, Sink* sink, bool md5) {
  FileDecoder* d = FileDecoder::New();
  EXPECT_NE(d, nullptr);
  EXPECT_TRUE(FileDecoder::SetMd5Checking(d, md5));
  EXPECT_TRUE(FileDecoder::SetFilename(d, name.c_str()));
  EXPECT_TRUE(FileDecoder::SetWriteCallback(d, Write));
  EXPECT_TRUE(FileDecoder::SetMetadataCallback(d, Metadata));
  EXPECT_TRUE(FileDecoder::SetErrorReportCallback(d, Error));
  EXPECT_TRUE(FileDecoder::SetClientData(d, sink));
  return d;
}

TEST(FileDecoder, DecodesAFileWithAMatchingDigest) {
  TempDir dir;
  const Channels audio = MakeAudio(2, 20000, 16, Signal::kSmooth, 3);
  WriteFile(dir.File("a.ploven"), EncodeStream(audio, 16, StreamOptions{}).bytes);
  Sink sink;
  FileDecoder* d = Open(dir.File("a.ploven"), &sink, true);
  ASSERT_EQ(FileDecoder::Init(d), PLOVEN__FILE_DECODER_OK);
  EXPECT_TRUE(FileDecoder::ProcessUntilEndOfMetadata(d));
  EXPECT_EQ(sink.metadata, 1);
  EXPECT_TRUE(FileDecoder::ProcessUntilEndOfFile(d));
  // The end travels up one layer per call.
  EXPECT_TRUE(FileDecoder::ProcessUntilEndOfFile(d));
  // After the audio has been delivered, the second call brings the seekable layer to its end
  // state, and only the third one moves the file decoder itself to END_OF_FILE.
  EXPECT_EQ(FileDecoder::GetSeekableStreamDecoderState(d),
            PLOVEN__SEEKABLE_STREAM_DECODER_END_OF_STREAM);
  EXPECT_TRUE(FileDecoder::ProcessUntilEndOfFile(d));
  EXPECT_EQ(FileDecoder::GetState(d), PLOVEN__FILE_DECODER_END_OF_FILE);
  EXPECT_EQ(sink.audio, audio);
  // With MD5 checking on, true from Finish also means that the decoded samples matched the digest
  // in STREAMINFO.
  EXPECT_TRUE(FileDecoder::Finish(d));
  EXPECT_EQ(FileDecoder::GetState(d), PLOVEN__FILE_DECODER_UNINITIALIZED);
  FileDecoder::Delete(d);
}

TEST(FileDecoder, ADigestMismatchIsTheResultOfFinish) {
  TempDir dir;
  Channels audio = MakeAudio(1, 5000, 16, Signal::kSmooth, 3);
  Bytes bytes = EncodeStream(audio, 16, StreamOptions{}).bytes;
  // Changes one bit of the source after encoding, so the digest computed next belongs to different
  // audio while the frames themselves stay intact.
  audio[0][0] ^= 4;
  const auto digest = AudioMd5(audio, 16);
  // The digest is the last 16 bytes of the 34-byte STREAMINFO body, at offset 18. The 4-byte
  // marker and the 4-byte block header come before it, so bytes 26 to 41 are replaced.
  std::copy(digest.begin(), digest.end(), bytes.begin() + 8 + 18);
  WriteFile(dir.File("a.ploven"), bytes);
  Sink sink;
  FileDecoder* d = Open(dir.File("a.ploven"), &sink, true);
  ASSERT_EQ(FileDecoder::Init(d), PLOVEN__FILE_DECODER_OK);
  // Decoding reports no problem, because a wrong digest can only show once all samples have been
  // hashed.
  EXPECT_TRUE(FileDecoder::ProcessUntilEndOfFile(d));
  EXPECT_FALSE(FileDecoder::Finish(d));
  FileDecoder::Delete(d);
}

TEST(FileDecoder, SeeksWithinAFile) {
  TempDir dir;
  const Channels audio = MakeAudio(2, 20000, 16, Signal::kSmooth, 3);
  StreamOptions o;
  o.seek_table = true;
  WriteFile(dir.File("a.ploven"), EncodeStream(audio, 16, o).bytes);
  Sink sink;
  FileDecoder* d = Open(dir.File("a.ploven"), &sink, true);
  ASSERT_EQ(FileDecoder::Init(d), PLOVEN__FILE_DECODER_OK);
  ASSERT_TRUE(FileDecoder::ProcessUntilEndOfMetadata(d));
  ASSERT_TRUE(FileDecoder::SeekAbsolute(d, 12345));
  EXPECT_EQ(FileDecoder::GetState(d), PLOVEN__FILE_DECODER_OK);
  EXPECT_TRUE(FileDecoder::ProcessUntilEndOfFile(d));
  // 7655 samples remain, so delivery has to begin at the requested sample itself.
  ASSERT_EQ(sink.audio[1].size(), 20000u - 12345u);
  EXPECT_TRUE(std::equal(sink.audio[1].begin(), sink.audio[1].end(), audio[1].begin() + 12345));
  EXPECT_TRUE(FileDecoder::Finish(d));  // a seek turns the check off
  FileDecoder::Delete(d);
}

TEST(FileDecoder, AMissingFileFailsToOpen) {
  Sink sink;
  FileDecoder* d = Open("/nonexistent/folder/a.ploven", &sink, false);
  // Setting the name does not touch the file. Init opens it, so this is where a missing folder
  // shows.
  EXPECT_EQ(FileDecoder::Init(d), PLOVEN__FILE_DECODER_ERROR_OPENING_FILE);
  EXPECT_STREQ(FileDecoder::GetResolvedStateString(d), "PLOVEN__FILE_DECODER_ERROR_OPENING_FILE");
  // Setters are refused once Init has left the uninitialized state, even when it failed.
  EXPECT_FALSE(FileDecoder::SetFilename(d, "other"));
  FileDecoder::Finish(d);
  FileDecoder::Delete(d);
}

TEST(FileDecoder, StreamFailuresResolveToTheStreamDecoderState) {
  TempDir dir;
  // Builds the stream by hand: marker, STREAMINFO and a single frame whose header carries the bad
  // sample rate code.
  Bytes bytes = {'f', 'L', 'a', 'C'};
  StreamInfoFields si;
  si.channels = 1;
  AppendBlock(&bytes, 0, StreamInfoBody(si), true);
  FramePlan plan;
  plan.channels = MakeAudio(1, 4096, 16, Signal::kSmooth, 1);
  plan.sample_rate_code = 2;  // unparseable
  const Bytes frame = EncodeFrame(plan);
  bytes.insert(bytes.end(), frame.begin(), frame.end());
  WriteFile(dir.File("bad.ploven"), bytes);
  Sink sink;
  FileDecoder* d = Open(dir.File("bad.ploven"), &sink, false);
  ASSERT_EQ(FileDecoder::Init(d), PLOVEN__FILE_DECODER_OK);
  EXPECT_FALSE(FileDecoder::ProcessUntilEndOfFile(d));
  // The file decoder's own state says only that a lower layer failed. The resolved string goes
  // down through both layers to the state that names the cause.
  EXPECT_EQ(FileDecoder::GetState(d), PLOVEN__FILE_DECODER_SEEKABLE_STREAM_DECODER_ERROR);
  EXPECT_STREQ(FileDecoder::GetResolvedStateString(d), "PLOVEN__STREAM_DECODER_UNPARSEABLE_STREAM");
  FileDecoder::Delete(d);
}

TEST(FileDecoder, CallbacksAreRequired) {
  FileDecoder* d = FileDecoder::New();
  // No callback has been set, and Init reports that before the decoder can be used.
  EXPECT_EQ(FileDecoder::Init(d), PLOVEN__FILE_DECODER_INVALID_CALLBACK);
  EXPECT_STREQ(FileDecoder::GetResolvedStateString(d), "PLOVEN__FILE_DECODER_INVALID_CALLBACK");
  FileDecoder::Delete(d);
}

// Decoding the standard input works; seeking in it does not.
TEST(FileDecoder, StandardInputDecodesButCannotSeek) {
  TempDir dir;
  const Channels audio = MakeAudio(2, 6000, 16, Signal::kSmooth, 3);
  WriteFile(dir.File("in.ploven"), EncodeStream(audio, 16, StreamOptions{}).bytes);
  const std::string path = dir.File("in.ploven");
  // The statement runs in a child process, so replacing stdin leaves the test program alone. Exit
  // code 2 means the file could not be opened as stdin, 1 that a check failed, 0 that all held.
  // _Exit skips destructors, which leaves the folder to the parent's TempDir. Finish stands first
  // in its expression so that it runs even after an earlier failure.
  EXPECT_EXIT(
      {
        if (std::freopen(path.c_str(), "rb", stdin) == nullptr) std::_Exit(2);
        Sink sink;
        FileDecoder* d = Open("-", &sink, true);
        bool ok = FileDecoder::Init(d) == PLOVEN__FILE_DECODER_OK;
        ok = ok && FileDecoder::ProcessUntilEndOfFile(d) && sink.audio == audio;
        ok = ok && !FileDecoder::SeekAbsolute(d, 10) &&
             FileDecoder::GetState(d) == PLOVEN__FILE_DECODER_SEEK_ERROR;
        ok = FileDecoder::Finish(d) && ok;
        FileDecoder::Delete(d);
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Positions past 2 GiB: a stream whose frames sit behind 2.1 GB of (sparse) padding.
TEST(FileDecoder, SeeksPastTwoGigabytes) {
  TempDir dir;
  const std::string path = dir.File("big.ploven");
  const Channels audio = MakeAudio(1, 8000, 16, Signal::kSmooth, 3);
  StreamOptions o;
  o.blocksize = 1024;
  const EncodedStream s = EncodeStream(audio, 16, o);
  // Splits the stream at its first frame so that padding blocks can be put between metadata and
  // audio.
  const Bytes head(s.bytes.begin(), s.bytes.begin() + static_cast<ptrdiff_t>(s.first_frame_offset));
  const Bytes frames(s.bytes.begin() + static_cast<ptrdiff_t>(s.first_frame_offset), s.bytes.end());
  Bytes prefix(head.begin(), head.end());
  // Byte 4 is the first block header, right after the marker, and its top bit is the last-block
  // flag.
  prefix[4] &= 0x7F;  // STREAMINFO is no longer the last block
  const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, prefix.data(), prefix.size(), 0), static_cast<ssize_t>(prefix.size()));
  off_t at = static_cast<off_t>(prefix.size());
  // The largest length that the 24-bit field of a block header can hold. With the header, 130 such
  // blocks take 130 * 16777219 = 2181038470 bytes, beyond 2^31 = 2147483648.
  const uint32_t body = 0xFFFFFF;
  const int blocks = 130;
  for (int i = 0; i < blocks; ++i) {
    // Type 1 is PADDING. Only the final header also gets the last-block bit, 0x81 instead of 0x01,
    // since metadata parsing would otherwise stop early or run into the frames.
    const uint8_t header[4] = {static_cast<uint8_t>((i + 1 == blocks ? 0x80 : 0) | 1), 0xFF, 0xFF,
                               0xFF};
    ASSERT_EQ(pwrite(fd, header, 4, at), 4);
    at += 4 + body;  // the body stays a hole of zeros
  }
  // Guards the premise of the test: the frames must start where a signed 32-bit offset cannot
  // reach.
  ASSERT_GT(at, off_t{1} << 31);
  ASSERT_EQ(pwrite(fd, frames.data(), frames.size(), at), static_cast<ssize_t>(frames.size()));
  close(fd);

  Sink sink;
  FileDecoder* d = Open(path, &sink, true);
  ASSERT_EQ(FileDecoder::Init(d), PLOVEN__FILE_DECODER_OK);
  ASSERT_TRUE(FileDecoder::ProcessUntilEndOfMetadata(d));
  // With blocks of 1024 samples, sample 5000 lies 904 samples into the frame that starts at 4096,
  // so the seek has to drop the start of that frame. 8000 - 5000 = 3000 samples are left.
  ASSERT_TRUE(FileDecoder::SeekAbsolute(d, 5000));
  EXPECT_TRUE(FileDecoder::ProcessUntilEndOfFile(d));
  ASSERT_EQ(sink.audio[0].size(), 3000u);
  EXPECT_TRUE(std::equal(sink.audio[0].begin(), sink.audio[0].end(), audio[0].begin() + 5000));
  FileDecoder::Delete(d);
}

}  // namespace
}  // namespace ploven_test
