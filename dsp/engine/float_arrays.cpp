/*
 * Moves float arrays to and from nested XML elements, with the document's mode choosing the
 * direction. Both public functions enter the named outer element, pass consecutive rows of the
 * array's storage to WriteRows or ReadRows, and step back out. The shared state is the document's
 * cursor: each level entered must be left again, or the following elements would land at the wrong
 * depth.
 */
#include "dsp/engine/float_arrays.h"

#include <string>
#include <string_view>

#include "dsp/engine/float_list.h"
#include "dsp/engine/vector_element.h"
#include "foundation/core/xml_file.h"

namespace VDSP {

namespace {

constexpr const char* kVectorElement = "vector";

// Writes `rows` unnamed row elements under the current element, from consecutive rows of
// `columns` floats starting at `data`.
bool WriteRows(VFoundation::VXMLFile& xml, float* data, int32_t rows, int32_t columns) {
  // The write stands before `&& ok`, so a failed row is remembered but the later rows are still
  // attempted.
  bool ok = true;
  std::string text;
  for (int32_t r = 0; r < rows; ++r) {
    // WriteFloatList appends, so without this each element would repeat the rows before it.
    text.clear();
    // The index is widened before multiplying, so a large array's offset does not overflow 32
    // bits. Row 2 of 3 columns starts at data + 6.
    const VFoundation::VArray1<float> row(data + static_cast<ptrdiff_t>(r) * columns, columns);
    WriteFloatList(row, text);
    ok = WriteVectorElement(xml, nullptr, text) && ok;
  }
  return ok;
}

// Reads the unnamed row elements under the current element into consecutive rows, stopping
// at the first missing one; the cursor ends on the current element.
void ReadRows(VFoundation::VXMLFile& xml, float* data, int32_t rows, int32_t columns) {
  bool first = true;
  for (int32_t r = 0; r < rows; ++r) {
    if (!xml.NextChild(kVectorElement, &first)) break;
    VFoundation::VArray1<float> row(data + static_cast<ptrdiff_t>(r) * columns, columns);
    ReadFloatList(row, CurrentElementText(xml));
  }
  // `first` is still true when no row element was found; the cursor then has not moved down, and
  // leaving would climb one level too far.
  if (!first) xml.EnterParent();
}

}  // namespace

bool SerializeFloatVectorArray(const char* name, VFoundation::VArray2<float>& values,
                               VFoundation::VXMLFile& xml) {
  if (!xml.EnterNamedChild(kVectorElement, name)) return false;
  bool ok = true;
  if (xml.IsWriting()) {
    ok = WriteRows(xml, values.GetData(), values.GetRows(), values.GetColumns());
  } else {
    // Missing rows are not reported: once the named element is found, reading answers true.
    ReadRows(xml, values.GetData(), values.GetRows(), values.GetColumns());
  }
  xml.EnterParent();
  return ok;
}

bool SerializeVectorArray(const char* name, VFoundation::VArray3<float>& values,
                          VFoundation::VXMLFile& xml) {
  if (!xml.EnterNamedChild(kVectorElement, name)) return false;
  const int32_t planes = values.GetSize1();
  const int32_t rows = values.GetSize2();
  const int32_t columns = values.GetSize3();
  float* data = values.GetData();
  bool ok = true;
  if (xml.IsWriting()) {
    for (int32_t p = 0; p < planes; ++p) {
      // Unlike a failed row, a plane that cannot be entered ends the loop, since its rows would
      // otherwise go into the outer element.
      if (!xml.EnterChild(kVectorElement)) {
        ok = false;
        break;
      }
      ok =
          WriteRows(xml, data + static_cast<ptrdiff_t>(p) * values.GetPlaneSize(), rows, columns) &&
          ok;
      xml.EnterParent();
    }
  } else {
    // This flag tracks the plane level only; ReadRows has its own and returns the cursor to the
    // plane element, from which NextChild goes on to the next plane.
    bool first = true;
    for (int32_t p = 0; p < planes; ++p) {
      if (!xml.NextChild(kVectorElement, &first)) break;
      ReadRows(xml, data + static_cast<ptrdiff_t>(p) * values.GetPlaneSize(), rows, columns);
    }
    if (!first) xml.EnterParent();
  }
  xml.EnterParent();
  return ok;
}

}  // namespace VDSP
