// The sample kit install through the installer window on a private X server: the kit-piece
// page shows the generated kit's pieces with their sizes and photos, an XTest click on a
// selection cell deselects one piece, and the install then decodes only the other pieces.
// Screenshots of the pages go into the build tree (kit-wizard/shots).
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/sandbox_support.h"
#include "installer/app/program_run.h"
#include "platform/gui/x11_session.h"
#include "tools/kitgen/kitgen.h"
#include "tools/xdrive/connection.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kTitle = "WexelSamples Installer";
// Window points: the page sits at x 130; its table at (10, 25) with rows of 15 pixels; the
// photo at (320, 25), 130 x 108; Next and Cancel in the button row.
constexpr int kTableX = 130 + 10;
constexpr int kTableY = 25;
constexpr int kRowHeight = 15;
constexpr int kNextX = 473;
constexpr int kCancelX = 553;
constexpr int kButtonY = 379;

void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(400)); }

// The pixels of a row's selection cell darker than the check box's frame: its tick.
int Tick(const xdrive::Image& shot, int row) {
  int ink = 0;
  for (int y = 1; y < kRowHeight; ++y) {
    for (int x = 2; x < 17; ++x) {
      const uint32_t p = shot.Pixel(kTableX + x, kTableY + row * kRowHeight + y);
      ink += ((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff) < 250;
    }
  }
  return ink;
}

// Whether the install log is closed (its table's third rule line), waited for at most
// `seconds`.
bool WaitForClosedLog(const fs::path& path, int seconds) {
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    std::ifstream in(path);
    int rules = 0;
    for (std::string line; std::getline(in, line);) rules += line.rfind("+---------+", 0) == 0;
    if (rules >= 3) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(KitWizardOnADisplay, ADeselectedPieceIsNotInstalled) {
  if (!x11test::XvfbSession::Start()) GTEST_SKIP() << "no X server";
  const fs::path work(VELMORIN_KIT_WIZARD_WORK_DIR);
  fs::remove_all(work);
  fs::create_directories(work / "shots");
  // The small kit with longer sounds, so that each piece shows a size of a few megabytes.
  kitgen::KitShape shape = kitgen::SmallShape();
  shape.seconds = 1.5;
  ASSERT_TRUE(kitgen::WriteKitContent((work / "Content").string(), shape));
  fs::copy_file(fs::path(VELMORIN_SOURCE_DIR) / "examples/kit-install/InstallScript.tis",
                work / "InstallScript.tis");
  const fs::path root = work / "root";
  fs::create_directories(root / "home" / ".config" / "Tevrand");

  installertest::Outcome outcome;
  std::thread wizard([&] {
    outcome = installertest::RunProgram(TEVRAND_INSTALL_PROGRAM,
                                        {"--root", root.string(), "InstallScript.tis"}, work,
                                        std::getenv("DISPLAY"));
  });
  x11test::HostConnection host;
  ASSERT_TRUE(host.IsOpen());
  const xcb_window_t window = host.WaitForWindow(kTitle, std::chrono::seconds(20));
  if (window == 0) {
    wizard.join();
    FAIL() << "no installer window\n" << outcome.out << outcome.err;
  }
  Settle();

  // The kit page: four pieces, each row with its tick and size; the first piece's photo.
  const xdrive::Image pieces = host.Grab(window);
  ASSERT_TRUE(pieces.SavePng(work / "shots" / "01-kit-pieces.png"));
  for (int row = 0; row < 4; ++row) EXPECT_GT(Tick(pieces, row), 10) << row;
  EXPECT_EQ(Tick(pieces, 4), 0);
  EXPECT_GT(pieces.Colours({130 + 320 + 10, 25 + 10, 100, 80}), 50u);  // the photo
  // The size column (x 25 to 75 of the table) holds text in each of the four rows (the
  // text's smoothed edges give many colours), and nothing below them (only the window's
  // background shading).
  const size_t empty = pieces.Colours({kTableX + 27, kTableY + 10 * kRowHeight + 2, 46, 11});
  EXPECT_LT(empty, 6u);
  for (int row = 0; row < 4; ++row) {
    EXPECT_GT(pieces.Colours({kTableX + 27, kTableY + row * kRowHeight + 2, 46, 11}), empty + 5)
        << row;
  }

  // Deselect "Category0 Piece1".
  EXPECT_TRUE(host.Click(window, kTableX + 9, kTableY + kRowHeight + 7));
  Settle();
  const xdrive::Image chosen = host.Grab(window);
  ASSERT_TRUE(chosen.SavePng(work / "shots" / "02-piece-deselected.png"));
  EXPECT_GT(Tick(chosen, 0), 10);
  EXPECT_EQ(Tick(chosen, 1), 0);
  EXPECT_GT(Tick(chosen, 2), 10);
  // The size label (320, 329, 130 x 18 on the page) shows the smaller total.
  int changed = 0;
  for (int y = 329; y < 347; ++y) {
    for (int x = 130 + 320; x < 130 + 450; ++x) changed += pieces.Pixel(x, y) != chosen.Pixel(x, y);
  }
  EXPECT_GT(changed, 5);

  EXPECT_TRUE(host.Click(window, kNextX, kButtonY));  // "Install"
  const fs::path samples = root / "opt" / "Wexel";
  EXPECT_TRUE(WaitForClosedLog(samples / "Logs" / "WexelSamples_installLog.log", 60));
  Settle();
  ASSERT_TRUE(host.Grab(window).SavePng(work / "shots" / "03-complete.png"));
  EXPECT_TRUE(host.Click(window, kCancelX, kButtonY));  // "Done"
  wizard.join();
  EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;

  // Only the chosen pieces are decoded, every hit of the small install size.
  std::vector<std::string> installed;
  for (int category = 0; category < 2; ++category) {
    for (int piece = 0; piece < 2; ++piece) {
      const fs::path folder = samples / kitgen::CategoryName(category) / kitgen::PieceName(piece);
      if (!fs::exists(folder)) continue;
      size_t waves = 0;
      for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        waves += entry.path().extension() == ".wav";
      }
      EXPECT_EQ(waves, 6u) << folder;
      installed.push_back(kitgen::CategoryName(category) + " " + kitgen::PieceName(piece));
    }
  }
  EXPECT_EQ(installed,
            (std::vector<std::string>{"Category0 Piece0", "Category1 Piece0", "Category1 Piece1"}));
}

}  // namespace
