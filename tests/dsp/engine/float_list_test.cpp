/*
 * Checks the text form of float lists and its use inside an XML vector element. WriteFloatList
 * makes the text, ReadFloatList fills the elements an array already has, and ReadFloatListAppend
 * replaces the contents with as many values as the text gives. SerializeFloatVector puts the same
 * text into an element, and its last argument chooses between the two ways of reading. Make,
 * Values and Text convert between arrays, vectors and text so the expectations stay short.
 */
#include "dsp/engine/float_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/core/xml_file.h"
#include "foundation/support/locale_test_support.h"

namespace {

using VDSP::ReadFloatList;
using VDSP::ReadFloatListAppend;
using VDSP::SerializeFloatVector;
using VDSP::WriteFloatList;
using Floats = VFoundation::VArray1<float>;

Floats Make(const std::vector<float>& v) {
  Floats a(static_cast<int32_t>(v.size()));
  for (size_t i = 0; i < v.size(); ++i) a[static_cast<int32_t>(i)] = v[i];
  return a;
}

std::vector<float> Values(const Floats& a) { return {a.begin(), a.end()}; }

std::string Text(const std::vector<float>& v) {
  std::string text;
  WriteFloatList(Make(v), text);
  return text;
}

// A decimal comma in the output would be read back as a separator: "0,5" would turn into the two
// values 0 and 5.
class FloatListLocale : public localetest::DecimalCommaTest {};

// Six significant digits are kept: 100000 just fits, 1000000 needs seven and changes to the
// exponent form.
TEST_F(FloatListLocale, WritesGeneralFormWithADecimalPoint) {
  EXPECT_EQ(Text({}), "");
  EXPECT_EQ(Text({1.0f}), "1");
  EXPECT_EQ(Text({0.5f, -2.25f, 1e-7f, 123456789.0f, 0.1f}), "0.5, -2.25, 1e-07, 1.23457e+08, 0.1");
  EXPECT_EQ(Text({3.14159274f, 100000.0f, 1000000.0f}), "3.14159, 100000, 1e+06");
}

TEST_F(FloatListLocale, ReadsAnySeparatorAfterBlanks) {
  struct Case {
    const char* text;
    std::vector<float> expected;
  };
  // Blanks, then one comma or semicolon, may stand between numbers. Where a list ends early, the
  // values before that point stay and the result is still true, even if there are none.
  const Case cases[] = {
      {"1,2 , 3", {1.0f, 2.0f, 3.0f}},
      {"  -1.5e2;+.25\t,  7.", {-150.0f, 0.25f, 7.0f}},
      {"0.5, 2, x, 4", {0.5f, 2.0f}},  // a number that fails to parse ends the list
      {"1, 2,", {1.0f, 2.0f}},
      {"1e-50, 2", {0.0f, 2.0f}},  // below the float range: 0
      {"1, 1e39, 3", {1.0f}},      // beyond it: the list ends
      {"nan, 1", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    Floats values;
    EXPECT_TRUE(ReadFloatListAppend(values, c.text));
    EXPECT_EQ(Values(values), c.expected) << c.text;
  }
}

// Six digits leave a relative error of at most 5e-6, within the 1e-5 allowed. For 0 the tolerance
// is 0 too, so it must come back exactly.
TEST_F(FloatListLocale, RoundTripKeepsSixSignificantDigits) {
  const std::vector<float> v = {0.123456789f, -98765.4321f, 1.0f / 3.0f, 0.0f, 2e-30f};
  Floats back;
  ASSERT_TRUE(ReadFloatListAppend(back, Text(v)));
  ASSERT_EQ(back.Count(), 5);
  for (int32_t i = 0; i < 5; ++i) EXPECT_NEAR(back[i], v[i], std::fabs(v[i]) * 1e-5) << i;
}

// The result is the number of elements filled, not of values in the text: four values for three
// elements answer 3.
TEST(FloatList, FixedReadFillsExistingElementsOnly) {
  Floats values = Make({9.0f, 9.0f, 9.0f});
  EXPECT_EQ(ReadFloatList(values, "1, 2"), 2);
  EXPECT_EQ(Values(values), (std::vector<float>{1.0f, 2.0f, 9.0f}));
  EXPECT_EQ(ReadFloatList(values, "4, 5, 6, 7"), 3);
  EXPECT_EQ(Values(values), (std::vector<float>{4.0f, 5.0f, 6.0f}));
  // An append read empties the array first.
  ASSERT_TRUE(ReadFloatListAppend(values, "8"));
  EXPECT_EQ(Values(values), (std::vector<float>{8.0f}));
}

// Writes a "vector" element under "root" through SerializeFloatVector and answers the text.
std::string WriteVector(Floats& values) {
  // Must be a writable array, as mkstemp puts the real name in place of the X's. It also creates
  // the file, so the descriptor is closed and the path opened again by the XML writer.
  char path[] = "/tmp/velmorin_float_list_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "";
  close(fd);
  auto* file = new VFoundation::VXMLFile();
  EXPECT_TRUE(file->OpenForWriting(path, "root"));
  EXPECT_TRUE(SerializeFloatVector("coef", values, *file, true));
  // The text is read back after Close, when the document has been finished.
  file->Close();
  file->Release();
  std::string text;
  if (FILE* f = std::fopen(path, "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  std::remove(path);
  return text;
}

// False means either that the document did not open or that "coef" was not found. The && skips the
// read after a failed open, but Close and Release run in both cases.
bool ReadVector(const std::string& xml, Floats& values, bool fixedSize) {
  auto* file = new VFoundation::VXMLFile();
  bool ok =
      file->OpenForReadingFromMemory("test", xml.data(), static_cast<int32_t>(xml.size()), "root");
  ok = ok && SerializeFloatVector("coef", values, *file, fixedSize);
  file->Close();
  file->Release();
  return ok;
}

TEST(FloatList, VectorElementRoundTrip) {
  Floats values = Make({0.25f, -1.0f, 3.5f});
  const std::string xml = WriteVector(values);
  EXPECT_NE(xml.find("<vector name=\"coef\">0.25, -1, 3.5</vector>"), std::string::npos) << xml;
  Floats back;
  ASSERT_TRUE(ReadVector(xml, back, false));
  EXPECT_EQ(Values(back), Values(values));
  // With fixedSize the array stays at two elements and the third value, 3.5, is dropped.
  Floats fixed = Make({7.0f, 7.0f});
  ASSERT_TRUE(ReadVector(xml, fixed, true));
  EXPECT_EQ(Values(fixed), (std::vector<float>{0.25f, -1.0f}));
}

TEST(FloatList, EmptyListIsAnElementWithoutTextAndReadsAsEmpty) {
  Floats empty;
  const std::string xml = WriteVector(empty);
  // The search stops before the end of the tag, so it does not depend on how an empty element is
  // closed.
  EXPECT_NE(xml.find("<vector name=\"coef\""), std::string::npos) << xml;
  // Starts with two values, so a count of 0 shows that the read cleared them.
  Floats back = Make({1.0f, 2.0f});
  ASSERT_TRUE(ReadVector(xml, back, false));
  EXPECT_EQ(back.Count(), 0);
}

// Even without fixedSize, where a read empties the array first, a missing element must leave the
// old values in place.
TEST(FloatList, MissingElementLeavesTheArray) {
  Floats values = Make({1.0f});
  EXPECT_FALSE(ReadVector("<root><vector name=\"other\">2</vector></root>", values, false));
  EXPECT_EQ(Values(values), (std::vector<float>{1.0f}));
}

}  // namespace
