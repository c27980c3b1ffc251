/*
 * Exercises the recycling of VText records through the class-wide pool. The fixture creates the
 * pool before each test and frees it afterwards, so each test starts with an empty one. The tests
 * send records through CreateText, Retain and Release and watch PoolCount, IsPooled and the
 * class's live count.
 */
#include "gui/toolkit/text.h"

#include <gtest/gtest.h>

#include "gui/toolkit/font.h"

namespace {

using VApplication::VText;

class TextPool : public ::testing::Test {
 protected:
  void SetUp() override { VText::InitializePool(); }
  void TearDown() override { VText::FreePool(); }
};

TEST_F(TextPool, ALastReleaseReturnsTheRecordWithItsContents) {
  VText* text = VText::CreateText();
  text->SetString("Cutoff");
  text->SetColour(VFoundation::VColour(10, 20, 30, 40, "rowColour"));
  text->Release();
  EXPECT_EQ(VText::PoolCount(), 1);
  EXPECT_TRUE(text->IsPooled());

  VText* again = VText::CreateText();
  EXPECT_EQ(again, text);
  EXPECT_FALSE(again->IsPooled());
  // A recycled record is not reset: string and colour are still those of its last user, so a
  // caller has to set whatever it relies on.
  EXPECT_STREQ(again->GetString()->CString(), "Cutoff");
  EXPECT_EQ(again->GetColour().GetRed(), 10);
  EXPECT_EQ(again->GetColour().GetAlpha(), 40);
  EXPECT_STREQ(again->GetColour().GetName(), "rowColour");
  EXPECT_EQ(VText::PoolCount(), 0);
  again->SetString("Resonance");  // the existing string is reused
  EXPECT_STREQ(again->GetString()->CString(), "Resonance");
  again->Release();
}

TEST_F(TextPool, ARecordStillReferencedIsNotPooled) {
  VText* text = VText::CreateText();
  text->Retain();
  // Retain made it two references, so this release leaves one and the record stays out of the
  // pool.
  text->Release();
  EXPECT_EQ(VText::PoolCount(), 0);
  EXPECT_FALSE(text->IsPooled());
  text->Release();
  EXPECT_EQ(VText::PoolCount(), 1);
}

TEST_F(TextPool, FreeingThePoolDestroysItsRecordsAndLaterRecordsAreNotPooled) {
  VText* first = VText::CreateText();
  VText* second = VText::CreateText();
  VApplication::VFont* font = new VApplication::VFont();
  second->SetFont(font);
  font->Release();
  first->Release();
  second->Release();
  EXPECT_EQ(VText::PoolCount(), 2);
  // Pooled records still count as live. Comparing with live - 2 keeps the check independent of the
  // absolute number.
  const int32_t live = VText::GetClass()->GetLiveCount();
  VText::FreePool();
  EXPECT_EQ(VText::GetClass()->GetLiveCount(), live - 2);
  VText* loose = VText::CreateText();  // no pool: made new and destroyed on release
  loose->Release();
  EXPECT_EQ(VText::PoolCount(), 0);
  EXPECT_EQ(VText::GetClass()->GetLiveCount(), live - 2);
}

}  // namespace
