/*
 * Checks how float arrays of two and three dimensions are stored as nested vector elements and
 * read back. The same serialize call writes or reads, depending on the VXMLFile that WriteDocument
 * or ReadDocument passes to the lambda. Reading fills an array whose dimensions the caller has
 * already set, so the tests fill it with a marker value first to see which cells were reached.
 */
#include "dsp/engine/float_arrays.h"

#include <gtest/gtest.h>

#include <string>

#include "dsp/engine/xml_text_support.h"

namespace {

// Sizes 2, 1 and 3 differ, so swapped dimensions would show: two outer planes, one row in each,
// three values in the row.
TEST(FloatArrays, ThreeDimensionalFormNestsPlanesAndRows) {
  VFoundation::VArray3<float> cells(2, 1, 3);
  cells.Fill(0.0f);
  const std::string xml = xmltest::Squeezed(xmltest::WriteDocument([&](VFoundation::VXMLFile& f) {
    EXPECT_TRUE(VDSP::SerializeVectorArray("data", cells, f));
  }));
  EXPECT_NE(xml.find("<vector name=\"data\"><vector><vector>0, 0, 0</vector></vector>"
                     "<vector><vector>0, 0, 0</vector></vector></vector>"),
            std::string::npos)
      << xml;
}

TEST(FloatArrays, ThreeDimensionalRoundTripAndPartialRead) {
  VFoundation::VArray3<float> cells(2, 2, 3);
  // Multiples of 0.5 up to 5.5 are exact as floats and short as text, so the round trip can be
  // compared with ==.
  for (int32_t i = 0; i < cells.GetTotal(); ++i) cells.GetData()[i] = 0.5f * static_cast<float>(i);
  const std::string xml = xmltest::WriteDocument(
      [&](VFoundation::VXMLFile& f) { EXPECT_TRUE(VDSP::SerializeVectorArray("data", cells, f)); });
  VFoundation::VArray3<float> back(2, 2, 3);
  back.Fill(-1.0f);
  EXPECT_TRUE(xmltest::ReadDocument(
      xml, [&](VFoundation::VXMLFile& f) { return VDSP::SerializeVectorArray("data", back, f); }));
  for (int32_t i = 0; i < cells.GetTotal(); ++i) EXPECT_EQ(back.GetData()[i], cells.GetData()[i]);

  // Short rows, a missing row and a missing plane keep the values they do not reach; extra
  // values and rows are ignored; the dimensions never change.
  const std::string partial =
      "<root><vector name=\"data\"><vector><vector>1, 2</vector></vector>"
      "</vector></root>";
  // The text has one plane with one row of two values, so just the first two of the 12 cells
  // change, and the read still answers true.
  VFoundation::VArray3<float> kept(2, 2, 3);
  kept.Fill(9.0f);
  EXPECT_TRUE(xmltest::ReadDocument(partial, [&](VFoundation::VXMLFile& f) {
    return VDSP::SerializeVectorArray("data", kept, f);
  }));
  EXPECT_EQ(kept(0, 0, 0), 1.0f);
  EXPECT_EQ(kept(0, 0, 1), 2.0f);
  EXPECT_EQ(kept(0, 0, 2), 9.0f);
  EXPECT_EQ(kept(0, 1, 0), 9.0f);
  EXPECT_EQ(kept(1, 0, 0), 9.0f);
  // Read over the result above: the 4 has no column and the 6 no row, so both are dropped, while
  // the 5 sets the first cell of the second row.
  const std::string extra =
      "<root><vector name=\"data\"><vector><vector>1, 2, 3, 4</vector><vector>5</vector>"
      "<vector>6</vector></vector></vector></root>";
  EXPECT_TRUE(xmltest::ReadDocument(extra, [&](VFoundation::VXMLFile& f) {
    return VDSP::SerializeVectorArray("data", kept, f);
  }));
  EXPECT_EQ(kept(0, 0, 2), 3.0f);
  EXPECT_EQ(kept(0, 1, 0), 5.0f);
  EXPECT_EQ(kept.GetTotal(), 12);
}

// Each row becomes one inner vector, in the order of GetData: the first three values, then the
// next three.
TEST(FloatArrays, TwoDimensionalRoundTripAndMissingElement) {
  VFoundation::VArray2<float> matrix(2, 3);
  for (int32_t i = 0; i < matrix.GetTotal(); ++i)
    matrix.GetData()[i] = 0.25f * static_cast<float>(i);
  const std::string xml = xmltest::WriteDocument([&](VFoundation::VXMLFile& f) {
    EXPECT_TRUE(VDSP::SerializeFloatVectorArray("matrix", matrix, f));
  });
  EXPECT_NE(
      xmltest::Squeezed(xml).find(
          "<vector name=\"matrix\"><vector>0, 0.25, 0.5</vector><vector>0.75, 1, 1.25</vector>"),
      std::string::npos)
      << xml;
  VFoundation::VArray2<float> back(2, 3);
  back.Fill(0.0f);
  VFoundation::VArray2<float> untouched(1, 1);
  untouched(0, 0) = 7.0f;
  // Looking for an absent name answers false and leaves the array alone. It must not disturb the
  // document either, as "matrix" is read from the same file right after.
  EXPECT_TRUE(xmltest::ReadDocument(xml, [&](VFoundation::VXMLFile& f) {
    EXPECT_FALSE(VDSP::SerializeFloatVectorArray("other", untouched, f));
    return VDSP::SerializeFloatVectorArray("matrix", back, f);
  }));
  for (int32_t i = 0; i < matrix.GetTotal(); ++i) EXPECT_EQ(back.GetData()[i], matrix.GetData()[i]);
  EXPECT_EQ(untouched(0, 0), 7.0f);
}

}  // namespace
