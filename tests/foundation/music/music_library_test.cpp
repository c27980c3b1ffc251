// Starting and stopping the music library: the class records it builds and the pools it
// releases. No MIDI file reader is made in this program before the first test asks for its
// record.
#include <gtest/gtest.h>

#include <string>

#include "foundation/core/log.h"
#include "foundation/core/ptr_array.h"
#include "foundation/music/midi_file.h"
#include "foundation/music/music_library.h"
#include "foundation/music/note.h"
#include "foundation/music/pattern_processor.h"

namespace VMusic {
namespace {

// The first test starts the library once, looks class records up by name and makes an instance
// from each record that allows it; the second nests two starts and checks what each stop does.
// Both pair their InitializeLibrary calls with as many UninitializeLibrary calls, because the
// start count is shared by the whole process and the second test expects exactly 2 after its own
// two starts. Instances made through a record belong to the caller and are released at once.
TEST(MusicLibrary, StartRegistersTheClassesByName) {
  VFoundation::VLogCapture capture;
  InitializeLibrary();
  EXPECT_TRUE(IsLibraryInitialized());
  EXPECT_EQ(capture.Text(), "");  // every record was built

  VFoundation::VClass* filterClass = VFoundation::VClass::ClassWithName("VNoteFilter");
  ASSERT_NE(filterClass, nullptr);
  EXPECT_EQ(filterClass->GetParent(), VPatternProcessor::GetClass());
  EXPECT_EQ(filterClass->GetVersion(), 1);
  VFoundation::VObject* filter = filterClass->CreateInstance();
  ASSERT_NE(filter, nullptr);
  EXPECT_TRUE(filter->IsKindOfClass(VPatternProcessor::GetClass()));
  // The cast holds because the record named VNoteFilter made the object. Finding key 0 enabled
  // shows that an instance made by name starts with its key table filled in.
  EXPECT_EQ(static_cast<VNoteFilter*>(filter)->keyEnabled[0], 1);
  filter->Release();

  const struct {
    const char* name;
    const char* parent;
  } unmade[] = {{"VDevMIDIIn", "VDev"}, {"VDevMIDIOut", "VDev"}, {"VMIDI", "VObject"}};
  for (const auto& c : unmade) {
    VFoundation::VClass* cls = VFoundation::VClass::ClassWithName(c.name);
    ASSERT_NE(cls, nullptr) << c.name;
    // These records serve lookup by name and parent only; creation answers null, so there is
    // nothing to release.
    EXPECT_EQ(cls->CreateInstance(), nullptr) << c.name;
    ASSERT_NE(cls->GetParent(), nullptr) << c.name;
    EXPECT_STREQ(cls->GetParent()->GetName(), c.parent) << c.name;
  }
  // The device records are the device class's, which hangs under VObject.
  EXPECT_EQ(VFoundation::VClass::ClassWithName("VDev")->GetParent(),
            VFoundation::VObject::GetClass());
  for (const char* name : {"VActiveNoteData", "VActiveNoteQueue", "VActivePattern",
                           "VGrooveTemplate", "VMIDIPartState", "VMIDIConvert", "VNote", "VPart",
                           "VPattern", "VPendingNoteQueue", "VScore", "VSequencerNew",
                           "VPatternProcessor", "VPatternTransposer", "VNoteDurationLimiter"}) {
    VFoundation::VClass* cls = VFoundation::VClass::ClassWithName(name);
    ASSERT_NE(cls, nullptr) << name;
    VFoundation::VObject* made = cls->CreateInstance();
    ASSERT_NE(made, nullptr) << name;
    EXPECT_TRUE(made->IsMemberOfClass(cls)) << name;
    made->Release();
  }

  // The reader's record is built on first use only.
  EXPECT_EQ(VFoundation::VClass::ClassWithName("VMidiFile"), nullptr);
  VMidiFile* reader = new VMidiFile();
  EXPECT_NE(VFoundation::VClass::ClassWithName("VMidiFile"), nullptr);
  reader->Release();

  VFoundation::VPtrArray* subclasses = VPatternProcessor::GetClass()->SubclassesOfClass();
  EXPECT_EQ(subclasses->GetCount(), 4);
  subclasses->Release();
  UninitializeLibrary();
}

TEST(MusicLibrary, OnlyTheLastStopReleasesThePools) {
  InitializeLibrary();
  InitializeLibrary();
  EXPECT_EQ(LibraryInitCount(), 2);
  // One object made and released leaves one in each pool, which gives 1 only if the pools were
  // empty before.
  VNote::New()->Release();
  VPattern::New()->Release();
  ASSERT_EQ(VNote::PoolCount(), 1);
  ASSERT_EQ(VPattern::PoolCount(), 1);

  // The count goes from 2 to 1, so the library is still in use and the pooled objects must
  // survive.
  UninitializeLibrary();
  EXPECT_TRUE(IsLibraryInitialized());
  EXPECT_EQ(VNote::PoolCount(), 1);
  EXPECT_EQ(VPattern::PoolCount(), 1);

  UninitializeLibrary();
  EXPECT_FALSE(IsLibraryInitialized());
  EXPECT_EQ(LibraryInitCount(), 0);
  EXPECT_EQ(VNote::PoolCount(), 0);
  EXPECT_EQ(VPattern::PoolCount(), 0);
  // Pooled objects still count as live, so 0 here shows that they were destroyed and not just
  // dropped from the pool.
  EXPECT_EQ(VNote::GetClass()->GetLiveCount(), 0);
  EXPECT_EQ(VPattern::GetClass()->GetLiveCount(), 0);
}

}  // namespace
}  // namespace VMusic
