// Control inputs: values in plain, reversed, empty and enumerated ranges, the texts and
// numbers of their XML form, and proxies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "dsp/engine/convert_enum.h"
#include "dsp/engine/node_test_support.h"
#include "dsp/engine/port_control_in.h"
#include "dsp/engine/shared_converters.h"
#include "dsp/engine/silence.h"
#include "foundation/core/types.h"

namespace VDSP {

// A converter with display units: a value v is shown as "<v> u", where the source value,
// when set, is added first.
class XUnitConvert : public VDSPPortConvert {
  VDECLARE_CLASS(XUnitConvert)
  XUnitConvert() : VDSPPortConvert(GetClass()) {}
  const char* GetTypeName() const override { return "Unit"; }
  const char* GetHint() const override { return "(units)"; }
  // The inverse of WriteValueText(): strtod stops at the unit, so "7 u" with a source of 2 gives 7
  // - 2 = 5. Text without a leading number counts as 0 and gives -source.
  float TextToValue(const char* text, float source) const override {
    return static_cast<float>(std::strtod(text, nullptr)) - source;
  }

 protected:
  // The source is added for display only: value 5 with source 2 is written as "7 u". The capacity
  // bounds the write, which the three-byte buffer in the text test relies on.
  void WriteValueText(float value, char* buffer, int32_t capacity, float source) const override {
    VFoundation::VSPrintf(buffer, static_cast<size_t>(capacity), "%g u", value + source);
  }
};
VIMPLEMENT_CLASS(XUnitConvert, VDSPPortConvert)

// Four named items.
class XFourItems : public VConvertEnum {
  VDECLARE_CLASS(XFourItems)
  XFourItems() : VConvertEnum(GetClass()) {
    // The order fixes the indices, Saw 0 to Noise 3, and so the range 0 to 3 that the enumerated
    // inputs are expected to take.
    for (const char* item : {"Saw", "Square", "Sine", "Noise"}) AddItem(item);
  }
};
VIMPLEMENT_CLASS(XFourItems, VConvertEnum)

namespace {

using nodetest::ReadXML;
using nodetest::WriteXML;

// Owns the two converters and the inputs made by a test. The inputs go last: m_held is emptied by
// the fixture's destructor, after TearDown() has given up the test's own converter references and
// released the shared buffers.
class ControlInTest : public ::testing::Test {
 protected:
  void SetUp() override { SetupSharedBuffers(4096); }
  void TearDown() override {
    m_unit->Release();
    m_items->Release();
    ReleaseSharedBuffers();
  }
  // A control input the test owns.
  VDSPPortControlIn* Hold(VDSPPortControlIn* in) {
    // The reference is added empty and then bound to the raw pointer. The returned pointer
    // addresses the object, not the vector slot, so it stays good when m_held grows.
    m_held.push_back(VFoundation::VObjectRef<VDSPPortControlIn>());
    m_held.back().Attach(in);
    return in;
  }

  XUnitConvert* m_unit = new XUnitConvert();
  XFourItems* m_items = new XFourItems();
  std::vector<VFoundation::VObjectRef<VDSPPortControlIn>> m_held;
};

// Each case builds an input (min, max, default), runs one operation and checks the result.
TEST_F(ControlInTest, ValueRangeAndNormalisedTable) {
  // With kNone the case checks the constructor alone and its argument is unused.
  enum Op { kNone, kSetValue, kExtend, kSetMinimum, kSetMaximum, kNormal, kNormalUnclamped };
  struct Case {
    const char* what;
    float minimum, maximum, defaultValue;
    Op op;
    float argument;
    float value, normalised, outMinimum, outMaximum;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // The position is (value - minimum) / (maximum - minimum), which also holds for reversed ranges:
  // 0.25 in 1..0 gives (0.25 - 1) / (0 - 1) = 0.75. Going back, 0.25 in 4..2 gives 4 + 0.25 * (2 -
  // 4) = 3.5. Unclamped, 1.5 in 0..2 gives 3 and leaves the range as it was. Moving the minimum of
  // 0..1 onto 1 first puts the maximum at 1e-8, so a value of 0 is lifted to 1e-8 and sits at
  // position 1.
  const Case cases[] = {
      {"default above the range", 0, 1, 2.0f, kNone, 0, 1.0f, 1.0f, 0, 1},
      {"reversed range keeps inner value", 1, 0, 0, kSetValue, 0.25f, 0.25f, 0.75f, 1, 0},
      {"reversed range limits", 1, 0, 0, kSetValue, 2.0f, 1.0f, 0.0f, 1, 0},
      {"reversed range limits below", 1, 0, 0.5f, kSetValue, -3.0f, 0.0f, 1.0f, 1, 0},
      {"extending widens", 0, 1, 0, kExtend, 5.0f, 5.0f, 1.0f, 0, 5},
      {"extending widens downwards", 0, 1, 0, kExtend, -1.0f, -1.0f, 0.0f, -1, 1},
      {"extending a reversed range", 1, 0, 0.5f, kExtend, -2.0f, -2.0f, 1.0f, 1, -2},
      {"set value instead limits", 0, 1, 0, kSetValue, 5.0f, 1.0f, 1.0f, 0, 1},
      // The far end first moves 1e-8 past the old near end, so the range turns round.
      {"minimum onto the maximum", 0, 1, 0, kSetMinimum, 1.0f, 1e-8f, 1.0f, 1, 1e-8f},
      {"maximum onto the minimum", 0, 1, 0.5f, kSetMaximum, 0.0f, 0.5f, 0.5f, 1 - 1e-8f, 0},
      {"normalised limited", 0, 1, 0, kNormal, 1.5f, 1.0f, 1.0f, 0, 1},
      {"normalised unclamped", 0, 2, 0, kNormalUnclamped, 1.5f, 3.0f, 1.5f, 0, 2},
      {"normalised on a reversed range", 4, 2, 4, kNormal, 0.25f, 3.5f, 0.25f, 4, 2},
      // Faults mended: an empty range has position 0, not a division by zero; NaN and
      // infinities never become a value outside the range.
      {"empty range", 3, 3, 3, kNone, 0, 3.0f, 0.0f, 3, 3},
      {"empty range set", 3, 3, 0, kSetValue, 7.0f, 3.0f, 0.0f, 3, 3},
      {"NaN value", 0, 1, 0.5f, kSetValue, std::nanf(""), 0.0f, 0.0f, 0, 1},
      {"infinite value", 0, 1, 0.5f, kSetValue, inf, 1.0f, 1.0f, 0, 1},
      {"infinite extension", 0, 1, 0.5f, kExtend, -inf, 0.0f, 0.0f, 0, 1},
      {"NaN normalised", 0, 1, 0.5f, kNormal, std::nanf(""), 0.0f, 0.0f, 0, 1},
      {"NaN minimum ignored", 0, 1, 0.5f, kSetMinimum, std::nanf(""), 0.5f, 0.5f, 0, 1},
  };
  for (const Case& c : cases) {
    // The argument order differs from the table: the constructor takes the default before the
    // range, the cases list it last.
    auto* in = Hold(new VDSPPortControlIn("x", c.defaultValue, c.minimum, c.maximum, nullptr));
    switch (c.op) {
      case kNone:
        break;
      case kSetValue:
        in->SetValue(c.argument);
        break;
      case kExtend:
        in->SetValueExtendingRange(c.argument);
        break;
      case kSetMinimum:
        in->SetMinimum(c.argument);
        break;
      case kSetMaximum:
        in->SetMaximum(c.argument);
        break;
      case kNormal:
        in->SetNormalised(c.argument);
        break;
      case kNormalUnclamped:
        in->SetNormalisedUnclamped(c.argument);
        break;
    }
    // The range is checked along with the value, since SetValueExtendingRange() may move an end
    // while SetValue() has to leave both alone.
    EXPECT_FLOAT_EQ(in->GetValue(), c.value) << c.what;
    EXPECT_FLOAT_EQ(in->GetNormalised(), c.normalised) << c.what;
    EXPECT_FLOAT_EQ(in->GetMinimum(), c.outMinimum) << c.what;
    EXPECT_FLOAT_EQ(in->GetMaximum(), c.outMaximum) << c.what;
    // The address must be the same on repeated calls, and reading through it must give the value
    // as it stands after the operation.
    EXPECT_EQ(in->GetValuePtr(), in->GetValuePtr());
    EXPECT_EQ(*in->GetValuePtr(), in->GetValue()) << c.what;
  }
}

// The range runs from 0 to the item count less one. Four items give 0 to 3, so index 2 sits at
// 2/3; had the 0 to 4 passed to the second constructor survived, it would sit at 1/2.
TEST_F(ControlInTest, EnumeratedInputsTakeTheirRangeFromTheItems) {
  auto* byIndex = Hold(new VDSPPortControlIn("Wave", 2, m_items));
  // The numeric constructor's range is replaced by the item range too.
  auto* byRange = Hold(new VDSPPortControlIn("Wave", 2.0f, 0.0f, 4.0f, m_items));
  for (VDSPPortControlIn* in : {byIndex, byRange}) {
    EXPECT_TRUE(in->IsEnum());
    EXPECT_EQ(in->GetEnumCount(), 4);
    EXPECT_EQ(in->GetMinimum(), 0.0f);
    EXPECT_EQ(in->GetMaximum(), 3.0f);
    EXPECT_EQ(in->GetValue(), 2.0f);
    EXPECT_FLOAT_EQ(in->GetNormalised(), 2.0f / 3.0f);
  }
  // Without a converter argument the input takes the default one, which does not make it
  // enumerated.
  auto* plain = Hold(new VDSPPortControlIn("Plain"));
  EXPECT_FALSE(plain->IsEnum());
  EXPECT_EQ(plain->GetConverter(), plain->GetDefaultConverter());
}

// The input keeps the address of the source value rather than a copy, so a later change to the
// variable shows at once in both text directions.
TEST_F(ControlInTest, TextsGoThroughTheConverterWithTheSourceValue) {
  float source = 0.0f;
  // The texts are read by the converter during construction, while the source is still 0, so "5 u"
  // becomes 5 with nothing subtracted.
  auto* in = Hold(new VDSPPortControlIn("Cut", "5 u", "1 u", "9 u", m_unit, &source));
  EXPECT_EQ(in->GetValue(), 5.0f);
  EXPECT_EQ(in->GetMinimum(), 1.0f);
  EXPECT_EQ(in->GetMaximum(), 9.0f);
  EXPECT_EQ(in->GetValueSource(), &source);
  // The stored value stays 5. Formatting now adds 2 and shows "7 u", and reading "7" subtracts 2
  // and gives 5 again.
  source = 2.0f;
  char text[8];
  in->FormatValue(in->GetValue(), text, sizeof text);
  EXPECT_STREQ(text, "7 u");
  EXPECT_EQ(in->FromText("7"), 5.0f);  // the text-to-float side
  // A short buffer is cut, never overrun.
  char tiny[3];
  // The source is still 2, so the full text would be "1236 u"; two characters and the terminator
  // fit.
  in->FormatValue(1234.0f, tiny, sizeof tiny);
  EXPECT_STREQ(tiny, "12");
  // A null source means the shared zero value.
  in->SetValueSource(nullptr);
  EXPECT_EQ(in->GetValueSource(), ZeroControlValue());
  EXPECT_EQ(in->GetSourceValue(), 0.0f);
}

TEST_F(ControlInTest, WrittenXmlCarriesConverterTextsOnly) {
  auto* in = Hold(new VDSPPortControlIn("Drive", 0.5f, -2.0f, 6.0f, m_unit));
  const std::string xml = WriteXML(in);
  for (const char* expected : {"name=\"Drive\"", "convert=\"XUnitConvert\"", "umin=\"-2 u\"",
                               "umax=\"6 u\"", "uval=\"0.5 u\""}) {
    EXPECT_NE(xml.find(expected), std::string::npos) << expected << "\n" << xml;
  }
  // The leading blank matters: without it "min=" would also be found inside "umin=", and the test
  // would fail on correct output.
  for (const char* absent : {" min=", " max=", " val="}) {
    EXPECT_EQ(xml.find(absent), std::string::npos) << absent << "\n" << xml;
  }
}

// Reading stores a converter text as it is and does not turn it into a number. That is why the
// first case still has value 0 and range 0 to 1, the state of a fresh input, although its texts
// say 3, 1 and 4.
TEST_F(ControlInTest, ReadingKeepsTextsAndFallsBackToNumbers) {
  struct Case {
    const char* attributes;
    const char* valueText;
    const char* minimumText;
    const char* maximumText;
    float value, minimum, maximum;
  };
  // A value text wins over "val": with "7 u" and 0.5 the value stays 0. A lone "val" of 5 is cut
  // to 1 by the fresh range, while an item index of 2 raises the maximum to 2 instead. A range of
  // 2 to 2 without a value leaves the value at 0, outside the range.
  const Case cases[] = {
      {"uval=\"3 u\" umin=\"1 u\" umax=\"4 u\"", "3 u", "1 u", "4 u", 0, 0, 1},
      // Numbers go straight into the range (no separation rule); "val" is limited to it.
      {"min=\"-1\" max=\"8\" val=\"5\"", nullptr, nullptr, nullptr, 5, -1, 8},
      {"val=\"5\"", nullptr, nullptr, nullptr, 1, 0, 1},
      {"min=\"2\" max=\"2\"", nullptr, nullptr, nullptr, 0, 2, 2},
      // An item index of an older file is kept as the value.
      {"enum_val=\"2\" val=\"0.5\"", nullptr, nullptr, nullptr, 2, 0, 2},
      {"uval=\"7 u\" val=\"0.5\"", "7 u", nullptr, nullptr, 0, 0, 1},
      // An empty text counts as missing: the numbers are read instead.
      {"uval=\"\" umin=\"\" min=\"-3\" max=\"2\" val=\"1.5\"", nullptr, nullptr, nullptr, 1.5f, -3,
       2},
  };
  for (const Case& c : cases) {
    const std::string xml =
        std::string("<root><VDSPPortControlIn name=\"K\" ") + c.attributes + "/></root>";
    auto* in = Hold(new VDSPPortControlIn());
    ASSERT_TRUE(ReadXML(xml, in)) << xml;
    EXPECT_STREQ(in->GetName(), "K");
    // A missing text has to be null, not empty, so the two are told apart here. Null is tested
    // first because a std::string must not be built from it.
    auto same = [](const char* a, const char* b) {
      return (a == nullptr && b == nullptr) || (a && b && std::string(a) == b);
    };
    EXPECT_TRUE(same(in->GetValueText(), c.valueText)) << xml;
    EXPECT_TRUE(same(in->GetMinimumText(), c.minimumText)) << xml;
    EXPECT_TRUE(same(in->GetMaximumText(), c.maximumText)) << xml;
    EXPECT_FLOAT_EQ(in->GetValue(), c.value) << xml;
    EXPECT_FLOAT_EQ(in->GetMinimum(), c.minimum) << xml;
    EXPECT_FLOAT_EQ(in->GetMaximum(), c.maximum) << xml;
    // Guards the case with minimum and maximum both 2, where a plain division by the range width
    // would not be finite.
    EXPECT_TRUE(std::isfinite(in->GetNormalised())) << xml;
  }
}

// The converter and the value source are shared with the copy by address. The value gets storage
// of its own, so changing one input leaves the other alone.
TEST_F(ControlInTest, CopyTakesValueStateButNotTextsOrConnection) {
  float source = 1.0f;
  auto* in = Hold(new VDSPPortControlIn("Res", 0.3f, 0.0f, 2.0f, m_unit, &source));
  // Sets the text and nothing else: the copy below still has the value 0.3, not 9.
  in->SetValueText("9 u");
  in->SetConnected(true);
  auto* copy = Hold(static_cast<VDSPPortControlIn*>(in->Copy()));
  EXPECT_TRUE(copy->IsMemberOfClass(VDSPPortControlIn::GetClass()));
  EXPECT_STREQ(copy->GetName(), "Res");
  EXPECT_EQ(copy->GetValue(), 0.3f);
  EXPECT_EQ(copy->GetMaximum(), 2.0f);
  EXPECT_EQ(copy->GetConverter(), m_unit);
  EXPECT_EQ(copy->GetValueSource(), &source);
  EXPECT_EQ(copy->GetValueText(), nullptr);
  EXPECT_FALSE(copy->IsConnected());
  EXPECT_NE(copy->GetValuePtr(), in->GetValuePtr());
}

// A proxy has its own name but no value of its own. GetValuePtr() returns the target's address, so
// a pointer taken before SetTarget() still refers to the old target and has to be fetched again.
TEST_F(ControlInTest, ProxyForwardsValueStateToItsTarget) {
  auto* first = Hold(new VDSPPortControlIn("A", 0.25f, 0.0f, 1.0f, nullptr));
  auto* second = Hold(new VDSPPortControlIn("B", 7.0f, 5.0f, 10.0f, m_unit));
  auto* proxy =
      static_cast<VDSPPortControlInProxy*>(Hold(new VDSPPortControlInProxy("Outer", first)));
  EXPECT_EQ(proxy->GetValue(), 0.25f);
  EXPECT_EQ(proxy->GetValuePtr(), first->GetValuePtr());
  // Writes go through as well, so the new value is visible on the target itself.
  proxy->SetValue(0.5f);
  EXPECT_EQ(first->GetValue(), 0.5f);

  proxy->SetTarget(second);
  EXPECT_EQ(proxy->GetValue(), 7.0f);
  EXPECT_EQ(proxy->GetMinimum(), 5.0f);
  EXPECT_EQ(proxy->GetMaximum(), 10.0f);
  EXPECT_EQ(proxy->GetConverter(), m_unit);
  // Read by the target's converter; the target has no source set, so nothing is subtracted from 8.
  EXPECT_EQ(proxy->FromText("8 u"), 8.0f);
  EXPECT_STREQ(proxy->GetName(), "Outer");
  // The connected mark lands on the target, not on the proxy alone.
  proxy->SetConnected(true);
  EXPECT_TRUE(second->IsConnected());

  // No target: the shared default input, never null.
  proxy->SetTarget(nullptr);
  EXPECT_EQ(proxy->GetTarget(), VDSPPortControlIn::SharedDefaultControlIn());
  // Copies keep the target; the XML form is the name only.
  proxy->SetTarget(second);
  auto* copy =
      static_cast<VDSPPortControlInProxy*>(Hold(static_cast<VDSPPortControlIn*>(proxy->Copy())));
  EXPECT_EQ(copy->GetTarget(), second);
  const std::string xml = WriteXML(proxy);
  EXPECT_NE(xml.find("name=\"Outer\""), std::string::npos);
  // The target has a unit converter and would write "uval" itself, so finding none shows that the
  // proxy does not write its target's state.
  EXPECT_EQ(xml.find("uval"), std::string::npos);
}

// The shared objects come back after the library released them (a later start-up).
TEST_F(ControlInTest, SharedDefaultsAreMadeAgainAfterRelease) {
  Hold(new VDSPPortControlIn("first"));  // the class is set up before the release
  VDSPPortControlIn::ReleaseSharedControlIns();
  ReleaseDefaultFloatConverter();
  // Asking for the shared input after the release makes it anew, together with a default
  // converter, without any explicit set-up call.
  VDSPPortControlIn* fallback = VDSPPortControlIn::SharedDefaultControlIn();
  ASSERT_NE(fallback, nullptr);
  EXPECT_NE(fallback->GetConverter(), nullptr);
  EXPECT_EQ(fallback->GetConverter(), GetDefaultFloatConverter());
  // A proxy made without a target takes the same shared input, not another one of its own.
  auto* proxy = Hold(new VDSPPortControlInProxy("P"));
  EXPECT_EQ(static_cast<VDSPPortControlInProxy*>(proxy)->GetTarget(), fallback);
}

}  // namespace
}  // namespace VDSP
