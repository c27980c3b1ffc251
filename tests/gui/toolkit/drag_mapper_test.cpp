/*
 * Checks how the mapper turns dropped file paths into objects and how it resolves desktop link
 * files. The fixture builds a root with one probe control that keeps what is dropped on it, plus a
 * temporary directory for the link files, and takes both down after each test.
 */
#include "gui/toolkit/drag_mapper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gui/toolkit/editor_root.h"
#include "gui/toolkit/recording_port.h"
#include "gui/toolkit/toolkit_library.h"

namespace {

using VCtrl::CDragMapper;
using VCtrl::SPoint;
using VCtrl::SRect;

class DragMapperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VCtrl::InitializeLibrary();
    m_root = new VCtrl::CtrlRootVstGui(SRect(0, 0, 200, 100));
    m_probe = new toolkittest::ProbeCtrl("p", &m_log);
    m_probe->Create(0, SRect(10, 10, 50, 50), m_root, nullptr);
    m_probe->Release();
    // The process id keeps test programs running at the same time out of each other's files.
    m_dir =
        std::filesystem::temp_directory_path() / ("drag_mapper_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override {
    m_root->Release();
    VCtrl::UninitializeLibrary();
    std::filesystem::remove_all(m_dir);
  }
  std::string Write(const char* name, const std::string& text) {
    const std::string path = (m_dir / name).string();
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is resolved.
    std::ofstream(path) << text;
    return path;
  }

  VCtrl::CtrlRootVstGui* m_root = nullptr;
  toolkittest::ProbeCtrl* m_probe = nullptr;
  std::vector<std::string> m_log;
  std::filesystem::path m_dir;
};

TEST_F(DragMapperTest, DroppedFilesBecomeOneObjectEachInOrder) {
  CDragMapper& mapper = m_root->GetDragMapper();
  mapper.AddDropConverter(m_probe, nullptr, "wav", [](VCtrl::Ctrl*, const char* path) {
    return static_cast<VFoundation::VObject*>(new VFoundation::VString(path));
  });
  // The point lies inside the probe, which covers 10 to 60 both ways, and .WAV matches the
  // converter's "wav" in spite of its case.
  mapper.BeginExternal({"/a/one.WAV", "/a/two.txt", "/a/three.wav", "/a/four.wav"}, SPoint(20, 20));
  EXPECT_TRUE(mapper.Drop(SPoint(20, 20)));
  std::vector<std::string> paths;
  for (VFoundation::VObject* object : m_probe->m_dropped)
    paths.push_back(static_cast<VFoundation::VString*>(object)->CString());
  const std::vector<std::string> expected = {"/a/one.WAV", "/a/three.wav", "/a/four.wav"};
  EXPECT_EQ(paths, expected);  // the text file has no converter and is skipped
  EXPECT_EQ(mapper.GetDroppedFileCount(), 0);
}

TEST_F(DragMapperTest, DesktopLinksResolveToTheirFiles) {
  const std::string link = "[Desktop Entry]\nType=Link\nURL=file:///tmp/sample%20one.wav\n";
  const struct {
    const char* name;
    std::string text;
    std::string expected;  // empty: the name itself
  } cases[] = {
      {"a.desktop", link, "/tmp/sample one.wav"},
      {"b.DESKTOP", link, "/tmp/sample one.wav"},
      {"c.desktop.txt", link, ""},
      {"d.desktop", "[Desktop Entry]\nType=Application\nURL=file:///tmp/x\n", ""},
      {"e.desktop", "[Desktop Entry]\nType=Link\nURL=http://example.com/x\n", ""},
      {"f.desktop", "[Desktop Entry]\nType=Link\nURL=file:///tmp/bad%zz\n", ""},
  };
  // A file is resolved when its last extension is .desktop, in either case, and it holds Type=Link
  // and a file URL; %20 becomes a space. Otherwise, as with the bad escape %zz, the path comes
  // back unchanged.
  for (const auto& c : cases) {
    const std::string path = Write(c.name, c.text);
    EXPECT_EQ(CDragMapper::ResolveShortcut(path), c.expected.empty() ? path : c.expected) << c.name;
  }
  EXPECT_EQ(CDragMapper::ResolveShortcut("/no/such.desktop"), "/no/such.desktop");
}

}  // namespace
