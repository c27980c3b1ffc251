/*
 * Moves the document cursor into a "vector" child, writes or fetches its text there and climbs
 * back out. Reading goes through CurrentElementText, which needs the cursor already on the element
 * and turns missing text into an empty view.
 */
#include "dsp/engine/vector_element.h"

#include <string>

#include "foundation/core/xml_file.h"

namespace VDSP {

namespace {
constexpr const char* kVectorElement = "vector";
}  // namespace

bool WriteVectorElement(VFoundation::VXMLFile& xml, const char* name, std::string_view text) {
  const bool entered =
      name != nullptr ? xml.EnterNamedChild(kVectorElement, name) : xml.EnterChild(kVectorElement);
  if (!entered) return false;
  bool ok = true;
  if (!text.empty()) {
    // SetText is given a C string, and a string_view need not end in a null character.
    const std::string copy(text);
    ok = xml.EnterText() && xml.SetText(copy.c_str());
    if (ok) xml.EnterParent();
  }
  xml.EnterParent();
  return ok;
}

std::string_view CurrentElementText(VFoundation::VXMLFile& xml) {
  const char* text = nullptr;
  if (xml.EnterText()) {
    if (!xml.GetText(&text)) text = nullptr;
    xml.EnterParent();
  }
  return text != nullptr ? std::string_view(text) : std::string_view();
}

bool ReadVectorElement(VFoundation::VXMLFile& xml, const char* name, std::string_view& text) {
  if (!xml.EnterNamedChild(kVectorElement, name)) return false;
  text = CurrentElementText(xml);
  xml.EnterParent();
  return true;
}

}  // namespace VDSP
