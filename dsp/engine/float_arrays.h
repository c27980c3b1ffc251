// The XML forms of two- and three-dimensional float arrays, built from the float-list text
// (dsp/engine/float_list.h): nested "vector" elements, the outer one named, the inner ones
// unnamed, each innermost element's text one row of floats.
//
//   2-D (rows x columns):      <vector name="key"> <vector>row 0</vector> ... </vector>
//   3-D (first x second x third):
//     <vector name="key"> <vector> <vector>(0, 0, *)</vector> ... </vector> ... </vector>
//
// Reading never resizes: it walks the children in document order, fills the existing rows in
// order (at most the row length of values each; values beyond a row's text keep theirs),
// ignores extra elements and values, and stops at the first missing element. Pattern grids,
// mixing matrices and stored tables use these forms.
#pragma once

#include "foundation/containers/array.h"

namespace VFoundation {
class VXMLFile;
}

namespace VDSP {

// False when the named element is missing (reading) or could not be written.
bool SerializeFloatVectorArray(const char* name, VFoundation::VArray2<float>& values,
                               VFoundation::VXMLFile& xml);
bool SerializeVectorArray(const char* name, VFoundation::VArray3<float>& values,
                          VFoundation::VXMLFile& xml);

}  // namespace VDSP
