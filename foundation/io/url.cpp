#include "foundation/io/url.h"

#include <curl/curl.h>

#include "foundation/core/log.h"
#include "platform/open_url.h"

namespace VFoundation {

namespace {

// libcurl is set up once per getter run of the class record and released with the record.
void InitURLClass() { curl_global_init(CURL_GLOBAL_ALL); }
void FreeURLClass() { curl_global_cleanup(); }

// The shell's numbering of the opener results.
int ShellResultFor(platform::OpenResult result) {
  switch (result) {
    case platform::OpenResult::kStarted:
      return 33;
    case platform::OpenResult::kFileNotFound:
      return 2;
    case platform::OpenResult::kAccessDenied:
      return 5;
    case platform::OpenResult::kOutOfMemory:
      return 8;
    case platform::OpenResult::kNoApplication:
      return 31;
  }
  return 0;
}

}  // namespace

VIMPLEMENT_CLASS_INIT(VURL, VObject, &InitURLClass, &FreeURLClass)

VURL::VURL() : VObject(GetClass()), m_text(new VString()) {}

VURL::VURL(const char* text) : VObject(GetClass()), m_text(new VString(text)) {}

// A copy is a new object (a reference count of its own) with the same text.
// NOLINTNEXTLINE(bugprone-copy-constructor-init)
VURL::VURL(const VURL& other) : VObject(GetClass()), m_text(new VString(*other.m_text)) {}

VURL::~VURL() {
  if (m_text != nullptr) m_text->Release();
  m_text = nullptr;
}

VObject* VURL::Copy() { return new VURL(*this); }

bool VURL::IsEqual(VObject* other) {
  if (other == nullptr || other->GetObjectClass() != GetObjectClass()) return false;
  return IsEqualToURL(*static_cast<const VURL*>(other));
}

void VURL::SetURL(const VURL& other) {
  if (&other != this) *m_text = *other.m_text;
}

bool VURL::IsEqualToURL(const VURL& other) const { return m_text->IsEqualToString(*other.m_text); }

bool VURL::SetFilePath(const char* path) {
  const char* rest = path ? path : "";
  *m_text = "file:///";
  if (rest[0] == '/') ++rest;  // "file://" and the absolute path
  m_text->Append(rest);
  return true;
}

const char* VURL::ReasonForShellResult(int result) {
  switch (result) {
    case 2:
      return "The specified file was not found.";
    case 3:
      return "The specified path was not found.";
    case 5:
      return "The operating system denied access to the specified file.";
    case 8:
      return "There was not enough memory to complete the operation.";
    case 26:
      return "A sharing violation occurred.";
    case 27:
      return "The file name association is incomplete or invalid.";
    case 28:
      return "The DDE transaction could not be completed because the request timed out.";
    case 29:
      return "The DDE transaction failed.";
    case 30:
      return "The DDE transaction could not be completed because other DDE transactions were being "
             "processed.";
    case 31:
      return "There is no application associated with the given file name extension.";
    default:
      return "";
  }
}

bool VURL::OpenURLWithDefaultBrowser() {
  if (m_text->IsEmpty()) return false;
  const int result = ShellResultFor(platform::OpenWithDefaultApplication(m_text->CString()));
  if (result > 31) return true;
  VLog::Printf("Error opening URL: \"%s\". Reason: %s \n", m_text->CString(),
               ReasonForShellResult(result));
  return false;
}

}  // namespace VFoundation
