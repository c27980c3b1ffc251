/*
 * Exercises preferences alone, in groups and categories, and through XML files in a sandbox. The
 * fixture writes a preference as the child "entry" of a root "doc" and reads it back by the same
 * two names, so document text written by hand in a test has to use them too. The later tests need
 * no files: they cover range copies, type names, change notices and duplicate handling. Objects
 * made with a plain new are reference counted and are released by the test at its end.
 */
#include "app/preference.h"

#include <gtest/gtest.h>

#include <string>

#include "app/sandbox_support.h"
#include "foundation/core/xml_file.h"

namespace {

using VApplication::IVPreferenceDelegate;
using VApplication::VPreference;
using VApplication::VPreferenceCategory;
using VApplication::VPreferenceGroup;
using VFoundation::VObjectArray;
using VFoundation::VString;
using VFoundation::VValue;
using VFoundation::VXMLFile;

struct CountingDelegate : IVPreferenceDelegate {
  void PreferenceChanged(VPreference* preference) override {
    ++calls;
    last = preference;
  }
  int calls = 0;
  VPreference* last = nullptr;
};

class PreferenceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    VPreference::GetClass();
    VPreference::VLongMinMax::GetClass();
    VPreference::VFloatMinMax::GetClass();
    VObjectArray::GetClass();
  }
  // Writes the preference as the single child of a document and answers the file's text.
  std::string Write(VPreference* preference) {
    const std::string path = (m_sandbox.Root() / "one.xml").string();
    VXMLFile file;
    // EXPECT is used because gtest's ASSERT macros return without a value and so do not compile in
    // a function that returns one. A failure is recorded and the helper carries on.
    EXPECT_TRUE(file.OpenForWriting(path.c_str(), "doc"));
    EXPECT_TRUE(file.WriteObject("entry", preference));
    // The file is closed before its text is read back from disk.
    EXPECT_TRUE(file.Close());
    return testsupport::ReadFile(path);
  }
  // Reads the first child of the document text into a default preference.
  VPreference* Read(const std::string& text) {
    const std::string path = (m_sandbox.Root() / "read.xml").string();
    testsupport::WriteFile(path, text);
    VXMLFile file;
    EXPECT_TRUE(file.OpenForReading(path.c_str(), "doc"));
    // The caller gets this reference and has to release it. Fields the text leaves out keep what a
    // default preference has or what reading fills in.
    auto* preference = new VPreference();
    EXPECT_TRUE(file.ReadObject("entry", preference));
    return preference;
  }
  testsupport::Sandbox m_sandbox;
};

TEST_F(PreferenceFile, StoredFieldsSurviveAWriteAndRead) {
  // The default (5) and the actual value (12) differ, so a read that swapped them would fail
  // below.
  auto* written =
      new VPreference(VPreference::kInteger, "Voices", true, true, VValue(5), VValue(12), nullptr);
  // The ends 3 and 20 differ from the 0 to 10 an Integer gets when the file holds no user data, so
  // finding them after the read shows that they came from the file.
  auto* range = new VPreference::VLongMinMax(3, 20);
  written->SetUserData(range);
  // The test gives up its own reference before writing; from here the preference has to keep the
  // range alive.
  range->Release();
  const std::string text = Write(written);
  EXPECT_NE(text.find("preference_run_time_only=\"false\""), std::string::npos) << text;
  EXPECT_NE(text.find("Integer"), std::string::npos) << text;

  VPreference* read = Read(text);
  EXPECT_EQ(std::string(read->GetTitle().CString()), "Voices");
  EXPECT_EQ(read->GetType(), VPreference::kInteger);
  EXPECT_EQ(read->GetActualValue().IntValue(), 12);
  EXPECT_EQ(read->GetDefaultValue().IntValue(), 5);
  EXPECT_TRUE(read->IsVisible());
  EXPECT_TRUE(read->IsUserLevel());
  auto* readRange = static_cast<VPreference::VLongMinMax*>(read->GetUserData());
  ASSERT_NE(readRange, nullptr);
  EXPECT_EQ(readRange->m_min, 3);
  EXPECT_EQ(readRange->m_max, 20);
  read->Release();
  written->Release();
}

TEST_F(PreferenceFile, ARunTimeOnlyPreferenceWritesNothing) {
  auto* preference = new VPreference(VPreference::kPath, "Folder", true, true, VValue(VString(" ")),
                                     VValue(VString(" ")), nullptr);
  preference->SetRunTimeOnly(true);
  const std::string text = Write(preference);
  // Stored field names start with "preference_", the run-time-only flag among them, so finding
  // none shows that not even the flag was written.
  EXPECT_EQ(text.find("preference_"), std::string::npos) << text;
  preference->Release();

  // A stored preference marked run time only in the file stops reading there.
  VPreference* read = Read(
      "<doc><VPreference name=\"entry\" preference_run_time_only=\"true\">"
      "<VString name=\"preference_title\" string=\"Hidden\"/></VPreference></doc>");
  EXPECT_TRUE(read->IsRunTimeOnly());
  // "Unknown" is the title a default preference has, so "Hidden" was passed over although the file
  // holds it.
  EXPECT_EQ(std::string(read->GetTitle().CString()), "Unknown");
  read->Release();
}

// Each document holds nothing but a type name, so the user data found afterwards was chosen by
// type. A name that matches no type, such as "Nonsense", ends as kBoolean without user data.
TEST_F(PreferenceFile, ReadingWithoutUserDataGivesTheTypeDefaults) {
  const struct {
    const char* type;
    int32_t code;
    const char* data;  // class of the default user data, or null for none
    double min;
    double max;
  } cases[] = {
      {"Midi", VPreference::kMidi, "VLongMinMax", 0, 127},
      {"Integer", VPreference::kInteger, "VLongMinMax", 0, 10},
      {"Floating", VPreference::kFloating, "VFloatMinMax", 0.0, 1.0},
      {"Selection", VPreference::kSelection, "VObjectArray", 0, 0},
      {"Path", VPreference::kPath, nullptr, 0, 0},
      {"boolean", VPreference::kBoolean, nullptr, 0, 0},
      {"Nonsense", VPreference::kBoolean, nullptr, 0, 0},
  };
  for (const auto& c : cases) {
    VPreference* read = Read(std::string("<doc><VPreference name=\"entry\">"
                                         "<VString name=\"preference_type\" string=\"") +
                             c.type + "\"/></VPreference></doc>");
    EXPECT_EQ(read->GetType(), c.code) << c.type;
    VFoundation::VObject* data = read->GetUserData();
    if (!c.data) {
      EXPECT_EQ(data, nullptr) << c.type;
    } else {
      // Stops the test on null, since the next lines call through the pointer.
      ASSERT_NE(data, nullptr) << c.type;
      EXPECT_STREQ(data->GetClassName(), c.data);
      // The class found decides what is compared: the ends for either kind of range, such as 0 and
      // 127 for Midi, or an empty array for Selection.
      if (auto* range = dynamic_cast<VPreference::VLongMinMax*>(data)) {
        EXPECT_EQ(range->m_min, c.min);
        EXPECT_EQ(range->m_max, c.max);
      } else if (auto* floats = dynamic_cast<VPreference::VFloatMinMax*>(data)) {
        EXPECT_EQ(floats->m_min, c.min);
        EXPECT_EQ(floats->m_max, c.max);
      } else {
        EXPECT_EQ(static_cast<VObjectArray*>(data)->Count(), 0);
      }
    }
    read->Release();
  }
}

// A range's copy is a range of its own with the same ends (a kept preference's copy relies on
// it).
TEST(PreferenceRanges, CopiesKeepTheirEnds) {
  VFoundation::VObjectRef<VPreference::VLongMinMax> integers;
  integers.Attach(new VPreference::VLongMinMax(-3, 200));
  // The copy is held as a plain VObject, so the cast below also proves that it kept the range's
  // own class.
  VFoundation::VObjectRef<VFoundation::VObject> integerCopy;
  integerCopy.Attach(integers->Copy());
  auto* copiedIntegers = dynamic_cast<VPreference::VLongMinMax*>(integerCopy.Get());
  ASSERT_NE(copiedIntegers, nullptr);
  EXPECT_NE(copiedIntegers, integers.Get());
  EXPECT_EQ(copiedIntegers->m_min, -3);
  EXPECT_EQ(copiedIntegers->m_max, 200);

  VFoundation::VObjectRef<VPreference::VFloatMinMax> floats;
  // Both ends are exact in binary floating point, so comparing them with EXPECT_EQ is sound.
  floats.Attach(new VPreference::VFloatMinMax(0.25, 1e6));
  VFoundation::VObjectRef<VFoundation::VObject> floatCopy;
  floatCopy.Attach(floats->Copy());
  auto* copiedFloats = dynamic_cast<VPreference::VFloatMinMax*>(floatCopy.Get());
  ASSERT_NE(copiedFloats, nullptr);
  EXPECT_NE(copiedFloats, floats.Get());
  EXPECT_EQ(copiedFloats->m_min, 0.25);
  EXPECT_EQ(copiedFloats->m_max, 1e6);
}

TEST(PreferenceTypes, NamesAreComparedExactly) {
  // The codes are written as numbers, so renumbering the types fails here. A name in the wrong
  // case and a null name both give 0.
  EXPECT_EQ(VPreference::TypeFromName("Keyboard Shortcuts"), 9);
  EXPECT_EQ(VPreference::TypeFromName("Selection"), 7);
  EXPECT_EQ(VPreference::TypeFromName("selection"), 0);
  EXPECT_EQ(VPreference::TypeFromName(nullptr), 0);
  EXPECT_STREQ(VPreference::TypeName(4), "Path");
  // Codes without a name give an empty string, not null: EXPECT_STREQ would fail on null.
  EXPECT_STREQ(VPreference::TypeName(10), "");
  EXPECT_STREQ(VPreference::TypeName(-1), "");
}

TEST(PreferenceValues, DelegatesHearChangesInOrderAndOncePerAddition) {
  CountingDelegate first;
  CountingDelegate second;
  auto* midi =
      new VPreference(VPreference::kMidi, "Note", true, false, VValue(60), VValue(60), &first);
  // Borrowed from the preference. CopyFrom below replaces the user data, so this pointer must not
  // be used after it.
  auto* range = static_cast<VPreference::VLongMinMax*>(midi->GetUserData());
  ASSERT_NE(range, nullptr);  // a MIDI preference has its range from the start
  EXPECT_EQ(range->m_max, 127);
  midi->AddDelegate(&second);
  // A second addition counts again, while the null one is dropped: with the constructor's delegate
  // that makes the 3 checked at the end.
  midi->AddDelegate(&second);
  midi->AddDelegate(nullptr);
  midi->SetActualValue(VValue(64), false);
  EXPECT_EQ(first.calls, 0);
  midi->SetActualValue(VValue(65), true);
  EXPECT_EQ(midi->GetActualValue().IntValue(), 65);
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(second.calls, 2);
  // Notifies without a change of value: the second delegate, added twice, goes from 2 calls to 4.
  midi->NotifyDelegates();
  EXPECT_EQ(second.calls, 4);
  EXPECT_EQ(second.last, midi);

  // CopyFrom takes the stored fields but keeps the flag and the delegates.
  auto* other =
      new VPreference(VPreference::kInteger, "Other", false, true, VValue(1), VValue(2), nullptr);
  // Set on the target alone, so the flag still being true after the copy shows that it was not
  // taken from the source.
  midi->SetRunTimeOnly(true);
  midi->CopyFrom(*other);
  EXPECT_EQ(std::string(midi->GetTitle().CString()), "Other");
  EXPECT_EQ(midi->GetType(), VPreference::kInteger);
  // The MIDI range goes with the old fields. An Integer built without user data has none, unlike
  // one read from a file.
  EXPECT_EQ(midi->GetUserData(), nullptr);
  EXPECT_TRUE(midi->IsRunTimeOnly());
  EXPECT_EQ(midi->GetDelegateCount(), 3);
  other->Release();
  midi->Release();
}

TEST(PreferenceStructure, GroupsAndCategoriesRefuseDuplicates) {
  auto* preference =
      new VPreference(VPreference::kBoolean, "On", true, true, VValue(), VValue(), nullptr);
  auto* group = new VPreferenceGroup();
  EXPECT_STREQ(group->GetTitle().CString(), " ");
  group->SetTitle("Midi CC's");
  EXPECT_TRUE(group->AddPreference(preference));
  EXPECT_FALSE(group->AddPreference(preference));
  EXPECT_EQ(group->GetPreferenceCount(), 1);
  // With one preference held, index 1 is just past the end and answers null.
  EXPECT_EQ(group->GetPreferenceAt(1), nullptr);

  auto* category = new VPreferenceCategory();
  auto* twin = new VPreferenceGroup();
  twin->SetTitle("Midi CC's");
  EXPECT_EQ(category->AddGroup(group), group);
  // Groups are matched by title: the twin is another object, yet the category answers the group it
  // already holds and does not add the twin.
  EXPECT_EQ(category->AddGroup(twin), group);
  EXPECT_EQ(category->GetGroupCount(), 1);
  EXPECT_EQ(category->GetGroupAt(0), group);
  twin->Release();
  category->Release();
  group->Release();
  preference->Release();
}

}  // namespace
