// Port identifiers, the plain port kinds and the shared silence buffer and zero value.
#include <gtest/gtest.h>

#include <cmath>

#include "dsp/engine/node_test_support.h"
#include "dsp/engine/port.h"
#include "dsp/engine/port_array.h"
#include "dsp/engine/port_control_in.h"
#include "dsp/engine/silence.h"
#include "foundation/core/object_array.h"

namespace VDSP {
namespace {

using nodetest::ReadXML;
using nodetest::WriteXML;

// Hands a new object to the holder and returns the plain pointer with its concrete type, so a test
// can create and use it in one expression. The pointer is good only while the holder keeps the
// object, and an ASSERT that leaves the test early still runs the holder's destructor.
template <class T>
T* Adopt(T* object, VFoundation::VObjectRef<T>& holder) {
  holder.Attach(object);
  return object;
}

TEST(VDSPPort, KindsAnswerTheirTypeBeforeAndAfterAdding) {
  VFoundation::VObjectRef<VDSPPort> base;
  Adopt(new VDSPPort(), base);
  EXPECT_EQ(base->GetType(), kPortNone);
  EXPECT_TRUE(base->IsType(kPortNone));

  struct Case {
    VDSPPort* port;
    int32_t type;
  };
  // The proxy is expected to answer the same type as a plain control input, so asking for the type
  // does not tell the two apart.
  const Case cases[] = {{new VDSPPortAudioIn("a"), kPortAudioIn},
                        {new VDSPPortAudioOut("b"), kPortAudioOut},
                        {new VDSPPortEventIn("c"), kPortEventIn},
                        {new VDSPPortEventOut("d"), kPortEventOut},
                        {new VDSPPortControlOut("e"), kPortControlOut},
                        {new VDSPPortControlIn("f"), kPortControlIn},
                        {new VDSPPortControlInProxy("g"), kPortControlIn}};
  for (const Case& c : cases) {
    // GetType answers from the kind of port, while IsType goes by the identifier. Before adding
    // they therefore disagree: an audio input reports kPortAudioIn here, yet IsType(kPortAudioIn)
    // is false.
    EXPECT_EQ(c.port->GetType(), c.type) << c.port->GetName();
    // Never added: the identifier still says "no port".
    for (int32_t t = 0; t <= kPortEventOut; ++t) EXPECT_FALSE(c.port->IsType(t));
    EXPECT_EQ(c.port->GetOwner(), nullptr);
    EXPECT_FALSE(c.port->IsPoly());  // no owner to ask: answers false rather than crash
    c.port->Release();
  }
}

TEST(VDSPPort, AddedControlOutIsTypeThreeAndCopyDropsOwnerKeepsOwnFlag) {
  VFoundation::VObjectRef<VDSPPortArray> array;
  Adopt(new VDSPPortArray(), array);
  auto* out = new VDSPPortControlOut("Level");
  array->AddControlOut(0, out, true);
  EXPECT_TRUE(out->IsType(kPortControlOut));
  EXPECT_EQ(out->GetOwner(), array.Get());
  EXPECT_TRUE(out->IsPoly());
  // Set before copying, so that the false expected on the copy shows the flag was left behind and
  // not merely never set.
  out->SetConnected(true);

  VFoundation::VObjectRef<VDSPPortControlOut> copy;
  copy.Attach(static_cast<VDSPPortControlOut*>(out->Copy()));
  ASSERT_TRUE(copy->IsMemberOfClass(VDSPPortControlOut::GetClass()));
  EXPECT_STREQ(copy->GetName(), "Level");
  // The identifier travels with the copy although the owner does not: it still reads as control
  // output 0 while belonging to no array.
  EXPECT_EQ(copy->GetPortID(), VDSPPortID(kPortControlOut, 0));
  EXPECT_EQ(copy->GetOwner(), nullptr);
  EXPECT_FALSE(copy->IsConnected());

  // CopyFrom onto an existing port keeps that port's connected flag.
  auto* other = new VDSPPortControlOut("x");
  // The two ports differ in both respects, true against false and "x" against "Level", so the
  // checks below separate what CopyFrom takes from what it leaves.
  other->SetConnected(true);
  VFoundation::VObjectRef<VDSPPortControlOut> holder;
  holder.Attach(other);
  other->CopyFrom(copy.Get());
  EXPECT_TRUE(other->IsConnected());
  EXPECT_STREQ(other->GetName(), "Level");
}

TEST(VDSPPortID, XmlRoundTripAndOlderIdAttribute) {
  VDSPPortID id(4, 7);
  VDSPPortID back;
  ASSERT_TRUE(ReadXML(WriteXML(&id), &back));
  EXPECT_EQ(back, id);

  struct Case {
    const char* xml;
    int32_t type;
    int32_t index;
  };
  // The older id attribute counts only when index is absent: id 5 alone gives 5, index 2 beside id
  // 5 gives 2, and with neither the index stays -1.
  const Case cases[] = {
      {"<root><VDSPPortID type=\"3\" id=\"5\"/></root>", 3, 5},
      {"<root><VDSPPortID type=\"3\" index=\"2\" id=\"5\"/></root>", 3, 2},
      {"<root><VDSPPortID type=\"1\"/></root>", 1, -1},
  };
  for (const Case& c : cases) {
    // A fresh identifier for each case, so the -1 expected in the last one cannot be affected by
    // an index read earlier.
    VDSPPortID read;
    ASSERT_TRUE(ReadXML(c.xml, &read)) << c.xml;
    EXPECT_EQ(read.m_type, c.type) << c.xml;
    EXPECT_EQ(read.m_index, c.index) << c.xml;
  }
}

TEST(VDSPPort, NameSurvivesXmlAndPortsAreMadeByClassName) {
  // Records are built on first use.
  VFoundation::VClass* const classes[] = {
      VDSPPortAudioIn::GetClass(),  VDSPPortAudioOut::GetClass(),   VDSPPortEventIn::GetClass(),
      VDSPPortEventOut::GetClass(), VDSPPortControlOut::GetClass(), VDSPPortControlIn::GetClass()};
  // Looking the class up by its name, instead of using the record directly, checks the path by
  // which a port is made from a stored class name.
  for (VFoundation::VClass* record : classes) {
    const char* name = record->GetName();
    VFoundation::VClass* cls = VFoundation::VClass::ClassWithName(name);
    ASSERT_NE(cls, nullptr) << name;
    VFoundation::VObject* made = cls->CreateInstance();
    ASSERT_NE(made, nullptr) << name;
    auto* port = dynamic_cast<VDSPPort*>(made);
    ASSERT_NE(port, nullptr) << name;
    port->SetName("Cutoff 2");
    // A second instance receives the XML, so the name it reports can only have come from the text
    // and not from the SetName call above.
    VFoundation::VObject* again = cls->CreateInstance();
    ASSERT_TRUE(ReadXML(WriteXML(port), again)) << name;
    EXPECT_STREQ(static_cast<VDSPPort*>(again)->GetName(), "Cutoff 2") << name;
    made->Release();
    again->Release();
  }
}

TEST(VDSPPort, ReadingANameReplacesItOnlyWhenTheStoredOneIsNotEmpty) {
  struct Case {
    const char* xml;
    const char* name;
  };
  // A missing name and an empty one end alike: the port keeps the "Own" it was constructed with.
  const Case cases[] = {
      {"<root><VDSPPortAudioIn name=\"Left In\"/></root>", "Left In"},
      {"<root><VDSPPortAudioIn name=\"\"/></root>", "Own"},
      {"<root><VDSPPortAudioIn/></root>", "Own"},
      // Longer than a short-string buffer: held in full.
      {"<root><VDSPPortAudioIn name=\"A rather long input name of a port\"/></root>",
       "A rather long input name of a port"},
  };
  for (const Case& c : cases) {
    VFoundation::VObjectRef<VDSPPortAudioIn> held;
    VDSPPortAudioIn* port = Adopt(new VDSPPortAudioIn("Own"), held);
    ASSERT_TRUE(ReadXML(c.xml, port)) << c.xml;
    EXPECT_STREQ(port->GetName(), c.name) << c.xml;
  }
}

TEST(VDSPPort, EachPortHasOneChangedNotificationThatNamesIt) {
  VFoundation::VObjectRef<VDSPPortAudioIn> first;
  VFoundation::VObjectRef<VDSPPortControlIn> second;
  // Held through the base class so that one loop covers both kinds; the holders above keep the
  // ports alive until the test ends.
  VDSPPort* const ports[] = {Adopt(new VDSPPortAudioIn("In"), first),
                             Adopt(new VDSPPortControlIn("Gain"), second)};
  for (VDSPPort* port : ports) {
    VFoundation::VNotification* changed = port->GetChangedNotification();
    ASSERT_NE(changed, nullptr) << port->GetName();
    EXPECT_STREQ(changed->GetName().CString(), "PortChanged");
    EXPECT_EQ(changed->GetObject(), port);
    // Compared by address: the port must hand out the same object again, not an equal one made for
    // each call.
    EXPECT_EQ(port->GetChangedNotification(), changed) << "asked again: the same notification";
  }
  // Both notifications carry the name "PortChanged", so it is the object and its port that set
  // them apart, not the name.
  EXPECT_NE(ports[0]->GetChangedNotification(), ports[1]->GetChangedNotification());
}

TEST(SharedBuffers, SetupGivesZerosAndAZeroValue) {
  nodetest::SharedBuffersScope scope;
  ASSERT_NE(SilenceBuffer(), nullptr);
  EXPECT_EQ(SilenceBufferLength(), 4096);
  // ASSERT stops at the first sample that is not zero, where EXPECT could report up to 4096
  // failures.
  for (int32_t i = 0; i < 4096; ++i) ASSERT_EQ(SilenceBuffer()[i], 0.0f) << i;
  ASSERT_NE(ZeroControlValue(), nullptr);
  EXPECT_EQ(*ZeroControlValue(), 0.0f);
}

TEST(SharedBuffers, GrowsForLongerBlocksAndKeepsOldBuffersReadable) {
  nodetest::SharedBuffersScope scope;
  const float* before = SilenceBuffer();
  EnsureSilenceLength(1024);  // shorter: nothing changes
  EXPECT_EQ(SilenceBuffer(), before);
  // This asks for 65536 samples, sixteen times the 4096 set up by the scope, so the buffer has to
  // grow.
  EnsureSilenceLength(8192 * 8);  // block x oversampling beyond the start-up length
  // Only a lower bound is promised, so the loop below runs to the reported length and also checks
  // any samples beyond the request.
  EXPECT_GE(SilenceBufferLength(), 8192 * 8);
  for (int32_t i = 0; i < SilenceBufferLength(); ++i) ASSERT_EQ(SilenceBuffer()[i], 0.0f);
  // A voice still bound to the earlier buffer reads zeros until it is bound again.
  EXPECT_EQ(before[4095], 0.0f);
  // A second set-up replaces the buffer.
  SetupSharedBuffers(4096);
  // Set-up gives exactly the length asked for, even when the current buffer is longer, whereas
  // EnsureSilenceLength left the longer buffer alone when asked for 1024.
  EXPECT_EQ(SilenceBufferLength(), 4096);
}

}  // namespace
}  // namespace VDSP
