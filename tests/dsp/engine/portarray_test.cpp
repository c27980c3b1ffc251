// Port arrays: finding and fetching ports, re-declaring them, deep copies and reading
// stored knob values back onto the declared inputs by name.
#include <gtest/gtest.h>

#include <string>

#include "dsp/engine/module.h"
#include "dsp/engine/node_test_support.h"
#include "dsp/engine/port_array.h"
#include "dsp/engine/silence.h"
#include "foundation/core/xml_file.h"

namespace VDSP {
namespace {

using nodetest::ReadXML;
using nodetest::WriteXML;

// Declares an output and an input that share the name "Out", and a knob "Drive".
class XSharedNames : public VDSPPortArray {
 public:
  // The virtual call made here runs this class's own Init, since the object counts as an
  // XSharedNames while this constructor runs, so the ports exist as soon as `new` returns.
  XSharedNames() { Init(); }
  void Init() override {
    static constexpr PortSpec kPorts[] = {
        ControlIn("Drive", 0.5f, 0.0f, 1.0f),
        ControlIn("Out", 0.0f, 0.0f, 1.0f),
        ControlIn("Level", 0.7f, 0.0f, 1.0f),
        AudioIn("In"),
        AudioOut("Out"),
        ControlOut("Env"),
    };
    // The base Init comes before the ports are built. A test below runs this method a second time
    // and still expects three control inputs, not six.
    VDSPPortArray::Init();
    // A port's index counts only the ports of its own kind, in table order: "Drive", "Out" and
    // "Level" are control inputs 0, 1 and 2, while "In", the audio "Out" and "Env" are each number
    // 0 of their kind.
    BuildPorts(this, kPorts);
  }
};

// Gives each test a newly declared XSharedNames in m_array. The shared buffers are set up before
// the array is made and released after the reference to it is dropped, and the two methods have to
// keep that order.
class PortArrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetupSharedBuffers(4096);
    // Attach takes over the reference that `new` hands out, so clearing m_array is enough to
    // destroy the array unless a test has retained it.
    m_array.Attach(new XSharedNames());
  }
  void TearDown() override {
    m_array = nullptr;
    ReleaseSharedBuffers();
  }
  VFoundation::VObjectRef<VDSPPortArray> m_array;
};

// "Out" names both an audio output and a control input. FindPort reports the output, and
// FindInputPort is the way to reach the control input, which has index 1.
TEST_F(PortArrayTest, FindsOutputsFirstAndFetchesOnlyValidIdentifiers) {
  VDSPPortArray& a = *m_array;
  EXPECT_EQ(a.FindPort("Out"), VDSPPortID(kPortAudioOut, 0));
  EXPECT_EQ(a.FindInputPort("Out"), VDSPPortID(kPortControlIn, 1));
  EXPECT_EQ(a.FindPort("In"), VDSPPortID(kPortAudioIn, 0));
  EXPECT_EQ(a.FindPort("Env"), VDSPPortID(kPortControlOut, 0));
  EXPECT_EQ(a.FindPort("drive"), VDSPPortID());  // case matters
  EXPECT_EQ(a.FindPort(nullptr), VDSPPortID());

  struct Case {
    VDSPPortID id;
    const char* name;  // null: no port
  };
  // Control inputs are type 0 and number three, so index 2 is the last valid one and 3 the first
  // past the end. Types 2 and 5 have no port in this declaration, so even index 0 fails there.
  // Types outside the known range must fail as well, not read past a table.
  const Case cases[] = {
      {VDSPPortID(0, 2), "Level"},   {VDSPPortID(0, 3), nullptr}, {VDSPPortID(0, -1), nullptr},
      {VDSPPortID(1, 0), "In"},      {VDSPPortID(2, 0), nullptr}, {VDSPPortID(3, 0), "Env"},
      {VDSPPortID(4, 0), "Out"},     {VDSPPortID(4, 1), nullptr}, {VDSPPortID(5, 0), nullptr},
      {VDSPPortID(-1, -1), nullptr}, {VDSPPortID(9, 0), nullptr},
  };
  for (const Case& c : cases) {
    VDSPPort* port = a.GetPort(c.id);
    EXPECT_EQ(a.IsValidPortID(c.id), c.name != nullptr) << c.id.m_type << "/" << c.id.m_index;
    // An invalid identifier still yields a string object, an empty one, so the name can be read
    // without a null check. The caller owns it in both cases and must release it.
    VFoundation::VString* name = a.GetPortName(c.id);
    EXPECT_STREQ(name->CString(), c.name ? c.name : "");
    name->Release();
    if (c.name) {
      ASSERT_NE(port, nullptr);
      EXPECT_EQ(port->GetPortID(), c.id);
      EXPECT_EQ(port->GetOwner(), &a);
    } else {
      EXPECT_EQ(port, nullptr);
    }
  }
  // The typed getters keep the same bounds and answer null for an index past the end or below
  // zero.
  EXPECT_EQ(a.GetControlIn(3), nullptr);
  EXPECT_EQ(a.GetAudioOut(-1), nullptr);
}

TEST_F(PortArrayTest, InitAgainLeavesOnlyTheFreshPorts) {
  VDSPPortControlIn* before = m_array->GetControlIn(0);
  // The extra reference keeps the old port alive through Init. Without it the pointer could
  // dangle, and a new port might even get the same address, which would make the comparison below
  // meaningless.
  before->Retain();
  m_array->Init();
  EXPECT_EQ(m_array->GetControlInCount(), 3);
  EXPECT_EQ(m_array->GetAudioOutCount(), 1);
  EXPECT_NE(m_array->GetControlIn(0), before);
  EXPECT_EQ(before->GetRetainCount(), 1);  // the array let go of it
  before->Release();
}

// The declared ports share one block; each still lives as long as its references, whichever
// goes last, and is of its kind's own class (its copies too), as a port made alone is.
TEST_F(PortArrayTest, DeclaredPortsOutliveTheirArrayAndEachOtherInAnyOrder) {
  const VFoundation::VClass* controlIn = VDSPPortControlIn::GetClass();
  // The baseline already includes the three control inputs of m_array, so the later counts are
  // relative to it.
  const int32_t liveBefore = controlIn->GetLiveCount();
  struct Kept {
    VDSPPort* port;
    const VFoundation::VClass* cls;
    const char* name;
  };
  // The order differs from the declaration, so the ports are not released from front to back of
  // their shared block.
  const Kept kept[] = {
      {m_array->GetControlIn(2), controlIn, "Level"},
      {m_array->GetAudioOut(0), VDSPPortAudioOut::GetClass(), "Out"},
      {m_array->GetControlOut(0), VDSPPortControlOut::GetClass(), "Env"},
      {m_array->GetAudioIn(0), VDSPPortAudioIn::GetClass(), "In"},
  };
  for (const Kept& k : kept) {
    EXPECT_EQ(k.port->GetObjectClass(), k.cls) << k.name;
    k.port->Retain();
  }
  // The copy has a reference of its own, which this test must release, and it raises the number of
  // live control inputs to liveBefore + 1.
  VDSPPort* copied = static_cast<VDSPPort*>(kept[0].port->Copy());
  EXPECT_EQ(copied->GetObjectClass(), controlIn);
  m_array = nullptr;  // the array and its other two inputs go
  // One copy was added, and "Drive" and "Out" went with the array: +1 - 2 = -1. "Level" survives
  // through the reference taken above.
  EXPECT_EQ(controlIn->GetLiveCount(), liveBefore - 1);
  for (const Kept& k : kept) {
    EXPECT_STREQ(k.port->GetName(), k.name);
    // A count of 1 shows that the array gave up its own reference when it was destroyed.
    EXPECT_EQ(k.port->GetRetainCount(), 1);
    k.port->Release();
  }
  EXPECT_EQ(controlIn->GetLiveCount(), liveBefore - 2);  // the copy is left
  copied->Release();
  EXPECT_EQ(controlIn->GetLiveCount(), liveBefore - 3);
}

TEST_F(PortArrayTest, DeepCopyOwnsItsPortsAndLeavesTheSourceAlone) {
  // A new array is poly, so only a flag that really was copied can make the copy answer false
  // below.
  m_array->SetPolyFlag(false);
  m_array->GetControlIn(0)->SetValue(0.8f);
  m_array->SetAllConnected(true);
  EXPECT_TRUE(m_array->GetAudioOut(0)->IsConnected());
  EXPECT_TRUE(m_array->GetControlIn(2)->IsConnected());
  VFoundation::VObjectRef<VDSPPortArray> copy;
  // The target is a plain VDSPPortArray that declares none of these ports itself; the ones checked
  // below come from CopyFrom.
  copy.Attach(new VDSPPortArray());
  copy->CopyFrom(m_array.Get());
  EXPECT_FALSE(copy->IsPoly());
  ASSERT_EQ(copy->GetControlInCount(), 3);
  ASSERT_EQ(copy->GetControlOutCount(), 1);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_NE(copy->GetControlIn(i), m_array->GetControlIn(i));
    EXPECT_EQ(copy->GetControlIn(i)->GetOwner(), copy.Get());
    EXPECT_EQ(m_array->GetControlIn(i)->GetOwner(), m_array.Get());
    // Connections belong to the source's surroundings and are not copied, although every source
    // port was marked connected before the copy was made.
    EXPECT_FALSE(copy->GetControlIn(i)->IsConnected());
  }
  EXPECT_EQ(copy->GetControlIn(0)->GetValue(), 0.8f);
  EXPECT_EQ(copy->GetAudioOut(0)->GetOwner(), copy.Get());
  // Writing to the copy must leave the source at 0.8, which fails if the two arrays share a port.
  copy->GetControlIn(0)->SetValue(0.1f);
  EXPECT_EQ(m_array->GetControlIn(0)->GetValue(), 0.8f);
  m_array->SetAllConnected(false);
  EXPECT_FALSE(m_array->GetControlOut(0)->IsConnected());
}

// Stored knobs are matched by name; the node's declaration decides which ports exist.
TEST_F(PortArrayTest, ReadingAppliesStoredKnobsByName) {
  struct Case {
    const char* what;
    const char* stored;  // the control_in elements
    float value, minimum, maximum;
    const char* valueText;  // left for ResolveControlInTexts, or null
  };
  // The numbers are those expected straight after reading. In the text case the value is therefore
  // still the declared 0.5, and 0.25 appears only after the resolve step. In the last case index 3
  // lies above the declared maximum of 1, so the maximum rises to 3.
  const Case cases[] = {
      {"numbers widen the range before it is set", "min=\"0\" max=\"10\" val=\"5\"", 5, 0, 10,
       nullptr},
      {"a stored value without range is limited first", "val=\"5\"", 1, 0, 1, nullptr},
      {"texts wait for the resolve step", "uval=\"0.25\" umin=\"0\" umax=\"1\"", 0.5f, 0, 1,
       "0.25"},
      {"older files give an item index", "enum_val=\"3\"", 3, 0, 3, nullptr},
  };
  for (const Case& c : cases) {
    // Besides "Drive", the list holds entries that must have no effect: "Unknown" is not declared
    // at all, and "In" is declared, but as an audio input, so a control input of that name finds
    // no match.
    const std::string xml = std::string(
                                "<root><XSharedNamesFile poly=\"false\">"
                                "<VObjectArray name=\"control_in\" count=\"3\">"
                                "<VDSPPortControlIn name=\"Drive\" ") +
                            c.stored +
                            "/><VDSPPortControlIn name=\"Unknown\" val=\"0.9\"/>"
                            "<VDSPPortControlIn name=\"In\" val=\"0.9\"/>"
                            "<VDSPPortControlInProxy name=\"Level\"/>"
                            "</VObjectArray>"
                            // Stored ports of the other kinds never replace declared ones.
                            "<VObjectArray name=\"audio_out\" count=\"2\">"
                            "<VDSPPortAudioOut name=\"Extra\"/><VDSPPortAudioOut name=\"Out\"/>"
                            "</VObjectArray>"
                            "<VObjectArray name=\"control_out\" count=\"1\">"
                            "<VDSPPortControlOut name=\"Other\"/></VObjectArray>"
                            "<VObjectArray name=\"audio_in\" count=\"1\">"
                            "<VNoSuchPort name=\"In\"/></VObjectArray>"
                            "</XSharedNamesFile></root>";
    // The same node serves all cases, so each read has to start again from the declaration. The
    // second case expects a limit of 1, and would get 5 if the 0 to 10 range of the first case
    // were still in place.
    XSharedNames* node = static_cast<XSharedNames*>(m_array.Get());
    // Set to the opposite of what the XML says, so the check below proves that the attribute was
    // read.
    node->SetPolyFlag(true);
    VFoundation::VXMLFile* file = new VFoundation::VXMLFile();
    ASSERT_TRUE(
        file->OpenForReadingFromMemory("t", xml.data(), static_cast<int32_t>(xml.size()), "root"));
    // SerializeAsXML expects the file to be positioned inside the node's own element. The same
    // method reads or writes depending on how the file was opened.
    ASSERT_TRUE(file->EnterChild("XSharedNamesFile"));
    node->SerializeAsXML(file);
    file->Close();
    file->Release();

    EXPECT_FALSE(node->IsPoly()) << c.what;
    ASSERT_EQ(node->GetControlInCount(), 3) << c.what;  // nothing added from the file
    VDSPPortControlIn* drive = node->GetControlIn(0);
    EXPECT_FLOAT_EQ(drive->GetValue(), c.value) << c.what;
    EXPECT_FLOAT_EQ(drive->GetMinimum(), c.minimum) << c.what;
    EXPECT_FLOAT_EQ(drive->GetMaximum(), c.maximum) << c.what;
    if (c.valueText) {
      ASSERT_NE(drive->GetValueText(), nullptr) << c.what;
      EXPECT_STREQ(drive->GetValueText(), c.valueText);
      // Resolving turns the kept texts into numbers and then drops them, which is why the text
      // getters return null afterwards.
      node->ResolveControlInTexts();
      EXPECT_EQ(drive->GetValueText(), nullptr);
      EXPECT_EQ(drive->GetMinimumText(), nullptr);
      EXPECT_FLOAT_EQ(drive->GetValue(), 0.25f);
    }
    EXPECT_EQ(node->GetControlIn(2)->GetValue(), 0.7f) << "a stored proxy is ignored";
    ASSERT_EQ(node->GetAudioOutCount(), 1) << c.what;
    EXPECT_STREQ(node->GetAudioOut(0)->GetName(), "Out");
    ASSERT_EQ(node->GetControlOutCount(), 1) << c.what;
    EXPECT_STREQ(node->GetControlOut(0)->GetName(), "Env");
    ASSERT_EQ(node->GetAudioInCount(), 1) << c.what;
    EXPECT_STREQ(node->GetAudioIn(0)->GetName(), "In");
  }
}

TEST_F(PortArrayTest, WrittenPortsReadBackIntoAFreshDeclaration) {
  // The declared maximum is 1, so a plain SetValue would stop there. This call raises the maximum
  // to 3 along with the value, and both must survive the round trip.
  m_array->GetControlIn(0)->SetValueExtendingRange(3.0f);
  m_array->GetControlIn(2)->SetValue(0.75f);
  const std::string xml = WriteXML(m_array.Get());
  // A list is written for each of the six kinds, including the two event kinds, for which this
  // node declares no port.
  for (const char* part :
       {"poly=\"true\"", "name=\"control_in\"", "name=\"audio_in\"", "name=\"event_in\"",
        "name=\"control_out\"", "name=\"audio_out\"", "name=\"event_out\""}) {
    EXPECT_NE(xml.find(part), std::string::npos) << part << "\n" << xml;
  }
  VFoundation::VObjectRef<VDSPPortArray> fresh;
  fresh.Attach(new XSharedNames());
  ASSERT_TRUE(ReadXML(xml, fresh.Get()));
  // Values that were read as texts take effect only here, so this call must come before the
  // comparisons.
  fresh->ResolveControlInTexts();
  EXPECT_FLOAT_EQ(fresh->GetControlIn(0)->GetValue(), 3.0f);
  EXPECT_FLOAT_EQ(fresh->GetControlIn(0)->GetMaximum(), 3.0f);
  EXPECT_FLOAT_EQ(fresh->GetControlIn(2)->GetValue(), 0.75f);
  EXPECT_EQ(fresh->GetAudioOutCount(), 1);
}

// A stored range that runs the other way from the declared one (a rate counted in note
// lengths runs from slow to fast) is in place before the stored value is read into it: the
// value is not limited to the declared range on the way.
TEST_F(PortArrayTest, AStoredRangeIsResolvedBeforeItsValue) {
  const std::string xml =
      "<root><XSharedNamesFile><VObjectArray name=\"control_in\" count=\"1\">"
      "<VDSPPortControlIn name=\"Drive\" umin=\"5\" umax=\"-3\" uval=\"-1\"/>"
      "</VObjectArray></XSharedNamesFile></root>";
  VFoundation::VObjectRef<VDSPPortArray> node;
  node.Attach(new XSharedNames());
  VFoundation::VObjectRef<VFoundation::VXMLFile> file;
  file.Attach(new VFoundation::VXMLFile());
  ASSERT_TRUE(
      file->OpenForReadingFromMemory("t", xml.data(), static_cast<int32_t>(xml.size()), "root"));
  ASSERT_TRUE(file->EnterChild("XSharedNamesFile"));
  node->SerializeAsXML(file.Get());
  file->Close();
  // The range has to be resolved first: limited to the declared 0 to 1, the stored -1 would become
  // 0.
  node->ResolveControlInTexts();
  VDSPPortControlIn* drive = node->GetControlIn(0);
  EXPECT_FLOAT_EQ(drive->GetMinimum(), 5.0f);
  EXPECT_FLOAT_EQ(drive->GetMaximum(), -3.0f);
  EXPECT_FLOAT_EQ(drive->GetValue(), -1.0f);
  // The position is measured from the minimum even when the range runs downwards: (-1 - 5) / (-3 -
  // 5) = 0.75.
  EXPECT_FLOAT_EQ(drive->GetNormalised(), 0.75f);
}

// Knobs whose values are stored as the texts of shared converters.
class XConverted : public VDSPPortArray {
 public:
  static constexpr PortSpec kPorts[] = {
      ControlIn("Time", 0.1f, 0.0f, 10.0f, Shared<SharedConverter::kTime>),
      ControlIn("Mix", 0.5f, 0.0f, 1.0f, Shared<SharedConverter::kMix>),
      ControlIn("Pan", 0.5f, 0.0f, 1.0f, Shared<SharedConverter::kPan>),
      ControlIn("Freq", 5.0f, -2.0f, 20.0f, Shared<SharedConverter::kFrequencyLog>),
      ControlInText("Attack", "10ms", "0ms", "10s", Shared<SharedConverter::kTimeCube>),
  };
  XConverted() { Init(); }
  // BuildPorts takes the class's static table, whose entries also carry the converter of each
  // knob.
  void Init() override { BuildPorts(this, kPorts); }
};

TEST_F(PortArrayTest, ConverterTextsCarryKnobValuesThroughXml) {
  struct Case {
    int32_t port;
    float value;
    const char* text;  // as written in "uval"
    float tolerance;   // the text rounds the value
  };
  // The texts show the converters at work: a mix of 0.3 is written as its two shares, 70 and 30,
  // and a pan of 0.25 lies halfway between full left (-100) and the centre. "1.02 kHz" keeps only
  // three digits, so that knob needs a wider tolerance. The null entry leaves the text of "Attack"
  // unchecked, and only its value is compared.
  const Case cases[] = {
      {0, 0.25f, "250 ms", 1e-6f},  {1, 0.3f, "70:30", 1e-6f},    {2, 0.25f, "-50", 1e-6f},
      {3, 9.0f, "1.02 kHz", 0.01f}, {4, 0.3684f, nullptr, 1e-3f},
  };
  VFoundation::VObjectRef<VDSPPortArray> node;
  node.Attach(new XConverted());
  // The knob position is the cube root of the share of the full time: 10 ms is a thousandth of 10
  // s, and 0.1 cubed is 0.001.
  EXPECT_NEAR(node->GetControlIn(4)->GetValue(), 0.1f, 1e-4f);  // "10ms" parsed when declared
  EXPECT_NEAR(node->GetControlIn(4)->GetMaximum(), 1.0f, 1e-6f);
  for (const Case& c : cases) node->GetControlIn(c.port)->SetValue(c.value);
  const std::string xml = WriteXML(node.Get());
  VFoundation::VObjectRef<VDSPPortArray> back;
  back.Attach(new XConverted());
  ASSERT_TRUE(ReadXML(xml, back.Get()));
  for (const Case& c : cases) {
    VDSPPortControlIn* in = back->GetControlIn(c.port);
    // Until the resolve step the knob holds the text exactly as it stood in the XML.
    if (c.text) {
      ASSERT_NE(in->GetValueText(), nullptr) << in->GetName();
      EXPECT_STREQ(in->GetValueText(), c.text);
    }
  }
  back->ResolveControlInTexts();
  for (const Case& c : cases) {
    VDSPPortControlIn* in = back->GetControlIn(c.port);
    EXPECT_NEAR(in->GetValue(), c.value, c.tolerance) << in->GetName();
    // The bounds pass through texts too, so they are compared with a tolerance.
    EXPECT_NEAR(in->GetMinimum(), node->GetControlIn(c.port)->GetMinimum(), 1e-3f);
    EXPECT_NEAR(in->GetMaximum(), node->GetControlIn(c.port)->GetMaximum(), 1e-3f);
  }
}

}  // namespace
}  // namespace VDSP
