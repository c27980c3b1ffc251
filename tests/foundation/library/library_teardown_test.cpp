// A full start and stop of the foundation in a program of its own: afterwards no class
// record and no object of the foundation remains.
#include <gtest/gtest.h>

#include <string>

#include "foundation/containers/graph.h"
#include "foundation/core/data.h"
#include "foundation/core/log.h"
#include "foundation/core/object.h"
#include "foundation/core/object_array.h"
#include "foundation/core/ptr_array.h"
#include "foundation/core/range.h"
#include "foundation/core/string.h"
#include "foundation/core/xml_file.h"
#include "foundation/io/url.h"
#include "foundation/library/foundation_library.h"
#include "foundation/media/audio_buffer.h"
#include "foundation/media/colour.h"
#include "foundation/media/image.h"
#include "foundation/media/sound.h"

namespace VFoundation {
namespace {

TEST(LibraryTeardown, FullStartAndStopLeavesNothingAlive) {
  InitializeLibrary();
  ASSERT_TRUE(IsLibraryInitialized());
  // The graph's and the node's shared key strings come with their classes' start.
  const struct {
    VString* (*key)();
    const char* text;
  } keys[] = {{&VGraph::SliderXKey, "sliderX"},
              {&VGraph::SliderYKey, "sliderY"},
              {&VGraphNode::NodeIDKey, "nodeID"},
              {&VGraphNode::ScreenXYKey, "screen_XY"},
              {&VGraphNode::ScreenMinimisedKey, "screen_minimised"}};
  for (const auto& k : keys) {
    ASSERT_NE(k.key(), nullptr) << k.text;
    EXPECT_STREQ(k.key()->CString(), k.text);
  }

  // Use the library a little: objects made by name, pooled strings and arrays, an image,
  // a sound, a URL.
  VObjectArray* array = VObjectArray::NewArray();
  for (const char* name :
       {"VRange", "VTimeRange", "VDate", "VURL", "VFloatVector", "VImage", "VData"}) {
    VObject* object = VClass::ClassWithName(name)->CreateInstance();
    array->AddObject(object);
    object->Release();
  }
  array->Release();
  VString::StringWithCString("pooled text")->Release();
  VImage::SetResourcePath("/tmp");
  VAudio::VSound* sound = new VAudio::VSound();
  sound->GetBuffer()->SetSize(2, 64);
  sound->Release();

  testing::internal::CaptureStderr();
  UninitializeLibrary(true);
  const std::string err = testing::internal::GetCapturedStderr();

  // The class table of the classes still alive when the shared objects start to go: only
  // those that the later stages release; nothing that was used above.
  const size_t header = err.find("| Num | Classname");
  ASSERT_NE(header, std::string::npos) << err;
  const size_t totals = err.find("Total created:");
  ASSERT_NE(totals, std::string::npos) << err;
  const std::string table = err.substr(header, totals - header);
  for (const char* name : {" VRange |", " VTimeRange |", " VDate |", " VURL |", " VFloatVector |",
                           " VImage |", " VAudioBuffer |", " VSound |", " VSoundIOFile |"}) {
    EXPECT_EQ(table.find(name), std::string::npos) << name << "\n" << table;
  }
  // The registry teardown found no class with instances left.
  EXPECT_EQ(err.find("instances still exist"), std::string::npos) << err;
  EXPECT_FALSE(IsLibraryInitialized());
  EXPECT_EQ(LibraryInitCount(), 0);

  // The registry and the records are gone.
  EXPECT_EQ(VClass::RegisteredClassCount(), 0);
  EXPECT_EQ(VClass::ClassWithName("VRange"), nullptr);
  EXPECT_EQ(VRange::sm_vclassRecord, nullptr);
  EXPECT_EQ(VString::sm_vclassRecord, nullptr);
  EXPECT_EQ(VPtrArray::sm_vclassRecord, nullptr);
  EXPECT_EQ(VAudio::VSound::GetDefaultSoundIOClass(), nullptr);
  EXPECT_EQ(VXMLFile::GetFileIOFactory(), nullptr);
  EXPECT_TRUE(VObject::IsRegistryTornDown());
  for (const auto& k : keys) EXPECT_EQ(k.key(), nullptr) << k.text;
}

}  // namespace
}  // namespace VFoundation
