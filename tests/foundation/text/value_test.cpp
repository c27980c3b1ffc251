/*
 * Checks a value holder that carries a type number beside its content, by setting it in many ways
 * and comparing the answers with literal expectations. Table-driven tests set a fresh value for
 * each row, so no row depends on the one before it. Tests of held strings and objects follow
 * reference counts, because the holder shares objects but copies text. The storage tests send
 * values through a temporary file or a string of XML and compare what comes back. The last test
 * repeats the number conversions under a locale fixture, where texts must still use a decimal
 * point.
 */
#include "foundation/text/value.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>

#include "foundation/core/xml_file.h"
#include "foundation/io/ai_file.h"
#include "foundation/support/locale_test_support.h"

using VFoundation::VObject;
using VFoundation::VString;
using VFoundation::VValue;

namespace {

// Copies the characters, so that comparisons go by content and the result outlives a temporary
// VString passed in.
std::string S(const VString& s) { return std::string(s.CString()); }

// NewStringValue hands its caller a reference, so the text is copied out before Release gives that
// reference up.
std::string NewText(const VValue& v) {
  VString* text = v.NewStringValue();
  std::string result = text->CString();
  text->Release();
  return result;
}

// One row per kind of value: how to make it and what every getter answers.
struct GetterCase {
  const char* name;
  // Runs on a freshly constructed value; the "none" row does nothing, which shows the state after
  // construction.
  std::function<void(VValue&)> set;
  int32_t type;
  // Truth is not simply "non-zero": the rows expect false for int -5, double -2.7 and the chars
  // 'F' and '0', but true for char -1. For text, "Off" is false while "no" is true.
  bool boolValue;
  // Doubles are cut towards zero and held within the int32 range: -2.7 gives -2, and 1e12 gives
  // INT32_MAX. Numeric text goes the same way, "12.75" giving 12.
  int32_t intValue;
  double doubleValue;
  const char* stringValue;
  // A separate format from stringValue: a bool is "True" instead of "true", char 'A' is "A"
  // instead of "65", a double has six decimals, and an unset value is empty instead of
  // "<unknown>".
  const char* newStringValue;
};

TEST(ValueGetters, EveryTypeAnswersEveryGetter) {
  // Static because the lambdas in the table capture nothing and may then name only variables with
  // static storage.
  static VObject plainObject;
  static int target = 0;
  const GetterCase cases[] = {
      {"none", [](VValue&) {}, 0, false, 0, 0.0, "<unknown>", ""},
      {"bool true", [](VValue& v) { v.SetBool(true); }, 1, true, 1, 1.0, "true", "True"},
      {"bool false", [](VValue& v) { v.SetBool(false); }, 1, false, 0, 0.0, "false", "False"},
      {"char A", [](VValue& v) { v.SetChar('A'); }, 2, true, 65, 65.0, "65", "A"},
      {"char F", [](VValue& v) { v.SetChar('F'); }, 2, false, 70, 70.0, "70", "F"},
      {"char 0", [](VValue& v) { v.SetChar('0'); }, 2, false, 48, 48.0, "48", "0"},
      {"char -1", [](VValue& v) { v.SetChar(static_cast<char>(-1)); }, 2, true, -1, -1.0, "-1",
       "\xFF"},
      {"int 5", [](VValue& v) { v.SetInt(5); }, 3, true, 5, 5.0, "5", "5"},
      {"int -5", [](VValue& v) { v.SetInt(-5); }, 3, false, -5, -5.0, "-5", "-5"},
      {"double -2.7", [](VValue& v) { v.SetDouble(-2.7); }, 4, false, -2, -2.7, "-2.7",
       "-2.700000"},
      {"double 2.0", [](VValue& v) { v.SetDouble(2.0); }, 4, true, 2, 2.0, "2", "2.000000"},
      {"double 1e12", [](VValue& v) { v.SetDouble(1e12); }, 4, true, INT32_MAX, 1e12,
       "1000000000000.0", "1000000000000.000000"},
      {"double -1e12", [](VValue& v) { v.SetDouble(-1e12); }, 4, false, INT32_MIN, -1e12,
       "-1000000000000.0", "-1000000000000.000000"},
      {"string Off", [](VValue& v) { v.SetString(VString("Off")); }, 5, false, 0, 0.0, "Off",
       "Off"},
      {"string no", [](VValue& v) { v.SetString(VString("no")); }, 5, true, 0, 0.0, "no", "no"},
      {"string 12.75", [](VValue& v) { v.SetString(VString("12.75")); }, 5, true, 12, 12.75,
       "12.75", "12.75"},
      {"object", [](VValue& v) { v.SetObject(&plainObject); }, 6, true, 0, 0.0, "VObject", ""},
      {"null object", [](VValue& v) { v.SetObject(nullptr); }, 6, false, 0, 0.0, "", ""},
      {"pointer", [](VValue& v) { v.SetPointer(&target); }, 7, true, 0, 0.0, "", ""},
      {"null pointer", [](VValue& v) { v.SetPointer(nullptr); }, 7, false, 0, 0.0, "", ""},
  };
  for (const GetterCase& c : cases) {
    // A new value per row keeps a leftover from the previous type from hiding a wrong answer.
    VValue v;
    c.set(v);
    EXPECT_EQ(v.GetType(), c.type) << c.name;
    EXPECT_EQ(v.BoolValue(), c.boolValue) << c.name;
    EXPECT_EQ(v.IntValue(), c.intValue) << c.name;
    EXPECT_DOUBLE_EQ(v.DoubleValue(), c.doubleValue) << c.name;
    EXPECT_EQ(S(v.StringValue()), c.stringValue) << c.name;
    EXPECT_EQ(NewText(v), c.newStringValue) << c.name;
  }
}

TEST(ValueGetters, StringObjectGivesItsTextAndNaNTruncatesToZero) {
  VString* text = VString::StringWithCString("held text");
  VValue v;
  v.SetObject(text);
  // A held string answers with its text, whereas the plain object in the table above answers with
  // its class name.
  EXPECT_EQ(S(v.StringValue()), "held text");
  EXPECT_EQ(v.ObjectValue(), text);
  // The value now has the only reference, so the SetDouble below ends the string's life and text
  // must not be used after it.
  text->Release();
  v.SetDouble(std::numeric_limits<double>::quiet_NaN());
  // Converting NaN to an integer is undefined in C++, so the getter has to treat it separately;
  // the agreed answer is 0.
  EXPECT_EQ(v.IntValue(), 0);
  EXPECT_FALSE(v.BoolValue());
  // Asking for an object while another type is set gives null, not the object held earlier. The
  // pointer getter follows the same rule below.
  EXPECT_EQ(v.ObjectValue(), nullptr);
  int x = 0;
  v.SetPointer(&x);
  EXPECT_EQ(v.PointerValue(), &x);
  v.SetInt(1);
  EXPECT_EQ(v.PointerValue(), nullptr);
}

struct ParseCase {
  const char* name;
  // Sets the type that decides how the text is parsed, with a content that differs from the
  // expected result where parsing should change it.
  std::function<void(VValue&)> set;
  const char* text;
  int32_t type;
  const char* result;  // StringValue afterwards
};

// SetFromString never changes the type in these rows. A bool accepts "YES" and "On" but takes "1"
// as false, an int reads leading digits ("42abc" gives 42), and a char takes the first character
// ("Qrs" gives 'Q', 81) or 0 from empty text. Unset and pointer values ignore the text.
TEST(ValueSetFromString, ParsesIntoTheCurrentType) {
  const ParseCase cases[] = {
      {"bool YES", [](VValue& v) { v.SetBool(false); }, "YES", 1, "true"},
      {"bool On", [](VValue& v) { v.SetBool(false); }, "On", 1, "true"},
      {"bool 1", [](VValue& v) { v.SetBool(true); }, "1", 1, "false"},
      {"int YES", [](VValue& v) { v.SetInt(9); }, "YES", 3, "0"},
      {"int 42abc", [](VValue& v) { v.SetInt(9); }, "42abc", 3, "42"},
      {"char", [](VValue& v) { v.SetChar('x'); }, "Qrs", 2, "81"},
      {"char empty", [](VValue& v) { v.SetChar('x'); }, "", 2, "0"},
      {"double", [](VValue& v) { v.SetDouble(1.0); }, "0.25", 4, "0.25"},
      {"string", [](VValue& v) { v.SetString(VString("old")); }, "new", 5, "new"},
      {"none", [](VValue&) {}, "5", 0, "<unknown>"},
      {"pointer", [](VValue& v) { v.SetPointer(nullptr); }, "5", 7, ""},
  };
  for (const ParseCase& c : cases) {
    VValue v;
    c.set(v);
    // The temporary VString is gone after this statement, so a string value must have its own copy
    // of the text by the time it is checked.
    v.SetFromString(VString(c.text));
    EXPECT_EQ(v.GetType(), c.type) << c.name;
    EXPECT_EQ(S(v.StringValue()), c.result) << c.name;
  }
}

TEST(ValueHolding, StringsAreOwnedAndObjectsRetained) {
  VString* object = VString::StringWithCString("obj");
  {
    VValue v;
    v.SetObject(object);
    // One reference belongs to this test since creation and one to the value.
    EXPECT_EQ(object->GetRetainCount(), 2);
    v.SetObject(object);  // the same object again: no second reference
    EXPECT_EQ(object->GetRetainCount(), 2);
    v.SetInt(3);  // lets go of the object
    EXPECT_EQ(object->GetRetainCount(), 1);
    // Held again so that the destructor has a reference to give back at the end of the block.
    v.SetObject(object);
  }  // the destructor lets go too
  EXPECT_EQ(object->GetRetainCount(), 1);
  object->Release();

  VValue s(VString("abc"));
  // A borrowed pointer, kept only to compare addresses after the next SetString.
  VObject* held = s.ObjectValue();
  s.SetString(VString("xyz"));  // keeps its own string and assigns into it
  EXPECT_EQ(s.ObjectValue(), held);
  EXPECT_EQ(S(s.StringValue()), "xyz");
}

TEST(ValueHolding, SettingFromWhatTheValueHoldsIsSafe) {
  // The text or object passed in may be kept alive only by the value itself.
  VValue v;
  VString* text = VString::StringWithCString("only held by the value");
  v.SetObject(text);
  // Leaves the value as the sole owner, which is what makes the next two calls delicate.
  text->Release();
  // The argument is the very object that SetString has to let go of. The text must be copied
  // before the release, or the copy would read freed memory.
  v.SetString(*static_cast<VString*>(v.ObjectValue()));
  EXPECT_EQ(v.GetType(), VValue::kString);
  EXPECT_EQ(S(v.StringValue()), "only held by the value");
  // The order matters here too: the string needs its new reference before the value gives up its
  // old hold on it.
  v.SetObject(v.ObjectValue());  // the held string becomes the held object
  EXPECT_EQ(v.GetType(), VValue::kObject);
  EXPECT_EQ(S(v.StringValue()), "only held by the value");
}

TEST(ValueAssign, CopiesTypeAndValue) {
  VValue target;
  target.SetInt(7);
  VValue none;
  target.Assign(&none);  // type 0: the target keeps what it has
  EXPECT_EQ(target.GetType(), VValue::kInt);
  EXPECT_EQ(target.IntValue(), 7);
  // A null source and the value itself are both accepted and change nothing.
  target.Assign(nullptr);
  target.Assign(&target);
  EXPECT_EQ(target.IntValue(), 7);

  VValue d;
  d.SetDouble(0.5);
  target.Assign(&d);
  EXPECT_EQ(target.GetType(), VValue::kDouble);
  EXPECT_DOUBLE_EQ(target.DoubleValue(), 0.5);

  VValue s(VString("text"));
  target.Assign(&s);
  EXPECT_EQ(S(target.StringValue()), "text");
  EXPECT_NE(target.ObjectValue(), s.ObjectValue());  // a copy of the text

  VString* shared = VString::StringWithCString("shared");
  VValue o;
  o.SetObject(shared);
  target.Assign(&o);
  EXPECT_EQ(target.ObjectValue(), shared);
  // Three holders: this test, o and target. Assigning an object shares it, unlike the text copied
  // above.
  EXPECT_EQ(shared->GetRetainCount(), 3);
  // Gives up only the creator's reference; o and target drop theirs when they are destroyed.
  shared->Release();
}

TEST(ValueAssign, CopyAndCopyConstructor) {
  VValue s(VString("abc"));
  // Copy returns a new object with a reference that the caller must release.
  VObject* copy = s.Copy();
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->IsKindOfClass(VValue::GetClass()));
  EXPECT_TRUE(s.IsEqual(copy));
  copy->Release();

  VValue i(12);
  VValue j(i);
  EXPECT_TRUE(j.ValueEquals(i));
  VValue none;
  j = none;  // operator= is an exact copy, type 0 included
  EXPECT_EQ(j.GetType(), VValue::kUnknown);
}

TEST(ValueEquality, ByTypeAndValue) {
  VValue a(1);
  VValue b(1);
  VValue c;
  c.SetDouble(1.0);
  EXPECT_TRUE(a.ValueEquals(b));
  EXPECT_FALSE(a.ValueEquals(c));  // different types
  VValue nan1;
  nan1.SetDouble(std::nan(""));
  // Follows floating-point rules, where NaN differs from itself, so the comparison may not take a
  // shortcut when both sides are the same value.
  EXPECT_FALSE(nan1.ValueEquals(nan1));
  VValue s1(VString("x"));
  VValue s2(VString("x"));
  VValue s3(VString("y"));
  EXPECT_TRUE(s1.ValueEquals(s2));
  EXPECT_FALSE(s1.ValueEquals(s3));
  VValue n1;
  VValue n2;
  // Two unset values count as equal, and so do two null objects below.
  EXPECT_TRUE(n1.ValueEquals(n2));
  n1.SetObject(nullptr);
  n2.SetObject(nullptr);
  EXPECT_TRUE(n1.ValueEquals(n2));
  VString plain("x");
  EXPECT_FALSE(s1.IsEqual(&plain));  // not a value
}

// Names match by exact case, so "Double" is not "double". An unlisted, empty or null name gives
// type 0, and an out-of-range number gives "unknown".
TEST(ValueTypeNames, Table) {
  const std::pair<const char*, int32_t> cases[] = {
      {"unknown", 0}, {"bool", 1},  {"char", 2},   {"int", 3},   {"double", 4}, {"string", 5},
      {"object", 6},  {"pvoid", 7}, {"Double", 0}, {"float", 0}, {"", 0},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(VValue::TypeFromName(name), type) << name;
  EXPECT_EQ(VValue::TypeFromName(nullptr), 0);
  EXPECT_STREQ(VValue::TypeName(4), "double");
  EXPECT_STREQ(VValue::TypeName(99), "unknown");
}

TEST(ValueClass, RegisteredAndCreatedByName) {
  VFoundation::VClass* cls = VValue::GetClass();
  ASSERT_NE(cls, nullptr);
  EXPECT_STREQ(cls->GetName(), "VValue");
  EXPECT_EQ(VFoundation::VClass::ClassWithName("VValue"), cls);
  // The new instance comes with a reference for the caller, released at the end, and starts out
  // unset.
  VObject* made = cls->CreateInstance();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(static_cast<VValue*>(made)->GetType(), VValue::kUnknown);
  made->Release();
}

class ValueBinary : public ::testing::Test {
 protected:
  void SetUp() override {
    const int fd = mkstemp(m_path);
    ASSERT_GE(fd, 0);
    // Only the unique name is needed; the tests open the file again by path.
    close(fd);
  }
  void TearDown() override { std::remove(m_path); }
  // A writable array because mkstemp replaces the X characters in place. The name takes 22
  // characters plus the terminator.
  char m_path[32] = "/tmp/value_test_XXXXXX";
};

// One SerializeBinary call serves both directions, chosen by how the file was opened. Records
// carry no index, so they must be read in the order they were written. A string record keeps its
// type but loses its text, and writing it still reports success.
TEST_F(ValueBinary, PlainTypesRoundTripOthersComeBackEmpty) {
  // The sixth element stays unset, to cover type 0 in the file.
  VValue written[6];
  written[0].SetBool(true);
  written[1].SetChar(static_cast<char>(-3));
  written[2].SetInt(-123456);
  written[3].SetDouble(0.1);
  written[4].SetString(VString("not stored"));
  {
    VFoundation::VAIFile out;
    ASSERT_TRUE(out.Open(m_path, VFoundation::IAIFile::kWrite));
    for (VValue& v : written) EXPECT_TRUE(v.SerializeBinary(&out));
    out.Close();
  }
  VFoundation::VAIFile in;
  ASSERT_TRUE(in.Open(m_path, VFoundation::IAIFile::kRead));
  VValue read[6];
  for (VValue& v : read) {
    // Starts from a held string, so the test also shows that reading replaces earlier content:
    // read[4] must end with no object, not with "previous".
    v.SetString(VString("previous"));
    EXPECT_TRUE(v.SerializeBinary(&in));
  }
  in.Close();
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(read[i].ValueEquals(written[i])) << i;
  EXPECT_EQ(read[4].GetType(), VValue::kString);
  EXPECT_EQ(read[4].ObjectValue(), nullptr);
  EXPECT_EQ(S(read[4].StringValue()), "");
  EXPECT_EQ(read[5].GetType(), VValue::kUnknown);
  EXPECT_FALSE(read[0].SerializeBinary(nullptr));
}

// ---------------------------------------------------------------------------------------
// XML form

class ValueXml : public ::testing::Test {
 protected:
  void SetUp() override {
    // Elements such as <VString> name the class of the object they describe, so both classes are
    // obtained before a document is read.
    VValue::GetClass();
    VString::GetClass();
    // The test name in the path keeps tests that run at the same time in separate processes from
    // overwriting each other's file.
    m_path = testing::TempDir() + "value_xml_" +
             testing::UnitTest::GetInstance()->current_test_info()->name() + ".xml";
  }
  void TearDown() override { std::remove(m_path.c_str()); }

  // Writes the value as the only child of the root and returns the whole file as text. The null
  // name yields an element without a name attribute. Close comes before the file is read back, so
  // that the output is complete.
  std::string Write(VValue* value) {
    VFoundation::VXMLFile file;
    EXPECT_TRUE(file.OpenForWriting(m_path.c_str(), "root"));
    EXPECT_TRUE(file.WriteObject(nullptr, value));
    EXPECT_TRUE(file.Close());
    std::ifstream in(m_path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // A failed ASSERT returns from this helper only; the calling test carries on with its value as
  // it was.
  static void Read(const std::string& xml, VValue* value) {
    VFoundation::VXMLFile file;
    ASSERT_TRUE(file.OpenForReadingFromMemory("test", xml.data(), static_cast<int32_t>(xml.size()),
                                              "root"));
    EXPECT_TRUE(file.ReadObject(nullptr, value));
  }

  std::string m_path;
};

TEST_F(ValueXml, WrittenFormIsTheTypeNameThenTheValue) {
  struct Case {
    std::function<void(VValue&)> set;
    const char* element;
  };
  // A char is stored as its signed number, not as a letter. A raw pointer, a null object and an
  // unset value get no value attribute at all.
  const Case cases[] = {
      {[](VValue& v) { v.SetInt(5); }, "<VValue type=\"int\" value=\"5\" />"},
      {[](VValue& v) { v.SetString(VString("Abc")); }, "<VValue type=\"string\" value=\"Abc\" />"},
      {[](VValue& v) { v.SetChar('A'); }, "<VValue type=\"char\" value=\"65\" />"},
      {[](VValue& v) { v.SetChar(static_cast<char>(-3)); },
       "<VValue type=\"char\" value=\"-3\" />"},
      {[](VValue& v) { v.SetBool(true); }, "<VValue type=\"bool\" value=\"true\" />"},
      {[](VValue& v) { v.SetDouble(-0.5); }, "<VValue type=\"double\" value=\"-0.5\" />"},
      {[](VValue& v) { v.SetPointer(&v); }, "<VValue type=\"pvoid\" />"},
      {[](VValue& v) { v.SetObject(nullptr); }, "<VValue type=\"object\" />"},
      {[](VValue&) {}, "<VValue type=\"unknown\" />"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    VValue value;
    c.set(value);
    const std::string xml = Write(&value);
    EXPECT_NE(xml.find(c.element), std::string::npos) << xml;
  }
}

// Reading sets the type from "type"; the value is read when present, kept when the type
// stays, and starts from nothing when the type changes.
TEST_F(ValueXml, ReadingTakesTheTypeThenTheValue) {
  struct Case {
    std::function<void(VValue&)> preset;
    const char* element;
    int32_t type;
    const char* text;  // StringValue afterwards
  };
  // Releases its own reference, so the value is the only owner and reading a new type over it must
  // free the string.
  auto holdObject = [](VValue& v) {
    VString* s = VString::StringWithCString("held");
    v.SetObject(s);
    s->Release();
  };
  // A missing value and an empty one differ: without the attribute a string keeps "abc", with
  // value="" it becomes empty. An unrecognised type name leaves the value unset and its "2"
  // unread. For a char only the low 8 bits count: 321 - 256 = 65.
  const Case cases[] = {
      {[](VValue& v) { v.SetInt(7); }, "<VValue type=\"Double\" value=\"2\"/>", VValue::kUnknown,
       "<unknown>"},
      {[](VValue& v) { v.SetInt(7); }, "<VValue type=\"int\"/>", VValue::kInt, "7"},
      {[](VValue& v) { v.SetDouble(0.25); }, "<VValue type=\"int\"/>", VValue::kInt, "0"},
      {[](VValue& v) { v.SetString(VString("abc")); }, "<VValue type=\"int\"/>", VValue::kInt, "0"},
      {[](VValue& v) { v.SetString(VString("abc")); }, "<VValue type=\"string\" value=\"\"/>",
       VValue::kString, ""},
      {[](VValue& v) { v.SetString(VString("abc")); }, "<VValue type=\"string\"/>", VValue::kString,
       "abc"},
      {holdObject, "<VValue type=\"string\"/>", VValue::kString, ""},
      {holdObject, "<VValue type=\"object\"/>", VValue::kObject, ""},
      {[](VValue& v) { v.SetInt(9); }, "<VValue type=\"char\" value=\"321\"/>", VValue::kChar,
       "65"},
      {[](VValue& v) { v.SetInt(9); }, "<VValue type=\"bool\" value=\"yes\"/>", VValue::kBool,
       "true"},
      {[](VValue& v) { v.SetInt(9); }, "<VValue type=\"double\" value=\"0.125\"/>", VValue::kDouble,
       "0.125"},
      {[](VValue& v) { v.SetDouble(1.5); }, "<VValue type=\"pvoid\"/>", VValue::kPointer, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    VValue value;
    c.preset(value);
    Read(std::string("<root>") + c.element + "</root>", &value);
    EXPECT_EQ(value.GetType(), c.type);
    EXPECT_EQ(S(value.StringValue()), c.text);
    // Holds even for the row that turns the double 1.5 into a pointer: its old bits must not come
    // back as an address.
    EXPECT_EQ(value.PointerValue(), nullptr);
  }
}

TEST_F(ValueXml, AnObjectReadsBackEqualDistinctAndHeldOnce) {
  VString* text = VString::StringWithCString("more than ten characters");
  VValue value;
  value.SetObject(text);
  const std::string xml = Write(&value);
  // An object is written as a child element named "value" instead of an attribute.
  EXPECT_NE(xml.find("<VString name=\"value\">more than ten characters</VString>"),
            std::string::npos)
      << xml;

  VString* old = VString::StringWithCString("old");
  VValue back;
  back.SetObject(old);
  Read(xml, &back);
  // Only this test's reference is left, so reading gave up the value's hold on the old object.
  EXPECT_EQ(old->GetRetainCount(), 1);  // let go of
  old->Release();
  ASSERT_EQ(back.GetType(), VValue::kObject);
  VObject* read = back.ObjectValue();
  ASSERT_NE(read, nullptr);
  EXPECT_NE(read, text);
  EXPECT_TRUE(read->IsEqual(text));
  // The value is the only holder; a count of 2 would mean that the reference from creating the
  // object during reading had leaked.
  EXPECT_EQ(read->GetRetainCount(), 1);
  text->Release();
}

}  // namespace

namespace {

class ValueDecimalComma : public localetest::DecimalCommaTest {};

// Parsing and both text forms must not follow the locale's decimal character. Where that is a
// comma, a locale-bound parser would stop at the point in "0.25" and give 0.
TEST_F(ValueDecimalComma, DoublesKeepTheDecimalPoint) {
  VValue v;
  v.SetDouble(1.0);
  v.SetFromString(VString("0.25"));
  EXPECT_EQ(v.DoubleValue(), 0.25);
  EXPECT_EQ(S(v.StringValue()), "0.25");
  VString* text = v.NewStringValue();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(S(*text), "0.250000");
  text->Release();
  // The C library's strtod accepts "inf" as infinity; here the word counts as no number and gives
  // 0.
  v.SetFromString(VString("inf"));
  EXPECT_EQ(v.DoubleValue(), 0.0);
}

}  // namespace
