/*
 * Checks how lists of integers and flags are turned into comma-separated text and back, first as
 * plain strings and then as named vector elements in an XML file. There are two ways of reading:
 * one sizes the array to the items found, the other fills the elements already there and never
 * changes their number. Both stop at the first item that does not parse and keep what came before
 * it. Make and Values convert between the engine's arrays and std::vector, so that contents can be
 * written and compared directly.
 */
#include "dsp/engine/value_lists.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "dsp/engine/xml_text_support.h"

namespace {

using Ints = VFoundation::VArray1<int32_t>;
using Flags = VFoundation::VArray1<bool>;

template <class T>
VFoundation::VArray1<T> Make(const std::vector<T>& v) {
  VFoundation::VArray1<T> a(static_cast<int32_t>(v.size()));
  for (size_t i = 0; i < v.size(); ++i) a[static_cast<int32_t>(i)] = v[i];
  return a;
}
template <class T>
std::vector<T> Values(const VFoundation::VArray1<T>& a) {
  return std::vector<T>(a.GetData(), a.GetData() + a.Count());
}

TEST(ValueLists, WriteDecimalIntegersAndFlagsAsOneOrZero) {
  std::string text;
  VDSP::WriteIntList(Make<int32_t>({3, -12, 0, INT_MAX}), text);
  EXPECT_EQ(text, "3, -12, 0, 2147483647");
  text.clear();
  VDSP::WriteBoolList(Make<bool>({true, false, true}), text);
  EXPECT_EQ(text, "1, 0, 1");
  text.clear();
  // An empty list gives empty text, with no separator or placeholder.
  VDSP::WriteIntList(Ints(), text);
  EXPECT_EQ(text, "");
}

TEST(ValueLists, AppendingReadTakesEveryItemUpToTheFirstThatFails) {
  struct Case {
    const char* text;
    std::vector<int32_t> expected;
  };
  // The number 2147483648 is one more than the largest 32-bit value, so it ends the list as "x"
  // does instead of wrapping round. In "5.5, 6" the reader takes 5, skips the point as a
  // separator, and then takes 5 and 6.
  const Case cases[] = {
      {"3, 4, 5", {3, 4, 5}},
      {"  -1;+2 ,7", {-1, 2, 7}},  // any separator, blanks skipped
      {"1, x, 3", {1}},            // an item that does not parse ends the list
      {"1, 2,", {1, 2}},           // a trailing separator
      {"1, 2147483648, 3", {1}},   // beyond 32 bits does not parse
      {"5.5, 6", {5, 5, 6}},       // "." is taken as a separator like any other
      {"", {}},
  };
  for (const Case& c : cases) {
    // The two nines appear in none of the expected lists: the array is emptied before the items
    // are appended, even when the text is empty.
    Ints values = Make<int32_t>({9, 9});
    // The result is true even when an item fails to parse, so it does not tell the caller that the
    // list was cut short.
    ASSERT_TRUE(VDSP::ReadIntListAppend(values, c.text));
    EXPECT_EQ(Values(values), c.expected) << c.text;
  }
  Flags flags;
  // Any number other than zero counts as true, as the 2 shows.
  ASSERT_TRUE(VDSP::ReadBoolListAppend(flags, "1, 0, 2, 0"));
  EXPECT_EQ(Values(flags), (std::vector<bool>{true, false, true, false}));
}

TEST(ValueLists, FixedReadFillsExistingElementsAndKeepsTheRest) {
  Ints lengths = Make<int32_t>({16, 16, 16, 16});
  EXPECT_EQ(VDSP::ReadIntList(lengths, "3, 5"), 2);
  EXPECT_EQ(Values(lengths), (std::vector<int32_t>{3, 5, 16, 16}));
  // The result is the number of elements filled. Reading stops at "y", so 9 is never stored and
  // the second element keeps the 5 from the call before.
  EXPECT_EQ(VDSP::ReadIntList(lengths, "7, y, 9"), 1);
  EXPECT_EQ(Values(lengths), (std::vector<int32_t>{7, 5, 16, 16}));
  EXPECT_EQ(VDSP::ReadIntList(lengths, "1, 2, 3, 4, 5, 6"), 4);  // never grows
  EXPECT_EQ(lengths.Count(), 4);
  Flags flags = Make<bool>({false, false, true});
  EXPECT_EQ(VDSP::ReadBoolList(flags, "1"), 1);
  EXPECT_EQ(Values(flags), (std::vector<bool>{true, false, true}));
}

TEST(ValueLists, VectorElementRoundTripByKey) {
  Ints lengths = Make<int32_t>({3, 4});
  Flags gates = Make<bool>({true, false});
  const std::string xml = xmltest::WriteDocument([&](VFoundation::VXMLFile& f) {
    EXPECT_TRUE(VDSP::SerializeIntVector("patternlength", lengths, f, true));
    EXPECT_TRUE(VDSP::SerializeBoolVector("gates", gates, f, true));
  });
  EXPECT_NE(xml.find("<vector name=\"patternlength\">3, 4</vector>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<vector name=\"gates\">1, 0</vector>"), std::string::npos) << xml;

  // Three elements for a stored list of two: the 8 must survive, because the last argument, true,
  // asks for the fixed read. The empty readGates is read with false and grows to two.
  Ints readLengths = Make<int32_t>({0, 0, 8});
  Flags readGates;
  Ints untouched = Make<int32_t>({42});
  EXPECT_TRUE(xmltest::ReadDocument(xml, [&](VFoundation::VXMLFile& f) {
    const bool lengthsOk = VDSP::SerializeIntVector("patternlength", readLengths, f, true);
    const bool gatesOk = VDSP::SerializeBoolVector("gates", readGates, f, false);
    // A key that is not in the file gives false and leaves the array as it was. This result is
    // checked on its own and kept out of the returned one, which must be true.
    const bool missing = VDSP::SerializeIntVector("absent", untouched, f, true);
    EXPECT_FALSE(missing);
    return lengthsOk && gatesOk;
  }));
  EXPECT_EQ(Values(readLengths), (std::vector<int32_t>{3, 4, 8}));
  EXPECT_EQ(Values(readGates), (std::vector<bool>{true, false}));
  EXPECT_EQ(Values(untouched), (std::vector<int32_t>{42}));
}

}  // namespace
