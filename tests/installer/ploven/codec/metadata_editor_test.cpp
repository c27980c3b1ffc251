// The metadata editor: reading a file's blocks, editing them and writing them back in place or
// through the temporary file, checked by decoding the result.
#include "installer/ploven/codec/metadata_editor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "encoder_test_support.h"
#include "installer/ploven/codec/format.h"

namespace {

using namespace encoder_test;

// Edits the metadata of encoded files and checks the result both as raw bytes and by decoding it.
// MakeFile encodes the fixture's PCM with chosen blocks, a MetadataChain reads them from the file,
// a test changes the chain and Write stores it. Blocks found in a chain stay the chain's, and a
// block inserted into it becomes the chain's too. The two flags of Write choose whether padding
// may absorb a size change and whether the file's mode and times are kept. Decoding afterwards
// shows whether the audio survived.
StreamMetadata* Comments(std::initializer_list<const char*> entries) {
  StreamMetadata* block = MetadataObject::New(PLOVEN__METADATA_TYPE_VORBIS_COMMENT);
  for (const char* text : entries) {
    StreamMetadata::VorbisCommentEntry entry{static_cast<uint32_t>(std::strlen(text)),
                                             reinterpret_cast<uint8_t*>(const_cast<char*>(text))};
    EXPECT_TRUE(MetadataObject::VorbisCommentAppendComment(block, entry, true));
  }
  return block;
}

// A new padding block has length 0, and setting the length is all it takes to size it.
StreamMetadata* Padding(uint32_t length) {
  StreamMetadata* block = MetadataObject::New(PLOVEN__METADATA_TYPE_PADDING);
  block->length = length;
  return block;
}

// Gives each test its own folder and keeps the source PCM, so that the audio can be compared after
// an edit.
class MetadataEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TempDir();
    path_ = dir_ + "/song.ploven";
    pcm_ = MakeSignal(Signal::kMusic, 2, 20000, 16);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Encodes the test file with the given blocks after STREAMINFO.
  void MakeFile(std::vector<StreamMetadata*> blocks) {
    // Frees the blocks when the function ends, including an early return from the assertion. The
    // settings hold the same raw pointers, so encoding has to finish before that.
    const std::vector<OwnedMetadataObject> owned(blocks.begin(), blocks.end());
    EncodeSettings s = LevelSettings(5);
    s.metadata = blocks;
    ASSERT_TRUE(EncodeFile(path_, s, pcm_));
  }

  // Reads the chain and returns an iterator on its first VORBIS_COMMENT.
  StreamMetadata* FindComments(MetadataChain* chain) {
    // Walks a chain that has already been read. The block it returns still belongs to the chain,
    // so edits to it are what Write stores, and the pointer must not be used after the chain is
    // deleted. The result is null if there is no comment block.
    MetadataIterator it;
    MetadataIterator::Init(&it, chain);
    do {
      if (MetadataIterator::GetBlockType(&it) == PLOVEN__METADATA_TYPE_VORBIS_COMMENT)
        return MetadataIterator::GetBlock(&it);
    } while (MetadataIterator::Next(&it));
    return nullptr;
  }

  // md5_ok compares the decoded samples with the digest stored in the file, while pcm_ ties them
  // to the audio that was encoded in the first place.
  void ExpectAudioIntact() {
    const FileDecoded dec = DecodeFile(path_);
    EXPECT_TRUE(dec.process_ok);
    EXPECT_TRUE(dec.md5_ok);
    EXPECT_EQ(dec.pcm, pcm_);
  }

  std::string dir_, path_;
  Pcm pcm_;
};

TEST_F(MetadataEditor, EditWithinPaddingRewritesOnlyTheMetadataInPlace) {
  MakeFile({Comments({"TITLE=First"}), Padding(4096)});
  const Bytes before = ReadFileBytes(path_);

  MetadataChain* chain = MetadataChain::New();
  ASSERT_TRUE(MetadataChain::Read(chain, path_.c_str()));
  // STREAMINFO, the comments and the padding.
  EXPECT_EQ(chain->nodes, 3u);
  StreamMetadata* comments = FindComments(chain);
  ASSERT_NE(comments, nullptr);
  for (const char* text : {"REPLAYGAIN_TRACK_GAIN=-3.21 dB", "REPLAYGAIN_TRACK_PEAK=0.98765432"}) {
    StreamMetadata::VorbisCommentEntry entry{static_cast<uint32_t>(std::strlen(text)),
                                             reinterpret_cast<uint8_t*>(const_cast<char*>(text))};
    ASSERT_TRUE(MetadataObject::VorbisCommentAppendComment(comments, entry, true));
  }
  // Brings the padding to the end of the chain as one block, where Write can shrink it to make up
  // for the longer comments.
  MetadataChain::SortPadding(chain);
  ASSERT_TRUE(MetadataChain::Write(chain, true, true)) << MetadataChainStatusString[chain->status];
  MetadataChain::Delete(chain);

  const Bytes after = ReadFileBytes(path_);
  // The new entries need (4 + 30) + (4 + 32) = 70 bytes. The padding gives them up, so the file
  // size does not change.
  ASSERT_EQ(after.size(), before.size());
  // Marker, STREAMINFO, the comments (library vendor string and one comment), the padding.
  const size_t metadata_end = 4 + 38 + (4 + 4 + 32 + 4 + 4 + 11) + (4 + 4096);
  // Past the metadata, which ends at byte 4201, the file must be identical: the frames were
  // neither moved nor rewritten.
  EXPECT_TRUE(
      std::equal(before.begin() + metadata_end, before.end(), after.begin() + metadata_end));
  EXPECT_NE(before, after);
  EXPECT_TRUE(
      std::equal(before.begin(), before.begin() + 42, after.begin()));  // marker and STREAMINFO

  const FileDecoded dec = DecodeFile(path_);
  EXPECT_EQ(dec.comments, (std::vector<std::string>{"TITLE=First", "REPLAYGAIN_TRACK_GAIN=-3.21 dB",
                                                    "REPLAYGAIN_TRACK_PEAK=0.98765432"}));
  EXPECT_EQ(dec.block_types, (std::vector<uint32_t>{0, 4, 1}));
  EXPECT_TRUE(dec.md5_ok);
  EXPECT_EQ(dec.pcm, pcm_);
  EXPECT_FALSE(std::filesystem::exists(path_ + ".metadata_edit"));
}

TEST_F(MetadataEditor, GrowingWithoutPaddingGoesThroughTheTemporaryFileAndKeepsAnId3Tag) {
  MakeFile({Comments({"TITLE=Short"})});
  // Put an ID3v2 tag (10-byte header, 25 bytes of body) in front of the stream.
  Bytes tagged = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 25};
  for (int i = 0; i < 25; ++i)
    tagged.push_back(static_cast<uint8_t>("tag body with fLaC inside"[i]));
  const Bytes stream = ReadFileBytes(path_);
  tagged.insert(tagged.end(), stream.begin(), stream.end());
  WriteFileBytes(path_, tagged);

  MetadataChain* chain = MetadataChain::New();
  ASSERT_TRUE(MetadataChain::Read(chain, path_.c_str()));
  // 10 + 25 bytes of tag and the 4-byte marker come before the first block.
  EXPECT_EQ(chain->first_offset, 35u + 4u);
  StreamMetadata* comments = FindComments(chain);
  ASSERT_NE(comments, nullptr);
  const std::string long_text = "COMMENT=" + std::string(300, 'x');
  StreamMetadata::VorbisCommentEntry entry{
      static_cast<uint32_t>(long_text.size()),
      reinterpret_cast<uint8_t*>(const_cast<char*>(long_text.data()))};
  ASSERT_TRUE(MetadataObject::VorbisCommentAppendComment(comments, entry, true));
  // Padding use is allowed, but the file has none, so the longer metadata forces a full rewrite.
  ASSERT_TRUE(MetadataChain::Write(chain, true, false)) << MetadataChainStatusString[chain->status];
  MetadataChain::Delete(chain);

  const Bytes after = ReadFileBytes(path_);
  // The growth is exactly one entry: a 4-byte length and 308 characters of text.
  EXPECT_EQ(after.size(), tagged.size() + 4 + long_text.size());
  EXPECT_TRUE(std::equal(tagged.begin(), tagged.begin() + 35 + 4 + 38,
                         after.begin()));  // tag, marker, STREAMINFO
  // The frames have moved, so their bytes are compared from the end of each file.
  EXPECT_TRUE(std::equal(tagged.end() - 1000, tagged.end(), after.end() - 1000));
  EXPECT_FALSE(std::filesystem::exists(path_ + ".metadata_edit"));

  const FileDecoded dec = DecodeFile(path_);
  EXPECT_EQ(dec.comments, (std::vector<std::string>{"TITLE=Short", long_text}));
  EXPECT_TRUE(dec.md5_ok);
  EXPECT_EQ(dec.pcm, pcm_);
}

// The full rewrite builds the new file beside the real one: a symbolic link named to the editor
// stays a link to the edited file, a file that happens to carry the old temporary name is not
// touched, and nothing but the edited file is left in the folder.
TEST_F(MetadataEditor, FullRewriteFollowsALinkAndLeavesOtherFilesAlone) {
  MakeFile({Comments({"TITLE=Short"})});
  const std::string link = dir_ + "/link.ploven";
  // The target is relative, so it resolves inside the same folder.
  std::filesystem::create_symlink("song.ploven", link);
  const std::string bystander = link + ".metadata_edit";
  WriteFileBytes(bystander, Bytes{'k', 'e', 'e', 'p'});

  MetadataChain* chain = MetadataChain::New();
  ASSERT_TRUE(MetadataChain::Read(chain, link.c_str()));
  StreamMetadata* comments = FindComments(chain);
  ASSERT_NE(comments, nullptr);
  const std::string long_text = "COMMENT=" + std::string(300, 'y');
  StreamMetadata::VorbisCommentEntry entry{
      static_cast<uint32_t>(long_text.size()),
      reinterpret_cast<uint8_t*>(const_cast<char*>(long_text.data()))};
  ASSERT_TRUE(MetadataObject::VorbisCommentAppendComment(comments, entry, true));
  ASSERT_TRUE(MetadataChain::Write(chain, false, false))
      << MetadataChainStatusString[chain->status];
  MetadataChain::Delete(chain);

  // Renaming a new file over the link's own path would have turned the link into a regular file.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadFileBytes(bystander), (Bytes{'k', 'e', 'e', 'p'}));
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir_)) {
    names.push_back(e.path().filename());
  }
  // The directory iterator returns names in no particular order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"link.ploven", "link.ploven.metadata_edit", "song.ploven"}));
  const FileDecoded dec = DecodeFile(path_);
  EXPECT_EQ(dec.comments, (std::vector<std::string>{"TITLE=Short", long_text}));
  ExpectAudioIntact();
}

TEST_F(MetadataEditor, ShrinkingLeavesPaddingInTheFreedSpace) {
  MakeFile({Comments({"TITLE=A rather long title", "ARTIST=Somebody"})});
  const auto size = std::filesystem::file_size(path_);
  MetadataChain* chain = MetadataChain::New();
  ASSERT_TRUE(MetadataChain::Read(chain, path_.c_str()));
  StreamMetadata* comments = FindComments(chain);
  // The removed entry frees 4 + 25 = 29 bytes, enough for a padding block with its 4-byte header
  // and 25 bytes of body.
  ASSERT_EQ(MetadataObject::VorbisCommentRemoveEntriesMatching(comments, "title"), 1);
  ASSERT_TRUE(MetadataChain::Write(chain, true, false));
  MetadataChain::Delete(chain);
  // The same size shows that the freed space became padding and the frames stayed in place.
  EXPECT_EQ(std::filesystem::file_size(path_), size);
  const FileDecoded dec = DecodeFile(path_);
  EXPECT_EQ(dec.block_types, (std::vector<uint32_t>{0, 4, 1}));
  EXPECT_EQ(dec.comments, (std::vector<std::string>{"ARTIST=Somebody"}));
  EXPECT_TRUE(dec.md5_ok);
}

TEST_F(MetadataEditor, ChainHoldsTheStreamsOwnStreamInfoValues) {
  MakeFile({});
  MetadataChain* chain = MetadataChain::New();
  ASSERT_TRUE(MetadataChain::Read(chain, path_.c_str()));
  // The first node holds STREAMINFO. The first data is the node's block, the second the block's
  // per-type contents.
  const auto& si = chain->head->data->data.stream_info;
  EXPECT_EQ(si.sample_rate, 44100u);
  EXPECT_EQ(si.channels, 2u);
  EXPECT_EQ(si.bits_per_sample, 16u);
  EXPECT_EQ(si.total_samples, pcm_[0].size());
  MetadataChain::Delete(chain);
}

TEST_F(MetadataEditor, PreservesModeAndModificationTime) {
  MakeFile({Comments({}), Padding(100)});
  ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
  struct utimbuf old_times {
    // A time far in the past, so that a rewrite without restored times would show up as a recent
    // one.
    1000000000, 1000000000
  };
  ASSERT_EQ(::utime(path_.c_str(), &old_times), 0);
  MetadataChain* chain = MetadataChain::New();
  ASSERT_TRUE(MetadataChain::Read(chain, path_.c_str()));
  StreamMetadata* comments = FindComments(chain);
  StreamMetadata::VorbisCommentEntry entry{5,
                                           reinterpret_cast<uint8_t*>(const_cast<char*>("A=bcd"))};
  ASSERT_TRUE(MetadataObject::VorbisCommentAppendComment(comments, entry, true));
  ASSERT_TRUE(MetadataChain::Write(chain, false, true));  // no padding use: a temporary file
  MetadataChain::Delete(chain);
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(st.st_mtime, 1000000000);
  ExpectAudioIntact();
}

TEST_F(MetadataEditor, ReadFailuresAndTheirStatuses) {
  MakeFile({Comments({"TITLE=x"})});
  const Bytes good = ReadFileBytes(path_);
  struct Case {
    const char* name;
    Bytes bytes;
    MetadataChainStatus expected;
  };
  Bytes riff = good;
  std::memcpy(riff.data(), "RIFF", 4);
  Bytes cut = good;
  // Keeps the marker, STREAMINFO and the first 20 bytes of the comment block, header included.
  cut.resize(4 + 38 + 20);  // inside the VORBIS_COMMENT block
  Bytes huge_count = good;
  // The comment count after the 32-byte vendor string claims far more than the block holds.
  const size_t count_at = 4 + 38 + 4 + 4 + 32;
  // The count is little-endian, so these four bytes read as 0x7FFFFFFF.
  huge_count[count_at] = huge_count[count_at + 1] = huge_count[count_at + 2] = 0xFF;
  huge_count[count_at + 3] = 0x7F;
  Bytes no_streaminfo = good;
  no_streaminfo[4] = 0x01;  // the first block claims to be PADDING
  const Case cases[] = {
      {"not the stream marker", riff, PLOVEN__METADATA_CHAIN_STATUS_NOT_A_PLOVEN_FILE},
      {"two bytes", Bytes{'f', 'L'}, PLOVEN__METADATA_CHAIN_STATUS_NOT_A_PLOVEN_FILE},
      {"cut inside a block", cut, PLOVEN__METADATA_CHAIN_STATUS_READ_ERROR},
      {"comment count beyond the block", huge_count, PLOVEN__METADATA_CHAIN_STATUS_BAD_METADATA},
      {"first block not STREAMINFO", no_streaminfo, PLOVEN__METADATA_CHAIN_STATUS_BAD_METADATA},
  };
  // A single chain serves all the cases, so a failed Read must leave it fit for the next one.
  MetadataChain* chain = MetadataChain::New();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(path_, c.bytes);
    EXPECT_FALSE(MetadataChain::Read(chain, path_.c_str()));
    EXPECT_EQ(metadata_chain_status(chain), c.expected);
    // Reading the status resets it, so the second call has to return OK.
    EXPECT_EQ(metadata_chain_status(chain), PLOVEN__METADATA_CHAIN_STATUS_OK);
  }
  EXPECT_FALSE(MetadataChain::Read(chain, (dir_ + "/missing.ploven").c_str()));
  EXPECT_EQ(metadata_chain_status(chain), PLOVEN__METADATA_CHAIN_STATUS_ERROR_OPENING_FILE);
  MetadataChain* fresh = MetadataChain::New();
  // This chain was never read from a file, so Write has nothing to match its blocks against.
  EXPECT_FALSE(MetadataChain::Write(fresh, true, false));
  EXPECT_EQ(metadata_chain_status(fresh), PLOVEN__METADATA_CHAIN_STATUS_READ_WRITE_MISMATCH);
  MetadataChain::Delete(fresh);
  MetadataChain::Delete(chain);
}

TEST_F(MetadataEditor, IteratorInsertsAndDeletesButNeverStreamInfo) {
  MakeFile({Padding(10), Padding(20)});
  MetadataChain* chain = MetadataChain::New();
  ASSERT_TRUE(MetadataChain::Read(chain, path_.c_str()));
  MetadataIterator* it = MetadataIterator::New();
  MetadataIterator::Init(it, chain);
  EXPECT_EQ(MetadataIterator::GetBlockType(it), PLOVEN__METADATA_TYPE_STREAMINFO);
  // Init places the iterator on STREAMINFO. There is nothing before it, it cannot be deleted, and
  // a second one cannot be inserted.
  EXPECT_FALSE(MetadataIterator::Prev(it));
  EXPECT_FALSE(MetadataIterator::DeleteBlock(it));
  StreamMetadata* streaminfo = MetadataObject::New(PLOVEN__METADATA_TYPE_STREAMINFO);
  EXPECT_FALSE(MetadataIterator::InsertBlockAfter(it, streaminfo));
  // A refused block still belongs to the caller.
  MetadataObject::Delete(streaminfo);

  // Stops on the last block, because Next returns false there without moving on.
  while (MetadataIterator::Next(it)) {
  }
  ASSERT_TRUE(MetadataIterator::InsertBlockAfter(it, Comments({"GENRE=Test"})));
  // The last-block flag has to move to the new tail, or a reader would stop before reaching it.
  EXPECT_TRUE(chain->tail->data->is_last);
  EXPECT_FALSE(chain->tail->prev->data->is_last);
  // STREAMINFO, VORBIS_COMMENT (the encoder's), PADDING 10, PADDING 20, VORBIS_COMMENT (new):
  // drop the encoder's empty comment block, then sort and merge the padding.
  MetadataIterator::Init(it, chain);
  ASSERT_TRUE(MetadataIterator::Next(it));
  ASSERT_EQ(MetadataIterator::GetBlockType(it), PLOVEN__METADATA_TYPE_VORBIS_COMMENT);
  ASSERT_TRUE(MetadataIterator::DeleteBlock(it));
  MetadataChain::SortPadding(chain);
  ASSERT_EQ(chain->nodes, 3u);
  EXPECT_EQ(chain->tail->data->type, PLOVEN__METADATA_TYPE_PADDING);
  // The merged block also gains the 4-byte header of the one it absorbs, so the total space stays
  // the same.
  EXPECT_EQ(chain->tail->data->length, 10u + 4u + 20u);
  ASSERT_TRUE(MetadataChain::Write(chain, true, false)) << MetadataChainStatusString[chain->status];
  MetadataIterator::Delete(it);
  MetadataChain::Delete(chain);

  const FileDecoded dec = DecodeFile(path_);
  EXPECT_EQ(dec.block_types, (std::vector<uint32_t>{0, 4, 1}));
  EXPECT_EQ(dec.comments, (std::vector<std::string>{"GENRE=Test"}));
  EXPECT_TRUE(dec.md5_ok);
  EXPECT_EQ(dec.pcm, pcm_);
}

}  // namespace
