// Starting and stopping the foundation (stops here keep the class registry; the full
// teardown has a test program of its own).
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "foundation/core/exception.h"
#include "foundation/core/log.h"
#include "foundation/core/object.h"
#include "foundation/core/object_array.h"
#include "foundation/core/string.h"
#include "foundation/core/xml_file.h"
#include "foundation/io/file_manager.h"
#include "foundation/library/foundation_library.h"
#include "foundation/media/geometry.h"
#include "foundation/media/sound.h"
#include "foundation/media/sound_io_file.h"

namespace VFoundation {
namespace {

// Runs one stop quietly (the class table goes to the error stream).
void QuietUninitialize() {
  // Only one capture of the error stream can be active at a time, so do not call this helper
  // inside another capture.
  testing::internal::CaptureStderr();
  UninitializeLibrary(false);
  testing::internal::GetCapturedStderr();
}

TEST(Library, StartsOnceAndStopsWhenTheCountReturnsToZero) {
  // The tests share one process and one count, so each must leave the count at 0 for the next.
  ASSERT_EQ(LibraryInitCount(), 0);
  InitializeLibrary();
  InitializeLibrary();
  EXPECT_EQ(LibraryInitCount(), 2);
  EXPECT_TRUE(IsLibraryInitialized());
  // The count goes from 2 to 1 and nothing is released, which is why the factory is still there
  // below.
  UninitializeLibrary(false);
  EXPECT_TRUE(IsLibraryInitialized());
  EXPECT_NE(VXMLFile::GetFileIOFactory(), nullptr);
  QuietUninitialize();
  EXPECT_EQ(LibraryInitCount(), 0);
  EXPECT_FALSE(IsLibraryInitialized());
}

TEST(Library, StopWithoutStartRunsOverNothing) {
  ASSERT_EQ(LibraryInitCount(), 0);
  QuietUninitialize();
  // A stop without a start is still counted, so the next start brings the count to 0 and not to 1.
  EXPECT_EQ(LibraryInitCount(), -1);
  EXPECT_FALSE(IsLibraryInitialized());
  InitializeLibrary();
  EXPECT_EQ(LibraryInitCount(), 0);
  // The library runs although the count is 0: the start goes by whether the library is
  // initialized, not by the count.
  EXPECT_TRUE(IsLibraryInitialized());
  InitializeLibrary();  // counted only
  EXPECT_EQ(LibraryInitCount(), 1);
  // The extra start above made the count 1, so this stop brings it to 0 and really stops. From 0
  // it would have ended at -1 and upset the next test.
  QuietUninitialize();
  EXPECT_EQ(LibraryInitCount(), 0);
  EXPECT_FALSE(IsLibraryInitialized());
}

// Where a class stands in the registry (-1 when it is not there).
int32_t RegistryIndex(const char* name) {
  for (int32_t i = 0; i < VClass::RegisteredClassCount(); ++i) {
    // The names are compared as text. A linear search is enough for a test, and the index holds
    // only until the registry changes.
    if (std::string(VClass::RegisteredClassAt(i)->GetName()) == name) return i;
  }
  return -1;
}

TEST(Library, EveryListedClassIsFoundAndMadeByName) {
  InitializeLibrary();
  // The classes the start registers, in its order; those marked false are registered but
  // cannot be made by name.
  const struct {
    const char* name;
    bool makeable;
  } classes[] = {
      {"VClass", false},
      {"VObject", false},
      {"VString", true},
      {"VAIFile", true},
      {"VArchive", true},
      {"VBitString", true},
      {"VCmdEvent", true},
      {"VColour", true},
      {"VCriticalSection", true},
      {"VData", true},
      {"VDate", true},
      {"VDev", false},
      {"VDictionary", true},
      {"VDiskInfo", true},
      {"VFileInfo", true},
      {"VFileManager", true},
      {"VFloatVector", true},
      {"VFloatVectorMapXY", true},
      {"VGraph", true},
      {"VGraphEdge", true},
      {"VGraphNode", true},
      {"VHashTable", true},
      {"VImage", true},
      {"VJob", false},
      {"VJobServer", false},
      {"VLock", true},
      {"VLog", true},
      {"VLogFile", true},
      {"VMemoryProfiler", true},
      {"VMutex", true},
      {"VNotification", true},
      {"VNotificationCenter", true},
      {"VNotificationTuple", false},
      {"VObjectArray", true},
      {"VObjectContainer", true},
      {"VObjectQueue", true},
      {"VObjectRingBuffer", false},
      {"VObjectStack", true},
      {"VObjectUndoStack", true},
      {"VPoint", true},
      {"VPtrArray", true},
      {"VRange", true},
      {"VRect", true},
      {"VSemaphore", true},
      {"VSize", true},
      {"VStopWatch", true},
      {"VStringTokenizer", false},
      {"VThread", false},
      {"VTimeRange", true},
      {"VTree", true},
      {"VURL", true},
      {"VValue", true},
      {"VWindowFunction", true},
      {"VXMLFile", true},
  };
  // A row added to or taken from the table must change this number too.
  EXPECT_EQ(std::size(classes), 54u);
  // Starts below the first valid index, so that a class at index 0 passes the comparison.
  int32_t previous = -1;
  for (const auto& c : classes) {
    VClass* cls = VClass::ClassWithName(c.name);
    ASSERT_NE(cls, nullptr) << c.name;
    // In the registry in the start's order, except for the records that the first ones need
    // while they are built (the registry's array, the string pool's lock and array, and the
    // array's parent).
    const int32_t index = RegistryIndex(c.name);
    const std::string name = c.name;
    // The four early records are neither compared nor stored in previous; an early index must not
    // lower the bar for the class after it.
    if (name != "VPtrArray" && name != "VCriticalSection" && name != "VObjectArray" &&
        name != "VObjectContainer") {
      // Greater is enough: classes that are not in the table may stand between two rows.
      EXPECT_GT(index, previous) << c.name;
      previous = index;
    }
    // These two are checked for presence and order only; CreateInstance is not tried on them.
    if (name == "VClass" || name == "VObject") continue;
    VObject* object = cls->CreateInstance();
    // Checks both directions: a class marked true must give an object, and one marked false must
    // give null.
    EXPECT_EQ(object != nullptr, c.makeable) << c.name;
    if (object != nullptr) {
      EXPECT_STREQ(object->GetClassName(), c.name);
      // The new instance belongs to the caller, so it is released here before the next class is
      // tried.
      object->Release();
    }
    if (!c.makeable) {
      EXPECT_EQ(cls->GetParent(), VObject::GetClass()) << c.name;
    }
  }
  ASSERT_NE(VClass::ClassWithName("VObject"), nullptr);
  ASSERT_NE(VClass::ClassWithName("VClass"), nullptr);
  // The parents of the classes that have one of their own.
  EXPECT_STREQ(VClass::ClassWithName("VCmdEvent")->GetParent()->GetName(), "VEvent");
  EXPECT_STREQ(VClass::ClassWithName("VLogFile")->GetParent()->GetName(), "VLog");
  EXPECT_STREQ(VClass::ClassWithName("VObjectArray")->GetParent()->GetName(), "VObjectContainer");

  // Sounds read through the framework's WAV and AIFF reader.
  VAudio::VSound* sound = new VAudio::VSound();
  ASSERT_NE(sound->GetSoundIO(), nullptr);
  EXPECT_STREQ(sound->GetSoundIO()->GetClassName(), "VSoundIOFile");
  // The sound has to go before the stop below, while the library it uses is still running.
  sound->Release();
  QuietUninitialize();
}

TEST(Library, StopWithoutTeardownReleasesTheSharedObjects) {
  InitializeLibrary();
  // These three must exist now, or finding them null after the stop would prove nothing.
  ASSERT_NE(VObjectArray::GetPool(), nullptr);
  ASSERT_NE(VDiskInfo::DriveList(), nullptr);
  ASSERT_NE(VRect::ZeroRect(), nullptr);
  const int32_t classes = VClass::RegisteredClassCount();
  VClass* range = VClass::ClassWithName("VRange");
  // Releasing the string puts it into the pool, so that the pool count of 0 below shows that the
  // stop emptied it.
  VString::StringWithCString("pooled")->Release();

  testing::internal::CaptureStderr();
  UninitializeLibrary(false);
  // Printed inside the same capture, to show that text still reaches the error stream once logging
  // is off.
  VLog::Printf("after the stop\n");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("| Num | Classname"), std::string::npos) << err;
  EXPECT_NE(err.find("after the stop\n"), std::string::npos);
  EXPECT_FALSE(VLog::IsLoggingOn());

  EXPECT_EQ(VClass::RegisteredClassCount(), classes);
  // The same address as before the stop: the record was kept, not removed and made again.
  EXPECT_EQ(VClass::ClassWithName("VRange"), range);
  EXPECT_EQ(VObjectArray::GetPool(), nullptr);
  EXPECT_EQ(VDiskInfo::DriveList(), nullptr);
  EXPECT_EQ(VRect::ZeroRect(), nullptr);
  EXPECT_EQ(VXMLFile::GetFileIOFactory(), nullptr);
  EXPECT_EQ(VString::PoolCount(), 0);
  // The pool is empty but its lock remains, unlike the shared objects above.
  EXPECT_NE(VString::GetPoolLock(), nullptr);

  // Starting again makes them anew.
  InitializeLibrary();
  EXPECT_NE(VObjectArray::GetPool(), nullptr);
  EXPECT_NE(VRect::ZeroRect(), nullptr);
  EXPECT_NE(VDiskInfo::DriveList(), nullptr);
  EXPECT_TRUE(VLog::IsLoggingOn());
  QuietUninitialize();
}

// Stands in for a class whose record could not be made.
VClass* NoRecord() { return nullptr; }

TEST(Library, FailedGettersAreCountedAndLogged) {
  VLogCapture capture;
  // Good and failing getters alternate, so a count of 2 shows that the run goes on after the first
  // null.
  const VClassGetter getters[] = {&VRange::GetClass, &NoRecord, &VString::GetClass, &NoRecord};
  EXPECT_EQ(RunClassGetters(getters, 4), 2);
  EXPECT_EQ(capture.Text(), "2 classes failed to initialize.\n");
  capture.Clear();
  // With a count of 1 only the first getter runs, so the null behind it is not reached and nothing
  // is logged.
  EXPECT_EQ(RunClassGetters(getters, 1), 0);
  EXPECT_EQ(capture.Text(), "");
}

// The hook receives just the stage number, so the test tells it through these two globals where
// and how to fail.
int32_t g_failAtStage = 0;
bool g_throwVException = false;

void FailingStage(int32_t stage) {
  // The hook is called for other stages too and must let them pass.
  if (stage != g_failAtStage) return;
  if (g_throwVException) throw VException(7, nullptr, "release failed");
  // An int is no VException, so the library has to wrap it: the caller sees identifier 0 and a
  // text with the stage number. A VException arrives with its own identifier and text.
  throw 42;
}

TEST(Library, ExceptionsInAStageReachTheCaller) {
  // In the first case stage 4 throws 42, the caller gets identifier 0 and "stage:4", and the
  // library still counts as initialized because the flag is cleared later.
  const struct {
    int32_t stage;
    bool vexception;
    int32_t id;
    const char* text;
    bool stillInitialized;  // the flag is cleared just before the last stage
  } cases[] = {
      {4, false, 0, "Unknown exception in VFoundation::UninitilizeLibrary(), stage:4", true},
      {2, true, 7, "release failed", true},
      {10, false, 0, "Unknown exception in VFoundation::UninitilizeLibrary(), stage:10", false}};
  for (const auto& c : cases) {
    InitializeLibrary();
    g_failAtStage = c.stage;
    g_throwVException = c.vexception;
    SetUninitializeStageHook(&FailingStage);
    testing::internal::CaptureStderr();
    try {
      UninitializeLibrary(false);
      ADD_FAILURE() << "no exception at stage " << c.stage;
    } catch (const VException& e) {
      EXPECT_EQ(e.GetIdentifier(), c.id);
      EXPECT_STREQ(e.GetDescriptionText().CString(), c.text);
    }
    testing::internal::GetCapturedStderr();
    // Must come before the stop further down, which would otherwise fail at the same stage again.
    SetUninitializeStageHook(nullptr);
    // The count has dropped to 0 even though the stop was cut short.
    EXPECT_EQ(LibraryInitCount(), 0);
    // The remaining stages did not run.
    EXPECT_EQ(IsLibraryInitialized(), c.stillInitialized);
    if (c.stage == 10) {
      // The flag is already cleared, but the factory survives because the failing last stage did
      // not get to release it.
      EXPECT_NE(VXMLFile::GetFileIOFactory(), nullptr);
    }
    // Brings the count back to 1 so that the next call runs a full stop. This finishes what the
    // failed stop left over before the next case begins.
    InitializeLibrary();
    QuietUninitialize();
    EXPECT_FALSE(IsLibraryInitialized());
  }
}

}  // namespace
}  // namespace VFoundation
