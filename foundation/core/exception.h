// VException: the framework's one exception type, thrown by value where an operation cannot
// report failure by its result, caught by reference.
#pragma once

#include <cstdint>

#include "foundation/core/object.h"
#include "foundation/core/string.h"

namespace VFoundation {

class VException : public VObject {
  VDECLARE_CLASS(VException)

  // Identifier 1 with no source and no description: a file's contents did not reach memory.
  static constexpr int32_t kFileNotRead = 1;

  // A null description gives an empty text. The source is not retained.
  explicit VException(int32_t identifier = 0, VObject* source = nullptr,
                      const char* description = nullptr);
  // Copies the three fields (the text is copied, the source pointer shared).
  VException(const VException& other);
  VException& operator=(const VException& other);
  ~VException() override;

  // "Exception id: %i src: %s descr: %s" (the source's class name, or "Unknown").
  VString Description() override;

  int32_t GetIdentifier() const { return m_identifier; }
  VObject* GetSource() const { return m_source; }
  const VString& GetDescriptionText() const { return m_description; }

 private:
  int32_t m_identifier;
  VObject* m_source;
  VString m_description;
};

}  // namespace VFoundation
