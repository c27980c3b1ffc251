// VURL: a web address or a local file (as a "file://" URL) that can be opened with the
// user's default program. Opening the first URL also loads libcurl and sets it up globally
// (released with the class record).
#pragma once

#include "foundation/core/object.h"
#include "foundation/core/string.h"

namespace VFoundation {

class VURL : public VObject {
  VDECLARE_CLASS(VURL)

  VURL();
  explicit VURL(const char* text);
  VURL(const VURL& other);
  VURL& operator=(const VURL&) = delete;
  ~VURL() override;

  // A new URL with the same text.
  VObject* Copy() override;
  // False for an object of another class, else IsEqualToURL.
  bool IsEqual(VObject* other) override;

  // The text becomes a copy of the other's.
  virtual void SetURL(const VURL& other);
  // The two texts are equal (exact comparison).
  virtual bool IsEqualToURL(const VURL& other) const;

  // The text becomes "file:///" followed by the path. An absolute path keeps its own
  // leading '/' as the URL's third slash ("/a/b" gives "file:///a/b"). True.
  bool SetFilePath(const char* path);
  // Hands the text to the desktop's opener. False, with the reason logged, when it could
  // not be handed on (or there is no text).
  bool OpenURLWithDefaultBrowser();

  const VString& GetText() const { return *m_text; }
  const char* CString() const { return m_text->CString(); }

  // The log text for an opener result in the numbering of the Windows shell (2, 3, 5, 8,
  // 26 to 31); an empty text for any other value.
  static const char* ReasonForShellResult(int result);

 private:
  VString* m_text;
};

}  // namespace VFoundation
