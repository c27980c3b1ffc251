// VXMLFile: the one way the framework reads and writes XML. A file holds one document and a
// cursor on one node of it, and is open either for reading or for writing; typed access
// works on the attributes of the element under the cursor. Every class implements a single
// SerializeAsXML operation for both directions: it asks the file whether it is reading or
// writing, and the two-way Serialize... operations below pick the getter or the setter by
// the file's mode.
//
// The document tree lives in a back end behind IXMLFileIO, made by the shared
// IXMLFileIOFactory (the TinyXML back end, see VXMLFileIOTinyXml.h).
//
// The XML form of an object is an element named by its class, with an optional attribute
// "name" and, for class versions above 1, "version". Readers take the attribute "class",
// when present, in place of the tag.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/core/object.h"

namespace VFoundation {

class VString;

// A parsed document that several files read at the same time: it is never changed while it
// is shared, so each reader keeps only its own cursor. The back end that made it knows its
// form; other back ends refuse it.
class IXMLSharedDocument {
 public:
  virtual ~IXMLSharedDocument() = default;
};

// The document behind a VXMLFile: a tree, a cursor on one of its nodes and a mode. Every
// move requires an open document and answers false without one; moves that find no node
// leave the cursor where it was.
class IXMLFileIO {
 public:
  virtual ~IXMLFileIO();

  // Drops any open document, loads the file and puts the cursor on the document node
  // (mode 1). False when the file cannot be read or parsed; the back end is closed then.
  virtual bool OpenForReading(const char* path) = 0;
  // As OpenForReading, parsing `length` bytes; the name stands for the path. Zero bytes
  // may only pad the end (the text ends at the first one); see
  // VXMLFileIOTinyXml::IsAcceptableText for the bytes refused.
  virtual bool OpenForReadingFromMemory(const char* name, const void* bytes, int32_t length) = 0;
  // Drops any open document and starts an empty one that Close saves to `path` (mode 2).
  virtual bool OpenForWriting(const char* path) = 0;
  // False when no document is open. In mode 2 the document is saved to its path; then the
  // document is dropped. The result is the save's (true after reading).
  virtual bool Close() = 0;
  // Drops the document without saving; closed afterwards.
  virtual bool Reset() = 0;
  // Marks the cursor's children as not yet entered: the next NextSibling, NextNode or
  // NextText enters the first child instead of moving to a sibling.
  virtual bool BeginChildren() = 0;
  // True without moving when no child was entered since BeginChildren; else EnterParent.
  virtual bool EndChildren() = 0;
  // To the first child node of any kind.
  virtual bool EnterFirstNode() = 0;
  // After BeginChildren the first child of any kind; else the next sibling of any kind.
  virtual bool NextNode() = 0;
  // Reading: to the first child element with that tag (any element for null). Writing:
  // appends a new child element with that tag and moves onto it.
  virtual bool EnterChild(const char* name) = 0;
  // After BeginChildren as EnterChild. Reading: to the next sibling element with that tag
  // (any element for null). Writing: appends a new element with that tag to the parent
  // and moves onto it.
  virtual bool NextSibling(const char* name) = 0;
  // The cursor node's value (an element's tag, a text's text); "" when closed.
  virtual const char* GetElementName() = 0;
  // Reading: to the first text child. Writing: appends an empty text and moves onto it.
  virtual bool EnterText() = 0;
  // After BeginChildren as EnterText. Reading: to the next sibling text. Writing: appends
  // an empty text to the parent and moves onto it.
  virtual bool NextText() = 0;
  // To the parent node; false at the document itself.
  virtual bool EnterParent() = 0;
  // Sets (or replaces) an attribute of the element under the cursor.
  virtual bool SetAttribute(const char* name, const char* value) = 0;
  // The raw text of an attribute of the element under the cursor (valid until the document
  // changes or closes); false when the cursor is not on an element or it has no such one.
  virtual bool GetAttribute(const char* name, const char** value) = 0;
  // Replaces the text of the text node under the cursor.
  virtual bool SetText(const char* text) = 0;
  // The text of the text node under the cursor.
  virtual bool GetText(const char** text) = 0;
  // Levels between the cursor and the document node.
  virtual int32_t GetDepth() = 0;
  // 0 closed, 1 reading, 2 writing.
  virtual int32_t GetMode() = 0;
  // A document is open (the cursor is on a node).
  virtual bool IsOpen() = 0;
  // The cursor node's kind: 0 document, 1 element, 2 comment, 3 unknown (also when
  // closed), 4 text, 5 declaration.
  virtual int32_t GetNodeType() = 0;
  // Turns the document open for reading into a shared parsed form that this back end goes on
  // reading (its cursor stays where it is); null when no document is open for reading or the
  // back end cannot share. Sharing twice gives the same form.
  virtual std::shared_ptr<const IXMLSharedDocument> ShareDocument() { return nullptr; }
  // Drops any open document and reads a shared one (cursor on the document node, mode 1).
  // Changes to a shared document are refused. False for null or another back end's form.
  virtual bool OpenShared(const std::shared_ptr<const IXMLSharedDocument>& /*document*/) {
    return false;
  }
  // As Close, but a document open for writing goes into *bytes (as it would into its file)
  // instead of its path; false when nothing was open for writing or the back end cannot.
  virtual bool CloseToBytes(std::string* /*bytes*/) { return false; }
};

// Makes the back ends of VXMLFile.
class IXMLFileIOFactory {
 public:
  virtual ~IXMLFileIOFactory();
  // A new back end, owned by the caller.
  virtual IXMLFileIO* CreateFileIO() = 0;
};

class VXMLFile : public VObject {
  VDECLARE_CLASS(VXMLFile)

  // Modes.
  static constexpr int32_t kModeClosed = 0;
  static constexpr int32_t kModeReading = 1;
  static constexpr int32_t kModeWriting = 2;

  // Node kinds of GetNodeType.
  static constexpr int32_t kNodeDocument = 0;
  static constexpr int32_t kNodeElement = 1;
  static constexpr int32_t kNodeComment = 2;
  static constexpr int32_t kNodeUnknown = 3;
  static constexpr int32_t kNodeText = 4;
  static constexpr int32_t kNodeDeclaration = 5;

  // Error codes of ErrorText.
  static constexpr int32_t kErrorNone = 0;
  static constexpr int32_t kErrorLibDisabled = 1;
  static constexpr int32_t kErrorLibInitFailed = 2;
  static constexpr int32_t kErrorBadMode = 3;
  static constexpr int32_t kErrorParsingFailure = 4;

  // Closed, error code 0, a back end from the shared factory. When no factory is installed
  // yet, the TinyXML factory is installed first.
  explicit VXMLFile(VClass* cls = nullptr);
  VXMLFile(const VXMLFile&) = delete;
  VXMLFile& operator=(const VXMLFile&) = delete;
  // A file still open is closed first (a document open for writing is saved).
  ~VXMLFile() override;

  // A new closed file with its own back end; only the error code is copied.
  VObject* Copy() override;

  // --- the shared back-end factory ---
  // Deletes the factory installed before, if any, and installs `factory` (which may be
  // null). The files made afterwards take their back ends from it.
  static void SetFileIOFactory(IXMLFileIOFactory* factory);
  static IXMLFileIOFactory* GetFileIOFactory();
  // Installs the TinyXML factory when no factory is installed.
  static void InstallDefaultFileIOFactory();
  // Deletes the installed factory and forgets it, so that none remains installed.
  static void TeardownFileIOFactory();

  // --- opening and closing ---
  // Drops the document without saving.
  virtual bool Reset();
  // Loads the file, then enters the root element (EnterChild(rootName)). When the root is
  // missing the result is false but the document stays open for reading.
  virtual bool OpenForReading(const char* path, const char* rootName);
  virtual bool OpenForReadingFromMemory(const char* name, const void* bytes, int32_t length,
                                        const char* rootName);
  // Reads a shared parsed document (see IXMLSharedDocument), then enters the root element.
  virtual bool OpenShared(const std::shared_ptr<const IXMLSharedDocument>& document,
                          const char* rootName);
  // The document open for reading as a shared parsed form (see IXMLFileIO::ShareDocument).
  std::shared_ptr<const IXMLSharedDocument> ShareDocument();
  // Starts an empty document for the path and creates the root element.
  virtual bool OpenForWriting(const char* path, const char* rootName);
  // EnterParent, then closes the back end: a document open for writing is saved. The result
  // is the save's success (true after reading, false when nothing was open).
  virtual bool Close();
  // As Close for a document open for writing, which goes into *bytes with the form its file
  // would have instead of to its path (so a caller can compare before writing anything).
  // Nothing is written to the path; the document is dropped whatever the result.
  bool CloseToBytes(std::string* bytes);

  // --- navigation ---
  virtual bool BeginChildren();
  virtual bool EndChildren();
  virtual bool EnterFirstNode();
  virtual bool NextNode();
  // Reading: to the first element `elementName` whose attribute "name" equals `name`
  // (back to the parent and false when none has it). Writing: a new element with that
  // attribute.
  virtual bool EnterNamedChild(const char* elementName, const char* name);
  virtual bool EnterChild(const char* elementName);
  // As EnterNamedChild, starting after the current element when reading; when none
  // matches the cursor stays on the last sibling tried.
  virtual bool NextNamedSibling(const char* elementName, const char* name);
  virtual bool NextSibling(const char* elementName);
  // While *first is set: EnterChild, clearing *first on success; else NextSibling.
  virtual bool NextChild(const char* elementName, bool* first);
  virtual const char* GetElementName();
  virtual bool EnterText();
  virtual bool NextText();
  virtual bool EnterParent();

  // --- attribute getters: false, with the out variable unchanged, when the file is closed,
  // the name is null, the cursor is not on an element or the attribute is missing (an empty
  // text counts as missing, except for GetCStringAttribute) ---
  // Blanks and tabs, an optional sign, decimal digits up to the first other character; a
  // number beyond the 64-bit range stores 0 and fails.
  virtual bool GetInt64Attribute(const char* name, int64_t* value);
  // True for exactly "yes" or "true"; any other text gives false (and succeeds).
  virtual bool GetBoolAttribute(const char* name, bool* value);
  // The text's decimal number (VParseDecimal: a decimal point whatever the locale; "nan",
  // "inf" and hexadecimal read as 0) rounded to single precision; numbers beyond the float
  // range give its largest value, so the result is always finite.
  virtual bool GetDoubleAttribute(const char* name, double* value);
  virtual bool GetFloatAttribute(const char* name, float* value);
  // Fails for numbers outside 0..255.
  virtual bool GetUInt8Attribute(const char* name, uint8_t* value);
  // Fails for numbers outside -128..127.
  virtual bool GetInt8Attribute(const char* name, int8_t* value);
  virtual bool GetIntAttribute(const char* name, int32_t* value);
  virtual bool GetLongAttribute(const char* name, int32_t* value);
  virtual bool GetStringAttribute(const char* name, VString* value);
  bool GetStringAttribute(const char* name, std::string* value);
  // The back end's own text, valid until the document changes or closes.
  virtual bool GetCStringAttribute(const char* name, const char** value);

  // --- attribute setters: false when the file is closed, the name is null or the cursor
  // is not on an element; an existing attribute is replaced. The mode is not checked ---
  virtual bool SetInt64Attribute(const char* name, int64_t value);
  virtual bool SetBoolAttribute(const char* name, bool value);      // "true" / "false"
  virtual bool SetDoubleAttribute(const char* name, double value);  // "%g", decimal point
  virtual bool SetFloatAttribute(const char* name, float value);    // "%g", decimal point
  virtual bool SetUInt8Attribute(const char* name, uint8_t value);
  virtual bool SetInt8Attribute(const char* name, int8_t value);
  virtual bool SetIntAttribute(const char* name, int32_t value);
  virtual bool SetLongAttribute(const char* name, int32_t value);
  virtual bool SetStringAttribute(const char* name, const VString& value);
  virtual bool SetCStringAttribute(const char* name, const char* value);

  // --- text nodes ---
  virtual bool GetText(const char** text);
  virtual bool SetText(const char* text);

  // --- state ---
  virtual int32_t GetDepth();
  virtual int32_t GetMode();
  virtual bool IsOpen();
  virtual int32_t GetNodeType();

  // --- two-way operations: the setter when writing, else the getter; a missing attribute
  // leaves the variable as it was. A null variable gives false ---
  virtual bool SerializeInt64(const char* name, int64_t* value);
  virtual bool SerializeBool(const char* name, bool* value);
  virtual bool SerializeDouble(const char* name, double* value);
  virtual bool SerializeFloat(const char* name, float* value);
  virtual bool SerializeUInt8(const char* name, uint8_t* value);
  virtual bool SerializeInt8(const char* name, int8_t* value);
  virtual bool SerializeInt(const char* name, int32_t* value);
  virtual bool SerializeLong(const char* name, int32_t* value);
  // Writing a value that differs from the default sets the attribute; in every other case
  // the attribute is read, and when it is missing the string takes the default (null means
  // an empty text): the result is then true. A value equal to its default is not written.
  virtual bool SerializeString(const char* name, VString* value, const char* defaultValue);

  // --- one bit of a flag word as a bool attribute ---
  // The mask's bits are set for a true attribute (or, when it is missing or empty, for a
  // true default) and cleared otherwise. The result is the getter's.
  virtual bool ReadFlag(const char* name, uint32_t* flags, uint32_t mask, bool defaultValue);
  // Writes "true"/"false" for (flags & mask) != 0 only when that differs from the default;
  // true when nothing needed writing.
  virtual bool WriteFlag(const char* name, uint32_t* flags, uint32_t mask, bool defaultValue);
  virtual bool SerializeFlag(const char* name, uint32_t* flags, uint32_t mask, bool defaultValue);

  // --- objects ---
  // Reads the first child element whose class (attribute "class", else the tag) is the
  // object's class or an ancestor of it, or an alias of the object's class, and, when a
  // name is given, whose attribute "name" equals it. The cursor returns to where it was.
  virtual bool ReadObject(const char* name, VObject* object);
  virtual bool ReadObjectByName(const char* name, VObject* object);
  // Appends a child element named by the object's class (with "name" and, above version 1,
  // "version") and lets the object write itself into it.
  virtual bool WriteObject(const char* name, VObject* object);
  virtual bool WriteObjectByName(const char* name, VObject* object);
  // ReadObject or WriteObject by mode; false on a closed file.
  virtual bool SerializeObject(const char* name, VObject* object);
  virtual bool SerializeNamedObject(const char* name, VObject* object);
  // Whether a child element of exactly that class (or an alias of it), with that name when
  // one is given, exists. Nothing is read.
  virtual bool HasObject(const char* name, VClass* cls);
  // A new object made by class name from the first child element whose class is registered
  // (and is `cls` or descends from it, when given) and whose name matches; it has read
  // itself from the element and holds one reference for the caller. Null when nothing
  // matched or the file is open for writing.
  virtual VObject* ReadNewObject(const char* name, VClass* cls);
  // Whether `object` is the one ReadNewObject has just made and is reading now: an object
  // nothing but its own construction has touched, which may skip work that only resets what
  // it was built with.
  bool IsReadingNewObject(const VObject* object) const {
    return object != nullptr && object == m_newObject;
  }

  // --- errors and mode ---
  virtual const char* ErrorText();
  virtual bool IsReading();
  virtual bool IsWriting();
  int32_t GetErrorCode() const { return m_errorCode; }

  // --- tagged files ---
  // Opens a tagged file (the four-byte tag, a key byte, then the XML text with every byte
  // raised by the key) or, when the file does not start with `tag`, a plain XML file, into
  // `file`, whose cursor is then on the element "root". False when the file is missing,
  // does not parse or has no element "root".
  static bool OpenTaggedFile(VXMLFile* file, const char* path, const char* tag);
  static bool OpenTaggedFile(VXMLFile* file, const VString& path, const char* tag);
  // The same on the file's bytes already read (`length` bytes at `bytes`, read from `path`):
  // a tagged file is parsed from them without reading the file again; a plain one is read
  // from `path` as OpenTaggedFile reads it.
  static bool OpenTaggedBytes(VXMLFile* file, const char* path, const void* bytes, size_t length,
                              const char* tag);

 private:
  // The raw attribute text of the current element; false when closed or missing.
  bool RawAttribute(const char* name, const char** value);
  // As RawAttribute, an empty text counting as missing.
  bool NonEmptyAttribute(const char* name, const char** value);
  // The class named by the current element: its attribute "class", else its tag.
  const char* CurrentClassName();
  // Whether the current element passes the name test of the object readers.
  bool CurrentNameMatches(const char* name);
  // Returns the cursor to the given depth after an object read or wrote itself, whatever
  // its SerializeAsXML left behind.
  void ReturnToDepth(int32_t depth);

  int32_t m_errorCode;
  IXMLFileIO* m_io;
  const VObject* m_newObject = nullptr;  // not retained
};

}  // namespace VFoundation
