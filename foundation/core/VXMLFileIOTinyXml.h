// The XML back end over TinyXML: a TinyXML document, a cursor on one of its nodes, the
// mode and the path the document came from or goes to. TinyXML parses, holds the tree and
// prints; this class moves the cursor, creates nodes when writing (always at the end of the
// parent's children, so a document is written in the order of the calls), loads and saves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/core/VXMLFile.h"

class TiXmlDocument;
class TiXmlNode;

namespace VFoundation {

class VXMLFileIOTinyXml : public IXMLFileIO {
 public:
  // Documents nested deeper than this many elements are refused when they are read: the
  // parser and every object reader descend one call level per element.
  static constexpr int32_t kMaxNestingDepth = 256;

  VXMLFileIOTinyXml();
  VXMLFileIOTinyXml(const VXMLFileIOTinyXml&) = delete;
  VXMLFileIOTinyXml& operator=(const VXMLFileIOTinyXml&) = delete;
  ~VXMLFileIOTinyXml() override;

  bool OpenForReading(const char* path) override;
  bool OpenForReadingFromMemory(const char* name, const void* bytes, int32_t length) override;
  bool OpenForWriting(const char* path) override;
  bool Close() override;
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

  // Writes four spaces depth - 1 times to the standard output (a debugging aid).
  virtual void PrintIndent();

  // The deepest element nesting of an XML text, as the parser will see it (comments,
  // CDATA sections, declarations and quoted attribute values are passed over). Stops
  // counting once `limit` is exceeded and answers limit + 1.
  static int32_t NestingDepth(const char* text, size_t length, int32_t limit);

 private:
  // Moves the cursor to `node` (not null), adjusting the depth by `depthChange`; any move
  // consumes the children-pending mark.
  bool MoveTo(TiXmlNode* node, int32_t depthChange);
  // A new element or empty text appended as the last child of `parent`.
  TiXmlNode* AppendElement(TiXmlNode* parent, const char* name);
  TiXmlNode* AppendText(TiXmlNode* parent);
  // Parses a loaded text into the document; false on a TinyXML error or too deep a tree.
  bool ParseText(const char* text, size_t length);
  void BecomeReadable();

  TiXmlDocument* m_document;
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
