/*
 * Checks the pieces of a file drag one at a time, without a real drag: the enumerator that lists
 * the offered formats, the drop source that decides from the buttons held, and the data object
 * that hands out the file list. They meet in the data object, which makes an enumerator for the
 * caller to delete. Results are the drag status codes, compared exactly.
 */
#include "gui/views/file_drag.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using VApplication::DataObject;
using VApplication::DragAnswer;
using VApplication::DragFormat;
using VApplication::DropSource;
using VApplication::EnumFORMATETC;

TEST(FormatEnumeratorTest, NextCopiesWhatIsLeftAndThenNothing) {
  EnumFORMATETC formats({DragFormat()});
  DragFormat out[3];
  uint32_t fetched = 99;
  // Three formats are asked for and one is left: the one is copied and counted, yet the answer is
  // kDragFalse because the request was not filled.
  EXPECT_EQ(formats.Next(3, out, &fetched), VApplication::kDragFalse);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(out[0].format, DragFormat::kFileList);
  EXPECT_EQ(formats.Next(3, out, &fetched), VApplication::kDragFalse);
  EXPECT_EQ(fetched, 0u);
  formats.Reset();
  EXPECT_EQ(formats.Next(1, out, nullptr), VApplication::kDragOk);  // one needs no count back
  formats.Reset();
  // Asking for two without a count pointer is refused before the position moves, since the caller
  // could not learn how many were copied.
  EXPECT_EQ(formats.Next(2, out, nullptr), VApplication::kDragFalse);
  EXPECT_EQ(formats.Position(), 0);
}

TEST(FormatEnumeratorTest, SkipPastTheEndFailsAndKeepsThePosition) {
  EnumFORMATETC formats({DragFormat()});
  EXPECT_EQ(formats.Skip(2), VApplication::kDragFalse);
  EXPECT_EQ(formats.Position(), 0);
  EXPECT_EQ(formats.Skip(1), VApplication::kDragOk);
  EXPECT_EQ(formats.Position(), 1);
  EnumFORMATETC* clone = nullptr;
  EXPECT_EQ(formats.Clone(nullptr), VApplication::kDragNoPointer);
  ASSERT_EQ(formats.Clone(&clone), VApplication::kDragOk);
  // The clone starts where its source stood, at 1, not at the beginning.
  EXPECT_EQ(clone->Position(), 1);
  delete clone;
}

TEST(DropSourceTest, TheOtherButtonOrEscapeCancelsAndTheReleaseDrops) {
  const uint32_t left = 16;
  const uint32_t right = 32;
  // A button other than the one at the start cancels even while the first is still held: 16 | 32
  // cancels for both.
  const struct {
    uint32_t atStart;
    bool escape;
    uint32_t held;
    DragAnswer answer;
  } cases[] = {
      {left, false, left, VApplication::kDragContinue},
      {left, false, 0, VApplication::kDragDrop},
      {left, false, left | right, VApplication::kDragCancel},
      {left, true, left, VApplication::kDragCancel},
      {right, false, right | left, VApplication::kDragCancel},
      {right, false, 0, VApplication::kDragDrop},
      {0, false, 0, VApplication::kDragDrop},  // no button held: drops at once
  };
  for (const auto& c : cases) {
    const DropSource source(c.atStart);
    EXPECT_EQ(source.QueryContinueDrag(c.escape, c.held), c.answer)
        << c.atStart << " " << c.escape << " " << c.held;
  }
}

TEST(DataObjectTest, OffersOnlyTheFileListInMemory) {
  const DataObject data("/tmp/a b.wav");
  std::string list;
  EXPECT_EQ(data.GetData(DragFormat(), &list), VApplication::kDragOk);
  EXPECT_EQ(list, "file:///tmp/a%20b.wav\r\n");
  DragFormat other;
  other.medium = 1 | 4;  // memory among other media is not served
  EXPECT_EQ(data.GetData(other, &list), VApplication::kDragNotImplemented);
  other = DragFormat();
  other.format = 1;
  EXPECT_EQ(data.QueryGetData(other), VApplication::kDragNotImplemented);
  // A junk value that is not null, so the check below proves that the refused call itself sets the
  // pointer to null.
  EnumFORMATETC* formats = reinterpret_cast<EnumFORMATETC*>(1);
  EXPECT_EQ(data.EnumFormatEtc(2, &formats), VApplication::kDragNotImplemented);
  EXPECT_EQ(formats, nullptr);
  ASSERT_EQ(data.EnumFormatEtc(1, &formats), VApplication::kDragOk);
  delete formats;
}

TEST(FileDragTest, APathThatIsNoFileNeverLeavesTheProcess) {
  EXPECT_EQ(VApplication::DoFileDragDrop(nullptr), 0);
  EXPECT_EQ(VApplication::DoFileDragDrop("c:\\null.o"), 0);
}

}  // namespace
