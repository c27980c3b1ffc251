#include "foundation/io/url.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <mutex>

#include "foundation/core/log.h"
#include "platform/open_url.h"

namespace VFoundation {

namespace {

// libcurl's global set-up, done when a URL is first opened rather than when the class
// record is made: the library (with its TLS and directory-service libraries) is loaded only
// then, so a process that never opens a URL, such as a host with the plug-in, never maps
// it. The library stays loaded once it is (unloading it is not safe with its TLS back end);
// its set-up is released with the class record and made again on the next use.
struct CurlState {
  std::mutex lock;
  void* library = nullptr;
  bool triedToLoad = false;
  decltype(&curl_global_init) globalInit = nullptr;
  decltype(&curl_global_cleanup) globalCleanup = nullptr;
  bool initialised = false;
};

CurlState& Curl() {
  static CurlState* state = new CurlState();  // outlives every static destructor
  return *state;
}

void InitialiseCurl() {
  CurlState& curl = Curl();
  std::lock_guard<std::mutex> hold(curl.lock);
  if (curl.initialised) return;
  if (!curl.triedToLoad) {
    curl.triedToLoad = true;
    for (const char* name : {"libcurl.so.4", "libcurl-gnutls.so.4"}) {
      curl.library = dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
      if (curl.library != nullptr) break;
    }
    if (curl.library != nullptr) {
      curl.globalInit =
          reinterpret_cast<decltype(&curl_global_init)>(dlsym(curl.library, "curl_global_init"));
      curl.globalCleanup = reinterpret_cast<decltype(&curl_global_cleanup)>(
          dlsym(curl.library, "curl_global_cleanup"));
    }
  }
  if (curl.globalInit == nullptr || curl.globalCleanup == nullptr) return;
  curl.globalInit(CURL_GLOBAL_ALL);  // its result is not looked at
  curl.initialised = true;
}

void InitURLClass() {}

void FreeURLClass() {
  CurlState& curl = Curl();
  std::lock_guard<std::mutex> hold(curl.lock);
  if (curl.initialised) curl.globalCleanup();
  curl.initialised = false;
}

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
  InitialiseCurl();
  const int result = ShellResultFor(platform::OpenWithDefaultApplication(m_text->CString()));
  if (result > 31) return true;
  VLog::Printf("Error opening URL: \"%s\". Reason: %s \n", m_text->CString(),
               ReasonForShellResult(result));
  return false;
}

}  // namespace VFoundation
