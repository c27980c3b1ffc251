/*
 * Writes small files into a scratch folder and opens them through VXMLFile to check that scrambled
 * and plain XML give the same document. The scrambling helpers make the bytes, the fixture puts
 * them on disk, and Dump turns what lies below the cursor into text, so two documents can be
 * compared as two strings. A dump leaves out the node the cursor stands on, so the root's own name
 * is checked apart from it. The scratch folder belongs to one test and is removed with it.
 */
#include "foundation/io/tagged_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/core/xml_file.h"

using VFoundation::VXMLFile;

namespace {

// The bytes 0xFF and 0x01 exercise the wrap of the scrambling: 0xFF raised by the key 1 becomes 0.
// Callers pass sizeof - 1 to leave out the closing zero. A hex escape swallows any hex digits
// right after it, so keep a blank or another non-hex character there.
const char kDocument[] =
    "<?xml version=\"1.0\"?>\n"
    "<!-- machine -->\n"
    "<root>\n"
    "    <QOR_Machine name=\"QOR_Machine\" voices=\"8\" label=\"caf\xC3\xA9 &amp; bar\">\n"
    "        <node id=\"1\">text \xFF\x01 here</node>\n"
    "        <node id=\"2\" />\n"
    "    </QOR_Machine>\n"
    "</root>\n";

// A named file content for the tables of cases below.
struct BytesCase {
  const char* name;
  std::vector<uint8_t> bytes;
};

// The test document scrambled with one key and tagged with another: the key check fails.
std::vector<uint8_t> WrongKeyDocument() {
  std::vector<uint8_t> bytes =
      VFoundation::VScrambleTaggedFile("QOR ", 9, kDocument, sizeof kDocument - 1);
  // Byte 4 is the key, right after the four tag bytes. The text was raised by 9 but is now lowered
  // by 10, so '<' comes back as ';'.
  bytes[4] = 10;
  return bytes;
}

// Every node below the cursor, depth first: kind, value and the attributes the test
// document uses.
void Dump(VXMLFile& file, std::string& out) {
  // A node without children ends the recursion here. EndChildren pairs with a BeginChildren that
  // succeeded, so this path must not call it.
  if (!file.BeginChildren()) return;
  while (file.NextNode()) {
    out += std::to_string(file.GetNodeType()) + ":" + file.GetElementName();
    // Attributes come out in the order of this list, not of the document, and one that is not
    // listed goes unseen in the comparisons.
    for (const char* attribute : {"name", "voices", "label", "id"}) {
      const char* value = nullptr;
      if (file.GetCStringAttribute(attribute, &value)) {
        out += std::string(" ") + attribute + "=" + value;
      }
    }
    out += "\n";
    Dump(file, out);
  }
  file.EndChildren();
}

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

std::string DumpOf(VXMLFile& file) {
  std::string out;
  Dump(file, out);
  return out;
}

class TaggedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = "velmorin_tagged_" + std::to_string(::getpid()) + "_" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    m_folder = std::filesystem::temp_directory_path() / name;
    // The process id keeps parallel runs apart; a folder left by an earlier run with the same id
    // is removed so that its files cannot be picked up.
    std::filesystem::remove_all(m_folder);
    std::filesystem::create_directories(m_folder);
  }
  void TearDown() override { std::filesystem::remove_all(m_folder); }

  std::string PathOf(const std::string& name) const { return (m_folder / name).string(); }

  std::string WriteBytes(const std::string& name, const void* bytes, size_t length) {
    const std::string path = PathOf(name);
    std::ofstream out(path, std::ios::binary);
    // The stream closes when the function returns, so the bytes are written out before the caller
    // opens the path. A length of 0 still leaves an empty file.
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(length));
    return path;
  }

  std::filesystem::path m_folder;
};

TEST_F(TaggedFileTest, TaggedFileOpensAsItsPlainTwinForAnyKey) {
  const std::string plain = WriteBytes("plain.xml", kDocument, sizeof kDocument - 1);
  VXMLFile plainFile;
  ASSERT_TRUE(VXMLFile::OpenTaggedFile(&plainFile, plain.c_str(), "QOR "));
  EXPECT_STREQ(plainFile.GetElementName(), "root");
  const std::string expected = DumpOf(plainFile);
  // Two empty dumps would be equal too, so this first proves that the nodes were walked and that
  // &amp; was decoded.
  ASSERT_NE(expected.find("label=caf\xC3\xA9 & bar"), std::string::npos) << expected;

  // Key 0 leaves the text as it is, while 0xFF lowers it by one: '<' is 0x3C + 0xFF = 0x13B, kept
  // as 0x3B.
  for (int key : {0, 1, 0x3C, 0x7F, 0x80, 0xC3, 0xFF}) {
    const std::string path = PathOf("machine" + std::to_string(key) + ".qor");
    ASSERT_TRUE(VFoundation::VWriteTaggedFile(path.c_str(), "QOR ", static_cast<uint8_t>(key),
                                              kDocument, sizeof kDocument - 1));
    VXMLFile file;
    ASSERT_TRUE(VXMLFile::OpenTaggedFile(&file, path.c_str(), "QOR ")) << "key " << key;
    EXPECT_TRUE(file.IsReading());
    EXPECT_EQ(file.GetDepth(), 1);
    EXPECT_STREQ(file.GetElementName(), "root");
    EXPECT_EQ(DumpOf(file), expected) << "key " << key;
  }
}

TEST_F(TaggedFileTest, TheFileLayoutIsTagKeyAndRaisedBytes) {
  const std::vector<uint8_t> bytes = VFoundation::VScrambleTaggedFile("SKIN", 0xF0, "<a/>", 4);
  // Sums above 255 keep their low byte: '<' gives 60 + 240 - 256 = 44. The subtraction is written
  // out because a braced list does not accept a constant too large for uint8_t.
  const std::vector<uint8_t> expected = {'S',
                                         'K',
                                         'I',
                                         'N',
                                         0xF0,
                                         '<' + 0xF0 - 256,
                                         'a' + 0xF0 - 256,
                                         '/' + 0xF0 - 256,
                                         '>' + 0xF0 - 256};
  EXPECT_EQ(bytes, expected);
  EXPECT_TRUE(VFoundation::VScrambleTaggedFile("QOR", 1, "x", 1).empty());
  EXPECT_TRUE(VFoundation::VScrambleTaggedFile(nullptr, 1, "x", 1).empty());
}

TEST_F(TaggedFileTest, OnlyTheAskedTagUnscrambles) {
  const std::string path = PathOf("skin.skin");
  ASSERT_TRUE(
      VFoundation::VWriteTaggedFile(path.c_str(), "SKIN", 7, kDocument, sizeof kDocument - 1));
  VXMLFile file;
  EXPECT_TRUE(VXMLFile::OpenTaggedFile(&file, path.c_str(), "SKIN"));
  // Asked for another tag, the bytes are read as plain XML, which they are not.
  EXPECT_FALSE(VXMLFile::OpenTaggedFile(&file, path.c_str(), "QOR "));
  // The same object held the document of the first call, so a failed open also drops what was open
  // before.
  EXPECT_FALSE(file.IsOpen());
}

TEST_F(TaggedFileTest, PlainTextStartingWithTheTagIsTakenAsTagged) {
  // As plain XML this would not parse either way, but as a tagged file with the key '<'
  // it is scrambled garbage: the tag alone decides.
  const char text[] = "QOR <root/>";
  // The fifth byte, '<', is taken as the key 60: 'r' (114) becomes '6' (54), and no markup is left
  // to parse.
  const std::string path = WriteBytes("odd.qor", text, sizeof text - 1);
  VXMLFile file;
  EXPECT_FALSE(VXMLFile::OpenTaggedFile(&file, path.c_str(), "QOR "));
  // Raising every byte by '<' makes the same bytes a good tagged file.
  std::vector<uint8_t> good = VFoundation::VScrambleTaggedFile("QOR ", '<', "<root/>", 7);
  const std::string goodPath = WriteBytes("good.qor", good.data(), good.size());
  EXPECT_TRUE(VXMLFile::OpenTaggedFile(&file, goodPath.c_str(), "QOR "));
}

TEST_F(TaggedFileTest, FailuresAnswerFalse) {
  // This one unscrambles to well-formed XML, so it fails for its element name and not for its key.
  const std::vector<uint8_t> noRoot = VFoundation::VScrambleTaggedFile("QOR ", 3, "<other/>", 8);
  const BytesCase cases[] = {
      {"header only", {'Q', 'O', 'R', ' ', 7}},
      {"tag only", {'Q', 'O', 'R', ' '}},
      {"short", {'Q', 'O'}},
      {"empty", {}},
      {"wrong key", WrongKeyDocument()},
      {"no root", noRoot},
  };
  for (const BytesCase& c : cases) {
    // The cases share one file name. Opening it for writing empties it, so a longer earlier case
    // leaves no tail behind.
    const std::string path = WriteBytes("case.qor", c.bytes.data(), c.bytes.size());
    VXMLFile file;
    EXPECT_FALSE(VXMLFile::OpenTaggedFile(&file, path.c_str(), "QOR ")) << c.name;
  }
}

TEST_F(TaggedFileTest, BytesAlreadyReadOpenAsTheFileWould) {
  const BytesCase cases[] = {
      {"tagged", VFoundation::VScrambleTaggedFile("QOR ", 0xC3, kDocument, sizeof kDocument - 1)},
      {"plain", std::vector<uint8_t>(kDocument, kDocument + sizeof kDocument - 1)},
      {"plain with CRLF", Bytes("<root>\r\n<n label=\"1\r\n2\"/>\r\n</root>")},
      {"wrong key", WrongKeyDocument()},
      {"header only", {'Q', 'O', 'R', ' ', 7}},
      {"tag only", {'Q', 'O', 'R', ' '}},
      {"empty", {}},
  };
  for (const BytesCase& c : cases) {
    // Both calls get the path of an existing file, so these rounds show equal results but not
    // where the bytes came from.
    const std::string path = WriteBytes("case.qor", c.bytes.data(), c.bytes.size());
    VXMLFile fromFile;
    const bool fileOpened = VXMLFile::OpenTaggedFile(&fromFile, path.c_str(), "QOR ");
    VXMLFile fromBytes;
    const bool bytesOpened =
        VXMLFile::OpenTaggedBytes(&fromBytes, path.c_str(), c.bytes.data(), c.bytes.size(), "QOR ");
    EXPECT_EQ(bytesOpened, fileOpened) << c.name;
    // A failed open leaves no nodes to walk; for those cases the equal answers are the whole
    // check.
    if (fileOpened && bytesOpened) {
      EXPECT_EQ(DumpOf(fromBytes), DumpOf(fromFile)) << c.name;
    }
  }
  // A tagged file is parsed from the bytes given, not read again.
  const std::vector<uint8_t> tagged = VFoundation::VScrambleTaggedFile("QOR ", 5, "<root/>", 7);
  VXMLFile file;
  EXPECT_TRUE(VXMLFile::OpenTaggedBytes(&file, PathOf("not-there.qor").c_str(), tagged.data(),
                                        tagged.size(), "QOR "));
  EXPECT_FALSE(VXMLFile::OpenTaggedBytes(nullptr, "x", tagged.data(), tagged.size(), "QOR "));
}

TEST_F(TaggedFileTest, MissingFileOrFolderAnswersFalse) {
  VXMLFile file;
  const std::string missing = PathOf("missing.qor");
  EXPECT_FALSE(VXMLFile::OpenTaggedFile(&file, missing.c_str(), "QOR "));
  // The folder exists but is no regular file, so a test for existence alone would not be enough.
  EXPECT_FALSE(VXMLFile::OpenTaggedFile(&file, m_folder.string().c_str(), "QOR "));
  EXPECT_FALSE(VXMLFile::OpenTaggedFile(nullptr, missing.c_str(), "QOR "));
  EXPECT_FALSE(file.IsOpen());
}

}  // namespace
