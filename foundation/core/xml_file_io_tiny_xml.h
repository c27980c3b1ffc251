// The XML back end over TinyXML: a TinyXML document, a cursor on one of its nodes, the
// mode and the path the document came from or goes to. TinyXML parses, holds the tree and
// prints; this class moves the cursor, creates nodes when writing (always at the end of the
// parent's children, so a document is written in the order of the calls), loads and saves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/core/xml_file.h"

class TiXmlDocument;
class TiXmlNode;

namespace VFoundation {

// Writes the document to path as TinyXML prints it, and answers true only when every byte
// reached the file: a failed write, flush or close (a full disk) is a failure, so a caller
// replacing a file never commits a short one.
bool SaveXMLDocument(const TiXmlDocument& document, const char* path);

class VXMLFileIOTinyXml : public IXMLFileIO {
 public:
  // Documents nested deeper than this many elements are refused when they are read: the
  // parser and every object reader descend one call level per element.
  static constexpr int32_t kMaxNestingDepth = 256;
  // Documents larger than this are refused: machines, skins and presets are kilobytes, and
  // the parser's tree takes many times the text's size.
  static constexpr size_t kMaxDocumentBytes = size_t{64} << 20;

  VXMLFileIOTinyXml();
  VXMLFileIOTinyXml(const VXMLFileIOTinyXml&) = delete;
  VXMLFileIOTinyXml& operator=(const VXMLFileIOTinyXml&) = delete;
  ~VXMLFileIOTinyXml() override;

  bool OpenForReading(const char* path) override;
  bool OpenForReadingFromMemory(const char* name, const void* bytes, int32_t length) override;
  bool OpenForWriting(const char* path) override;
  bool Close() override;
  bool CloseToBytes(std::string* bytes) override;
  bool Reset() override;
  bool BeginChildren() override;
  bool EndChildren() override;
  bool EnterFirstNode() override;
  bool NextNode() override;
  bool EnterChild(const char* name) override;
  bool NextSibling(const char* name) override;
  const char* GetElementName() override;
  bool EnterText() override;
  bool NextText() override;
  bool EnterParent() override;
  bool SetAttribute(const char* name, const char* value) override;
  bool GetAttribute(const char* name, const char** value) override;
  bool SetText(const char* text) override;
  bool GetText(const char** text) override;
  int32_t GetDepth() override;
  int32_t GetMode() override;
  bool IsOpen() override;
  int32_t GetNodeType() override;
  std::shared_ptr<const IXMLSharedDocument> ShareDocument() override;
  bool OpenShared(const std::shared_ptr<const IXMLSharedDocument>& document) override;

  // Writes four spaces depth - 1 times to the standard output (a debugging aid).
  virtual void PrintIndent();

  // The deepest element nesting of an XML text, as the parser will see it (comments,
  // CDATA sections, declarations and quoted attribute values are passed over). All
  // `length` bytes are looked at, zero bytes included. Stops counting once `limit` is
  // exceeded and answers limit + 1.
  static int32_t NestingDepth(const char* text, size_t length, int32_t limit);

  // Whether bytes may be handed to the parser, and the length of their text: no more than
  // kMaxDocumentBytes, zero bytes only as padding at the end (the text ends at the first
  // one), and, when the parser may read the text as UTF-8 (it holds an XML declaration or
  // a UTF-8 byte-order mark), no truncated or broken multi-byte sequence: the parser steps
  // over a whole sequence at once, so a lead byte without its continuation bytes would
  // carry it past a terminator or past markup the nesting check counted. Documents without
  // either are read byte by byte and may hold any 8-bit text.
  static bool IsAcceptableText(const char* bytes, size_t length, size_t* textLength);

 private:
  // Moves the cursor to `node` (not null), adjusting the depth by `depthChange`; any move
  // consumes the children-pending mark.
  bool MoveTo(TiXmlNode* node, int32_t depthChange);
  // A new element or empty text appended as the last child of `parent`.
  TiXmlNode* AppendElement(TiXmlNode* parent, const char* name);
  TiXmlNode* AppendText(TiXmlNode* parent);
  // Parses bytes into the document; false when they are not acceptable text, nest too
  // deeply or TinyXML reports an error. A file's line ends ("\r\n" and lone "\r") become
  // "\n" first, as when TinyXML loads the file itself.
  bool ParseBytes(const char* bytes, size_t length, bool fileLineEnds);
  void BecomeReadable();

  TiXmlDocument* m_document;
  // The shared document being read, when there is one; the cursor points into it.
  std::shared_ptr<const IXMLSharedDocument> m_shared;
  TiXmlNode* m_cursor;
  int32_t m_mode;
  int32_t m_depth;
  bool m_childrenPending;
  std::string m_path;
};

// Makes VXMLFileIOTinyXml back ends.
class VXMLFileIOTinyXmlFactory : public IXMLFileIOFactory {
 public:
  ~VXMLFileIOTinyXmlFactory() override;
  IXMLFileIO* CreateFileIO() override;
};

}  // namespace VFoundation
