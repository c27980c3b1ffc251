// Ranges, time ranges, dates, float vectors, complex numbers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/containers/float_vector.h"
#include "foundation/core/complex.h"
#include "foundation/core/date.h"
#include "foundation/core/range.h"
#include "foundation/core/string.h"
#include "foundation/core/types.h"
#include "foundation/core/xml_file.h"
#include "foundation/io/ai_file.h"
#include "foundation/support/xml_test_support.h"

namespace VFoundation {
namespace {

// mkstemp fills in the six trailing X characters and creates the file, so the name is unique to
// this run. Only the name is wanted, which is why the descriptor is closed at once. The empty file
// stays on disk until the caller removes it.
std::string TempPath(const char* stem) {
  char path[256];
  VFoundation::VSPrintf(path, sizeof(path), "/tmp/velmorin_%s_XXXXXX", stem);
  const int fd = mkstemp(path);
  if (fd >= 0) close(fd);
  return path;
}

using xmltest::ReadXML;
using xmltest::WriteXML;

TEST(Range, DescriptionCopyAndIdentity) {
  VRange range(3, 7);
  EXPECT_STREQ(range.Description().CString(), "VRange location: 3  length: 7");

  VRange a(1, 2), b(1, 2);
  EXPECT_FALSE(a.IsEqual(&b));  // identity, not value
  EXPECT_TRUE(a.IsEqual(&a));
  // Copy() does not carry the fields over: the copy of (1, 2) reads 0 and 0. The caller owns the
  // copy and releases it.
  VObject* copy = a.Copy();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(static_cast<VRange*>(copy)->location, 0);
  EXPECT_EQ(static_cast<VRange*>(copy)->length, 0);
  copy->Release();

  b.Assign(VRange(-4, 9));
  EXPECT_EQ(b.location, -4);
  EXPECT_EQ(b.length, 9);
}

// SerializeBinary both writes and reads; the mode the file was opened in decides which. The fields
// carry no names, so they must be read back in the order they were written.
TEST(Range, BinaryAndXMLRoundTrip) {
  const std::string path = TempPath("range_bin");
  VRange range(-5, 70000);
  VTimeRange time(1.25, -3.5e9);
  VAIFile* out = new VAIFile();
  ASSERT_TRUE(out->Open(path.c_str(), IAIFile::kWrite));
  EXPECT_TRUE(range.SerializeBinary(out));
  EXPECT_TRUE(time.SerializeBinary(out));
  out->Close();
  out->Release();

  VRange rangeBack;
  VTimeRange timeBack;
  VAIFile* in = new VAIFile();
  ASSERT_TRUE(in->Open(path.c_str(), IAIFile::kRead));
  // 24 bytes match two 4-byte fields for the range and two 8-byte fields for the time range, with
  // no header or padding.
  EXPECT_EQ(in->FileSize(), 24u);
  rangeBack.SerializeBinary(in);
  timeBack.SerializeBinary(in);
  in->Close();
  in->Release();
  std::remove(path.c_str());
  EXPECT_EQ(rangeBack.location, -5);
  EXPECT_EQ(rangeBack.length, 70000);
  EXPECT_EQ(timeBack.startTime, 1.25);
  EXPECT_EQ(timeBack.duration, -3.5e9);

  // Starts from (1, 1) so that both expected values can only have come from the XML.
  VRange xmlBack(1, 1);
  ASSERT_TRUE(ReadXML(WriteXML(&range), &xmlBack));
  EXPECT_EQ(xmlBack.location, -5);
  EXPECT_EQ(xmlBack.length, 70000);
}

TEST(Range, XMLMissingAttributesKeepFields) {
  VRange range(1, 2);
  ASSERT_TRUE(ReadXML("<root><VRange length=\"9\"/></root>", &range));
  EXPECT_EQ(range.location, 1);
  EXPECT_EQ(range.length, 9);

  VTimeRange time(4.0, 5.0);
  ASSERT_TRUE(ReadXML("<root><VTimeRange startTime=\"0.1\"/></root>", &time));
  EXPECT_EQ(time.startTime, static_cast<double>(0.1f));  // single precision, not 0.1
  EXPECT_NE(time.startTime, 0.1);
  EXPECT_EQ(time.duration, 5.0);

  // A whole number is written without a decimal part.
  const std::string text = WriteXML(&time);
  EXPECT_NE(text.find("duration=\"5\""), std::string::npos) << text;
}

TEST(TimeRange, EqualityCopyAndDescription) {
  VTimeRange a(1.5, 2), b(1.5, 2), c(1.5, 2.5);
  EXPECT_TRUE(a.IsEqual(&b));
  EXPECT_FALSE(a.IsEqual(&c));
  // An object of another class is unequal even though it also holds a start and a length.
  VRange other(1, 2);
  EXPECT_FALSE(a.IsEqual(&other));
  // NaN differs from itself, so the comparison must look at the values and take no shortcut for
  // the same object.
  VTimeRange nan(std::nan(""), 1);
  EXPECT_FALSE(nan.IsEqual(&nan));

  // Unlike VRange, a time range copies its values.
  VObject* copy = c.Copy();
  EXPECT_TRUE(copy->IsEqual(&c));
  copy->Release();
  EXPECT_STREQ(a.Description().CString(), "[VTimeRange] start:1.5000 duration:2.0000");
}

TEST(Date, EqualityAndAssign) {
  VDate a(1000), b(1000), c(1001);
  EXPECT_TRUE(a.IsEqual(&b));
  EXPECT_FALSE(a.IsEqual(&c));
  VTimeRange notDate;
  EXPECT_FALSE(a.IsEqual(&notDate));
  c.Assign(a);
  EXPECT_TRUE(c.IsEqualToDate(a));

  VObject* now = VDate::Create();
  // The clock may tick between Create() and this call, so a difference of 1 is accepted.
  const int64_t expected = VDate::CurrentTime();
  EXPECT_LE(std::llabs(static_cast<VDate*>(now)->time - expected), 1);
  now->Release();
}

TEST(FloatVector, GrowShrinkAndRegrowZeroes) {
  VFloatVector v(2);
  ASSERT_EQ(v.count, 2u);
  v.values[0] = 1.0f;
  v.values[1] = 2.0f;
  ASSERT_TRUE(v.SetCount(5));
  EXPECT_EQ(v.values[0], 1.0f);
  EXPECT_EQ(v.values[1], 2.0f);
  for (uint32_t i = 2; i < 5; ++i) EXPECT_EQ(v.values[i], 0.0f);
  // Leaves 2 and 7 in the slots that the shrink to one element drops. Regrowing to three must
  // clear them, or the old values would show up again at indexes 1 and 2.
  v.values[2] = 7.0f;
  ASSERT_TRUE(v.SetCount(1));
  EXPECT_EQ(v.count, 1u);
  ASSERT_TRUE(v.SetCount(3));
  EXPECT_EQ(v.values[0], 1.0f);
  EXPECT_EQ(v.values[1], 0.0f);
  EXPECT_EQ(v.values[2], 0.0f);
}

TEST(FloatVector, SetValuesAndOversizedCount) {
  VFloatVector v;
  EXPECT_EQ(v.values, nullptr);
  const float source[4] = {1, 2, 3, 4};
  v.SetValues(source, 4);
  ASSERT_EQ(v.count, 4u);
  float* before = v.values;
  const float other[4] = {5, 6, 7, 8};
  v.SetValues(other, 4);  // same count: no resize
  EXPECT_EQ(v.values, before);
  EXPECT_EQ(v.values[3], 8.0f);
  v.SetValues(source, 2);
  EXPECT_EQ(v.count, 2u);
  EXPECT_EQ(v.values[1], 2.0f);

  // More floats than a byte length of 32 bits can hold: refused, count 0.
  EXPECT_FALSE(v.SetCount(0x40000000u));
  // 0x40000000 floats of 4 bytes make 2^32 bytes, which would wrap to 0 in 32 bits. The two values
  // held before are given up too.
  EXPECT_EQ(v.count, 0u);

  VFloatVectorMapXY map;
  EXPECT_EQ(map.x.count, 0u);
  EXPECT_TRUE(map.y.SetCount(3));
}

TEST(Complex, FromAngle) {
  const VComplex one = VComplex::FromAngle(0);
  EXPECT_EQ(one.real, 1.0);
  EXPECT_EQ(one.imag, 0.0);
  // M_PI is rounded, so the cosine comes out near 6e-17 instead of 0 and needs a tolerance, while
  // the sine rounds to exactly 1.
  const VComplex i = VComplex::FromAngle(M_PI / 2);
  EXPECT_NEAR(i.real, 0.0, 1e-15);
  EXPECT_EQ(i.imag, 1.0);
}

}  // namespace
}  // namespace VFoundation
