#include "foundation/core/xml_file_io_tiny_xml.h"

#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <tinyxml.h>

#include "platform/regular_file.h"

namespace VFoundation {

bool SaveXMLDocument(const TiXmlDocument& document, const char* path) {
  if (path == nullptr) return false;
  FILE* stream = std::fopen(path, "w");
  if (stream == nullptr) return false;
  // TinyXML's own save leaves the final flush and the close unchecked.
  bool ok = document.SaveFile(stream);
  ok = std::fflush(stream) == 0 && std::ferror(stream) == 0 && ok;
  ok = std::fclose(stream) == 0 && ok;
  return ok;
}

namespace {

const char kEmptyText[] = "";

bool StartsWith(const char* text, size_t length, size_t at, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return at + n <= length && std::memcmp(text + at, prefix, n) == 0;
}

// The index just past the first `terminator` at or after `from` (length when none).
size_t SkipPast(const char* text, size_t length, size_t from, const char* terminator) {
  const size_t n = std::strlen(terminator);
  for (size_t i = from; i + n <= length; ++i) {
    if (std::memcmp(text + i, terminator, n) == 0) return i + n;
  }
  return length;
}

// Whether TinyXML takes '<' followed by this byte as the start of an element.
bool StartsElementName(unsigned char c) {
  if (c >= 127) return true;
  return std::isalpha(c) != 0 || c == '_';
}

// Zero bytes after the text: the parser may step up to four bytes at once and must always
// land on a terminator.
constexpr size_t kTextPadding = 8;

// Reading UTF-8, the parser takes a byte C2..DF as the lead of a two-byte sequence, E0..EF
// of three and F0..F4 of four, and steps over the whole sequence at once; every other byte
// is one character. A sequence is sound when its lead is followed by that many
// continuation bytes (80..BF): only then does the parser see the same markup and the same
// terminator as a byte-by-byte reader. Other bytes (stray continuation bytes, C0, C1,
// F5..FF) are read one at a time and kept as they are.
bool HasOnlySoundUtf8Sequences(const char* text, size_t length) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  for (size_t i = 0; i < length; ++i) {
    const unsigned char lead = bytes[i];
    size_t following = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      following = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      following = 2;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      following = 3;
    }
    if (length - i - 1 < following) return false;
    for (size_t k = 1; k <= following; ++k) {
      if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF) return false;
    }
    i += following;
  }
  return true;
}

// Whether the parser may switch to UTF-8 for this text: it does so for a byte-order mark
// and for an XML declaration ("<?xml", any letter case) without an encoding or naming
// UTF-8. Any declaration counts here, whatever it names.
bool MayBeReadAsUtf8(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (StartsWith(text, length, i, "\xEF\xBB\xBF")) return true;
    if (i + 5 <= length && text[i] == '<' && text[i + 1] == '?' &&
        std::tolower(static_cast<unsigned char>(text[i + 2])) == 'x' &&
        std::tolower(static_cast<unsigned char>(text[i + 3])) == 'm' &&
        std::tolower(static_cast<unsigned char>(text[i + 4])) == 'l') {
      return true;
    }
  }
  return false;
}

// "\r\n" and lone "\r" become "\n"; the text shrinks in place. Answers the new length.
size_t NormalizeLineEnds(char* text, size_t length) {
  size_t out = 0;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == '\r') {
      text[out++] = '\n';
      if (i + 1 < length && text[i + 1] == '\n') ++i;
    } else {
      text[out++] = text[i];
    }
  }
  return out;
}

}  // namespace

IXMLFileIO::~IXMLFileIO() = default;
IXMLFileIOFactory::~IXMLFileIOFactory() = default;

VXMLFileIOTinyXmlFactory::~VXMLFileIOTinyXmlFactory() = default;

IXMLFileIO* VXMLFileIOTinyXmlFactory::CreateFileIO() {
  return new (std::nothrow) VXMLFileIOTinyXml();
}

namespace {

// A parsed TinyXML document handed over to shared ownership.
class VTinyXmlSharedDocument : public IXMLSharedDocument {
 public:
  explicit VTinyXmlSharedDocument(TiXmlDocument* document) : m_document(document) {}
  TiXmlDocument* Document() const { return m_document.get(); }

 private:
  std::unique_ptr<TiXmlDocument> m_document;
};

}  // namespace

VXMLFileIOTinyXml::VXMLFileIOTinyXml()
    : m_document(new TiXmlDocument()),
      m_cursor(nullptr),
      m_mode(0),
      m_depth(0),
      m_childrenPending(false) {}

VXMLFileIOTinyXml::~VXMLFileIOTinyXml() { delete m_document; }

int32_t VXMLFileIOTinyXml::NestingDepth(const char* text, size_t length, int32_t limit) {
  if (text == nullptr) return 0;
  int32_t depth = 0;
  int32_t deepest = 0;
  size_t i = 0;
  while (i < length) {
    if (text[i] != '<') {
      ++i;
      continue;
    }
    if (StartsWith(text, length, i, "<!--")) {
      i = SkipPast(text, length, i + 4, "-->");
    } else if (StartsWith(text, length, i, "<![CDATA[")) {
      i = SkipPast(text, length, i + 9, "]]>");
    } else if (StartsWith(text, length, i, "</")) {
      if (depth > 0) --depth;
      i = SkipPast(text, length, i + 2, ">");
    } else if (i + 1 < length && StartsElementName(static_cast<unsigned char>(text[i + 1]))) {
      // A start tag: find its end, passing over quoted attribute values.
      size_t j = i + 1;
      char quote = 0;
      bool empty = false;
      bool ended = false;
      for (; j < length; ++j) {
        const char c = text[j];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          empty = text[j - 1] == '/';
          ended = true;
          break;
        }
      }
      if (!empty) {
        ++depth;
        if (depth > deepest) {
          deepest = depth;
          if (deepest > limit) return limit + 1;
        }
      }
      i = ended ? j + 1 : j;
    } else {
      // Declarations, document types and other unknown nodes run to the next '>'.
      i = SkipPast(text, length, i + 1, ">");
    }
  }
  return deepest;
}

bool VXMLFileIOTinyXml::MoveTo(TiXmlNode* node, int32_t depthChange) {
  m_cursor = node;
  m_depth += depthChange;
  m_childrenPending = false;
  return true;
}

TiXmlNode* VXMLFileIOTinyXml::AppendElement(TiXmlNode* parent, const char* name) {
  // An element without a tag would print as text that no parser reads back.
  if (parent == nullptr || name == nullptr || name[0] == '\0') return nullptr;
  return parent->LinkEndChild(new TiXmlElement(name));
}

TiXmlNode* VXMLFileIOTinyXml::AppendText(TiXmlNode* parent) {
  if (parent == nullptr) return nullptr;
  return parent->LinkEndChild(new TiXmlText(""));
}

void VXMLFileIOTinyXml::BecomeReadable() {
  m_mode = 1;
  m_cursor = m_document;
  m_depth = 0;
  m_childrenPending = false;
}

bool VXMLFileIOTinyXml::IsAcceptableText(const char* bytes, size_t length, size_t* textLength) {
  if (length > kMaxDocumentBytes || (bytes == nullptr && length > 0)) return false;
  const char* zero = length > 0 ? static_cast<const char*>(std::memchr(bytes, 0, length)) : nullptr;
  const size_t text = zero != nullptr ? static_cast<size_t>(zero - bytes) : length;
  for (size_t i = text; i < length; ++i) {
    if (bytes[i] != '\0') return false;
  }
  if (MayBeReadAsUtf8(bytes, text) && !HasOnlySoundUtf8Sequences(bytes, text)) return false;
  if (textLength != nullptr) *textLength = text;
  return true;
}

bool VXMLFileIOTinyXml::ParseBytes(const char* bytes, size_t length, bool fileLineEnds) {
  size_t textLength = 0;
  if (!IsAcceptableText(bytes, length, &textLength)) return false;
  std::vector<char> text;
  try {
    text.assign(textLength + kTextPadding, '\0');
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (textLength > 0) std::memcpy(text.data(), bytes, textLength);
  if (fileLineEnds) textLength = NormalizeLineEnds(text.data(), textLength);
  // Look at the nesting before the parser descends into it.
  if (NestingDepth(text.data(), textLength, kMaxNestingDepth) > kMaxNestingDepth) return false;
  m_document->Parse(text.data(), nullptr, TIXML_DEFAULT_ENCODING);
  return !m_document->Error();
}

bool VXMLFileIOTinyXml::OpenForReading(const char* path) {
  Reset();
  if (path == nullptr) return false;
  m_path = path;

  // Only regular files: a folder would open as a stream of unknown length.
  struct stat info;
  if (::stat(path, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
      static_cast<uint64_t>(info.st_size) > kMaxDocumentBytes) {
    m_path.clear();
    return false;
  }
  // Opened as a regular file again: a FIFO put in its place since must not block.
  FILE* stream = platform::OpenRegularFileStream(path);
  if (stream == nullptr) {
    m_path.clear();
    return false;
  }
  std::vector<char> bytes;
  bool ok = true;
  try {
    bytes.resize(static_cast<size_t>(info.st_size));
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  ok = ok && std::fread(bytes.data(), 1, bytes.size(), stream) == bytes.size();
  std::fclose(stream);
  if (!ok || !ParseBytes(bytes.data(), bytes.size(), true)) {
    m_path.clear();
    return false;
  }
  m_document->SetValue(path);
  BecomeReadable();
  return true;
}

bool VXMLFileIOTinyXml::OpenForReadingFromMemory(const char* name, const void* bytes,
                                                 int32_t length) {
  Reset();
  if (length < 0 || (bytes == nullptr && length > 0)) return false;
  const char* shown = name != nullptr ? name : "";
  m_path = shown;
  m_document->SetValue(shown);
  if (!ParseBytes(static_cast<const char*>(bytes), static_cast<size_t>(length), false)) {
    m_path.clear();
    return false;
  }
  BecomeReadable();
  return true;
}

bool VXMLFileIOTinyXml::OpenForWriting(const char* path) {
  Reset();
  m_path = path != nullptr ? path : "";
  m_mode = 2;
  m_cursor = m_document;
  m_depth = 0;
  m_childrenPending = false;
  return true;
}

bool VXMLFileIOTinyXml::Close() {
  if (m_cursor == nullptr) return false;
  bool result = true;
  if (m_mode == 2) result = SaveXMLDocument(*m_document, m_path.c_str());
  Reset();
  return result;
}

bool VXMLFileIOTinyXml::CloseToBytes(std::string* bytes) {
  if (m_cursor == nullptr || m_mode != 2 || bytes == nullptr) return false;
  // The same printer as a saved file, into a memory stream: the bytes are the file's.
  char* buffer = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&buffer, &size);
  bool ok = stream != nullptr && m_document->SaveFile(stream);
  ok = stream != nullptr && std::fclose(stream) == 0 && ok;
  if (ok) {
    try {
      bytes->assign(buffer, size);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  std::free(buffer);
  Reset();
  return ok;
}

std::shared_ptr<const IXMLSharedDocument> VXMLFileIOTinyXml::ShareDocument() {
  if (m_mode != 1 || m_cursor == nullptr) return nullptr;
  if (m_shared) return m_shared;
  auto* fresh = new (std::nothrow) TiXmlDocument();
  if (fresh == nullptr) return nullptr;
  // The parsed tree moves into the shared form; the cursor keeps pointing into it.
  m_shared = std::make_shared<VTinyXmlSharedDocument>(m_document);
  m_document = fresh;
  return m_shared;
}

bool VXMLFileIOTinyXml::OpenShared(const std::shared_ptr<const IXMLSharedDocument>& document) {
  Reset();
  const auto* shared = dynamic_cast<const VTinyXmlSharedDocument*>(document.get());
  if (shared == nullptr) return false;
  m_shared = document;
  m_path = shared->Document()->Value();
  m_mode = 1;
  m_cursor = shared->Document();
  m_depth = 0;
  m_childrenPending = false;
  return true;
}

bool VXMLFileIOTinyXml::Reset() {
  m_shared.reset();
  m_path.clear();
  m_mode = 0;
  m_document->Clear();
  m_document->ClearError();
  m_cursor = nullptr;
  m_depth = 0;
  m_childrenPending = false;
  return true;
}

bool VXMLFileIOTinyXml::BeginChildren() {
  m_childrenPending = true;
  return true;
}

bool VXMLFileIOTinyXml::EndChildren() {
  if (m_childrenPending) {
    // No child was entered: stay, and forget the mark so that the next sibling move of an
    // enclosing loop moves across siblings instead of entering this node's children.
    m_childrenPending = false;
    return true;
  }
  return EnterParent();
}

bool VXMLFileIOTinyXml::EnterFirstNode() {
  if (m_cursor == nullptr) return false;
  TiXmlNode* child = m_cursor->FirstChild();
  if (child == nullptr) return false;
  return MoveTo(child, +1);
}

bool VXMLFileIOTinyXml::NextNode() {
  if (m_cursor == nullptr) return false;
  if (m_childrenPending) return EnterFirstNode();
  TiXmlNode* next = m_cursor->NextSibling();
  if (next == nullptr) return false;
  return MoveTo(next, 0);
}

bool VXMLFileIOTinyXml::EnterChild(const char* name) {
  if (m_cursor == nullptr) return false;
  if (m_mode == 1) {
    for (TiXmlNode* node = m_cursor->FirstChild(); node != nullptr; node = node->NextSibling()) {
      if (node->Type() != TiXmlNode::TINYXML_ELEMENT) continue;
      if (name == nullptr || std::strcmp(node->Value(), name) == 0) return MoveTo(node, +1);
    }
    return false;
  }
  if (m_mode == 2) {
    TiXmlNode* added = AppendElement(m_cursor, name);
    return added != nullptr && MoveTo(added, +1);
  }
  return false;
}

bool VXMLFileIOTinyXml::NextSibling(const char* name) {
  if (m_cursor == nullptr) return false;
  if (m_childrenPending) return EnterChild(name);
  if (m_mode == 1) {
    for (TiXmlNode* node = m_cursor->NextSibling(); node != nullptr; node = node->NextSibling()) {
      if (node->Type() != TiXmlNode::TINYXML_ELEMENT) continue;
      if (name == nullptr || std::strcmp(node->Value(), name) == 0) return MoveTo(node, 0);
    }
    return false;
  }
  if (m_mode == 2) {
    TiXmlNode* parent = m_cursor->Parent();
    TiXmlNode* added = AppendElement(parent, name);
    return added != nullptr && MoveTo(added, 0);
  }
  return false;
}

const char* VXMLFileIOTinyXml::GetElementName() {
  if (m_cursor == nullptr) return kEmptyText;
  return m_cursor->Value();
}

bool VXMLFileIOTinyXml::EnterText() {
  if (m_cursor == nullptr) return false;
  if (m_mode == 1) {
    for (TiXmlNode* node = m_cursor->FirstChild(); node != nullptr; node = node->NextSibling()) {
      if (node->Type() == TiXmlNode::TINYXML_TEXT) return MoveTo(node, +1);
    }
    return false;
  }
  if (m_mode == 2) {
    TiXmlNode* added = AppendText(m_cursor);
    return added != nullptr && MoveTo(added, +1);
  }
  return false;
}

bool VXMLFileIOTinyXml::NextText() {
  if (m_cursor == nullptr) return false;
  if (m_childrenPending) return EnterText();
  if (m_mode == 1) {
    for (TiXmlNode* node = m_cursor->NextSibling(); node != nullptr; node = node->NextSibling()) {
      if (node->Type() == TiXmlNode::TINYXML_TEXT) return MoveTo(node, 0);
    }
    return false;
  }
  if (m_mode == 2) {
    TiXmlNode* added = AppendText(m_cursor->Parent());
    return added != nullptr && MoveTo(added, 0);
  }
  return false;
}

bool VXMLFileIOTinyXml::EnterParent() {
  if (m_cursor == nullptr) return false;
  TiXmlNode* parent = m_cursor->Parent();
  if (parent == nullptr) return false;
  return MoveTo(parent, -1);
}

bool VXMLFileIOTinyXml::SetAttribute(const char* name, const char* value) {
  if (m_cursor == nullptr || m_shared || name == nullptr || value == nullptr) return false;
  TiXmlElement* element = m_cursor->ToElement();
  if (element == nullptr) return false;
  element->SetAttribute(name, value);
  return true;
}

bool VXMLFileIOTinyXml::GetAttribute(const char* name, const char** value) {
  if (m_cursor == nullptr || name == nullptr || value == nullptr) return false;
  TiXmlElement* element = m_cursor->ToElement();
  if (element == nullptr) return false;
  *value = element->Attribute(name);
  return *value != nullptr;
}

bool VXMLFileIOTinyXml::SetText(const char* text) {
  if (m_cursor == nullptr || m_shared) return false;
  TiXmlText* node = m_cursor->ToText();
  if (node == nullptr) return false;
  node->SetValue(text != nullptr ? text : "");
  return true;
}

bool VXMLFileIOTinyXml::GetText(const char** text) {
  if (m_cursor == nullptr || text == nullptr) return false;
  TiXmlText* node = m_cursor->ToText();
  if (node == nullptr) return false;
  *text = node->Value();
  return true;
}

int32_t VXMLFileIOTinyXml::GetDepth() { return m_depth; }

int32_t VXMLFileIOTinyXml::GetMode() { return m_mode; }

bool VXMLFileIOTinyXml::IsOpen() { return m_cursor != nullptr; }

int32_t VXMLFileIOTinyXml::GetNodeType() {
  if (m_cursor == nullptr) return 3;
  const int type = m_cursor->Type();
  if (type < 0 || type > 5) return 3;
  return type;
}

void VXMLFileIOTinyXml::PrintIndent() {
  for (int32_t i = 1; i < m_depth; ++i) std::fputs("    ", stdout);
}

}  // namespace VFoundation
