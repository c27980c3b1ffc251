/*
 * Checks how a list converter turns a value into an item name and a typed name or index back into
 * a value, and how lists declared with the mode macros are made, shared and freed. GetShared()
 * makes a list on first use and enters it in the shared converter list. The fixture frees that
 * list after each test, so a pointer from GetShared() lasts no longer than the test and must be
 * fetched again after FreeSharedConverters().
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dsp/engine/convert_enum.h"
#include "dsp/engine/convert_time_beat.h"
#include "foundation/core/object.h"

namespace VDSP {

// A module with mode lists, declared the way every module declares them.
class VTestModule {
 public:
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);
  VDSP_DECLARE_CONVERT_MODE(ConvertRatio);
};

// "LOWPASS" repeats "Low Pass" once case and blanks are ignored, so "lowpass" must read as 0 and
// not 2. The second list gives its items values of their own, 1, 2 and 4, apart from their indices
// 0, 1 and 2.
VDSP_IMPLEMENT_CONVERT_MODE(VTestModule, ConvertMode, "Low Pass", "high pass", "LOWPASS", "Band")
VDSP_IMPLEMENT_CONVERT_MODE_VALUES(VTestModule, ConvertRatio, {"2:1", 1.0f}, {"4:1", 2.0f},
                                   {"8:1", 4.0f})
}  // namespace VDSP

namespace {

using VDSP::VTestModule;

std::string Show(const VDSP::VDSPPortConvert* converter, float value) {
  char buffer[64];
  converter->ValueToText(value, buffer, sizeof buffer, 0.0f);
  return buffer;
}

class ConvertEnumTest : public ::testing::Test {
 protected:
  void TearDown() override { VDSP::FreeSharedConverters(); }
};

TEST_F(ConvertEnumTest, ShowsTheNearestItemAndReadsNamesOrIndices) {
  const VDSP::VConvertEnum* modes = VDSP::VConvertTimeBeat::ConvertMode::GetShared();
  ASSERT_NE(modes, nullptr);
  EXPECT_STREQ(modes->GetClassName(), "VConvertTimeBeat::ConvertMode");
  EXPECT_EQ(modes->GetItemCount(), 2);
  struct Shown {
    float value;
    const char* text;
  };
  // The value is rounded to an index and limited to the list: 0.4 goes down, 0.5 goes up, 7 shows
  // the last item and -3 the first.
  for (const Shown& c : {Shown{0, "Seconds"}, Shown{0.4f, "Seconds"}, Shown{0.5f, "BPM"},
                         Shown{1, "BPM"}, Shown{7, "BPM"}, Shown{-3, "Seconds"}}) {
    EXPECT_EQ(Show(modes, c.value), c.text) << c.value;
  }
  struct Read {
    const char* text;
    float value;
  };
  // Names match without regard to case, blanks or tabs. A number is returned as typed, even 5 in a
  // list of two, and an unknown name gives 0.
  for (const Read& c : {Read{"bpm", 1}, Read{" B p\tM ", 1}, Read{"seconds", 0}, Read{"1", 1},
                        Read{"5", 5}, Read{"beats", 0}}) {
    EXPECT_EQ(modes->TextToValue(c.text, 0.0f), c.value) << c.text;
  }
}

TEST_F(ConvertEnumTest, DeclaredModeListsKeepTheirOrderAndValues) {
  const VTestModule::ConvertMode* modes = VTestModule::ConvertMode::GetShared();
  ASSERT_NE(modes, nullptr);
  EXPECT_STREQ(modes->GetClassName(), "VTestModule::ConvertMode");
  EXPECT_EQ(modes->GetObjectClass()->GetParent(), VDSP::VConvertEnum::GetClass());
  EXPECT_EQ(modes->GetItemCount(), 4);
  EXPECT_STREQ(modes->GetItemText(1), "high pass");
  // Names equal but for letter case and blanks: the first one wins.
  EXPECT_EQ(modes->TextToValue("HIGHPASS", 0.0f), 1.0f);
  EXPECT_EQ(modes->TextToValue("lowpass", 0.0f), 0.0f);
  // An index past the end gives an empty text, not null.
  EXPECT_STREQ(modes->GetItemText(9), "");

  const VTestModule::ConvertRatio* ratios = VTestModule::ConvertRatio::GetShared();
  ASSERT_NE(ratios, nullptr);
  // The value 2 is an index here and shows the third item, whose own value is 4.
  EXPECT_EQ(Show(ratios, 2.0f), "8:1");
  EXPECT_EQ(ratios->TextToValue("8:1", 0.0f), 2.0f);  // the index, not the item's value
  EXPECT_EQ(ratios->GetItemValue(2), 4.0f);

  // The class record makes a filled list.
  VFoundation::VObject* made = VTestModule::ConvertMode::GetClass()->CreateInstance();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(static_cast<VDSP::VConvertEnum*>(made)->GetItemCount(), 4);
  // An instance from the class record is not on the shared list, so the test has to release it.
  made->Release();
}

TEST_F(ConvertEnumTest, EmptyListShowsNothing) {
  VDSP::VConvertEnum empty;
  EXPECT_EQ(empty.GetItemCount(), 0);
  // There is no nearest item to show, but a typed number is still read.
  EXPECT_EQ(Show(&empty, 0.0f), "");
  EXPECT_EQ(empty.TextToValue("3", 0.0f), 3.0f);
}

TEST_F(ConvertEnumTest, FreeingTheSharedListClearsEveryAccessor) {
  VDSP::VConvertEnum* first = VTestModule::ConvertMode::GetShared();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(VTestModule::ConvertMode::GetShared(), first);
  const int32_t entries = VDSP::GetSharedConverterList()->Count();
  // A new list goes to the end, so the last entry is the one to compare.
  EXPECT_EQ(VDSP::GetSharedConverterList()->At(entries - 1), first);
  // GetShared() lends its pointer without adding a reference, so callers must not release it.
  EXPECT_EQ(first->GetRetainCount(), 1);

  VDSP::FreeSharedConverters();
  // A later call makes a new converter on a new list rather than handing out the freed one
  // (the address may be reused, so the list and the name are what tell).
  VDSP::VConvertEnum* second = VTestModule::ConvertMode::GetShared();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(VDSP::GetSharedConverterList()->Count(), 1);
  EXPECT_EQ(VDSP::GetSharedConverterList()->At(0), second);
  EXPECT_EQ(second->GetItemCount(), 4);
  EXPECT_STREQ(second->GetItemText(0), "Low Pass");
}

}  // namespace
