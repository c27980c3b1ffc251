/*
 * Starts and stops the whole framework behind a call count. The first InitializeLibrary starts
 * logging, builds the class records through their getters, then sets up the XML reader, processor
 * features, disk list and sound reader; later calls just raise the count. UninitializeLibrary
 * undoes this in numbered stages once the count is back to zero, and with its full flag also
 * removes the class records. The current stage is kept so that a hook can follow the stop and an
 * unknown exception can name where it happened.
 */
#include "foundation/library/foundation_library.h"

#include "foundation/containers/bit_string.h"
#include "foundation/containers/containers.h"
#include "foundation/containers/dictionary.h"
#include "foundation/containers/float_vector.h"
#include "foundation/containers/graph.h"
#include "foundation/containers/notification.h"
#include "foundation/containers/ring_buffer.h"
#include "foundation/core/complex.h"
#include "foundation/core/critical_section.h"
#include "foundation/core/data.h"
#include "foundation/core/date.h"
#include "foundation/core/device.h"
#include "foundation/core/exception.h"
#include "foundation/core/job.h"
#include "foundation/core/log.h"
#include "foundation/core/object_array.h"
#include "foundation/core/ptr_array.h"
#include "foundation/core/range.h"
#include "foundation/core/stop_watch.h"
#include "foundation/core/string.h"
#include "foundation/core/types.h"
#include "foundation/core/xml_file.h"
#include "foundation/core/xml_file_io_tiny_xml.h"
#include "foundation/io/ai_file.h"
#include "foundation/io/arc.h"
#include "foundation/io/file_manager.h"
#include "foundation/io/host_info.h"
#include "foundation/io/url.h"
#include "foundation/media/colour.h"
#include "foundation/media/geometry.h"
#include "foundation/media/image.h"
#include "foundation/media/sound_io_file.h"
#include "foundation/text/value.h"

namespace VFoundation {

namespace {

// Kept apart from g_initialized: the count decides when to stop, the flag whether a start has work
// to do.
int32_t g_initCount = 0;
bool g_initialized = false;
VStageHook g_stageHook = nullptr;

// The records built at start, in this order: the record class, VObject and VString first,
// then the rest by name.
const VClassGetter kClassGetters[] = {
    &VClass::GetClass,
    &VObject::GetClass,
    &VString::GetClass,
    &VAIFile::GetClass,
    &VArchive::GetClass,
    &VBitString::GetClass,
    &VCmdEvent::GetClass,
    &VColour::GetClass,
    &VCriticalSection::GetClass,
    &VData::GetClass,
    &VDate::GetClass,
    &VDev::GetClass,
    &VDictionary::GetClass,
    &VDiskInfo::GetClass,
    &VFileInfo::GetClass,
    &VFileManager::GetClass,
    &VFloatVector::GetClass,
    &VFloatVectorMapXY::GetClass,
    &VGraph::GetClass,
    &VGraphEdge::GetClass,
    &VGraphNode::GetClass,
    &VHashTable::GetClass,
    &VImage::GetClass,
    &VJob::GetClass,
    &VJobServer::GetClass,
    &VLock::GetClass,
    &VLog::GetClass,
    &VLogFile::GetClass,
    &VMemoryProfiler::GetClass,
    &VMutex::GetClass,
    &VNotification::GetClass,
    &VNotificationCenter::GetClass,
    &VNotificationTuple::GetClass,
    &VObjectArray::GetClass,
    &VObjectContainer::GetClass,
    &VObjectQueue::GetClass,
    &VObjectRingBuffer::GetClass,
    &VObjectStack::GetClass,
    &VObjectUndoStack::GetClass,
    &VPoint::GetClass,
    &VPtrArray::GetClass,
    &VRange::GetClass,
    &VRect::GetClass,
    &VSemaphore::GetClass,
    &VSize::GetClass,
    &VStopWatch::GetClass,
    &VStringTokenizer::GetClass,
    &VThread::GetClass,
    &VTimeRange::GetClass,
    &VTree::GetClass,
    &VURL::GetClass,
    &VValue::GetClass,
    &VWindowFunction::GetClass,
};

// The stage is stored before the hook runs, so an exception thrown by the hook is reported under
// the stage being entered.
void EnterStage(int32_t* current, int32_t stage) {
  *current = stage;
  if (g_stageHook != nullptr) g_stageHook(stage);
}

// Deletes a record that the registry teardown left, through its owning static (its
// destructor clears the static). A getter is not asked: it would build the record anew.
void DeleteRecord(VClass* record) { delete record; }

}  // namespace

int32_t LibraryInitCount() { return g_initCount; }

bool IsLibraryInitialized() { return g_initialized; }

// The hook is called at the start of each stage, before that stage's work; null switches it off.
void SetUninitializeStageHook(VStageHook hook) { g_stageHook = hook; }

namespace {

int32_t CountFailedGetters(const VClassGetter* getters, size_t count) {
  int32_t failures = 0;
  for (size_t i = 0; i < count; ++i) {
    // A null entry counts as a failure and is not called. A failing getter does not end the loop,
    // so the later classes are still built.
    if (getters[i] == nullptr || getters[i]() == nullptr) ++failures;
  }
  return failures;
}

// Separate from the counting so that InitializeLibrary can add the VXMLFile result before one
// total is logged.
void LogFailures(int32_t failures) {
  if (failures > 0) VLog::Printf("%i classes failed to initialize.\n", failures);
}

}  // namespace

int32_t RunClassGetters(const VClassGetter* getters, size_t count) {
  const int32_t failures = CountFailedGetters(getters, count);
  LogFailures(failures);
  return failures;
}

void InitializeLibrary() {
  ++g_initCount;
  if (g_initialized) return;

  // Logging starts before the getters run, ahead of the failure line that LogFailures may print.
  VLog::StartLogging();
  VStopWatch::InitTimerFrequency();

  int32_t failures =
      CountFailedGetters(kClassGetters, sizeof(kClassGetters) / sizeof(kClassGetters[0]));
  // After a stop that kept the records, their class initialisers do not run again: the
  // shared objects that the stop released are made here (nothing when they exist).
  VObjectArray::InitPool();
  VPoint::InitClass();
  VRect::InitClass();

  VXMLFile::SetFileIOFactory(new VXMLFileIOTinyXmlFactory());
  // VXMLFile is not in kClassGetters, so its record is built and counted here: one failure in the
  // table plus a null here logs 2.
  if (VXMLFile::GetClass() == nullptr) ++failures;

  VHostInfo::DetectProcessorFeatures();
  VDiskInfo::BuildDriveList();
  // Sound files are read by the framework's own WAV and AIFF reader.
  VAudio::VSoundIOFile::InstallAsDefault();

  LogFailures(failures);
  // Set even when some classes failed, so a later call does not try them again.
  g_initialized = true;
}

void UninitializeLibrary(bool full) {
  --g_initCount;
  // After two starts, the first stop lowers the count to 1 and returns; the second reaches 0 and
  // does the work.
  if (g_initCount > 0) return;

  // Declared outside the try so that the handler below can still read it.
  int32_t stage = 0;
  try {
    EnterStage(&stage, 2);
    VColour::ReleaseSharedColours();
    VPoint::ReleaseClass();
    VRect::ReleaseClass();
    VDiskInfo::ReleaseDriveList();
    VObjectArray::ReleasePool();
    VString::DrainPool();
    // The table is dumped before stage 3 stops the logging.
    VClass::DumpClassTable(true);

    EnterStage(&stage, 3);
    VLog::StopLogging();

    EnterStage(&stage, 4);
    VFileManager::ReleaseDefaultManager();

    EnterStage(&stage, 5);
    // A second drain takes the strings that entered the pool since stage 2.
    VString::DrainPool();

    EnterStage(&stage, 6);
    VObjectArray::ReleasePool();
    VNotificationCenter::ReleaseDefaultCenter();
    // Without full, the string pool and the class records survive, and the next start reuses them.
    if (full) VString::DestroyPool();

    if (full) {
      EnterStage(&stage, 7);
      VClass::TeardownRegistry();

      EnterStage(&stage, 8);
      VObject::TeardownClass();

      EnterStage(&stage, 9);
      // Reads the statics directly. Either may already be null, and deleting null does nothing.
      DeleteRecord(VPtrArray::sm_vclassRecord);
      DeleteRecord(VCriticalSection::sm_vclassRecord);
    }

    // Cleared before stage 10, so an exception from the factory teardown still leaves the library
    // marked as stopped.
    g_initialized = false;

    EnterStage(&stage, 10);
    VXMLFile::TeardownFileIOFactory();
  } catch (const VException& e) {
    throw VException(e);
  } catch (...) {
    char text[256];
    // Anything that is not a VException becomes one with code 0 and the stage in its text, for
    // example "stage:7" for a failure in the registry teardown.
    VSPrintf(text, sizeof(text), "Unknown exception in VFoundation::UninitilizeLibrary(), stage:%i",
             stage);
    throw VException(0, nullptr, text);
  }
  // Reached only when the stages ended without an exception, as both handlers throw.
  VLog::SetSharedLog(nullptr);
}

}  // namespace VFoundation
