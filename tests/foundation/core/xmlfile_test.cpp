/*
 * Exercises VXMLFile, a cursor over an XML document opened either for reading or for writing,
 * using texts in memory and files in a scratch folder. The small classes at the top serialise
 * themselves with one set of calls in both modes, so an object can be written, read back by class
 * name and compared. Two helpers carry much of the work: Written() hands a callback an open root
 * and returns the saved text, and OpenText() parses a literal for the test to walk. The calls on
 * one file share its cursor, so the order of moves matters: an attribute call acts on the element
 * the cursor stands on.
 */
#include "foundation/core/xml_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "foundation/core/object_array.h"
#include "foundation/core/string.h"
#include "foundation/core/xml_file_io_tiny_xml.h"
#include "foundation/media/colour.h"
#include "foundation/media/geometry.h"
#include "foundation/media/image.h"
#include "foundation/media/image_io.h"
#include "foundation/support/locale_test_support.h"
#include "foundation/text/value.h"

using VFoundation::IXMLFileIO;
using VFoundation::IXMLFileIOFactory;
using VFoundation::SRect;
using VFoundation::VClass;
using VFoundation::VColour;
using VFoundation::VImage;
using VFoundation::VObject;
using VFoundation::VObjectRef;
using VFoundation::VString;
using VFoundation::VXMLFile;
using VFoundation::VXMLFileIOTinyXml;

namespace {

// ---------------------------------------------------------------------------------------
// Test classes

// A value with two integer attributes.
class XPoint : public VObject {
  VDECLARE_CLASS(XPoint)
  explicit XPoint(VClass* cls = nullptr) : VObject(cls ? cls : GetClass()) {}
  // SerializeInt takes its direction from the file's mode, so this one body both saves and loads.
  // When reading, a missing attribute leaves the member as it was: a point read from an element
  // without y keeps its earlier y. The result is true only when reading.
  bool SerializeAsXML(VXMLFile* file) override {
    file->SerializeInt("x", &x);
    file->SerializeInt("y", &y);
    return file->IsReading();
  }
  bool IsEqual(VObject* other) override {
    // The class check has to come before the cast. It compares exact classes, so an XPoint does
    // not equal an XPoint3 with the same x and y.
    if (other == nullptr || other->GetObjectClass() != GetObjectClass()) return false;
    auto* p = static_cast<XPoint*>(other);
    return p->x == x && p->y == y;
  }
  int32_t x = 0;
  int32_t y = 0;
};
VIMPLEMENT_CLASS(XPoint, VObject)

// A subclass, so that an element of the parent class can be read into it.
class XPoint3 : public XPoint {
  // The constructor below hands up its own class record. Without it the base constructor would
  // fall back to the XPoint record, and the object would be written and matched as an XPoint.
  VDECLARE_CLASS(XPoint3)
  XPoint3() : XPoint(GetClass()) {}
  bool SerializeAsXML(VXMLFile* file) override {
    // The base part goes first, so that x and y come before z in a written element.
    XPoint::SerializeAsXML(file);
    file->SerializeInt("z", &z);
    return file->IsReading();
  }
  int32_t z = 0;
};
VIMPLEMENT_CLASS(XPoint3, XPoint)

// A class of version 2 (built by hand: the class macros always give version 1).
class XVersioned : public VObject {
 public:
  // Makes the record at the first call and returns the same one afterwards, so that class
  // comparisons by pointer hold.
  static VClass* GetClass() {
    static VClass* record = nullptr;
    if (record == nullptr) {
      // The 2 is the class version. WriteObject shows it as version="2" on the element, while
      // classes of version 1 get no such attribute.
      record = new VClass("XVersioned", VObject::GetClass(), &Create, 2, nullptr, nullptr,
                          static_cast<int32_t>(sizeof(XVersioned)));
      record->SetOwningStatic(&record);
    }
    return record;
  }
  static VObject* Create() { return new XVersioned(); }
  XVersioned() : VObject(GetClass()) {}
};

// An ordered bag of objects that reads its children the way containers do: one loop of
// BeginChildren / NextSibling / EndChildren, each child created by its class name.
class XBag : public VObject {
  VDECLARE_CLASS(XBag)
  XBag() : VObject(GetClass()) {}
  ~XBag() override { Clear(); }
  // Gives back the bag's reference to each item, then empties the list so that no released pointer
  // stays in it. Both the destructor and a new read depend on this.
  void Clear() {
    for (VObject* o : items) o->Release();
    items.clear();
  }
  void Add(VObject* o) { items.push_back(o); }  // takes the caller's reference
  // Writing puts out the items in list order, each as a child element without a name. Reading
  // replaces the content: the bag is cleared first, so reading twice into one bag does not add the
  // items twice.
  bool SerializeAsXML(VXMLFile* file) override {
    if (file->IsWriting()) {
      for (VObject* o : items) file->WriteObject(nullptr, o);
      return false;
    }
    Clear();
    // This only marks the element. The first NextSibling then enters the first child and later
    // ones move across. EndChildren must follow even when no child was found, because it also
    // removes the mark.
    file->BeginChildren();
    while (file->NextSibling(nullptr)) {
      VClass* cls = VClass::ClassWithName(file->GetElementName());
      VObject* o = cls != nullptr ? cls->CreateInstance() : nullptr;
      // An unknown tag and a class that cannot be created both end up here as null. The child is
      // skipped, and the loop condition moves on to the next one.
      if (o == nullptr) continue;
      // The item is called directly, so it must leave the cursor on its own element. An item that
      // stayed further down would make the next NextSibling search among the wrong siblings.
      o->SerializeAsXML(file);
      // The reference that came with the new object passes to the bag, hence no Retain here and a
      // Release in Clear.
      items.push_back(o);
    }
    file->EndChildren();
    return true;
  }
  // Compares deeply and in order: the same items in another order are not equal. The size check
  // must come first, since the loop indexes both lists with one counter.
  bool IsEqual(VObject* other) override {
    if (other == nullptr || other->GetObjectClass() != GetObjectClass()) return false;
    auto* b = static_cast<XBag*>(other);
    if (b->items.size() != items.size()) return false;
    for (size_t i = 0; i < items.size(); ++i) {
      if (!items[i]->IsEqual(b->items[i])) return false;
    }
    return true;
  }
  // Owned references, in document order after a read.
  std::vector<VObject*> items;
};
VIMPLEMENT_CLASS(XBag, VObject)

// An object that enters a child element and never comes back up.
class XSloppy : public VObject {
  VDECLARE_CLASS(XSloppy)
  XSloppy() : VObject(GetClass()) {}
  bool SerializeAsXML(VXMLFile* file) override {
    // When writing, this creates the child; when reading, it enters an existing one. Either way
    // the cursor ends one level too deep, which WriteObject and ReadNewObject have to put right.
    file->EnterChild("inner");
    return file->IsReading();
  }
};
VIMPLEMENT_CLASS(XSloppy, VObject)

// A class that cannot be made by name.
class XAbstract : public VObject {
  VDECLARE_CLASS(XAbstract)
  XAbstract() : VObject(GetClass()) {}
};
VIMPLEMENT_CLASS_NOCREATE(XAbstract, VObject)

void RegisterTestClasses() {
  // A class becomes known by name when its GetClass first runs. Without these calls a lookup by
  // tag could miss a class that the test had not touched yet.
  XPoint::GetClass();
  XPoint3::GetClass();
  XVersioned::GetClass();
  XBag::GetClass();
  XSloppy::GetClass();
  XAbstract::GetClass();
  // Lets an element tagged XOldPoint be read into an XPoint. SetUp runs this before each test, so
  // within one process the same alias is added again and again.
  VClass::AddAlias("XOldPoint", XPoint::GetClass());
}

// The caller owns the single reference of the result, and passes it on either to XBag::Add or to
// VObjectRef::Attach.
XPoint* NewPoint(int32_t x, int32_t y) {
  auto* p = new XPoint();
  p->x = x;
  p->y = y;
  return p;
}

// ---------------------------------------------------------------------------------------
// Fixture: a scratch folder and helpers to open texts and read written files.

class XmlFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestClasses();
    // The process id and the test name keep tests that run at the same time in separate folders.
    // The remove_all below clears what an earlier process with the same id may have left.
    const std::string name = "velmorin_xmlfile_" + std::to_string(::getpid()) + "_" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    m_folder = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(m_folder);
    std::filesystem::create_directories(m_folder);
  }
  void TearDown() override { std::filesystem::remove_all(m_folder); }

  std::string PathOf(const char* name) const { return (m_folder / name).string(); }

  // The length is passed on its own, so a text with zero bytes inside reaches the file whole. A
  // document that the file already had open is dropped.
  static bool OpenText(VXMLFile& file, const std::string& text, const char* root = "root") {
    return file.OpenForReadingFromMemory("memory", text.data(), static_cast<int32_t>(text.size()),
                                         root);
  }

  static std::string Contents(const std::string& path) {
    // Binary mode keeps the bytes as they are on disk, which the exact text comparisons need. A
    // file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // Writes a document whose root is filled by `fill`, and answers the saved text.
  std::string Written(const std::function<void(VXMLFile&)>& fill) {
    const std::string path = PathOf("written.xml");
    VXMLFile file;
    EXPECT_TRUE(file.OpenForWriting(path.c_str(), "root"));
    // The callback starts on the root at depth 1 and may leave the cursor anywhere, since Close
    // saves the whole document whatever the cursor's place.
    fill(file);
    EXPECT_TRUE(file.Close());
    return Contents(path);
  }

  std::filesystem::path m_folder;
};

// ---------------------------------------------------------------------------------------
// Opening, closing and the factory

TEST_F(XmlFileTest, WriteThenReadFileKeepsStructureAndAttributes) {
  const std::string path = PathOf("doc.xml");
  {
    VXMLFile file;
    ASSERT_TRUE(file.OpenForWriting(path.c_str(), "root"));
    EXPECT_EQ(file.GetMode(), VXMLFile::kModeWriting);
    EXPECT_TRUE(file.IsWriting());
    // Opening for writing creates the root and enters it. The document itself is depth 0, so the
    // root is 1 and its children are 2.
    EXPECT_EQ(file.GetDepth(), 1);
    ASSERT_TRUE(file.EnterChild("a"));
    EXPECT_TRUE(file.SetCStringAttribute("k", "v<&\"'>"));
    // When writing, a sibling move appends a new element after the current one instead of
    // searching for one. EnterText likewise makes a new text node, which SetText then fills.
    ASSERT_TRUE(file.NextSibling("b"));
    ASSERT_TRUE(file.EnterText());
    EXPECT_TRUE(file.SetText("text & more"));
    EXPECT_TRUE(file.Close());
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.GetMode(), VXMLFile::kModeClosed);
  }
  VXMLFile file;
  ASSERT_TRUE(file.OpenForReading(path.c_str(), "root"));
  EXPECT_TRUE(file.IsReading());
  EXPECT_STREQ(file.GetElementName(), "root");
  ASSERT_TRUE(file.EnterChild(nullptr));
  EXPECT_STREQ(file.GetElementName(), "a");
  const char* value = nullptr;
  ASSERT_TRUE(file.GetCStringAttribute("k", &value));
  // The value holds the five characters with a special meaning in XML. They must be escaped on
  // saving and decoded on reading to come back unchanged.
  EXPECT_STREQ(value, "v<&\"'>");
  ASSERT_TRUE(file.NextSibling(nullptr));
  EXPECT_STREQ(file.GetElementName(), "b");
  ASSERT_TRUE(file.EnterText());
  const char* text = nullptr;
  ASSERT_TRUE(file.GetText(&text));
  EXPECT_STREQ(text, "text & more");
  // The text is the only child of b, so there is nothing to move to. The cursor is then still deep
  // in the document, which does not keep Close from working.
  EXPECT_FALSE(file.NextSibling(nullptr));
  EXPECT_TRUE(file.Close());   // reading: nothing to save, true
  EXPECT_FALSE(file.Close());  // nothing open any more
}

TEST_F(XmlFileTest, SavedDocumentIsPrintedInCallOrderWithoutDeclaration) {
  const std::string text = Written([](VXMLFile& f) {
    f.EnterChild("a");
    f.NextSibling("b");
  });
  // This is the printed form that the other exact comparisons rely on: four spaces for each level,
  // a space before the slash of an empty element and a newline at the end.
  EXPECT_EQ(text, "<root>\n    <a />\n    <b />\n</root>\n");
}

// A document closed into bytes holds what its file would, and no file is written.
TEST_F(XmlFileTest, ClosingToBytesGivesTheFileTextWithoutWritingIt) {
  const std::string expected = Written([](VXMLFile& f) {
    f.EnterChild("a");
    f.SetIntAttribute("n", 3);
  });
  const std::string path = PathOf("unwritten.xml");
  VXMLFile file;
  ASSERT_TRUE(file.OpenForWriting(path.c_str(), "root"));
  ASSERT_TRUE(file.EnterChild("a"));
  file.SetIntAttribute("n", 3);
  std::string bytes;
  // The path given to OpenForWriting is never used here, as the closing existence check shows. The
  // text goes to the buffer instead, and the file is closed as Close would leave it.
  EXPECT_TRUE(file.CloseToBytes(&bytes));
  EXPECT_EQ(bytes, expected);
  EXPECT_FALSE(file.IsOpen());
  // Nothing open for writing (reading, closed, no buffer): false, and still nothing saved.
  ASSERT_TRUE(OpenText(file, "<root/>"));
  // The first call meets a document open for reading, the second no open document at all. The call
  // with a null buffer further down fails as well, yet still closes the file without saving.
  EXPECT_FALSE(file.CloseToBytes(&bytes));
  EXPECT_FALSE(file.CloseToBytes(&bytes));
  ASSERT_TRUE(file.OpenForWriting(path.c_str(), "root"));
  EXPECT_FALSE(file.CloseToBytes(nullptr));
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(XmlFileTest, OpenFailuresLeaveTheFileClosed) {
  std::filesystem::create_directories(PathOf("folder"));
  const std::string missing = PathOf("missing.xml");
  const std::string folder = PathOf("folder");
  const std::string broken = PathOf("broken.xml");
  std::ofstream(broken) << "<root><a></root>";
  const std::string empty = PathOf("empty.xml");
  std::ofstream(empty) << "";
  // The four paths fail for different reasons: no file, a folder, a wrongly closed element and no
  // content. After a failure the queries still answer, with an empty element name instead of null
  // and the unknown node kind.
  for (const std::string& path : {missing, folder, broken, empty}) {
    VXMLFile file;
    EXPECT_FALSE(file.OpenForReading(path.c_str(), "root")) << path;
    EXPECT_FALSE(file.IsOpen()) << path;
    EXPECT_EQ(file.GetMode(), VXMLFile::kModeClosed) << path;
    EXPECT_STREQ(file.GetElementName(), "");
    EXPECT_EQ(file.GetNodeType(), VXMLFile::kNodeUnknown);
  }
  VXMLFile file;
  // The memory entry has failures of its own: an unfinished element, a length of zero, null data
  // with a positive length, and a negative length.
  EXPECT_FALSE(file.OpenForReadingFromMemory("m", "<root>", 6, "root"));
  EXPECT_FALSE(file.OpenForReadingFromMemory("m", "", 0, "root"));
  EXPECT_FALSE(file.OpenForReadingFromMemory("m", nullptr, 4, "root"));
  EXPECT_FALSE(file.OpenForReadingFromMemory("m", "<root/>", -1, "root"));
  EXPECT_FALSE(file.IsOpen());
}

// A shared parsed document: the file that shared it and a later one read it with their own
// cursors, changes are refused, and it outlives the file that parsed it.
TEST_F(XmlFileTest, ASharedDocumentIsReadByManyFilesAndNeverChanged) {
  // Held outside the inner scope, so this pointer keeps the parsed tree alive once the file that
  // parsed it is destroyed.
  std::shared_ptr<const VFoundation::IXMLSharedDocument> shared;
  {
    VXMLFile closed;
    EXPECT_EQ(closed.ShareDocument(), nullptr);
    VXMLFile parsed;
    ASSERT_TRUE(OpenText(parsed, "<root n=\"1\"><a v=\"2\"/><b v=\"3\"/></root>"));
    shared = parsed.ShareDocument();
    ASSERT_NE(shared, nullptr);
    // Asking again gives the same document, not a second copy. From the first call on, even the
    // file that parsed the text is refused changes to it.
    EXPECT_EQ(parsed.ShareDocument(), shared);
    int32_t n = 0;
    EXPECT_TRUE(parsed.GetIntAttribute("n", &n));
    EXPECT_EQ(n, 1);
    EXPECT_FALSE(parsed.SetStringAttribute("n", VString("9")));
  }
  VXMLFile first, second;
  ASSERT_TRUE(first.OpenShared(shared, "root"));
  ASSERT_TRUE(second.OpenShared(shared, "root"));
  // One file moves to b and the other to a, then each reads its own v. Getting 3 and 2 shows that
  // the cursor belongs to the file and not to the document.
  ASSERT_TRUE(first.EnterChild("b"));
  ASSERT_TRUE(second.EnterChild("a"));
  int32_t v1 = 0, v2 = 0;
  EXPECT_TRUE(first.GetIntAttribute("v", &v1));
  EXPECT_TRUE(second.GetIntAttribute("v", &v2));
  EXPECT_EQ(v1, 3);
  EXPECT_EQ(v2, 2);
  EXPECT_FALSE(second.SetStringAttribute("v", VString("7")));
  EXPECT_TRUE(first.Close());
  VXMLFile third;
  ASSERT_TRUE(third.OpenShared(shared, "root"));
  ASSERT_TRUE(third.EnterChild("a"));
  EXPECT_TRUE(third.GetIntAttribute("v", &v2));
  EXPECT_EQ(v2, 2);
  // Opening with null fails and also drops the document that was open before, so the file ends up
  // closed.
  EXPECT_FALSE(third.OpenShared(nullptr, "root"));
  EXPECT_FALSE(third.IsOpen());
}

TEST_F(XmlFileTest, MissingRootFailsButLeavesTheDocumentOpen) {
  VXMLFile file;
  // False here does not mean closed, unlike a text that cannot be parsed. The cursor stays on the
  // document node at depth 0, from where the real root can still be entered. A caller that has to
  // tell the two failures apart must ask IsOpen.
  EXPECT_FALSE(OpenText(file, "<other/>"));
  EXPECT_TRUE(file.IsOpen());
  EXPECT_EQ(file.GetMode(), VXMLFile::kModeReading);
  EXPECT_EQ(file.GetNodeType(), VXMLFile::kNodeDocument);
  EXPECT_EQ(file.GetDepth(), 0);
  EXPECT_TRUE(file.EnterChild("other"));
  EXPECT_TRUE(file.Close());
}

TEST_F(XmlFileTest, ZeroBytesMayOnlyPadTheEnd) {
  const char padded[] = "<root a=\"1\"/>\0\0\0";
  VXMLFile file;
  // sizeof counts the three written zeros and the literal's own terminator, so four zero bytes
  // follow the root. In the second text the terminator is left out, and the zero byte has real
  // characters after it.
  ASSERT_TRUE(file.OpenForReadingFromMemory("m", padded, sizeof padded, "root"));
  int32_t a = 0;
  EXPECT_TRUE(file.GetIntAttribute("a", &a));
  EXPECT_EQ(a, 1);
  // Bytes after a zero byte would be read by nothing but the parser's own stepping.
  const char hidden[] = "<root a=\"1\"/>\0<junk";
  EXPECT_FALSE(file.OpenForReadingFromMemory("m", hidden, sizeof hidden - 1, "root"));
  EXPECT_FALSE(file.IsOpen());
}

// Bytes that must never reach the parser, and 8-bit texts that still load. Each case is
// read from memory and from a file.
TEST_F(XmlFileTest, BrokenUtf8AndZeroBytesAreRefused) {
  const std::string decl = "<?xml version=\"1.0\"?>";
  struct Case {
    const char* label;
    // A std::string and not a C string, since one case holds a zero byte in the middle.
    std::string bytes;
    const char* value;  // the attribute "a" of an accepted document; null when refused
  };
  // With a declaration or a byte-order mark, a lead byte needs its full number of following bytes:
  // \xE2\x82 before a quote is refused, \xE2\x82\xAC passes. With neither, a lone \xE9 loads
  // unchanged. One literal is split before "abc" because those letters are hex digits and would
  // otherwise join the escape in front of them.
  const Case cases[] = {
      {"truncated lead byte ends the text", decl + "<root>\xF2", nullptr},
      {"truncated lead byte in a value", "<root a=\"\xF4", nullptr},
      {"truncated lead byte after the root", decl + "<root a=\"1\"/>\xF2", nullptr},
      {"lead byte swallowing text",
       decl + "<root a=\"1\">\xF2"
              "abc</root>",
       nullptr},
      {"lead byte before a zero byte", decl + "<root a=\"1\"/>\xF2" + std::string(1, '\0') + "<b/>",
       nullptr},
      {"three-byte lead short of a byte", decl + "<root a=\"\xE2\x82\"/>", nullptr},
      {"four-byte lead before markup", decl + "<root a=\"\xF0\x9F\x8E\"/><b/>", nullptr},
      {"byte-order mark and Latin-1", "\xEF\xBB\xBF<root a=\"caf\xE9\"/>", nullptr},
      {"upper-case declaration and Latin-1", "<?XML version=\"1.0\"?><root a=\"\xE9\"/>", nullptr},
      {"valid UTF-8", decl + "<root a=\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB9\"/>",
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB9"},
      {"Latin-1 without a declaration", "<root a=\"caf\xE9\"/>", "caf\xE9"},
      {"bytes the parser reads singly", decl + "<root a=\"\xFF\x80\xC0 x\"/>", "\xFF\x80\xC0 x"},
  };
  for (const Case& c : cases) {
    const std::string path = PathOf("case.xml");
    std::ofstream(path, std::ios::binary) << c.bytes;
    // The memory and the file entry must give the same verdict on the same bytes, so neither way
    // in can be looser than the other.
    for (const bool fromFile : {false, true}) {
      VXMLFile file;
      const bool opened =
          fromFile ? file.OpenForReading(path.c_str(), "root") : OpenText(file, c.bytes);
      EXPECT_EQ(opened, c.value != nullptr) << c.label << (fromFile ? " (file)" : "");
      const char* a = nullptr;
      if (opened && file.GetCStringAttribute("a", &a)) {
        EXPECT_STREQ(a, c.value) << c.label;
      }
    }
  }
}

TEST_F(XmlFileTest, AZeroByteCannotHideNestingFromTheDepthCheck) {
  // The lead byte stands directly before the zero byte, and the deep nesting comes after both. A
  // depth count that stopped at the zero would see only the one element r.
  std::string text = "<?xml version=\"1.0\"?><r>\xF2";
  text += '\0';
  for (int i = 0; i < 50000; ++i) text += "<a>";
  VXMLFile file;
  EXPECT_FALSE(OpenText(file, text, "r"));
  const std::string path = PathOf("hidden.xml");
  std::ofstream(path, std::ios::binary) << text;
  EXPECT_FALSE(file.OpenForReading(path.c_str(), "r"));
  // The count runs past the zero byte and ends as soon as the limit is exceeded: r is level 1, the
  // hundredth a is level 101, and the remaining elements are not counted.
  EXPECT_EQ(VXMLFileIOTinyXml::NestingDepth(text.data(), text.size(), 100), 101);
}

TEST_F(XmlFileTest, DocumentsAboveTheSizeCapAreRefused) {
  const size_t cap = VXMLFileIOTinyXml::kMaxDocumentBytes;
  // The text is well formed, a root followed by blanks, so its size of one byte over the cap is
  // the only ground for refusing it.
  std::vector<char> bytes(cap + 1, ' ');
  const char root[] = "<root/>";
  std::memcpy(bytes.data(), root, sizeof root - 1);
  VXMLFile file;
  EXPECT_FALSE(
      file.OpenForReadingFromMemory("m", bytes.data(), static_cast<int32_t>(bytes.size()), "root"));
  // A file of that size (zeros after the root, without writing them) is refused the same way.
  const std::string path = PathOf("large.xml");
  std::ofstream(path, std::ios::binary) << root;
  std::filesystem::resize_file(path, cap + 1);
  EXPECT_FALSE(file.OpenForReading(path.c_str(), "root"));
  // The same file cut to 4096 bytes opens. This shows that the size was the reason for the refusal
  // above, and not the zero padding.
  std::filesystem::resize_file(path, 4096);
  EXPECT_TRUE(file.OpenForReading(path.c_str(), "root"));
}

TEST_F(XmlFileTest, FileLineEndsBecomeNewlines) {
  const std::string path = PathOf("lines.xml");
  // Binary mode writes the carriage returns as given. Reading turns both the pair and the lone
  // return into one newline, inside attribute values too: x, \r\n, y, \r, z becomes x, \n, y, \n,
  // z.
  std::ofstream(path, std::ios::binary) << "<root a=\"x\r\ny\rz\"/>\r\n";
  VXMLFile file;
  ASSERT_TRUE(file.OpenForReading(path.c_str(), "root"));
  const char* a = nullptr;
  ASSERT_TRUE(file.GetCStringAttribute("a", &a));
  EXPECT_STREQ(a, "x\ny\nz");
}

TEST_F(XmlFileTest, ClosingIntoAMissingFolderFailsAndDropsTheDocument) {
  const std::string path = PathOf("no/such/folder/doc.xml");
  VXMLFile file;
  // Opening for writing does not touch the disk, so an unusable path shows only at Close. The
  // document is gone after that failure, and a second Close cannot retry the save.
  ASSERT_TRUE(file.OpenForWriting(path.c_str(), "root"));
  EXPECT_FALSE(file.Close());
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(XmlFileTest, DestructorSavesAFileStillOpenForWriting) {
  const std::string path = PathOf("saved.xml");
  {
    VXMLFile file;
    ASSERT_TRUE(file.OpenForWriting(path.c_str(), "root"));
    ASSERT_TRUE(file.EnterChild("deep"));
    // The file goes out of scope with the cursor at depth 2, and the whole document is saved all
    // the same. A destructor has no result, so code that must know whether the save worked has to
    // call Close itself.
    file.SetIntAttribute("n", 3);
  }
  EXPECT_EQ(Contents(path), "<root>\n    <deep n=\"3\" />\n</root>\n");
}

TEST_F(XmlFileTest, ReopeningDropsTheOpenDocumentUnsaved) {
  const std::string path = PathOf("dropped.xml");
  VXMLFile file;
  ASSERT_TRUE(file.OpenForWriting(path.c_str(), "root"));
  // Opening again discards the written document, whereas destruction would have saved it. The
  // Close that follows belongs to the document in memory and has nothing to save.
  ASSERT_TRUE(OpenText(file, "<root/>"));
  EXPECT_TRUE(file.Close());
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(XmlFileTest, CopyIsAClosedFileWithItsOwnBackEnd) {
  VXMLFile file;
  ASSERT_TRUE(OpenText(file, "<root/>"));
  VObjectRef<VObject> copy;
  // Attach takes over the reference that comes with the copy without adding one. The copy brings
  // no document along, and opening one in it leaves the original's document open.
  copy.Attach(file.Copy());
  auto* other = static_cast<VXMLFile*>(copy.Get());
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(other->IsMemberOfClass(VXMLFile::GetClass()));
  EXPECT_FALSE(other->IsOpen());
  EXPECT_TRUE(OpenText(*other, "<root><x/></root>"));
  EXPECT_TRUE(file.IsOpen());
  EXPECT_STREQ(other->ErrorText(), "None");
}

TEST_F(XmlFileTest, CreatedByClassNameAsAClosedFile) {
  VXMLFile::GetClass();  // registered on first use, as the library start does
  VClass* cls = VClass::ClassWithName("VXMLFile");
  ASSERT_NE(cls, nullptr);
  VObjectRef<VObject> made;
  made.Attach(cls->CreateInstance());
  ASSERT_NE(made.Get(), nullptr);
  EXPECT_EQ(static_cast<VXMLFile*>(made.Get())->GetMode(), VXMLFile::kModeClosed);
}

// A factory that counts the back ends it made, to show which factory files use.
class CountingFactory : public IXMLFileIOFactory {
 public:
  // The counters live in the test and not in the factory, because the number of destructions is
  // read after the factory is gone.
  explicit CountingFactory(int* made, int* destroyed) : m_made(made), m_destroyed(destroyed) {}
  ~CountingFactory() override { ++*m_destroyed; }
  IXMLFileIO* CreateFileIO() override {
    ++*m_made;
    return new VXMLFileIOTinyXml();
  }

 private:
  int* m_made;
  int* m_destroyed;
};

TEST_F(XmlFileTest, FactoryIsReplacedDeletedAndReinstalledOnFirstUse) {
  int made = 0;
  int destroyed = 0;
  // The factory passes into VXMLFile's ownership: the teardown below deletes it. The count of 1
  // comes from a file that was never opened, so a file asks for its back end when it is
  // constructed.
  VXMLFile::SetFileIOFactory(new CountingFactory(&made, &destroyed));
  { VXMLFile file; }
  EXPECT_EQ(made, 1);
  VXMLFile::TeardownFileIOFactory();
  EXPECT_EQ(destroyed, 1);
  // Asking for the factory does not install one; creating a file does. The count staying at 1 at
  // the end shows that the new file was served by another factory.
  EXPECT_EQ(VXMLFile::GetFileIOFactory(), nullptr);
  // With none installed, the first file installs the TinyXML factory.
  VXMLFile file;
  EXPECT_NE(VXMLFile::GetFileIOFactory(), nullptr);
  EXPECT_TRUE(OpenText(file, "<root/>"));
  EXPECT_EQ(made, 1);
}

TEST(XmlFileErrors, ErrorTextsOfTheCodes) {
  VXMLFile file;
  EXPECT_EQ(file.GetErrorCode(), 0);
  EXPECT_STREQ(file.ErrorText(), "None");
}

// ---------------------------------------------------------------------------------------
// Navigation

TEST_F(XmlFileTest, EnterChildPassesOverOtherNodeKinds) {
  VXMLFile file;
  ASSERT_TRUE(OpenText(file, "<root><!-- c -->text<b/><a n=\"1\"/><a n=\"2\"/></root>"));
  // The comment, the text and the element b lie before the first a and are passed over, so n is 1.
  ASSERT_TRUE(file.EnterChild("a"));
  int32_t n = 0;
  file.GetIntAttribute("n", &n);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(file.GetDepth(), 2);
  ASSERT_TRUE(file.NextSibling("a"));
  file.GetIntAttribute("n", &n);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(file.GetDepth(), 2);
  EXPECT_FALSE(file.NextSibling("a"));
  EXPECT_EQ(file.GetDepth(), 2);  // a failed move leaves the cursor
  ASSERT_TRUE(file.EnterParent());
  EXPECT_EQ(file.GetDepth(), 1);
  // A null tag matches any element, but still only elements. The comment and the text are skipped,
  // and the cursor lands on b.
  ASSERT_TRUE(file.EnterChild(nullptr));
  EXPECT_STREQ(file.GetElementName(), "b");
  ASSERT_TRUE(file.EnterParent());
  // The second step up leaves the root for the document node, depth 0. There is nothing above
  // that, so the next step fails and the depth stays 0.
  ASSERT_TRUE(file.EnterParent());
  EXPECT_EQ(file.GetNodeType(), VXMLFile::kNodeDocument);
  EXPECT_FALSE(file.EnterParent());
  EXPECT_EQ(file.GetDepth(), 0);
}

TEST_F(XmlFileTest, EnterFirstNodeAndNextNodeVisitEveryKind) {
  VXMLFile file;
  ASSERT_TRUE(OpenText(file, "<root><!--c-->t<e/></root>"));
  std::vector<int32_t> kinds;
  // The same child loop works with NextNode, which stops at comments and texts that NextSibling
  // would pass over. EndChildren returns to the root in both forms.
  ASSERT_TRUE(file.BeginChildren());
  while (file.NextNode()) kinds.push_back(file.GetNodeType());
  EXPECT_EQ(kinds, (std::vector<int32_t>{VXMLFile::kNodeComment, VXMLFile::kNodeText,
                                         VXMLFile::kNodeElement}));
  EXPECT_TRUE(file.EndChildren());
  EXPECT_STREQ(file.GetElementName(), "root");
  ASSERT_TRUE(file.EnterFirstNode());
  EXPECT_EQ(file.GetNodeType(), VXMLFile::kNodeComment);
  EXPECT_EQ(file.GetDepth(), 2);
}

TEST_F(XmlFileTest, ChildLoopVisitsNamedChildrenAndReturns) {
  VXMLFile file;
  ASSERT_TRUE(OpenText(file, "<root><item n=\"1\"/><x/><item n=\"2\"/><item n=\"3\"/></root>"));
  std::vector<int32_t> seen;
  ASSERT_TRUE(file.BeginChildren());
  while (file.NextSibling("item")) {
    int32_t n = 0;
    file.GetIntAttribute("n", &n);
    seen.push_back(n);
  }
  EXPECT_TRUE(file.EndChildren());
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_STREQ(file.GetElementName(), "root");
  EXPECT_EQ(file.GetDepth(), 1);

  // Without any such child EndChildren answers true without moving...
  ASSERT_TRUE(file.BeginChildren());
  EXPECT_FALSE(file.NextSibling("none"));
  // No child was entered, so EndChildren must not go up. If it did, the cursor would leave the
  // root for the document node.
  EXPECT_TRUE(file.EndChildren());
  EXPECT_STREQ(file.GetElementName(), "root");
  // ...and forgets the mark: a later sibling move does not enter a child.
  ASSERT_TRUE(file.EnterChild("x"));
  // The loop opened here on x ends without a move. The next sibling move must therefore go from x
  // to the item behind it, n = 2 at depth 2, and must not look for children of x.
  ASSERT_TRUE(file.BeginChildren());
  EXPECT_TRUE(file.EndChildren());
  ASSERT_TRUE(file.NextSibling("item"));
  int32_t n = 0;
  file.GetIntAttribute("n", &n);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(file.GetDepth(), 2);
}

TEST_F(XmlFileTest, NextChildEntersFirstThenMovesAcross) {
  VXMLFile file;
  ASSERT_TRUE(OpenText(file, "<root><p/><p/></root>"));
  // The flag carries the state of the loop: true means enter the first child, and the call then
  // clears it. There is no closing call, so the cursor stays on the last p at depth 2 and the
  // caller has to go up itself.
  bool first = true;
  int count = 0;
  while (file.NextChild("p", &first)) ++count;
  EXPECT_EQ(count, 2);
  EXPECT_FALSE(first);
  EXPECT_EQ(file.GetDepth(), 2);
}

TEST_F(XmlFileTest, TextNodesAreFoundBehindElements) {
  VXMLFile file;
  ASSERT_TRUE(OpenText(file, "<root><t><e/>one<e/>two</t><empty/><only><e/></only></root>"));
  ASSERT_TRUE(file.EnterChild("t"));
  // The search skips the element in front of "one", and NextText skips the one between the two
  // texts.
  ASSERT_TRUE(file.EnterText());
  const char* text = nullptr;
  ASSERT_TRUE(file.GetText(&text));
  EXPECT_STREQ(text, "one");
  ASSERT_TRUE(file.NextText());
  ASSERT_TRUE(file.GetText(&text));
  EXPECT_STREQ(text, "two");
  EXPECT_FALSE(file.NextText());
  ASSERT_TRUE(file.EnterParent());
  // Attributes are elements' only.
  EXPECT_FALSE(file.GetText(&text));

  // A failed EnterText leaves the cursor on its element, both where there are no children and
  // where the only child is an element. The sibling move to "only" would fail otherwise.
  ASSERT_TRUE(file.NextSibling("empty"));
  EXPECT_FALSE(file.EnterText());
  ASSERT_TRUE(file.NextSibling("only"));
  EXPECT_FALSE(file.EnterText());
  EXPECT_STREQ(file.GetElementName(), "only");
}

TEST_F(XmlFileTest, NamedChildrenAreFoundByTheirNameAttribute) {
  VXMLFile file;
  ASSERT_TRUE(OpenText(
      file, "<root><m name=\"a\" v=\"1\"/><m name=\"b\" v=\"2\"/><m name=\"b\" v=\"3\"/></root>"));
  // Tag and name attribute must both match. The first element has the right tag but the name "a",
  // so the search ends at v = 2.
  ASSERT_TRUE(file.EnterNamedChild("m", "b"));
  int32_t v = 0;
  file.GetIntAttribute("v", &v);
  EXPECT_EQ(v, 2);
  ASSERT_TRUE(file.NextNamedSibling("m", "b"));
  file.GetIntAttribute("v", &v);
  EXPECT_EQ(v, 3);
  EXPECT_FALSE(file.NextNamedSibling("m", "b"));
  EXPECT_EQ(file.GetDepth(), 2);  // stays on the last sibling tried
  ASSERT_TRUE(file.EnterParent());
  // A failed search among children goes back to the parent, unlike the failed sibling search
  // above.
  EXPECT_FALSE(file.EnterNamedChild("m", "zzz"));
  EXPECT_STREQ(file.GetElementName(), "root");

  const std::string written = Written([](VXMLFile& f) {
    // When writing, the call creates the element and sets its name attribute. ASSERT_TRUE is
    // allowed here only because the lambda returns nothing.
    ASSERT_TRUE(f.EnterNamedChild("map", "mods"));
    f.EnterParent();
  });
  EXPECT_NE(written.find("<map name=\"mods\" />"), std::string::npos) << written;
}

TEST_F(XmlFileTest, WritingRefusesElementsWithoutATag) {
  const std::string text = Written([](VXMLFile& f) {
    // A null tag means any element when reading, but a new element needs a tag. Both calls are
    // refused and leave the cursor and the document as they were.
    EXPECT_FALSE(f.EnterChild(nullptr));
    EXPECT_FALSE(f.EnterChild(""));
    EXPECT_EQ(f.GetDepth(), 1);
  });
  EXPECT_EQ(text, "<root />\n");
}

TEST_F(XmlFileTest, DocumentsNestedTooDeeplyAreRefused) {
  auto nested = [](int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += "<a>";
    for (int i = 0; i < levels; ++i) text += "</a>";
    return text;
  };
  const int limit = VXMLFileIOTinyXml::kMaxNestingDepth;
  VXMLFile file;
  // The limit itself is still accepted and one level more is refused. The refused text also drops
  // the document opened just before.
  EXPECT_TRUE(OpenText(file, nested(limit), "a"));
  EXPECT_FALSE(OpenText(file, nested(limit + 1), "a"));
  EXPECT_FALSE(file.IsOpen());
  // A deep document in a file is refused the same way.
  const std::string path = PathOf("deep.xml");
  std::ofstream(path) << nested(100000);
  EXPECT_FALSE(file.OpenForReading(path.c_str(), "a"));
}

TEST(XmlNestingDepth, CountsElementsTheWayTheParserSeesThem) {
  struct Case {
    const char* text;
    int32_t depth;
  };
  // The result is the greatest depth reached: in the first text a is 1, b and c are 2 and d is 3.
  // Tags inside quoted values, comments and CDATA do not count, nor do declarations or a bracket
  // followed by a digit. An unfinished tag does count, so "<a><b" gives 2.
  const Case cases[] = {
      {"<a><b/><c><d></d></c></a>", 3},
      {"<a x=\"<b><c>\" y='/>'></a>", 1},
      {"<a><!-- <b><c> --><![CDATA[<d><e>]]></a>", 1},
      {"<?xml version=\"1.0\"?><!DOCTYPE a><a><1 not an element></a>", 1},
      {"<a/><b/><c></c>", 1},
      {"<a><b", 2},
      {"", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VXMLFileIOTinyXml::NestingDepth(c.text, std::strlen(c.text), 100), c.depth) << c.text;
  }
  // With a limit of 2 the count ends at the third element and answers 3, the limit plus one,
  // although the text holds four.
  EXPECT_EQ(VXMLFileIOTinyXml::NestingDepth("<a><a><a><a>", 12, 2), 3);
}

TEST(XmlBackEnd, MovesNeedAnOpenDocument) {
  VXMLFileIOTinyXml io;
  // The back end is used here without a VXMLFile around it, so it has to refuse moves, changes and
  // closing by itself as long as no document is open.
  EXPECT_FALSE(io.IsOpen());
  EXPECT_FALSE(io.EnterChild(nullptr));
  EXPECT_FALSE(io.NextSibling(nullptr));
  EXPECT_FALSE(io.EnterParent());
  EXPECT_FALSE(io.EnterText());
  EXPECT_FALSE(io.SetAttribute("a", "b"));
  EXPECT_FALSE(io.Close());
  EXPECT_EQ(io.GetNodeType(), 3);
  EXPECT_STREQ(io.GetElementName(), "");
}

// ---------------------------------------------------------------------------------------
// Attributes

TEST_F(XmlFileTest, IntegerGettersConvertAndRangeCheck) {
  VXMLFile file;
  ASSERT_TRUE(OpenText(file,
                       "<root a=\"  -42\" b=\"12abc\" c=\"99999999999999999999\" "
                       "d=\"-9223372036854775808\" e=\"9223372036854775808\" f=\"\" g=\"+7\" "
                       "h=\"x\"/>"));
  struct Case {
    const char* name;
    bool ok;
    int64_t value;
  };
  // Leading blanks are skipped and the number ends at the first other character, so "12abc" gives
  // 12 and "x" gives 0, both as successes. A number outside 64 bits fails and stores 0, while a
  // missing or empty attribute keeps the 555 set before the call.
  const Case cases[] = {
      {"a", true, -42}, {"b", true, 12},   {"c", false, 0},         {"d", true, INT64_MIN},
      {"e", false, 0},  {"f", false, 555},  // empty counts as missing: unchanged
      {"g", true, 7},   {"h", true, 0},    {"missing", false, 555},
  };
  for (const Case& c : cases) {
    int64_t v = 555;
    EXPECT_EQ(file.GetInt64Attribute(c.name, &v), c.ok) << c.name;
    EXPECT_EQ(v, c.value) << c.name;
  }
}

TEST_F(XmlFileTest, SmallIntegerGettersFailOutsideTheirRange) {
  VXMLFile file;
  ASSERT_TRUE(OpenText(file,
                       "<root u300=\"300\" um1=\"-1\" u255=\"255\" s128=\"128\" sm128=\"-128\" "
                       "i=\"-17x\" big=\"99999999999\"/>"));
  uint8_t u = 9;
  // The 8-bit getters leave the variable alone when the number does not fit, whereas the 64-bit
  // getter stores 0.
  EXPECT_FALSE(file.GetUInt8Attribute("u300", &u));
  EXPECT_FALSE(file.GetUInt8Attribute("um1", &u));
  EXPECT_EQ(u, 9);
  EXPECT_TRUE(file.GetUInt8Attribute("u255", &u));
  EXPECT_EQ(u, 255);
  int8_t s = 9;
  EXPECT_FALSE(file.GetInt8Attribute("s128", &s));
  EXPECT_EQ(s, 9);
  EXPECT_TRUE(file.GetInt8Attribute("sm128", &s));
  EXPECT_EQ(s, -128);
  int32_t i = 0;
  EXPECT_TRUE(file.GetIntAttribute("i", &i));
  EXPECT_EQ(i, -17);
  // This getter clamps instead of failing: 99999999999 becomes the largest 32-bit value and counts
  // as a success.
  EXPECT_TRUE(file.GetLongAttribute("big", &i));
  EXPECT_EQ(i, INT32_MAX);
}

TEST_F(XmlFileTest, BoolAndRealGetters) {
  VXMLFile file;
  ASSERT_TRUE(OpenText(file,
                       "<root t=\"true\" y=\"yes\" T=\"True\" one=\"1\" e=\"\" d=\"0.1\" "
                       "huge=\"1e300\"/>"));
  struct Case {
    const char* name;
    bool ok;
    bool value;
  };
  // Only the lower-case "true" and "yes" give true. "True" and "1" are present, so the call
  // succeeds with false. The empty value counts as missing and leaves the variable at its starting
  // true.
  for (const Case& c : {Case{"t", true, true}, Case{"y", true, true}, Case{"T", true, false},
                        Case{"one", true, false}, Case{"e", false, true}}) {
    bool v = true;
    EXPECT_EQ(file.GetBoolAttribute(c.name, &v), c.ok) << c.name;
    EXPECT_EQ(v, c.value) << c.name;
  }
  double d = 0;
  ASSERT_TRUE(file.GetDoubleAttribute("d", &d));
  EXPECT_EQ(d, static_cast<double>(0.1f));  // single precision, not 0.1
  float f = 0;
  ASSERT_TRUE(file.GetFloatAttribute("d", &f));
  EXPECT_EQ(f, 0.1f);
  // A number beyond the float range saturates: a text never gives a value that is not finite.
  ASSERT_TRUE(file.GetFloatAttribute("huge", &f));
  EXPECT_EQ(f, std::numeric_limits<float>::max());
}

TEST_F(XmlFileTest, RealGettersTakeDecimalNumbersOnly) {
  VXMLFile file;
  ASSERT_TRUE(OpenText(file,
                       "<root nan=\"nan\" inf=\"inf\" minf=\"-Infinity\" hex=\"0x10\" "
                       "big=\"1e999\" mbig=\"-1e999\" exp=\"2.5e-1\"/>"));
  const float fmax = std::numeric_limits<float>::max();
  struct Case {
    const char* name;
    float value;
  };
  // Words and hex forms are not numbers here: the call succeeds and stores 0, for "0x10" because
  // reading ends at the x. A number too large becomes the greatest float with its sign, in the
  // double getter too, since that one also works in single precision.
  for (const Case& c : {Case{"nan", 0}, Case{"inf", 0}, Case{"minf", 0}, Case{"hex", 0},
                        Case{"big", fmax}, Case{"mbig", -fmax}, Case{"exp", 0.25f}}) {
    // Starting from 7 shows that the expected zeros were really stored.
    float f = 7;
    double d = 7;
    ASSERT_TRUE(file.GetFloatAttribute(c.name, &f)) << c.name;
    ASSERT_TRUE(file.GetDoubleAttribute(c.name, &d)) << c.name;
    EXPECT_EQ(f, c.value) << c.name;
    EXPECT_EQ(d, static_cast<double>(c.value)) << c.name;
  }
}

TEST_F(XmlFileTest, StringGettersAndTheEmptyText) {
  VXMLFile file;
  ASSERT_TRUE(OpenText(file, "<root s=\"abc\" e=\"\"/>"));
  VString s("old");
  // For the string getters an empty value counts as missing and the old text stays.
  // GetCStringAttribute, further down, succeeds with an empty text instead, so it is the one that
  // can tell empty from missing.
  EXPECT_FALSE(file.GetStringAttribute("e", &s));
  EXPECT_STREQ(s.CString(), "old");
  EXPECT_TRUE(file.GetStringAttribute("s", &s));
  EXPECT_STREQ(s.CString(), "abc");
  // A plain string reads alike.
  std::string plain = "old";
  EXPECT_FALSE(file.GetStringAttribute("e", &plain));
  EXPECT_FALSE(file.GetStringAttribute("missing", &plain));
  EXPECT_EQ(plain, "old");
  EXPECT_TRUE(file.GetStringAttribute("s", &plain));
  EXPECT_EQ(plain, "abc");
  const char* c = nullptr;
  EXPECT_TRUE(file.GetCStringAttribute("e", &c));
  EXPECT_STREQ(c, "");
  EXPECT_FALSE(file.GetCStringAttribute(nullptr, &c));
}

TEST_F(XmlFileTest, SettersWriteTheirTextForms) {
  const std::string text = Written([](VXMLFile& f) {
    EXPECT_TRUE(f.SetInt64Attribute("i64", INT64_MIN));
    EXPECT_TRUE(f.SetBoolAttribute("b", true));
    EXPECT_TRUE(f.SetDoubleAttribute("d", 0.5));
    EXPECT_TRUE(f.SetFloatAttribute("f", 1e20f));
    EXPECT_TRUE(f.SetUInt8Attribute("u", 200));
    EXPECT_TRUE(f.SetInt8Attribute("s", -5));
    EXPECT_TRUE(f.SetIntAttribute("i", -7));
    EXPECT_TRUE(f.SetLongAttribute("l", 123456));
    EXPECT_TRUE(f.SetStringAttribute("str", VString("x y")));
    // The second value takes the place of the first and keeps its position: i is printed between s
    // and l, where it was first set.
    EXPECT_TRUE(f.SetIntAttribute("i", 8));  // replaces
    // A null value or a null name is refused and adds nothing, so n does not appear in the printed
    // text.
    EXPECT_FALSE(f.SetCStringAttribute("n", nullptr));
    EXPECT_FALSE(f.SetCStringAttribute(nullptr, "v"));
  });
  EXPECT_EQ(text,
            "<root i64=\"-9223372036854775808\" b=\"true\" d=\"0.5\" f=\"1e+20\" u=\"200\" "
            "s=\"-5\" i=\"8\" l=\"123456\" str=\"x y\" />\n");
}

TEST_F(XmlFileTest, AccessOnAClosedFileOrANonElementFails) {
  VXMLFile file;
  int32_t i = 4;
  EXPECT_FALSE(file.GetIntAttribute("a", &i));
  EXPECT_FALSE(file.SetIntAttribute("a", 1));
  EXPECT_FALSE(file.SerializeInt("a", &i));
  EXPECT_EQ(i, 4);
  ASSERT_TRUE(OpenText(file, "<root a=\"1\">text</root>"));
  // On a text node the attribute calls fail even though the element around it has an attribute a.
  // The variable keeps its 4 through all these failures.
  ASSERT_TRUE(file.EnterText());
  EXPECT_FALSE(file.GetIntAttribute("a", &i));
  EXPECT_FALSE(file.SetIntAttribute("a", 1));
  EXPECT_EQ(i, 4);
}

TEST_F(XmlFileTest, TwoWayOperationsFollowTheMode) {
  // When writing, each call stores the variable's value; when reading, the same name fills the
  // variable. The reals 2.5 and 3.5 are exact in single precision, so they come back equal.
  const std::string text = Written([](VXMLFile& f) {
    int64_t a = 1;
    bool b = true;
    double c = 2.5;
    float d = 3.5f;
    uint8_t e = 4;
    int8_t g = -5;
    int32_t h = 6;
    int32_t k = 7;
    EXPECT_TRUE(f.SerializeInt64("a", &a));
    EXPECT_TRUE(f.SerializeBool("b", &b));
    EXPECT_TRUE(f.SerializeDouble("c", &c));
    EXPECT_TRUE(f.SerializeFloat("d", &d));
    EXPECT_TRUE(f.SerializeUInt8("e", &e));
    EXPECT_TRUE(f.SerializeInt8("g", &g));
    EXPECT_TRUE(f.SerializeInt("h", &h));
    EXPECT_TRUE(f.SerializeLong("k", &k));
    EXPECT_FALSE(f.SerializeInt("null", nullptr));
  });
  VXMLFile file;
  ASSERT_TRUE(OpenText(file, text));
  int64_t a = 0;
  bool b = false;
  double c = 0;
  float d = 0;
  uint8_t e = 0;
  int8_t g = 0;
  int32_t h = 0;
  int32_t k = 0;
  int32_t untouched = 99;
  EXPECT_TRUE(file.SerializeInt64("a", &a));
  EXPECT_TRUE(file.SerializeBool("b", &b));
  EXPECT_TRUE(file.SerializeDouble("c", &c));
  EXPECT_TRUE(file.SerializeFloat("d", &d));
  EXPECT_TRUE(file.SerializeUInt8("e", &e));
  EXPECT_TRUE(file.SerializeInt8("g", &g));
  EXPECT_TRUE(file.SerializeInt("h", &h));
  EXPECT_TRUE(file.SerializeLong("k", &k));
  EXPECT_FALSE(file.SerializeInt("missing", &untouched));
  EXPECT_EQ(a, 1);
  EXPECT_TRUE(b);
  EXPECT_EQ(c, 2.5);
  EXPECT_EQ(d, 3.5f);
  EXPECT_EQ(e, 4);
  EXPECT_EQ(g, -5);
  EXPECT_EQ(h, 6);
  EXPECT_EQ(k, 7);
  EXPECT_EQ(untouched, 99);
}

TEST_F(XmlFileTest, SerializeStringSkipsDefaultsAndReadsThemBack) {
  const std::string text = Written([](VXMLFile& f) {
    VString same("dflt");
    VString other("value");
    // A value equal to the default is left out of the document and still counts as a success.
    // Reading gives the default for a missing attribute, replacing "junk" below, so the writing
    // and the reading side must pass the same default.
    EXPECT_TRUE(f.SerializeString("same", &same, "dflt"));
    EXPECT_TRUE(f.SerializeString("other", &other, "dflt"));
  });
  EXPECT_EQ(text, "<root other=\"value\" />\n");
  VXMLFile file;
  ASSERT_TRUE(OpenText(file, text));
  VString same("junk");
  VString other;
  EXPECT_TRUE(file.SerializeString("same", &same, "dflt"));
  EXPECT_TRUE(file.SerializeString("other", &other, "dflt"));
  EXPECT_STREQ(same.CString(), "dflt");
  EXPECT_STREQ(other.CString(), "value");
}

TEST_F(XmlFileTest, FlagsWriteOnlyWhatDiffersFromTheirDefault) {
  const std::string text = Written([](VXMLFile& f) {
    // 0x5 has the bits 0x1 and 0x4 set. Bit 0x1 is set with default true and 0x2 is clear with
    // default false, so neither is written. Bit 0x4 is set against false and 0x8 is clear against
    // true, so these two are.
    uint32_t flags = 0x5;
    EXPECT_TRUE(f.SerializeFlag("one", &flags, 0x1, true));   // equal to default
    EXPECT_TRUE(f.SerializeFlag("two", &flags, 0x2, false));  // equal to default
    EXPECT_TRUE(f.SerializeFlag("four", &flags, 0x4, false));
    EXPECT_TRUE(f.SerializeFlag("eight", &flags, 0x8, true));
  });
  EXPECT_EQ(text, "<root four=\"true\" eight=\"false\" />\n");
  VXMLFile file;
  ASSERT_TRUE(OpenText(file, text));
  // Traced from 0x2: the missing "one" sets its bit and gives 0x3, the missing "two" clears its
  // bit and gives 0x1, "four" adds 0x4 and "eight" stays clear, which makes 0x5. A false result
  // therefore means that the default was applied, not that the flags are unchanged.
  uint32_t flags = 0x2;
  EXPECT_FALSE(file.SerializeFlag("one", &flags, 0x1, true));   // missing: default set
  EXPECT_FALSE(file.SerializeFlag("two", &flags, 0x2, false));  // missing: default cleared
  EXPECT_TRUE(file.SerializeFlag("four", &flags, 0x4, false));
  EXPECT_TRUE(file.SerializeFlag("eight", &flags, 0x8, true));
  EXPECT_EQ(flags, 0x5u);
}

TEST_F(XmlFileTest, ColoursUseTheirTextFormAndDefaults) {
  const VColour dflt(1, 2, 3, 4);
  const std::string text = Written([&](VXMLFile& f) {
    VColour same(1, 2, 3, 4);
    VColour red(255, 0, 0, 128);
    // When writing, the result is false whether or not the attribute was put out. Only the text
    // shows what happened: the colour equal to the default is left out and the other one is
    // printed.
    EXPECT_FALSE(SerializeColour(&f, "same", &same, dflt));
    EXPECT_FALSE(SerializeColour(&f, "red", &red, dflt));
  });
  EXPECT_EQ(text, "<root red=\"[r:255 g:0 b:0 a:128]\" />\n");

  VXMLFile file;
  ASSERT_TRUE(OpenText(file,
                       "<root red=\"[r:255 g:0 b:0 a:128]\" odd=\"[r:300 g:-5 b:7]\" "
                       "plain=\"10, 20, 30, 255\"/>"));
  struct Case {
    const char* name;
    int32_t r, g, b, a;
  };
  // In "odd" the 300 is cut to 255, the sign of -5 is passed over so that it reads as 5, and the
  // absent alpha becomes 0. Bare numbers with commas are read as well. A missing attribute gives
  // the default and still answers true.
  const Case cases[] = {
      {"red", 255, 0, 0, 128},
      {"odd", 255, 5, 7, 0},
      {"plain", 10, 20, 30, 255},
      {"missing", 1, 2, 3, 4},
  };
  for (const Case& c : cases) {
    VColour colour(9, 9, 9, 9);
    EXPECT_TRUE(SerializeColour(&file, c.name, &colour, dflt)) << c.name;
    EXPECT_EQ(colour.GetRed(), c.r) << c.name;
    EXPECT_EQ(colour.GetGreen(), c.g) << c.name;
    EXPECT_EQ(colour.GetBlue(), c.b) << c.name;
    EXPECT_EQ(colour.GetAlpha(), c.a) << c.name;
  }
}

// A TGA of width x 1 pixels in the scratch folder, named by its path.
std::string SaveImage(const std::string& path, int32_t width) {
  VImage image;
  // The images differ in width alone, so the width of a loaded image tells which file it came
  // from.
  image.SetBitmap(VFoundation::VBitmap::Create(width, 1, 32));
  VFoundation::VImageIOTarga writer;
  EXPECT_TRUE(writer.SaveImageToFile(&image, VString(path.c_str())));
  return path;
}

TEST_F(XmlFileTest, ImagesAreWrittenByName) {
  const std::string text = Written([](VXMLFile& f) {
    VImage named;
    named.SetName("skins/knob.tga");
    VImage unnamed;
    // Only the name goes into the document; no such file exists here. An image without a name
    // gives an empty attribute and a null image gives none. The result is false in all the writing
    // calls of this test.
    EXPECT_FALSE(SetImageAttribute(&f, "knob", &named));
    EXPECT_FALSE(SetImageAttribute(&f, "blank", &unnamed));
    EXPECT_FALSE(SetImageAttribute(&f, "none", nullptr));
    VImage* held = &named;
    EXPECT_FALSE(SerializeImage(&f, "again", &held));
    EXPECT_FALSE(SerializeImage(&f, "null", nullptr));
  });
  EXPECT_EQ(text, "<root knob=\"skins/knob.tga\" blank=\"\" again=\"skins/knob.tga\" />\n");
}

TEST_F(XmlFileTest, ImagesAreLoadedFromTheNamedFile) {
  const std::string wide = SaveImage(PathOf("wide.tga"), 3);
  SaveImage(PathOf("knob.tga"), 2);
  // Relative names are looked up below this path. The empty name makes PathOf end in a separator.
  // The setting is shared by the whole process, so the test clears it at its end.
  VImage::SetResourcePath(PathOf("").c_str());
  VXMLFile file;
  ASSERT_TRUE(OpenText(file, "<root wide=\"" + wide +
                                 "\" relative=\"knob.tga\" gone=\"nothing.tga\" "
                                 "png=\"wide.png\" empty=\"\"/>"));
  struct Case {
    const char* name;
    bool found;
    int32_t width;  // of the image held afterwards; 0 when the old one stays
  };
  // The result says whether the attribute exists, not whether an image was loaded. For a name
  // without a usable file and for an empty value it is true, and the holder keeps its old image.
  const Case cases[] = {
      {"wide", true, 3}, {"relative", true, 2}, {"gone", true, 0},
      {"png", true, 0},  {"empty", true, 0},    {"missing", false, 0},
  };
  for (const Case& c : cases) {
    VImage* old = new VImage();
    old->Retain();  // the test's own reference, to see the file give its reference back
    // The old image now has two references, one of the holder and one of the test. Replacing it
    // must give back the holder's, which leaves 1; keeping it must leave both. The releases below
    // follow those two cases.
    VImage* image = old;
    EXPECT_EQ(GetImageAttribute(&file, c.name, &image), c.found) << c.name;
    if (c.width > 0) {
      ASSERT_NE(image, old) << c.name;
      EXPECT_EQ(image->GetWidth(), c.width) << c.name;
      EXPECT_EQ(old->GetRetainCount(), 1) << c.name;
      image->Release();
    } else {
      EXPECT_EQ(image, old) << c.name;
      EXPECT_EQ(old->GetRetainCount(), 2) << c.name;
      old->Release();
    }
    old->Release();
  }
  // A null holder fails; an empty holder is filled.
  EXPECT_FALSE(GetImageAttribute(&file, "wide", nullptr));
  // With an empty holder there is no old image to give back. The new one arrives with a reference
  // that the test must release.
  VImage* image = nullptr;
  EXPECT_TRUE(SerializeImage(&file, "wide", &image));
  ASSERT_NE(image, nullptr);
  EXPECT_STREQ(image->GetName().CString(), wide.c_str());
  image->Release();
  VImage::SetResourcePath("");
}

TEST_F(XmlFileTest, RectanglesUseTheirTextForm) {
  const std::string text = Written([](VXMLFile& f) {
    SRect r(10, 20, 30, 40);
    EXPECT_TRUE(SerializeRect(&f, "rect", &r));
  });
  EXPECT_EQ(text, "<root rect=\"[x:10 y:20 w:30 h:40]\" />\n");

  VXMLFile file;
  ASSERT_TRUE(OpenText(file,
                       "<root a=\"[x:10 y:20 w:30 h:40]\" b=\"(x:1 y:2 w:3 h:4)\" "
                       "c=\"[x:1 y:2 w:3 h:4)\" d=\"[x:-1 y:2 w:3 h:4]\"/>"));
  struct Case {
    const char* name;
    bool ok;
    SRect rect;
  };
  // Round brackets are accepted like square ones, but the pair must match. A mixed pair or a
  // negative number fails and stores an all-zero rectangle, while a missing attribute leaves the
  // 7s in place.
  const Case cases[] = {
      {"a", true, SRect(10, 20, 30, 40)},    {"b", true, SRect(1, 2, 3, 4)},
      {"c", false, SRect(0, 0, 0, 0)},       {"d", false, SRect(0, 0, 0, 0)},
      {"missing", false, SRect(7, 7, 7, 7)},
  };
  for (const Case& c : cases) {
    SRect r(7, 7, 7, 7);
    EXPECT_EQ(SerializeRect(&file, c.name, &r), c.ok) << c.name;
    EXPECT_EQ(r, c.rect) << c.name;
  }
}

// ---------------------------------------------------------------------------------------
// Objects

TEST_F(XmlFileTest, ObjectsAreElementsNamedByTheirClass) {
  const std::string text = Written([](VXMLFile& f) {
    VObjectRef<XPoint> p;
    p.Attach(NewPoint(1, 2));
    // The class name becomes the tag, the name attribute comes first, and the object adds its own
    // attributes after it. The cursor is back on the root afterwards, so the next object becomes a
    // sibling.
    EXPECT_TRUE(f.WriteObject("osc", p));
    VObjectRef<VObject> v;
    v.Attach(XVersioned::Create());
    EXPECT_TRUE(f.SerializeObject(nullptr, v));
    EXPECT_FALSE(f.WriteObject("none", nullptr));
    EXPECT_EQ(f.GetDepth(), 1);
  });
  EXPECT_EQ(text,
            "<root>\n"
            "    <XPoint name=\"osc\" x=\"1\" y=\"2\" />\n"
            "    <XVersioned version=\"2\" />\n"
            "</root>\n");
}

TEST_F(XmlFileTest, ReadObjectTakesTheFirstMatchingElementByName) {
  VXMLFile file;
  ASSERT_TRUE(OpenText(file,
                       "<root><Unknown/><XPoint name=\"a\" x=\"1\"/><XPoint name=\"b\" x=\"2\"/>"
                       "<XPoint x=\"3\"/></root>"));
  XPoint p;
  ASSERT_TRUE(file.ReadObject("b", &p));
  EXPECT_EQ(p.x, 2);
  EXPECT_EQ(file.GetDepth(), 1);
  // Each search starts again at the first child and not behind the last hit. After "b" was read, a
  // search without a name gives "a" with x = 1.
  ASSERT_TRUE(file.SerializeObject(nullptr, &p));
  EXPECT_EQ(p.x, 1);
  p.x = 42;
  // A search without a match changes neither the object, which keeps its 42, nor the cursor.
  EXPECT_FALSE(file.ReadObject("nobody", &p));
  EXPECT_EQ(p.x, 42);
  EXPECT_STREQ(file.GetElementName(), "root");
  EXPECT_FALSE(file.ReadObject(nullptr, nullptr));
}

TEST_F(XmlFileTest, ClassAttributeSubclassesAndAliasesSelectElements) {
  VXMLFile file;
  // The names are all different, so each lookup below can meet only one element, and its outcome
  // depends on the class rules alone.
  ASSERT_TRUE(OpenText(file,
                       "<root><Other class=\"XPoint3\" name=\"cls\" z=\"5\"/>"
                       "<XPoint name=\"parent\" x=\"6\"/>"
                       "<XOldPoint name=\"alias\" x=\"7\"/>"
                       "<XPoint3 name=\"child\" x=\"8\"/></root>"));
  // "class" names the class in place of the tag.
  XPoint3 p3;
  ASSERT_TRUE(file.ReadObject("cls", &p3));
  EXPECT_EQ(p3.z, 5);
  // An element of the parent class reads into the subclass...
  ASSERT_TRUE(file.ReadObject("parent", &p3));
  EXPECT_EQ(p3.x, 6);
  // ...but not the other way round.
  XPoint p;
  EXPECT_FALSE(file.ReadObject("child", &p));
  // An alias of the object's own class is accepted when reading into an object...
  ASSERT_TRUE(file.ReadObject("alias", &p));
  EXPECT_EQ(p.x, 7);
  // ...and not when creating by class name.
  EXPECT_EQ(file.ReadNewObject("alias", nullptr), nullptr);
  // HasObject accepts the alias that ReadNewObject has just refused, so a true answer here does
  // not promise that the object can be created.
  EXPECT_TRUE(file.HasObject("alias", XPoint::GetClass()));
  EXPECT_TRUE(file.HasObject("cls", XPoint3::GetClass()));
  EXPECT_FALSE(file.HasObject("child", XPoint::GetClass()));  // exact class only
  EXPECT_FALSE(file.HasObject(nullptr, nullptr));
  EXPECT_EQ(file.GetDepth(), 1);
}

TEST_F(XmlFileTest, ReadNewObjectCreatesByClassName) {
  VXMLFile file;
  ASSERT_TRUE(OpenText(file,
                       "<root><Nothing/><XPoint name=\"p\" x=\"1\"/>"
                       "<XPoint3 name=\"q\" x=\"2\" z=\"3\"/><XAbstract name=\"abs\"/></root>"));
  VObjectRef<VObject> any;
  // The unknown tag is passed over and the first element that can be created is taken. The result
  // comes with a single reference owned by the caller, hence Attach.
  any.Attach(file.ReadNewObject(nullptr, nullptr));
  ASSERT_NE(any.Get(), nullptr);
  EXPECT_TRUE(any->IsMemberOfClass(XPoint::GetClass()));
  EXPECT_EQ(any->GetRetainCount(), 1);

  VObjectRef<VObject> sub;
  sub.Attach(file.ReadNewObject(nullptr, XPoint3::GetClass()));
  ASSERT_NE(sub.Get(), nullptr);
  EXPECT_EQ(static_cast<XPoint3*>(sub.Get())->z, 3);

  VObjectRef<VObject> named;
  // When creating, the class argument lets subclasses through, so an XPoint3 is a valid answer to
  // a request for XPoint. Asking for XPoint3 above skipped the plain XPoint.
  named.Attach(file.ReadNewObject("q", XPoint::GetClass()));
  ASSERT_NE(named.Get(), nullptr);
  EXPECT_TRUE(named->IsMemberOfClass(XPoint3::GetClass()));

  EXPECT_EQ(file.ReadNewObject("abs", nullptr), nullptr);  // cannot be made by name
  EXPECT_EQ(file.ReadNewObject("zzz", nullptr), nullptr);
  EXPECT_EQ(file.GetDepth(), 1);
  EXPECT_STREQ(file.GetElementName(), "root");
}

TEST_F(XmlFileTest, UnknownClassesGiveNothingAndLeaveTheCursor) {
  VXMLFile file;
  // Neither the tags nor the class attribute name a known class. The search goes over the children
  // without a result and must bring the cursor back to the root.
  ASSERT_TRUE(OpenText(file, "<root><A/><B class=\"C\"/></root>"));
  EXPECT_EQ(file.ReadNewObject(nullptr, nullptr), nullptr);
  EXPECT_STREQ(file.GetElementName(), "root");
  ASSERT_TRUE(OpenText(file, "<root/>"));
  EXPECT_EQ(file.ReadNewObject(nullptr, nullptr), nullptr);
  XPoint p;
  EXPECT_FALSE(file.ReadObject(nullptr, &p));
  EXPECT_STREQ(file.GetElementName(), "root");
}

TEST_F(XmlFileTest, ObjectReadersNeedTheirMode) {
  const std::string text = Written([](VXMLFile& f) {
    // In writing mode the readers fail at once and must not create elements by searching, as the
    // bare root in the text shows.
    EXPECT_EQ(f.ReadNewObject(nullptr, nullptr), nullptr);
    XPoint p;
    EXPECT_FALSE(f.ReadObject(nullptr, &p));
  });
  EXPECT_EQ(text, "<root />\n");
  VXMLFile closed;
  XPoint p;
  EXPECT_FALSE(closed.SerializeObject(nullptr, &p));
  EXPECT_FALSE(closed.WriteObject(nullptr, &p));
  EXPECT_FALSE(closed.HasObject(nullptr, XPoint::GetClass()));
}

TEST_F(XmlFileTest, AnObjectLeavingTheCursorBelowDoesNotDerailTheDocument) {
  const std::string text = Written([](VXMLFile& f) {
    VObjectRef<VObject> s;
    s.Attach(XSloppy::Create());
    EXPECT_TRUE(f.WriteObject(nullptr, s));
    // The first write left the cursor inside "inner". WriteObject itself returns to the parent's
    // level, so the second element becomes a sibling and is not nested in the first.
    EXPECT_TRUE(f.WriteObject(nullptr, s));
    VObjectRef<XPoint> p;
    p.Attach(NewPoint(5, 6));
    EXPECT_TRUE(f.WriteObject(nullptr, p));
  });
  EXPECT_EQ(text,
            "<root>\n    <XSloppy>\n        <inner />\n    </XSloppy>\n"
            "    <XSloppy>\n        <inner />\n    </XSloppy>\n"
            "    <XPoint x=\"5\" y=\"6\" />\n</root>\n");
  VXMLFile file;
  ASSERT_TRUE(OpenText(file, text));
  VObjectRef<VObject> first;
  first.Attach(file.ReadNewObject(nullptr, nullptr));
  EXPECT_NE(first.Get(), nullptr);
  EXPECT_EQ(file.GetDepth(), 1);
  VObjectRef<VObject> point;
  // The search by class passes the XSloppy elements and finds the point behind them, which works
  // only if the read before it put the cursor back on the root.
  point.Attach(file.ReadNewObject(nullptr, XPoint::GetClass()));
  ASSERT_NE(point.Get(), nullptr);
  EXPECT_EQ(static_cast<XPoint*>(point.Get())->y, 6);
}

// Writes `original` under the root with the name "it" and reads the object of that name
// back, created by its class name.
VObjectRef<VObject> ReadBack(const std::string& path, VObject* original) {
  // Failures are only noted with EXPECT, because ASSERT cannot be used in a function that returns
  // a value. The result may therefore be null, and callers check it before use.
  VObjectRef<VObject> back;
  {
    VXMLFile file;
    EXPECT_TRUE(file.OpenForWriting(path.c_str(), "root"));
    EXPECT_TRUE(file.SerializeObject("it", original));
    EXPECT_TRUE(file.Close());
  }
  VXMLFile file;
  EXPECT_TRUE(file.OpenForReading(path.c_str(), "root"));
  back.Attach(file.ReadNewObject("it", nullptr));
  EXPECT_NE(back.Get(), nullptr) << original->GetClassName();
  if (back.Get() != nullptr) {
    EXPECT_TRUE(back->IsMemberOfClass(original->GetObjectClass()));
  }
  return back;
}

// A round trip that the object's own IsEqual judges.
void ExpectRoundTrip(const std::string& path, VObject* original) {
  VObjectRef<VObject> back = ReadBack(path, original);
  ASSERT_NE(back.Get(), nullptr);
  EXPECT_TRUE(original->IsEqual(back.Get())) << original->GetClassName();
}

TEST_F(XmlFileTest, NestedContainersReadBackEqual) {
  // Empty inner bags finish their child loop without entering a child: the outer loop
  // must still move across its own children afterwards.
  VObjectRef<XBag> bag;
  // The bag takes over each object added to it, so releasing the outer bag releases the whole
  // tree. The raw pointers below are not released separately.
  bag.Attach(new XBag());
  bag->Add(NewPoint(1, 2));
  auto* empty = new XBag();
  bag->Add(empty);
  auto* inner = new XBag();
  inner->Add(NewPoint(3, 4));
  inner->Add(new XBag());
  bag->Add(inner);
  bag->Add(NewPoint(5, 6));
  ExpectRoundTrip(PathOf("bag.xml"), bag);
  EXPECT_EQ(bag->items.size(), 4u);
}

TEST_F(XmlFileTest, FoundationValuesReadBackEqual) {
  VObjectRef<VColour> colour;
  colour.Attach(new VColour(10, 20, 30, 40));
  ExpectRoundTrip(PathOf("colour.xml"), colour);

  VObjectRef<VFoundation::VSize> size;
  size.Attach(new VFoundation::VSize(VFoundation::SSize(7, 8)));
  ExpectRoundTrip(PathOf("size.xml"), size);

  VObjectRef<VFoundation::VRect> rect;
  rect.Attach(new VFoundation::VRect(1, -2, 3, 4));
  VObjectRef<VObject> back = ReadBack(PathOf("rect.xml"), rect);
  ASSERT_NE(back.Get(), nullptr);
  // Both objects are compared as their plain SRect part, by value. The rectangle has a negative y,
  // which the text form of SerializeRect would not accept on reading.
  EXPECT_EQ(static_cast<SRect&>(*static_cast<VFoundation::VRect*>(back.Get())),
            static_cast<SRect&>(*rect.Get()));
}

TEST_F(XmlFileTest, ArrayOfStringsReadsBackEqual) {
  VObjectRef<VFoundation::VObjectArray> array;
  array.Attach(VFoundation::VObjectArray::NewArray());
  for (const char* text : {"a", "exactly10!", "longer than ten characters", ""}) {
    VString* s = VString::StringWithCString(text);
    array->AddObject(s);
    // Gives back the reference from creation; the array lives on the one it holds itself.
    s->Release();
  }
  VObjectRef<VObject> back = ReadBack(PathOf("array.xml"), array);
  ASSERT_NE(back.Get(), nullptr);
  auto* read = static_cast<VFoundation::VObjectArray*>(back.Get());
  // Must stop the test on a difference, since the loop indexes both arrays with the count of the
  // first.
  ASSERT_EQ(read->Count(), array->Count());
  for (int32_t i = 0; i < array->Count(); ++i) {
    EXPECT_TRUE(array->ObjectAtIndex(i)->IsEqual(read->ObjectAtIndex(i))) << i;
  }
}

TEST_F(XmlFileTest, ValuesReadBackEqual) {
  std::vector<VObjectRef<VFoundation::VValue>> values;
  auto add = [&](const std::function<void(VFoundation::VValue&)>& set) {
    VObjectRef<VFoundation::VValue> v;
    v.Attach(new VFoundation::VValue());
    set(*v);
    values.push_back(v);
  };
  add([](VFoundation::VValue& v) { v.SetBool(true); });
  add([](VFoundation::VValue& v) { v.SetChar('x'); });
  add([](VFoundation::VValue& v) { v.SetInt(-5); });
  add([](VFoundation::VValue& v) { v.SetDouble(0.25); });
  add([](VFoundation::VValue& v) { v.SetString(VString("Abc")); });
  add([](VFoundation::VValue& v) {
    VObjectRef<VColour> c;
    // The local reference ends with this lambda, so the value has to keep the colour alive by
    // itself until the round trip below.
    c.Attach(new VColour(1, 2, 3, 4));
    v.SetObject(c);
  });
  for (size_t i = 0; i < values.size(); ++i) {
    ExpectRoundTrip(PathOf(("value" + std::to_string(i) + ".xml").c_str()), values[i]);
  }
}

}  // namespace

namespace {

// A host may switch the process to a locale with a decimal comma; documents must still be
// written and read with the decimal point.
class XmlDecimalCommaTest : public localetest::DecimalCommaTest {};

TEST_F(XmlDecimalCommaTest, RealAttributesKeepTheDecimalPoint) {
  // This fixture has no scratch folder, so the test builds its own path from the process id and
  // removes the file at the end.
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("velmorin_xml_comma_" + std::to_string(::getpid()) + ".xml"))
                               .string();
  {
    VXMLFile file;
    ASSERT_TRUE(file.OpenForWriting(path.c_str(), "root"));
    EXPECT_TRUE(file.SetDoubleAttribute("d", 0.5));
    EXPECT_TRUE(file.SetFloatAttribute("f", -2.25f));
    double small = 1.5e-7;
    EXPECT_TRUE(file.SerializeDouble("e", &small));
    ASSERT_TRUE(file.Close());
  }
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator are needed: without them the line would
  // declare a function.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "<root d=\"0.5\" f=\"-2.25\" e=\"1.5e-07\" />\n");

  VXMLFile file;
  ASSERT_TRUE(file.OpenForReading(path.c_str(), "root"));
  double d = 0;
  float f = 0;
  double e = 0;
  EXPECT_TRUE(file.GetDoubleAttribute("d", &d));
  EXPECT_TRUE(file.GetFloatAttribute("f", &f));
  EXPECT_TRUE(file.SerializeDouble("e", &e));
  EXPECT_EQ(d, 0.5);
  EXPECT_EQ(f, -2.25f);
  // Reading goes through single precision even for a double, so the value equals the float nearest
  // to 1.5e-7 and not the double that was written. 0.5 and -2.25 are exact in both.
  EXPECT_EQ(e, static_cast<double>(1.5e-7f));
  file.Close();
  std::filesystem::remove(path);
}

}  // namespace
