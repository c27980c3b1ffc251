// Writing an object to an XML document and reading one back, for the round-trip tests of
// the foundation's classes.
#pragma once

#include <string>

#include "foundation/core/object.h"

namespace VFoundation::xmltest {

// The text of a document whose root "root" holds the object's element.
std::string WriteXML(VObject* object);

// Reads the first element under the root "root" of the text into the object.
bool ReadXML(const std::string& xml, VObject* object);

}  // namespace VFoundation::xmltest
