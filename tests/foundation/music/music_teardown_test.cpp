// A full start and stop of the foundation and the music library in a program of its own:
// afterwards no class record and no music object remains.
#include <gtest/gtest.h>

#include <string>

#include "foundation/core/object.h"
#include "foundation/library/foundation_library.h"
#include "foundation/music/midi_file.h"
#include "foundation/music/midi_test_support.h"
#include "foundation/music/music_library.h"
#include "foundation/music/note.h"
#include "foundation/music/pattern_processor.h"
#include "foundation/music/score.h"

namespace VMusic {
namespace {

TEST(MusicTeardown, FullStartAndStopLeavesNothingAlive) {
  VFoundation::InitializeLibrary();
  InitializeLibrary();

  // Use the library: a score read from a file (its patterns and notes go to the pools when
  // it is released), processors made by name, a part state.
  const auto seeds = miditest::SeedFiles();
  VMidiFile* reader = new VMidiFile();
  VScore* score = reader->LoadScoreFromBytes(seeds[1].second.data(), seeds[1].second.size());
  ASSERT_NE(score, nullptr);
  ASSERT_GE(score->PartCount(), 2);
  VPattern* copy = score->PartAtIndex(1)->patterns->At(0)->CopyPattern(true);
  score->Release();
  reader->Release();
  for (const char* name :
       {"VNoteFilter", "VPatternTransposer", "VMIDIPartState", "VSequencerNew"}) {
    VFoundation::VObject* made = VFoundation::VClass::ClassWithName(name)->CreateInstance();
    ASSERT_NE(made, nullptr) << name;
    made->Release();
  }
  copy->Release();
  ASSERT_GT(VNote::PoolCount(), 0);
  ASSERT_GT(VPattern::PoolCount(), 0);

  UninitializeLibrary();
  testing::internal::CaptureStderr();
  VFoundation::UninitializeLibrary(true);
  const std::string err = testing::internal::GetCapturedStderr();

  EXPECT_EQ(err.find("instances still exist"), std::string::npos) << err;
  for (const char* name : {" VNote |", " VPattern |", " VPart |", " VScore |", " VMidiFile |"}) {
    EXPECT_EQ(err.find(name), std::string::npos) << name << "\n" << err;
  }
  EXPECT_EQ(VFoundation::VClass::RegisteredClassCount(), 0);
  EXPECT_EQ(VFoundation::VClass::ClassWithName("VNote"), nullptr);
  EXPECT_EQ(VNote::sm_vclassRecord, nullptr);
  EXPECT_EQ(VPattern::sm_vclassRecord, nullptr);
  EXPECT_EQ(VNoteFilter::sm_vclassRecord, nullptr);
  EXPECT_EQ(VMidiFile::sm_vclassRecord, nullptr);
  EXPECT_EQ(VTimeSignature::sm_vclassRecord, nullptr);
  EXPECT_EQ(VNote::PoolCount(), 0);
  EXPECT_EQ(VPattern::PoolCount(), 0);
}

}  // namespace
}  // namespace VMusic
