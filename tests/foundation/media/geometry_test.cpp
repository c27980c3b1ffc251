/*
 * Checks rectangles, points and sizes, both as plain structs and as the object classes built on
 * them. The first tests cover rectangle arithmetic and its text form, the later ones class lookup,
 * copying, equality, descriptions, and saving to binary files and XML. The three classes do not
 * behave alike: they differ in how they compare and in what they do with missing XML attributes.
 * Text forms are not symmetrical either, as negative numbers are written but not read back.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/core/string.h"
#include "foundation/core/xml_file.h"
#include "foundation/io/ai_file.h"
#include "foundation/media/geometry.h"
#include "foundation/support/xml_test_support.h"

namespace VFoundation {
namespace {

void ExpectRect(const SRect& r, int32_t x, int32_t y, int32_t w, int32_t h) {
  EXPECT_EQ(r.x, x);
  EXPECT_EQ(r.y, y);
  EXPECT_EQ(r.width, w);
  EXPECT_EQ(r.height, h);
}

TEST(RectOps, UnionIntersectionInset) {
  const SRect a(0, 0, 10, 10);
  // An empty rectangle still counts with its position, so joining the one at the origin with
  // 10..15 gives 0..15 and not just the other operand.
  ExpectRect(SRect(0, 0, 0, 0).Union(SRect(10, 10, 5, 5)), 0, 0, 15, 15);
  ExpectRect(SRect(-5, 3, 2, 2).Union(SRect(0, 0, 1, 1)), -5, 0, 6, 5);
  ExpectRect(a.Intersection(SRect(5, 5, 10, 10)), 5, 5, 5, 5);
  // Without overlap the result takes the larger of the two left and top edges with a size of zero,
  // not an all-zero rectangle. Touching edges, in the next case, give zero width but keep the
  // shared height of 5.
  ExpectRect(a.Intersection(SRect(20, 20, 5, 5)), 20, 20, 0, 0);
  ExpectRect(a.Intersection(SRect(10, 0, 5, 5)), 10, 0, 0, 5);
  ExpectRect(a.Inset(3, 3), 3, 3, 4, 4);
  // An inset takes its amount from both sides, so 10 - 2 * 6 = -2. The size is not held at zero,
  // and callers have to check for negative results.
  ExpectRect(a.Inset(6, 6), 6, 6, -2, -2);
  ExpectRect(a.Inset(-2, 1), -2, 1, 14, 8);
  ExpectRect(a, 0, 0, 10, 10);  // operands unchanged
}

TEST(RectOps, ExtremeValuesDoNotOverflow) {
  const SRect big(INT32_MAX - 1, 0, 10, 10);
  // The right edge, INT32_MAX - 1 + 10, does not fit in 32 bits, so the edges must be worked out
  // in a wider type or the width would come out wrong.
  ExpectRect(big.Intersection(SRect(INT32_MAX - 1, 0, 10, 10)), INT32_MAX - 1, 0, 10, 10);
  ExpectRect(SRect(INT32_MIN, 0, 0, 0).Inset(1, 0), INT32_MIN + 1, 0, -2, 0);
}

TEST(RectOps, WindowRectRoundTrip) {
  const RECT w = SRect(3, 4, 10, 20).ToRECT();
  EXPECT_EQ(w.left, 3);
  EXPECT_EQ(w.top, 4);
  // A RECT holds edges instead of a size: right is 3 + 10 and bottom is 4 + 20, both just past the
  // last pixel.
  EXPECT_EQ(w.right, 13);
  EXPECT_EQ(w.bottom, 24);
  SRect back;
  back.FromRECT(w);
  ExpectRect(back, 3, 4, 10, 20);
}

TEST(RectText, ToStringFitsOrEmpties) {
  char buffer[26];
  ASSERT_TRUE(SRect(1, 2, 3, 4).ToString(buffer, 26));
  EXPECT_STREQ(buffer, "[x:1 y:2 w:3 h:4]");
  EXPECT_EQ(std::strlen(buffer), 17u);
  std::memset(buffer, 'z', sizeof(buffer));
  // The size includes the terminator: the text has 17 characters and needs 18 bytes. When it does
  // not fit, the buffer is emptied rather than cut short, and the fill with 'z' makes sure that
  // the empty string was really written.
  EXPECT_FALSE(SRect(1, 2, 3, 4).ToString(buffer, 17));
  EXPECT_STREQ(buffer, "");
  EXPECT_TRUE(SRect(1, 2, 3, 4).ToString(buffer, 18));
  EXPECT_FALSE(SRect().ToString(nullptr, 10));
  EXPECT_FALSE(SRect().ToString(buffer, 0));
  ASSERT_TRUE(SRect(-1, -2, -3, -4).ToString(buffer, 26));
  EXPECT_STREQ(buffer, "[x:-1 y:-2 w:-3 h:-4]");
}

TEST(RectText, FromStringAccepts) {
  // The letters before the numbers are not checked, and either ':' or '=' will do if it stays the
  // same throughout. Spaces may surround the fields, and whatever follows the closing bracket is
  // ignored.
  struct Case {
    const char* text;
    SRect expected;
  } cases[] = {
      {"[x:10 y:20 w:30 h:40]", SRect(10, 20, 30, 40)},
      {"   [  x:10   y:20 w:30 h:40  ]", SRect(10, 20, 30, 40)},
      {"(x:1 y:2 w:3 h:4)", SRect(1, 2, 3, 4)},
      {"{a=1 b=2 c=3 d=4}", SRect(1, 2, 3, 4)},
      {"[x:1 y:2 w:3 h:4] trailing text ]]", SRect(1, 2, 3, 4)},
      {"[x:2147483647 y:0 w:0 h:0]", SRect(INT32_MAX, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    SRect r(9, 9, 9, 9);
    EXPECT_TRUE(r.FromString(c.text)) << c.text;
    EXPECT_EQ(r, c.expected) << c.text;
  }
}

TEST(RectText, FromStringRejectsAndZeroes) {
  // Each text breaks one rule of the parser. The minus sign is refused although ToString writes
  // it, so a rectangle with a negative field does not survive the trip through text.
  const char* cases[] = {
      "",
      "[x:1 y=2 w:3 h:4]",   // separator changes
      "[x:1 y:2 w:3 h:4)",   // bracket mismatch
      "[x:-1 y:2 w:3 h:4]",  // minus sign
      "[x: 1 y:2 w:3 h:4]",  // space inside a field
      "[x:1 y:2 w:3]",       // ends early
      "[x:1 y:2 w:3 h:",     // ends inside a field
      "x:1 y:2 w:3 h:4",     // no brackets
      "<x:1 y:2 w:3 h:4>",
      "[x:1 y:2 w:3 h:99999999999]",  // beyond 32 bits
  };
  for (const char* text : cases) {
    SRect r(9, 9, 9, 9);
    EXPECT_FALSE(r.FromString(text)) << text;
    // A failed parse clears the rectangle instead of keeping the old 9s or the fields read so far.
    // A null pointer, checked below, is the exception and leaves it as it was.
    EXPECT_EQ(r, SRect(0, 0, 0, 0)) << text;
  }
  SRect untouched(9, 9, 9, 9);
  EXPECT_FALSE(untouched.FromString(nullptr));
  EXPECT_EQ(untouched, SRect(9, 9, 9, 9));
}

TEST(RectText, RoundTrip) {
  char buffer[64];
  // All fields are zero or more, because FromString would refuse a negative one.
  const SRect r(7, 0, 1920, 1080);
  ASSERT_TRUE(r.ToString(buffer, sizeof(buffer)));
  SRect back;
  ASSERT_TRUE(back.FromString(buffer));
  EXPECT_EQ(back, r);
}

TEST(GeometryObjects, ClassesCopiesAndEquality) {
  EXPECT_STREQ(VRect::GetClass()->GetName(), "VRect");
  EXPECT_EQ(VPoint::GetClass()->GetParent(), VObject::GetClass());
  EXPECT_EQ(VClass::ClassWithName("VSize"), VSize::GetClass());

  VSize a(SSize(3, 4)), b(SSize(3, 4)), c(SSize(4, 3));
  EXPECT_TRUE(a.IsEqual(&b));
  EXPECT_FALSE(a.IsEqual(&c));
  EXPECT_FALSE(a.IsEqual(nullptr));
  VPoint p(SPoint(1, 2)), q(SPoint(1, 2));
  // Unlike VSize, VPoint does not compare values, so two points with the same coordinates are
  // unequal.
  EXPECT_FALSE(p.IsEqual(&q));  // identity comparison
  EXPECT_TRUE(p.IsEqual(&p));

  VObject* copy = VRect(1, 2, 3, 4).Copy();
  ASSERT_NE(copy, nullptr);
  ASSERT_TRUE(copy->IsMemberOfClass(VRect::GetClass()));
  // The pointer goes through VRect first, since VObject and SRect are separate bases and a direct
  // static_cast between them would not compile.
  EXPECT_EQ(*static_cast<SRect*>(static_cast<VRect*>(copy)), SRect(1, 2, 3, 4));
  copy->Release();

  VObject* made = VRect::GetClass()->CreateInstance();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(*static_cast<SRect*>(static_cast<VRect*>(made)), SRect());
  made->Release();

  VRect* zero = VRect::ZeroRect();
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(*static_cast<SRect*>(zero), SRect());
}

TEST(GeometryObjects, Descriptions) {
  EXPECT_STREQ(VRect(1, 2, 3, 4).Description().CString(), "[VRect] origin: (1,2) size: (3, 4)");
  EXPECT_STREQ(VSize(SSize(5, 6)).Description().CString(), "[VSize] width:5 height:6");
  EXPECT_STREQ(VPoint(SPoint(-1, 2)).Description().CString(), "[VPoint] x:-1 y:2");
}

TEST(GeometryObjects, PointText) {
  struct Case {
    // Missing numbers become 0, numbers after the second are ignored, and a negative one reads as
    // 0. The start value of 99 shows that both fields are overwritten each time.
    const char* text;
    int32_t x, y;
  } cases[] = {{"5,-3", 5, 0}, {"7", 7, 0}, {"1,2,3", 1, 2}, {"", 0, 0}, {"-4,9", 0, 9}};
  for (const Case& c : cases) {
    VPoint p(SPoint(99, 99));
    p.SetFromString(VString(c.text));
    EXPECT_EQ(p.x, c.x) << c.text;
    EXPECT_EQ(p.y, c.y) << c.text;
  }
  VPoint p(SPoint(12, -34));
  VString* text = p.NewStringValue();
  ASSERT_NE(text, nullptr);
  // Negative values are written in full, yet SetFromString would read this text back as 12,0.
  EXPECT_STREQ(text->CString(), "12,-34");
  text->Release();
}

TEST(GeometryObjects, BinaryRoundTrip) {
  char path[] = "/tmp/velmorin_geometry_XXXXXX";
  // mkstemp creates the file and opens it; the descriptor is closed at once because VAIFile opens
  // the file again by its path.
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    VAIFile* file = new VAIFile();
    ASSERT_TRUE(file->Open(path, IAIFile::kWrite));
    // The same method writes or reads depending on the mode in which the file was opened.
    VRect(1, -2, 300, 4).SerializeBinary(file);
    VSize(SSize(5, 6)).SerializeBinary(file);
    VPoint(SPoint(-7, 8)).SerializeBinary(file);
    file->Close();
    file->Release();
  }
  FILE* raw = std::fopen(path, "rb");
  ASSERT_NE(raw, nullptr);
  std::fseek(raw, 0, SEEK_END);
  // Four fields for the rectangle and two each for size and point make 8 * 4 = 32 bytes. That
  // leaves no room for type marks, so the reads below must follow the order of the writes.
  EXPECT_EQ(std::ftell(raw), 32);  // eight 32-bit fields
  std::fclose(raw);

  VAIFile* file = new VAIFile();
  ASSERT_TRUE(file->Open(path, IAIFile::kRead));
  VRect r;
  VSize s;
  VPoint p;
  EXPECT_TRUE(r.SerializeBinary(file));
  EXPECT_TRUE(s.SerializeBinary(file));
  EXPECT_TRUE(p.SerializeBinary(file));
  file->Close();
  file->Release();
  // The file is removed before the values are compared, as they are already in memory.
  std::remove(path);
  EXPECT_EQ(static_cast<SRect&>(r), SRect(1, -2, 300, 4));
  EXPECT_EQ(static_cast<SSize&>(s), SSize(5, 6));
  EXPECT_EQ(static_cast<SPoint&>(p), SPoint(-7, 8));
}

}  // namespace
}  // namespace VFoundation

namespace VFoundation {
namespace {

// Saves `object` as the only child of "root" and answers the document's text.
// Reads the first matching child of "root" in `xml` into `object`.
using xmltest::ReadXML;
using xmltest::WriteXML;

TEST(GeometryXML, RoundTrips) {
  VRect rect(1, -2, 30, 40);
  const std::string text = WriteXML(&rect);
  EXPECT_NE(text.find("<VRect"), std::string::npos) << text;
  EXPECT_NE(text.find("x=\"1\""), std::string::npos) << text;
  // The height of 40 is distinct from the other fields, so a swapped attribute would show.
  EXPECT_NE(text.find("height=\"40\""), std::string::npos) << text;
  VRect back(9, 9, 9, 9);
  ASSERT_TRUE(ReadXML(text, &back));
  EXPECT_EQ(static_cast<SRect&>(back), SRect(1, -2, 30, 40));

  VPoint point(SPoint(5, 6));
  VPoint pointBack;
  ASSERT_TRUE(ReadXML(WriteXML(&point), &pointBack));
  EXPECT_EQ(static_cast<SPoint&>(pointBack), SPoint(5, 6));

  VSize size(SSize(7, 8));
  VSize sizeBack;
  ASSERT_TRUE(ReadXML(WriteXML(&size), &sizeBack));
  EXPECT_EQ(static_cast<SSize&>(sizeBack), SSize(7, 8));
}

TEST(GeometryXML, MissingAttributes) {
  // The classes treat a missing attribute differently: a size keeps its old width of 3, while a
  // rectangle and a point set the missing field to 0. Reading into an object that already holds
  // values therefore merges just for VSize.
  VSize size(SSize(3, 4));
  ASSERT_TRUE(ReadXML("<root><VSize height=\"9\"/></root>", &size));
  EXPECT_EQ(static_cast<SSize&>(size), SSize(3, 9));  // width kept

  VRect rect(1, 2, 3, 4);
  ASSERT_TRUE(ReadXML("<root><VRect x=\"5\" y=\"6\" height=\"7\"/></root>", &rect));
  EXPECT_EQ(static_cast<SRect&>(rect), SRect(5, 6, 0, 7));  // width zeroed

  VPoint point(SPoint(1, 2));
  ASSERT_TRUE(ReadXML("<root><VPoint x=\"5\"/></root>", &point));
  EXPECT_EQ(static_cast<SPoint&>(point), SPoint(5, 0));
}

}  // namespace
}  // namespace VFoundation
