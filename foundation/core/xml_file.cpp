/*
 * Moves typed values and whole objects to and from the attributes and child elements of an XML
 * document, through an I/O object that each file gets from one shared factory. Setters turn a
 * value into text and end in SetCStringAttribute; getters fetch the text through RawAttribute and
 * parse it. The Serialize calls pick one side by the mode, so one routine can serve both loading
 * and saving. All of it acts on the element under a single cursor: a successful open stands in the
 * root element, and each child entered has to be left with EnterParent before its parent's
 * attributes can be reached again.
 */
#include "foundation/core/xml_file.h"

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "foundation/core/string.h"
#include "foundation/core/types.h"
#include "foundation/core/xml_file_io_tiny_xml.h"

namespace VFoundation {

namespace {

// Shared by all VXMLFile objects and owned here: replacing it or tearing it down deletes it. The
// I/O objects it makes belong to the files that asked for them.
IXMLFileIOFactory* g_fileIOFactory = nullptr;

// Stands in for the element name when there is no I/O object, so that GetElementName needs no null
// answer of its own.
const char kEmptyText[] = "";

// The C library's atoi, without its undefined behaviour for numbers beyond int: such
// numbers saturate.
int32_t TextToInt(const char* text) {
  // strtol itself saturates at the range of long, which may be wider than 32 bits, so the two
  // tests below finish the job: "99999999999" gives 2147483647. Text without a leading number
  // gives 0.
  const long value = std::strtol(text, nullptr, 10);
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// The decimal number of an attribute's text narrowed to single precision. A text never
// gives a value that is not finite: numbers beyond the float range take its largest value.
float TextToFloat(const char* text) {
  // VParseDecimal has already replaced infinities by the largest double, so "1e400" arrives here
  // as a finite value and the tests below bring it down to the largest float.
  const double value = VParseDecimal(text);
  if (value > std::numeric_limits<float>::max()) return std::numeric_limits<float>::max();
  if (value < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::max();
  return static_cast<float>(value);
}

// Blanks and tabs, one optional sign, then decimal digits up to the first other character.
// False (with 0) when the number leaves the signed 64-bit range.
bool TextToInt64(const char* text, int64_t* result) {
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  // Accumulate towards the negative side, which holds one value more.
  int64_t value = 0;
  const int64_t lowest = std::numeric_limits<int64_t>::min();
  // Text without any digit skips this loop and still succeeds with 0, so "abc" reads as 0 and only
  // an overflow is reported as failure.
  for (; *p >= '0' && *p <= '9'; ++p) {
    const int digit = *p - '0';
    // Tests before multiplying, so the step below cannot overflow. Division truncates towards
    // zero, which gives the lowest value that still has room for the digit. With value at
    // -922337203685477580, the digit 8 has the limit -922337203685477580 and passes, while 9 has
    // the limit -922337203685477579 and is refused.
    if (value < (lowest + digit) / 10) {
      *result = 0;
      return false;
    }
    value = value * 10 - digit;
  }
  if (!negative) {
    // The lowest value has no positive counterpart, so negating it would overflow:
    // "-9223372036854775808" is accepted, the same digits without the minus sign are not.
    if (value == lowest) {
      *result = 0;
      return false;
    }
    value = -value;
  }
  *result = value;
  return true;
}

}  // namespace

VIMPLEMENT_CLASS(VXMLFile, VObject)

VXMLFile::VXMLFile(VClass* cls) : VObject(cls ? cls : GetClass()), m_errorCode(0), m_io(nullptr) {
  // Makes sure a factory exists before it is asked, also after a teardown or after
  // SetFileIOFactory was given null. The I/O object it returns is owned by this file until the
  // destructor; the other methods allow for its being null.
  InstallDefaultFileIOFactory();
  if (g_fileIOFactory != nullptr) m_io = g_fileIOFactory->CreateFileIO();
}

// A file that is still open is closed by the same two steps as in Close, before its I/O object is
// deleted.
VXMLFile::~VXMLFile() {
  if (m_io != nullptr) {
    if (m_io->IsOpen()) {
      m_io->EnterParent();
      m_io->Close();
    }
    delete m_io;
    m_io = nullptr;
  }
}

// Only the error code is carried over. The constructor gives the copy an I/O object of its own, so
// neither the open document nor the cursor is shared.
VObject* VXMLFile::Copy() {
  VXMLFile* copy = new VXMLFile();
  copy->m_errorCode = m_errorCode;
  return copy;
}

// --- the shared factory ----------------------------------------------------------------

void VXMLFile::SetFileIOFactory(IXMLFileIOFactory* factory) {
  // Without this test, setting the current factory again would delete it and then keep the
  // dangling pointer. Otherwise the call takes ownership of the new factory; null is allowed and
  // lets the next VXMLFile install the default one.
  if (factory == g_fileIOFactory) return;
  delete g_fileIOFactory;
  g_fileIOFactory = factory;
}

IXMLFileIOFactory* VXMLFile::GetFileIOFactory() { return g_fileIOFactory; }

void VXMLFile::InstallDefaultFileIOFactory() {
  if (g_fileIOFactory == nullptr) g_fileIOFactory = new VXMLFileIOTinyXmlFactory();
}

// Clearing the pointer makes a second teardown harmless and lets a VXMLFile constructed later
// install a new default factory.
void VXMLFile::TeardownFileIOFactory() {
  delete g_fileIOFactory;
  g_fileIOFactory = nullptr;
}

// --- opening and closing -----------------------------------------------------------------

bool VXMLFile::Reset() { return m_io != nullptr && m_io->Reset(); }

// Success means the document is open and the cursor stands in the root element. When the document
// opens but the root cannot be entered, the answer is false and the I/O object is not closed here;
// Close or the destructor does that.
bool VXMLFile::OpenForReading(const char* path, const char* rootName) {
  if (m_io == nullptr || !m_io->OpenForReading(path)) return false;
  return EnterChild(rootName);
}

bool VXMLFile::OpenForReadingFromMemory(const char* name, const void* bytes, int32_t length,
                                        const char* rootName) {
  if (m_io == nullptr || !m_io->OpenForReadingFromMemory(name, bytes, length)) return false;
  return EnterChild(rootName);
}

bool VXMLFile::OpenShared(const std::shared_ptr<const IXMLSharedDocument>& document,
                          const char* rootName) {
  if (m_io == nullptr || !m_io->OpenShared(document)) return false;
  return EnterChild(rootName);
}

std::shared_ptr<const IXMLSharedDocument> VXMLFile::ShareDocument() {
  return m_io != nullptr ? m_io->ShareDocument() : nullptr;
}

bool VXMLFile::OpenForWriting(const char* path, const char* rootName) {
  if (m_io == nullptr || !m_io->OpenForWriting(path)) return false;
  return EnterChild(rootName);
}

// EnterParent undoes the entry into the root made by the open call. It climbs one level only, so
// callers should have left every child they entered; the result is that of the close alone.
bool VXMLFile::Close() {
  if (m_io == nullptr) return false;
  m_io->EnterParent();
  return m_io->Close();
}

bool VXMLFile::CloseToBytes(std::string* bytes) {
  if (m_io == nullptr) return false;
  m_io->EnterParent();
  // Null bytes take the failure path too, so the document is dropped in that case as well.
  if (bytes != nullptr && m_io->CloseToBytes(bytes)) return true;
  // Never saved to its path instead (as a file still open when it is destroyed would be).
  m_io->Reset();
  return false;
}

// --- navigation ----------------------------------------------------------------------------

bool VXMLFile::BeginChildren() { return m_io != nullptr && m_io->BeginChildren(); }

bool VXMLFile::EndChildren() { return m_io != nullptr && m_io->EndChildren(); }

bool VXMLFile::EnterFirstNode() { return m_io != nullptr && m_io->EnterFirstNode(); }

bool VXMLFile::NextNode() { return m_io != nullptr && m_io->NextNode(); }

// The object searches below pass a null element name to visit children whatever they are called,
// then sort them out by class and name.
bool VXMLFile::EnterChild(const char* elementName) {
  return m_io != nullptr && m_io->EnterChild(elementName);
}

bool VXMLFile::NextSibling(const char* elementName) {
  return m_io != nullptr && m_io->NextSibling(elementName);
}

// When writing, starts a new child and stamps it with the name, if there is one. When reading,
// looks for the first child with that element name and name attribute. After success the cursor is
// inside the child and the caller owes an EnterParent.
bool VXMLFile::EnterNamedChild(const char* elementName, const char* name) {
  if (IsWriting()) {
    if (!EnterChild(elementName)) return false;
    if (name != nullptr) SetCStringAttribute("name", name);
    return true;
  }
  if (!EnterChild(elementName)) return false;
  do {
    if (CurrentNameMatches(name)) return true;
  } while (NextSibling(elementName));
  // No child matched, so the cursor goes back to the element where the search began; a failed call
  // needs no EnterParent from the caller.
  EnterParent();
  return false;
}

// When reading, the cursor must stand on a sibling; after a failure it stays at that level and the
// caller still has to leave it. When writing, this enters a child of the current element, so the
// previous sibling must already have been left.
bool VXMLFile::NextNamedSibling(const char* elementName, const char* name) {
  if (IsWriting()) return EnterNamedChild(elementName, name);
  while (NextSibling(elementName)) {
    if (CurrentNameMatches(name)) return true;
  }
  return false;
}

// Lets a single loop cover the first child and its siblings. The flag is cleared only once a child
// has been entered, so after the loop a flag still true means there was no child and no
// EnterParent is due; a false one means the caller must leave the last child.
bool VXMLFile::NextChild(const char* elementName, bool* first) {
  if (first == nullptr) return false;
  if (*first) {
    if (!EnterChild(elementName)) return false;
    *first = false;
    return true;
  }
  return NextSibling(elementName);
}

const char* VXMLFile::GetElementName() {
  if (m_io == nullptr) return kEmptyText;
  return m_io->GetElementName();
}

bool VXMLFile::EnterText() { return m_io != nullptr && m_io->EnterText(); }

bool VXMLFile::NextText() { return m_io != nullptr && m_io->NextText(); }

bool VXMLFile::EnterParent() { return m_io != nullptr && m_io->EnterParent(); }

// --- attribute getters ------------------------------------------------------------------

bool VXMLFile::RawAttribute(const char* name, const char** value) {
  // Fails on a closed file, which is what makes every typed getter fail there without a test of
  // its own. The text is handed on as the I/O object's pointer, not as a copy.
  if (m_io == nullptr || name == nullptr || !m_io->IsOpen()) return false;
  const char* text = nullptr;
  if (!m_io->GetAttribute(name, &text) || text == nullptr) return false;
  *value = text;
  return true;
}

// Treats an empty attribute like a missing one, so the getters built on it leave the caller's
// value untouched in both cases.
bool VXMLFile::NonEmptyAttribute(const char* name, const char** value) {
  const char* text = nullptr;
  if (!RawAttribute(name, &text) || text[0] == '\0') return false;
  *value = text;
  return true;
}

bool VXMLFile::GetInt64Attribute(const char* name, int64_t* value) {
  const char* text = nullptr;
  if (value == nullptr || !NonEmptyAttribute(name, &text)) return false;
  int64_t result = 0;
  const bool ok = TextToInt64(text, &result);
  *value = result;
  // A number outside the 64-bit range answers false but has already stored 0, whereas a missing or
  // empty attribute leaves the value as it was.
  return ok;
}

bool VXMLFile::GetBoolAttribute(const char* name, bool* value) {
  const char* text = nullptr;
  // Only these two spellings mean true. Any other text that is not empty, "1" and "YES" included,
  // stores false and still counts as found.
  if (value == nullptr || !NonEmptyAttribute(name, &text)) return false;
  *value = std::strcmp(text, "yes") == 0 || std::strcmp(text, "true") == 0;
  return true;
}

bool VXMLFile::GetDoubleAttribute(const char* name, double* value) {
  const char* text = nullptr;
  // The text goes through single precision even for a double: "0.1" becomes about 0.10000000149,
  // and "1e300" becomes the largest float.
  if (value == nullptr || !NonEmptyAttribute(name, &text)) return false;
  *value = static_cast<double>(TextToFloat(text));
  return true;
}

bool VXMLFile::GetFloatAttribute(const char* name, float* value) {
  const char* text = nullptr;
  if (value == nullptr || !NonEmptyAttribute(name, &text)) return false;
  *value = TextToFloat(text);
  return true;
}

bool VXMLFile::GetUInt8Attribute(const char* name, uint8_t* value) {
  const char* text = nullptr;
  if (value == nullptr || !NonEmptyAttribute(name, &text)) return false;
  const int32_t number = TextToInt(text);
  // Out-of-range numbers are refused rather than clamped or wrapped: "300" answers false and
  // leaves the value alone. Huge texts end up here too, because TextToInt saturates them first.
  if (number < 0 || number > 255) return false;
  *value = static_cast<uint8_t>(number);
  return true;
}

bool VXMLFile::GetInt8Attribute(const char* name, int8_t* value) {
  const char* text = nullptr;
  if (value == nullptr || !NonEmptyAttribute(name, &text)) return false;
  const int32_t number = TextToInt(text);
  if (number < -128 || number > 127) return false;
  *value = static_cast<int8_t>(number);
  return true;
}

// Unlike the 8-bit getters, an oversized number is not refused but stored as the nearest 32-bit
// limit.
bool VXMLFile::GetIntAttribute(const char* name, int32_t* value) {
  const char* text = nullptr;
  if (value == nullptr || !NonEmptyAttribute(name, &text)) return false;
  *value = TextToInt(text);
  return true;
}

bool VXMLFile::GetLongAttribute(const char* name, int32_t* value) {
  return GetIntAttribute(name, value);
}

bool VXMLFile::GetStringAttribute(const char* name, VString* value) {
  const char* text = nullptr;
  if (value == nullptr || !NonEmptyAttribute(name, &text)) return false;
  *value = text;
  return true;
}

bool VXMLFile::GetStringAttribute(const char* name, std::string* value) {
  const char* text = nullptr;
  if (value == nullptr || !NonEmptyAttribute(name, &text)) return false;
  *value = text;
  return true;
}

// Uses RawAttribute, so an attribute that is present but empty succeeds here and gives the empty
// text, which the VString and std::string getters report as missing.
bool VXMLFile::GetCStringAttribute(const char* name, const char** value) {
  const char* text = nullptr;
  if (value == nullptr || !RawAttribute(name, &text)) return false;
  *value = text;
  return true;
}

// --- attribute setters ------------------------------------------------------------------

bool VXMLFile::SetCStringAttribute(const char* name, const char* value) {
  if (m_io == nullptr || name == nullptr || value == nullptr || !m_io->IsOpen()) return false;
  return m_io->SetAttribute(name, value);
}

bool VXMLFile::SetInt64Attribute(const char* name, int64_t value) {
  char buffer[64];
  // The longest result, "-9223372036854775808", has 20 characters, so the buffer cannot cut a
  // number short.
  VSPrintf(buffer, sizeof buffer, "%" PRId64, value);
  return SetCStringAttribute(name, buffer);
}

bool VXMLFile::SetBoolAttribute(const char* name, bool value) {
  return SetCStringAttribute(name, value ? "true" : "false");
}

bool VXMLFile::SetDoubleAttribute(const char* name, double value) {
  char buffer[64];
  // Six significant digits are kept: 1234567 is written as "1.23457e+06" and reads back as
  // 1234570. An infinity or a NaN is written as a word, which VParseDecimal reads as 0.
  VPrintDecimal(buffer, sizeof buffer, value, 'g', 6);  // "%g" with a decimal point
  return SetCStringAttribute(name, buffer);
}

bool VXMLFile::SetFloatAttribute(const char* name, float value) {
  return SetDoubleAttribute(name, static_cast<double>(value));
}

// Widened to int so that the value is written as a number and not as a character.
bool VXMLFile::SetUInt8Attribute(const char* name, uint8_t value) {
  return SetIntAttribute(name, static_cast<int32_t>(value));
}

bool VXMLFile::SetInt8Attribute(const char* name, int8_t value) {
  return SetIntAttribute(name, static_cast<int32_t>(value));
}

bool VXMLFile::SetIntAttribute(const char* name, int32_t value) {
  char buffer[64];
  VSPrintf(buffer, sizeof buffer, "%i", static_cast<int>(value));
  return SetCStringAttribute(name, buffer);
}

bool VXMLFile::SetLongAttribute(const char* name, int32_t value) {
  return SetIntAttribute(name, value);
}

bool VXMLFile::SetStringAttribute(const char* name, const VString& value) {
  return SetCStringAttribute(name, value.CString());
}

// --- text nodes -------------------------------------------------------------------------

bool VXMLFile::GetText(const char** text) { return m_io != nullptr && m_io->GetText(text); }

bool VXMLFile::SetText(const char* text) { return m_io != nullptr && m_io->SetText(text); }

// --- state ------------------------------------------------------------------------------

int32_t VXMLFile::GetDepth() { return m_io != nullptr ? m_io->GetDepth() : 0; }

// Without an I/O object the file counts as closed, so IsReading and IsWriting are both false.
int32_t VXMLFile::GetMode() { return m_io != nullptr ? m_io->GetMode() : kModeClosed; }

bool VXMLFile::IsOpen() { return m_io != nullptr && m_io->IsOpen(); }

int32_t VXMLFile::GetNodeType() { return m_io != nullptr ? m_io->GetNodeType() : kNodeUnknown; }

bool VXMLFile::IsReading() { return GetMode() == kModeReading; }

bool VXMLFile::IsWriting() { return GetMode() == kModeWriting; }

const char* VXMLFile::ErrorText() {
  switch (m_errorCode) {
    case kErrorNone:
      return "None";
    case kErrorLibDisabled:
      return "XML lib disabled";
    case kErrorLibInitFailed:
      return "XML lib init failed";
    case kErrorBadMode:
      return "Bad mode";
    case kErrorParsingFailure:
      return "Parsing failure";
    default:
      return "Unknown";
  }
}

// --- two-way operations -----------------------------------------------------------------

bool VXMLFile::SerializeInt64(const char* name, int64_t* value) {
  if (value == nullptr) return false;
  // Every mode but writing takes the getter, so on a closed file the call answers false and leaves
  // the value unchanged. The Serialize calls for the other number types and for bool work the same
  // way.
  return IsWriting() ? SetInt64Attribute(name, *value) : GetInt64Attribute(name, value);
}

bool VXMLFile::SerializeBool(const char* name, bool* value) {
  if (value == nullptr) return false;
  return IsWriting() ? SetBoolAttribute(name, *value) : GetBoolAttribute(name, value);
}

bool VXMLFile::SerializeDouble(const char* name, double* value) {
  if (value == nullptr) return false;
  return IsWriting() ? SetDoubleAttribute(name, *value) : GetDoubleAttribute(name, value);
}

bool VXMLFile::SerializeFloat(const char* name, float* value) {
  if (value == nullptr) return false;
  return IsWriting() ? SetFloatAttribute(name, *value) : GetFloatAttribute(name, value);
}

bool VXMLFile::SerializeUInt8(const char* name, uint8_t* value) {
  if (value == nullptr) return false;
  return IsWriting() ? SetUInt8Attribute(name, *value) : GetUInt8Attribute(name, value);
}

bool VXMLFile::SerializeInt8(const char* name, int8_t* value) {
  if (value == nullptr) return false;
  return IsWriting() ? SetInt8Attribute(name, *value) : GetInt8Attribute(name, value);
}

bool VXMLFile::SerializeInt(const char* name, int32_t* value) {
  if (value == nullptr) return false;
  return IsWriting() ? SetIntAttribute(name, *value) : GetIntAttribute(name, value);
}

bool VXMLFile::SerializeLong(const char* name, int32_t* value) {
  if (value == nullptr) return false;
  return IsWriting() ? SetLongAttribute(name, *value) : GetLongAttribute(name, value);
}

bool VXMLFile::SerializeString(const char* name, VString* value, const char* defaultValue) {
  if (value == nullptr) return false;
  const char* fallback = defaultValue != nullptr ? defaultValue : "";
  // A text equal to the default is not written. The reading side fills in the default for a
  // missing or empty attribute, so both sides have to pass the same one.
  if (IsWriting() && std::strcmp(value->CString(), fallback) != 0) {
    return SetStringAttribute(name, *value);
  }
  if (!GetStringAttribute(name, value)) *value = fallback;
  return true;
}

// --- flags ------------------------------------------------------------------------------

bool VXMLFile::ReadFlag(const char* name, uint32_t* flags, uint32_t mask, bool defaultValue) {
  if (flags == nullptr) return false;
  bool read = false;
  const bool found = GetBoolAttribute(name, &read);
  // The flag ends up defined whether or not the attribute exists; the result only tells which of
  // the two sources was used. Bits outside the mask are kept: flags 0x5 with mask 0x4 and the text
  // "false" become 0x1.
  const bool set = found ? read : defaultValue;
  if (set) {
    *flags |= mask;
  } else {
    *flags &= ~mask;
  }
  return found;
}

bool VXMLFile::WriteFlag(const char* name, uint32_t* flags, uint32_t mask, bool defaultValue) {
  if (flags == nullptr) return false;
  const bool set = (*flags & mask) != 0;
  // A flag at its default is left out of the file and reported as success. ReadFlag must therefore
  // be given the same default, or the missing attribute comes back as the opposite value.
  if (set == defaultValue) return true;
  return SetBoolAttribute(name, set);
}

bool VXMLFile::SerializeFlag(const char* name, uint32_t* flags, uint32_t mask, bool defaultValue) {
  return IsWriting() ? WriteFlag(name, flags, mask, defaultValue)
                     : ReadFlag(name, flags, mask, defaultValue);
}

// --- objects ----------------------------------------------------------------------------

const char* VXMLFile::CurrentClassName() {
  // A "class" attribute takes precedence over the element's own name, so an element can have any
  // name and still say which class it holds. Uses m_io without a test: callers check it first.
  const char* className = nullptr;
  if (m_io->GetAttribute("class", &className) && className != nullptr) return className;
  return m_io->GetElementName();
}

bool VXMLFile::CurrentNameMatches(const char* name) {
  // Null asks for no particular name and accepts every element, unnamed ones too. With a name
  // given, an element without a "name" attribute never matches.
  if (name == nullptr) return true;
  const char* own = nullptr;
  return m_io != nullptr && m_io->GetAttribute("name", &own) && own != nullptr &&
         std::strcmp(own, name) == 0;
}

// Only climbs, and stops when EnterParent fails, so it cannot loop forever. The depth must have
// been taken while the cursor stood on the object's own element.
void VXMLFile::ReturnToDepth(int32_t depth) {
  // An object that left the cursor below its own element is brought back up to it.
  while (m_io->GetDepth() > depth && m_io->EnterParent()) {
  }
}

// Fills an existing object from the first child of the current element that fits in both class and
// name. The cursor ends on the element where it started, and an object without a match is not
// touched.
bool VXMLFile::ReadObject(const char* name, VObject* object) {
  if (object == nullptr || m_io == nullptr) return false;
  if (!EnterChild(nullptr)) return false;
  const int32_t depth = m_io->GetDepth();
  VClass* objectClass = object->GetObjectClass();
  bool taken = false;
  do {
    const char* className = CurrentClassName();
    bool matches = VClass::IsSubclass(objectClass, VClass::ClassWithName(className));
    if (!matches) {
      const VClass* alias = VClass::ClassForAlias(className);
      // An alias has to lead to exactly the object's own class; unlike the test above, this one
      // takes no account of inheritance.
      matches = alias != nullptr && std::strcmp(alias->GetName(), object->GetClassName()) == 0;
    }
    if (matches && CurrentNameMatches(name)) {
      // The result is not looked at, so true from this method means that a fitting element was
      // found, not that the object read all of its data.
      object->SerializeAsXML(this);
      // The EnterParent after the loop climbs a single level. If the object had stayed in one of
      // its own children, that step would end on the object's element instead of its parent.
      ReturnToDepth(depth);
      taken = true;
      break;
    }
  } while (NextSibling(nullptr));
  EnterParent();
  return taken;
}

bool VXMLFile::ReadObjectByName(const char* name, VObject* object) {
  return ReadObject(name, object);
}

bool VXMLFile::WriteObject(const char* name, VObject* object) {
  if (object == nullptr || m_io == nullptr) return false;
  // The class name becomes the element name, which is where CurrentClassName looks when there is
  // no "class" attribute; this is how ReadObject finds the element again.
  if (!EnterChild(object->GetClassName())) return false;
  const int32_t depth = m_io->GetDepth();
  // Name and version are set before the object writes itself, while the cursor is certain to be on
  // the object's element.
  if (name != nullptr) SetCStringAttribute("name", name);
  const int32_t version = object->GetObjectClass()->GetVersion();
  // Classes at version 1 or below get no version attribute.
  if (version > 1) SetLongAttribute("version", version);
  object->SerializeAsXML(this);
  ReturnToDepth(depth);
  EnterParent();
  return true;
}

bool VXMLFile::WriteObjectByName(const char* name, VObject* object) {
  return WriteObject(name, object);
}

bool VXMLFile::SerializeObject(const char* name, VObject* object) {
  // A closed file is not in writing mode and would otherwise be taken for one to read from.
  if (!IsOpen()) return false;
  return IsWriting() ? WriteObject(name, object) : ReadObject(name, object);
}

bool VXMLFile::SerializeNamedObject(const char* name, VObject* object) {
  return SerializeObject(name, object);
}

// Searches the children as ReadObject does but reads nothing and puts the cursor back. The class,
// direct or through an alias, must have exactly the given name, so related classes that ReadObject
// may accept do not count here.
bool VXMLFile::HasObject(const char* name, VClass* cls) {
  if (cls == nullptr || m_io == nullptr) return false;
  if (!EnterChild(nullptr)) return false;
  bool found = false;
  do {
    const char* className = CurrentClassName();
    bool matches = std::strcmp(className, cls->GetName()) == 0;
    if (!matches) {
      const VClass* alias = VClass::ClassForAlias(className);
      matches = alias != nullptr && std::strcmp(alias->GetName(), cls->GetName()) == 0;
    }
    if (matches && CurrentNameMatches(name)) {
      found = true;
      break;
    }
  } while (NextSibling(nullptr));
  EnterParent();
  return found;
}

// Creates an object of the class that a child element names and lets it read itself. A null class
// accepts any known class, a null name any name. The new object goes to the caller, with whatever
// reference CreateInstance gave it.
VObject* VXMLFile::ReadNewObject(const char* name, VClass* cls) {
  if (m_io == nullptr || IsWriting()) return nullptr;
  if (!EnterChild(nullptr)) return nullptr;
  const int32_t depth = m_io->GetDepth();
  VObject* object = nullptr;
  do {
    VClass* elementClass = VClass::ClassWithName(CurrentClassName());
    // In a do-while loop, continue jumps to the condition, so elements of unknown or unwanted
    // classes are passed over by NextSibling rather than tested again.
    if (elementClass == nullptr) continue;
    if (cls != nullptr && !elementClass->IsSubclassOfClass(cls)) continue;
    if (!CurrentNameMatches(name)) continue;
    object = elementClass->CreateInstance();
    if (object != nullptr) {
      // The objects it makes while it reads itself are new in their turn.
      const VObject* outer = m_newObject;
      // Set only while the object reads itself. A nested ReadNewObject puts its own object here
      // and then restores this one, so the member follows the innermost object being read.
      m_newObject = object;
      object->SerializeAsXML(this);
      m_newObject = outer;
      ReturnToDepth(depth);
    }
    // Only the first fitting element is tried: if its instance cannot be created, the search ends
    // with null and later siblings are not considered.
    break;
  } while (NextSibling(nullptr));
  EnterParent();
  return object;
}

}  // namespace VFoundation
