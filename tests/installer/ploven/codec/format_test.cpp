// Format rules, name tables, partitioned-Rice bookkeeping and metadata block objects.
#include "installer/ploven/codec/format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace ploven::codec {
namespace {

// Checks the format rules and the metadata block objects directly, without encoding or decoding a
// stream. The StreamFormat tests pass plain structs that borrow arrays owned by the test, and some
// of the calls change those arrays. The MetadataObject tests edit heap blocks held by
// OwnedMetadataObject and compare the length field with the sum of the serialized parts after
// edits, since that field has to follow them. Clones are taken midway and read at the end to show
// that they share nothing with the edited block.
constexpr uint64_t kPlaceholder = PLOVEN__STREAM_METADATA_SEEKPOINT_PLACEHOLDER;

TEST(StreamFormat, SampleRates) {
  // Up to 65535 any nonzero rate passes. Above that the rate must be a multiple of 10, as 65540
  // is, and at most 655350.
  for (uint32_t rate : {1u, 8000u, 65535u, 65540u, 96000u, 655350u})
    EXPECT_TRUE(StreamFormat::SampleRateIsValid(rate)) << rate;
  // 65537 is not a multiple of 10. 655360 is one, so only the upper limit rules it out.
  for (uint32_t rate : {0u, 65537u, 655351u, 655360u})
    EXPECT_FALSE(StreamFormat::SampleRateIsValid(rate)) << rate;
}

// The table points into the vector, so the vector must not grow or go away while the table is in
// use.
StreamMetadata::SeekTable Table(std::vector<StreamMetadata::SeekPoint>* points) {
  return StreamMetadata::SeekTable{static_cast<uint32_t>(points->size()), points->data()};
}

TEST(StreamFormat, SeekTableLegality) {
  // Sample numbers must rise strictly. Placeholders are the exception: they may repeat, but only
  // after the real points.
  std::vector<StreamMetadata::SeekPoint> ok = {
      {0, 0, 0}, {100, 10, 5}, {kPlaceholder, 0, 0}, {kPlaceholder, 0, 0}};
  std::vector<StreamMetadata::SeekPoint> placeholder_first = {
      {0, 0, 0}, {kPlaceholder, 0, 0}, {100, 0, 0}};
  std::vector<StreamMetadata::SeekPoint> repeated = {{100, 0, 0}, {100, 0, 0}};
  auto t1 = Table(&ok), t2 = Table(&placeholder_first), t3 = Table(&repeated);
  EXPECT_TRUE(StreamFormat::SeekTableIsLegal(&t1));
  EXPECT_FALSE(StreamFormat::SeekTableIsLegal(&t2));
  EXPECT_FALSE(StreamFormat::SeekTableIsLegal(&t3));
}

TEST(StreamFormat, SeekTableSort) {
  std::vector<StreamMetadata::SeekPoint> points = {
      {300, 3, 1}, {100, 1, 1}, {kPlaceholder, 0, 0}, {100, 2, 1}};
  auto table = Table(&points);
  // The result counts 100, 300 and one placeholder. The second point at 100 is dropped, and its
  // slot comes back as a zeroed placeholder at the end.
  EXPECT_EQ(StreamFormat::SeekTableSort(&table), 3u);
  EXPECT_EQ(points[0].sample_number, 100u);
  EXPECT_EQ(points[0].stream_offset, 1u);  // the first of the equal ones
  EXPECT_EQ(points[1].sample_number, 300u);
  EXPECT_EQ(points[2].sample_number, kPlaceholder);
  EXPECT_EQ(points[3].sample_number, kPlaceholder);
  EXPECT_EQ(points[3].stream_offset, 0u);
  EXPECT_TRUE(StreamFormat::SeekTableIsLegal(&table));
}

TEST(StreamFormat, VorbisCommentEntries) {
  // The length is passed explicitly, so the check cannot lean on a terminating zero.
  auto legal = [](const std::string& s) {
    return StreamFormat::VorbisCommentEntryIsLegal(reinterpret_cast<const uint8_t*>(s.data()),
                                                   static_cast<uint32_t>(s.size()));
  };
  EXPECT_TRUE(legal("TITLE=abc"));
  EXPECT_TRUE(legal("TITLE="));
  // Holds a two-byte and a three-byte UTF-8 sequence. The value may be any valid UTF-8, while the
  // field name is limited to a range of ASCII.
  EXPECT_TRUE(legal("T=caf\xC3\xA9 \xE2\x82\xAC"));
  EXPECT_FALSE(legal("TITLE"));
  // Field names may use 0x20 to 0x7D except the equals sign, and the tilde is 0x7E, just outside.
  EXPECT_FALSE(legal("TI~TLE=abc"));
  EXPECT_FALSE(legal("TITLE=ab\xE2\x82"));            // ends inside a 3-byte sequence
  EXPECT_TRUE(legal("TITLE=\xF0\x9F\x8E\xB5"));       // a character beyond the BMP
  EXPECT_FALSE(legal("TITLE=\xF0\x9F\x8E"));          // ends inside a 4-byte sequence
  EXPECT_FALSE(legal("TITLE=\xF8\x88\x80\x80\x80"));  // no 5-byte sequences
  // The lead byte 0xC3 needs a continuation byte of the form 10xxxxxx, and the parenthesis, 0x28,
  // is not one.
  EXPECT_FALSE(legal("TITLE=\xC3("));
}

StreamMetadata::CueSheet CdSheet(std::vector<StreamMetadata::CueSheetTrack>* tracks) {
  StreamMetadata::CueSheet cs{};
  // Two seconds at 44100 Hz, and also 150 * 588, so this value meets both lead-in rules exactly.
  // One sample less or more breaks one of them.
  cs.lead_in = 88200;
  cs.is_cd = true;
  cs.num_tracks = static_cast<uint32_t>(tracks->size());
  cs.tracks = tracks->data();
  return cs;
}

TEST(StreamFormat, CueSheetRulesInOrder) {
  // The index arrays are shared by all the cases. A case points a track at another array and
  // leaves the contents alone, because copying a track copies only its pointer.
  StreamMetadata::CueSheetIndex indices[] = {{0, 1}, {588, 2}};
  StreamMetadata::CueSheetIndex bad_step[] = {{0, 1}, {588, 3}};
  StreamMetadata::CueSheetIndex starts_at_2[] = {{0, 2}};
  StreamMetadata::CueSheetIndex odd_offset[] = {{5, 1}};
  auto track = [](uint64_t offset, uint8_t number, StreamMetadata::CueSheetIndex* idx, uint8_t n) {
    StreamMetadata::CueSheetTrack t{};
    t.offset = offset;
    t.number = number;
    t.num_indices = n;
    t.indices = idx;
    return t;
  };
  // One ordinary track and the lead-out, number 170, which needs no index points.
  std::vector<StreamMetadata::CueSheetTrack> good = {track(0, 1, indices, 2),
                                                     track(588 * 100, 170, nullptr, 0)};
  const char* why = nullptr;
  auto cs = CdSheet(&good);
  EXPECT_TRUE(StreamFormat::CueSheetIsLegal(&cs, true, &why));

  // A row breaks the good sheet in one place. The cd flag is false where the rule has to hold for
  // any cue sheet, and true for the rules that apply to CD-DA alone.
  struct Row {
    std::function<void(StreamMetadata::CueSheet*, std::vector<StreamMetadata::CueSheetTrack>*)>
        change;
    bool cd;
    const char* message;
  };
  // The expected message also fixes the order of the checks: 88199 is both too short and not
  // divisible by 588, and the length rule has to be the one reported.
  const std::vector<Row> rows = {
      {[](auto* c, auto*) { c->lead_in = 88199; }, true,
       "CD-DA cue sheet must have a lead-in length of at least 2 seconds"},
      {[](auto* c, auto*) { c->lead_in = 88201; }, true,
       "CD-DA cue sheet lead-in length must be evenly divisible by 588 samples"},
      {[](auto* c, auto*) { c->num_tracks = 0; }, false,
       "cue sheet must have at least one track (the lead-out)"},
      {[](auto*, auto* t) { (*t)[1].number = 99; }, true,
       "CD-DA cue sheet must have a lead-out track number 170 (0xAA)"},
      {[](auto*, auto* t) { (*t)[0].number = 0; }, false,
       "cue sheet may not have a track number 0"},
      {[](auto*, auto* t) { (*t)[0].number = 100; }, true,
       "CD-DA cue sheet track number must be 1-99 or 170"},
      {[](auto*, auto* t) { (*t)[0].offset = 1; }, true,
       "CD-DA cue sheet track offset must be evenly divisible by 588 samples"},
      {[](auto*, auto* t) { (*t)[0].num_indices = 0; }, false,
       "cue sheet track must have at least one index point"},
      {[&](auto*, auto* t) { (*t)[0].indices = starts_at_2, (*t)[0].num_indices = 1; }, false,
       "cue sheet track's first index number must be 0 or 1"},
      {[&](auto*, auto* t) { (*t)[0].indices = odd_offset, (*t)[0].num_indices = 1; }, true,
       "CD-DA cue sheet track index offset must be evenly divisible by 588 samples"},
      {[&](auto*, auto* t) { (*t)[0].indices = bad_step; }, false,
       "cue sheet track index numbers must increase by 1"},
  };
  for (const Row& row : rows) {
    std::vector<StreamMetadata::CueSheetTrack> tracks = good;
    // Built from the row's own copy, so that a change to the tracks reaches the sheet and does not
    // carry over into the next row.
    auto sheet = CdSheet(&tracks);
    row.change(&sheet, &tracks);
    // Clears the previous row's message, which could otherwise pass for the current one.
    why = nullptr;
    EXPECT_FALSE(StreamFormat::CueSheetIsLegal(&sheet, row.cd, &why)) << row.message;
    ASSERT_NE(why, nullptr);
    EXPECT_STREQ(why, row.message);
  }
  // Without CD-DA checking the CD-DA rules do not apply.
  std::vector<StreamMetadata::CueSheetTrack> tracks = good;
  // CdSheet sets is_cd, yet the sheet passes, so the argument decides about the CD-DA rules and
  // not the field. The lead-in of 3 and the last track number 5 would both break them. The message
  // pointer may be null.
  auto sheet = CdSheet(&tracks);
  sheet.lead_in = 3;
  tracks[1].number = 5;
  EXPECT_TRUE(StreamFormat::CueSheetIsLegal(&sheet, false, nullptr));
}

TEST(StreamFormat, RicePartitionOrders) {
  // The order is the number of times the block size can be halved evenly: 4096 is 2^12, and 1152
  // is 2^7 * 9.
  EXPECT_EQ(StreamFormat::GetMaxRicePartitionOrderFromBlocksize(4096), 12u);
  EXPECT_EQ(StreamFormat::GetMaxRicePartitionOrderFromBlocksize(1152), 7u);
  // 65536 is 2^16, but the result stops at 15, the largest order the format can store.
  EXPECT_EQ(StreamFormat::GetMaxRicePartitionOrderFromBlocksize(65536), 15u);
  EXPECT_EQ(StreamFormat::GetMaxRicePartitionOrderFromBlocksize(4095), 0u);
  EXPECT_EQ(StreamFormat::GetMaxRicePartitionOrderFromBlocksize(0), 0u);
  // Each partition must hold more samples than the predictor order, because the first one loses
  // that many to warm-up. 4096 >> 8 = 16 is more than 4, so the limit of 8 stands.
  EXPECT_EQ(
      StreamFormat::GetMaxRicePartitionOrderFromBlocksizeLimitedMaxAndPredictorOrder(8, 4096, 4),
      8u);
  // 192 >> 3 = 24 does not exceed 32, but 192 >> 2 = 48 does, which gives order 2.
  EXPECT_EQ(
      StreamFormat::GetMaxRicePartitionOrderFromBlocksizeLimitedMaxAndPredictorOrder(15, 192, 32),
      2u);
  // Even the undivided block of 16 is shorter than the predictor order, and the result bottoms out
  // at 0.
  EXPECT_EQ(
      StreamFormat::GetMaxRicePartitionOrderFromBlocksizeLimitedMaxAndPredictorOrder(4, 16, 32),
      0u);

  EntropyCodingMethodPartitionedRiceContents contents;
  StreamFormat::EntropyCodingMethodPartitionedRiceContentsInit(&contents);
  ASSERT_TRUE(StreamFormat::EntropyCodingMethodPartitionedRiceContentsEnsureSize(&contents, 6));
  // Order 6 means 2^6 = 64 partitions, so 63 is the last valid index.
  contents.parameters[63] = 1;
  // A request for a smaller order succeeds without shrinking the arrays, as the unchanged capacity
  // shows.
  ASSERT_TRUE(StreamFormat::EntropyCodingMethodPartitionedRiceContentsEnsureSize(&contents, 3));
  EXPECT_EQ(contents.capacity_by_order, 6u);
  ASSERT_TRUE(StreamFormat::EntropyCodingMethodPartitionedRiceContentsEnsureSize(&contents, 15));
  contents.raw_bits[(1 << 15) - 1] = 2;
  StreamFormat::EntropyCodingMethodPartitionedRiceContentsClear(&contents);
  EXPECT_EQ(contents.parameters, nullptr);
}

TEST(StreamFormat, NameTables) {
  EXPECT_STREQ(MetadataTypeString[PLOVEN__METADATA_TYPE_CUESHEET], "CUESHEET");
  EXPECT_STREQ(SubframeTypeString[PLOVEN__SUBFRAME_TYPE_LPC], "LPC");
  EXPECT_STREQ(ChannelAssignmentString[PLOVEN__CHANNEL_ASSIGNMENT_INDEPENDENT], "INDEPENDENT");
  EXPECT_STREQ(FrameNumberTypeString[PLOVEN__FRAME_NUMBER_TYPE_SAMPLE_NUMBER],
               "FRAME_NUMBER_TYPE_SAMPLE_NUMBER");
  EXPECT_STREQ(EntropyCodingMethodTypeString[0], "PARTITIONED_RICE");
  // These 32 characters are counted in the length sums of the comment block tests, so a different
  // vendor string changes those sums too.
  EXPECT_STREQ(PLOVEN__VENDOR_STRING, "reference plovenc 1.1.2 20050205");
}

// --- Metadata objects
// ------------------------------------------------------------------------------

StreamMetadata::VorbisCommentEntry Entry(const char* text) {
  // Borrows the text without copying it, and the length leaves out the terminator. The cast only
  // fits the field's type. Callers pass true for the copy argument, so the block never takes
  // ownership of a literal.
  return StreamMetadata::VorbisCommentEntry{static_cast<uint32_t>(std::strlen(text)),
                                            reinterpret_cast<uint8_t*>(const_cast<char*>(text))};
}

std::string Comment(const StreamMetadata* m, uint32_t i) {
  const auto& e = m->data.vorbis_comment.comments[i];
  // The block keeps a zero after each entry that its length does not count.
  EXPECT_EQ(e.entry[e.length], 0);
  return std::string(reinterpret_cast<const char*>(e.entry), e.length);
}

TEST(MetadataObject, NewBlocksHaveTheirLengths) {
  EXPECT_EQ(MetadataObject::New(127), nullptr);
  // Pairs of type and body length. A new comment block already holds 4 + 32 + 4 bytes for vendor
  // length, vendor string and count. Type 126 has no defined layout but can still be created,
  // while 127 is refused above.
  const std::pair<uint32_t, uint32_t> lengths[] = {{0, 34}, {1, 0},   {2, 4},  {3, 0},
                                                   {4, 40}, {5, 396}, {126, 0}};
  for (auto [type, length] : lengths) {
    OwnedMetadataObject m(MetadataObject::New(type));
    ASSERT_NE(m.get(), nullptr);
    EXPECT_EQ(m->length, length) << type;
    EXPECT_FALSE(m->is_last);
  }
}

TEST(MetadataObject, VorbisComments) {
  OwnedMetadataObject m(MetadataObject::New(PLOVEN__METADATA_TYPE_VORBIS_COMMENT));
  ASSERT_NE(m.get(), nullptr);
  EXPECT_EQ(m->data.vorbis_comment.vendor_string.length, 32u);
  EXPECT_TRUE(MetadataObject::VorbisCommentAppendComment(m.get(), Entry("TITLE=a"), true));
  EXPECT_TRUE(MetadataObject::VorbisCommentAppendComment(m.get(), Entry("ARTIST=c"), true));
  // Inserting at 1 moves ARTIST to index 2. The entry with no equals sign and the position past
  // the end are then refused and must leave the block as it was.
  EXPECT_TRUE(MetadataObject::VorbisCommentInsertComment(m.get(), 1, Entry("Title=b"), true));
  EXPECT_FALSE(MetadataObject::VorbisCommentAppendComment(m.get(), Entry("NOEQUALS"), true));
  EXPECT_FALSE(MetadataObject::VorbisCommentInsertComment(m.get(), 9, Entry("A=b"), true));
  // A taken entry: the block owns the caller's malloc'd bytes.
  char* owned = static_cast<char*>(std::malloc(5));
  std::memcpy(owned, "X=yz", 4);
  EXPECT_TRUE(MetadataObject::VorbisCommentAppendComment(
      m.get(), {4, reinterpret_cast<uint8_t*>(owned)}, false));
  // Each entry costs a 4-byte length plus its text, which makes 82 bytes here. The two refused
  // entries add nothing.
  EXPECT_EQ(m->length, 4u + 32u + 4u + (4 + 7) + (4 + 7) + (4 + 8) + (4 + 4));
  // The search ignores case and starts at the given index, so it finds TITLE at 0, Title at 1 and
  // nothing from 2 on.
  EXPECT_EQ(MetadataObject::VorbisCommentFindEntryFrom(m.get(), 0, "title"), 0);
  EXPECT_EQ(MetadataObject::VorbisCommentFindEntryFrom(m.get(), 1, "TITLE"), 1);
  EXPECT_EQ(MetadataObject::VorbisCommentFindEntryFrom(m.get(), 2, "title"), -1);

  OwnedMetadataObject copy(MetadataObject::Clone(m.get()));
  ASSERT_NE(copy.get(), nullptr);
  // Returns how many entries were removed. The remaining ones close up in their old order.
  EXPECT_EQ(MetadataObject::VorbisCommentRemoveEntriesMatching(m.get(), "title"), 2);
  ASSERT_EQ(m->data.vorbis_comment.num_comments, 2u);
  EXPECT_EQ(Comment(m.get(), 0), "ARTIST=c");
  EXPECT_EQ(Comment(m.get(), 1), "X=yz");
  EXPECT_EQ(m->length, 4u + 32u + 4u + (4 + 8) + (4 + 4));
  EXPECT_TRUE(MetadataObject::VorbisCommentDeleteComment(m.get(), 0));
  // Growing from one entry to three fills the new places with empty entries.
  EXPECT_TRUE(MetadataObject::VorbisCommentResizeComments(m.get(), 3));
  EXPECT_EQ(m->data.vorbis_comment.comments[2].length, 0u);
  EXPECT_TRUE(MetadataObject::VorbisCommentResizeComments(m.get(), 0));
  // Back to the 40 bytes of a new block: removing all the comments keeps the vendor string.
  EXPECT_EQ(m->length, 40u);
  // The copy is unaffected.
  ASSERT_EQ(copy->data.vorbis_comment.num_comments, 4u);
  EXPECT_EQ(Comment(copy.get(), 1), "Title=b");
}

TEST(MetadataObject, SeekTableTemplates) {
  OwnedMetadataObject m(MetadataObject::New(PLOVEN__METADATA_TYPE_SEEKTABLE));
  // Four points spread over 1000 samples land at 0, 250, 500 and 750. The point appended next
  // repeats 250 on purpose.
  ASSERT_TRUE(MetadataObject::SeekTableTemplateAppendSpacedPoints(m.get(), 4, 1000));
  ASSERT_TRUE(MetadataObject::SeekTableTemplateAppendPoint(m.get(), 250));
  ASSERT_TRUE(MetadataObject::SeekTableTemplateAppendPlaceholders(m.get(), 2));
  ASSERT_TRUE(MetadataObject::SeekTableTemplateAppendPoint(m.get(), 10));
  // 4 + 1 + 2 + 1 points of 18 bytes each, duplicates and placeholders included.
  EXPECT_EQ(m->length, 8u * 18u);
  // Passing true also compacts the table, so the second 250 goes and 7 points stay. Both
  // placeholders are kept.
  ASSERT_TRUE(MetadataObject::SeekTableTemplateSort(m.get(), true));
  const auto& st = m->data.seek_table;
  ASSERT_EQ(st.num_points, 7u);
  const uint64_t expected[] = {0, 10, 250, 500, 750, kPlaceholder, kPlaceholder};
  for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(st.points[i].sample_number, expected[i]) << i;
  EXPECT_EQ(m->length, 7u * 18u);
  ASSERT_TRUE(MetadataObject::SeekTableResizePoints(m.get(), 0));
  EXPECT_EQ(m->data.seek_table.points, nullptr);
}

TEST(MetadataObject, CueSheets) {
  OwnedMetadataObject m(MetadataObject::New(PLOVEN__METADATA_TYPE_CUESHEET));
  ASSERT_TRUE(MetadataObject::CueSheetInsertBlankTrack(m.get(), 0));
  ASSERT_TRUE(MetadataObject::CueSheetTrackInsertIndex(m.get(), 0, 0, {588, 1}));
  // The blank index goes in front, which moves the one at offset 588 to position 1, where the
  // clone is checked at the end.
  ASSERT_TRUE(MetadataObject::CueSheetTrackInsertBlankIndex(m.get(), 0, 0));
  // 396 bytes of fixed fields, 36 for the track and 12 for each of its two indices.
  EXPECT_EQ(m->length, 396u + 36u + 2 * 12u);
  StreamMetadata::CueSheetTrack track{};
  track.number = 170;
  EXPECT_TRUE(MetadataObject::CueSheetInsertTrack(m.get(), 1, &track, true));
  EXPECT_FALSE(MetadataObject::CueSheetInsertTrack(m.get(), 5, &track, true));
  ASSERT_TRUE(MetadataObject::CueSheetTrackResizeIndices(m.get(), 1, 3));
  // Track 0 has two indices and track 1 now has three, hence five in the sum.
  EXPECT_EQ(m->length, 396u + 2 * 36u + 5 * 12u);
  OwnedMetadataObject copy(MetadataObject::Clone(m.get()));
  ASSERT_NE(copy.get(), nullptr);
  StreamMetadata::CueSheetTrack replacement{};
  replacement.number = 2;
  // The replacement has no indices, so the two of the old track 0 leave the length as well.
  ASSERT_TRUE(MetadataObject::CueSheetSetTrack(m.get(), 0, &replacement, true));
  EXPECT_EQ(m->length, 396u + 2 * 36u + 3 * 12u);
  // Dropping track 1 also drops its three indices, leaving 396 + 36 bytes.
  ASSERT_TRUE(MetadataObject::CueSheetResizeTracks(m.get(), 1));
  EXPECT_EQ(m->length, 396u + 36u);
  EXPECT_EQ(copy->data.cue_sheet.tracks[0].indices[1].offset, 588u);
  EXPECT_EQ(copy->data.cue_sheet.tracks[1].number, 170);
}

}  // namespace
}  // namespace ploven::codec
