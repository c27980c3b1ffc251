/*
 * Builds and copies exceptions that carry an identifier, a borrowed source object and their own
 * copy of the text, and formats the three as one line.
 */
#include "foundation/core/exception.h"

namespace VFoundation {

VIMPLEMENT_CLASS(VException, VObject)

VException::VException(int32_t identifier, VObject* source, const char* description)
    : VObject(GetClass()),
      m_identifier(identifier),
      m_source(source),
      m_description(description ? description : "") {}

// A copy is a new object (a reference count of its own) with the same record.
// NOLINTNEXTLINE(bugprone-copy-constructor-init)
VException::VException(const VException& other)
    : VObject(GetClass()),
      m_identifier(other.m_identifier),
      m_source(other.m_source),
      m_description(other.m_description.CString()) {}

// The base part is not assigned, so the target keeps its own reference count.
VException& VException::operator=(const VException& other) {
  if (this != &other) {
    m_identifier = other.m_identifier;
    m_source = other.m_source;
    m_description = other.m_description.CString();
  }
  return *this;
}

VException::~VException() = default;

VString VException::Description() {
  VString text;
  // The source is asked for its class name here, so it must still be alive when the text is made.
  text.Format("Exception id: %i src: %s descr: %s", static_cast<int>(m_identifier),
              m_source != nullptr ? m_source->GetClassName() : "Unknown", m_description.CString());
  return text;
}

}  // namespace VFoundation
