// The editor at work in vsthost's window on a private X server, driven by scripted gestures
// as a user's hands would drive it: a drag on the "Cutoff" knob changes the brightness of
// the sound (the spectral centroid, compared with velmorin-render's sound of the two settings
// the drags left), a preset chosen in the on-screen open dialog by typed keys loads, and a
// picture of the window with a modulation menu open is saved.
#include <cairo.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gui/x11_session.h"

namespace {

namespace fs = std::filesystem;

// The skin's rectangle of the named control (from the committed skin XML).
struct Rect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  int CentreX() const { return x + w / 2; }
  int CentreY() const { return y + h / 2; }
};

Rect SkinRect(const std::string& name) {
  std::ifstream in(std::string(VELMORIN_SOURCE_DIR) + "/plugin/resources/Velmorin.skin.xml");
  std::stringstream text;
  text << in.rdbuf();
  const std::string xml = text.str();
  std::smatch match;
  const std::regex element("name=\"" + name +
                           "\" [^>]*rect=\"\\[x:(\\d+) y:(\\d+) w:(\\d+) h:(\\d+)\\]\"");
  if (!std::regex_search(xml, match, element)) return {};
  return {std::stoi(match[1]), std::stoi(match[2]), std::stoi(match[3]), std::stoi(match[4])};
}

// The mono mix of a stereo 32-bit float WAV file (empty when it is not one).
std::vector<float> ReadWav(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> mono;
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0) return mono;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    uint32_t length = 0;
    std::memcpy(&length, bytes.data() + at + 4, 4);
    if (bytes.compare(at, 4, "data") == 0) {
      const size_t frames = std::min<size_t>(length, bytes.size() - at - 8) / 8;
      mono.resize(frames);
      for (size_t i = 0; i < frames; ++i) {
        float pair[2];
        std::memcpy(pair, bytes.data() + at + 8 + i * 8, sizeof pair);
        mono[i] = 0.5f * (pair[0] + pair[1]);
      }
      return mono;
    }
    at += 8 + length + (length & 1);
  }
  return mono;
}

void Fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; (j & bit) != 0; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t length = 2; length <= n; length <<= 1) {
    const std::complex<double> step = std::polar(1.0, -2.0 * M_PI / static_cast<double>(length));
    for (size_t i = 0; i < n; i += length) {
      std::complex<double> w(1.0);
      for (size_t k = 0; k < length / 2; ++k) {
        const std::complex<double> u = a[i + k];
        const std::complex<double> v = a[i + k + length / 2] * w;
        a[i + k] = u + v;
        a[i + k + length / 2] = u - v;
        w *= step;
      }
    }
  }
}

// The spectral centroid in Hz of frames [from, from + count), over Hann-windowed 4096-point
// spectra.
double Centroid(const std::vector<float>& x, size_t from, size_t count) {
  constexpr size_t kN = 4096;
  double weighted = 0.0;
  double total = 0.0;
  for (size_t start = from; start + kN <= std::min(x.size(), from + count); start += kN / 2) {
    std::vector<std::complex<double>> frame(kN);
    for (size_t i = 0; i < kN; ++i) {
      const double hann = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / kN);
      frame[i] = hann * static_cast<double>(x[start + i]);
    }
    Fft(frame);
    for (size_t k = 1; k < kN / 2; ++k) {
      const double magnitude = std::abs(frame[k]);
      weighted += magnitude * static_cast<double>(k) * 44100.0 / kN;
      total += magnitude;
    }
  }
  return total > 0.0 ? weighted / total : 0.0;
}

// A Standard MIDI file: C, E and G held from 0 for `beats` beats at 120 BPM.
std::string HeldChord(int beats) {
  std::string track;
  const auto event = [&track](uint32_t delta, uint8_t status, uint8_t key, uint8_t velocity) {
    std::string vlq(1, static_cast<char>(delta & 0x7f));
    for (delta >>= 7; delta != 0; delta >>= 7) {
      vlq.insert(vlq.begin(), static_cast<char>(0x80 | (delta & 0x7f)));
    }
    track += vlq;
    track += {static_cast<char>(status), static_cast<char>(key), static_cast<char>(velocity)};
  };
  for (uint8_t key : {60, 64, 67}) event(0, 0x90, key, 100);
  event(static_cast<uint32_t>(beats * 480), 0x80, 60, 0);
  event(0, 0x80, 64, 0);
  event(0, 0x80, 67, 0);
  track += std::string("\x00\xff\x2f\x00", 4);
  std::string file("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xe0", 14);
  file += "MTrk";
  for (int shift = 24; shift >= 0; shift -= 8) {
    file += static_cast<char>((track.size() >> shift) & 0xff);
  }
  return file + track;
}

class EditorScript : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!x11test::XvfbSession::Start()) GTEST_SKIP() << "no X server";
    m_dir = fs::temp_directory_path() / ("vsthost-script-" + std::to_string(::getpid()));
    fs::create_directories(m_dir);
  }
  void TearDown() override {
    std::error_code error;
    fs::remove_all(m_dir, error);
  }
  // Runs the program with the arguments; answers its exit status and keeps its output.
  int Run(const std::string& program, const std::string& arguments) {
    const std::string command = std::string("LSAN_OPTIONS=suppressions=") + VELMORIN_SOURCE_DIR +
                                "/tests/tools/vsthost/lsan.supp timeout 120 " + program + " " +
                                arguments + " >" + (m_dir / "out.txt").string() + " 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(m_dir / "out.txt");
    std::stringstream text;
    text << in.rdbuf();
    m_output = text.str();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int Host(const std::string& script, const std::string& arguments) {
    const fs::path file = m_dir / "script.txt";
    std::ofstream(file) << script;
    return Run(VELMORIN_VSTHOST_PROGRAM, "--editor 0.5 --editor-script " + file.string() + " " +
                                             arguments + " " + VELMORIN_PLUGIN);
  }
  // The text after "prefix" up to the end of its line in the last output.
  std::string Printed(const std::string& prefix) const {
    const size_t at = m_output.find(prefix);
    if (at == std::string::npos) return {};
    const size_t end = m_output.find('\n', at);
    return m_output.substr(at + prefix.size(), end - at - prefix.size());
  }

  fs::path m_dir;
  std::string m_output;
};

TEST_F(EditorScript, DraggingTheCutoffKnobChangesTheBrightnessAsARenderOfTheSetting) {
  const Rect cutoff = SkinRect("Cutoff");
  ASSERT_GT(cutoff.w, 0);
  struct Drag {
    const char* name;
    int pixels;  // downward from the knob's middle: the knob turns down
    std::string text;
    double hosted = 0.0;
    double rendered = 0.0;
  };
  Drag drags[] = {{"dark", 150, {}}, {"bright", 15, {}}};
  std::string factory;
  {
    std::ifstream in(fs::path(VELMORIN_PLUGIN).parent_path() / "Velmorin/Presets/00 Init.preset");
    std::stringstream text;
    text << in.rdbuf();
    factory = text.str();
  }
  const std::string cutoffEntry = "<SynthParamTuple name=\"Cutoff\" val=\"";
  ASSERT_NE(factory.find(cutoffEntry), std::string::npos);
  const fs::path midi = m_dir / "chord.mid";
  std::ofstream(midi, std::ios::binary) << HeldChord(8);

  for (Drag& drag : drags) {
    const fs::path wav = m_dir / (std::string(drag.name) + ".wav");
    std::ostringstream script;
    script << "wait 300\ndrag " << cutoff.CentreX() << " " << cutoff.CentreY() << " "
           << cutoff.CentreX() << " " << cutoff.CentreY() + drag.pixels << " 15\nwait 600\n";
    ASSERT_EQ(Host(script.str(), "--editor-wav " + wav.string() + " --print-parameter Cutoff"), 0)
        << m_output;
    // "0.200000 (-14.4 st)": the text the instrument shows for the setting.
    const std::string printed = Printed("parameter Cutoff: ");
    const size_t open = printed.find('(');
    ASSERT_NE(open, std::string::npos) << m_output;
    drag.text = printed.substr(open + 1, printed.size() - open - 2);
    const std::vector<float> hosted = ReadWav(wav);
    ASSERT_GE(hosted.size(), 44100u);
    drag.hosted = Centroid(hosted, 0, hosted.size());

    // The same setting rendered from a preset: the factory sound with the dragged cutoff.
    std::string preset = factory;
    const size_t at = preset.find(cutoffEntry) + cutoffEntry.size();
    preset.replace(at, preset.find('"', at) - at, drag.text);
    const fs::path presetFile = m_dir / (std::string(drag.name) + ".preset");
    std::ofstream(presetFile) << preset;
    const fs::path rendered = m_dir / (std::string(drag.name) + "-render.wav");
    ASSERT_EQ(
        Run(VELMORIN_RENDER_PROGRAM, "--preset " + presetFile.string() + " " + VELMORIN_PLUGIN +
                                         " " + midi.string() + " " + rendered.string()),
        0)
        << m_output;
    const std::vector<float> offline = ReadWav(rendered);
    ASSERT_GE(offline.size(), 3u * 44100u);
    drag.rendered = Centroid(offline, 44100, 44100);  // the second second, notes held
  }
  const Drag& dark = drags[0];
  const Drag& bright = drags[1];
  for (const Drag& drag : drags) {
    std::printf("%s (Cutoff %s): centroid %.0f Hz hosted, %.0f Hz rendered\n", drag.name,
                drag.text.c_str(), drag.hosted, drag.rendered);
  }
  EXPECT_NE(dark.text, bright.text);
  // The drag makes the sound brighter or darker as the rendered settings do, by a clear step.
  EXPECT_GT(bright.hosted, 1.2 * dark.hosted) << dark.hosted << " " << bright.hosted;
  EXPECT_GT(bright.rendered, 1.2 * dark.rendered) << dark.rendered << " " << bright.rendered;
  // And each hosted sound is near the render of its setting.
  for (const Drag& drag : drags) {
    EXPECT_NEAR(drag.hosted / drag.rendered, 1.0, 0.15)
        << drag.name << ": " << drag.hosted << " Hz hosted, " << drag.rendered << " Hz rendered";
  }
}

TEST_F(EditorScript, APresetChosenInTheOpenDialogByKeysLoads) {
  const Rect load = SkinRect("PresetLoad");
  ASSERT_GT(load.w, 0);
  std::ostringstream script;
  script << "wait 300\nclick " << load.CentreX() << " " << load.CentreY()
         << "\nfocus Load Preset\nwait 200\nscreen " << (m_dir / "dialog.png").string()
         << "\nkey BackSpace 40\ntype 13 Bell.preset\nkey Return\nwait 600\n";
  ASSERT_EQ(Host(script.str(), "--print-preset"), 0) << m_output;
  EXPECT_EQ(Printed("preset: "), "13 Bell") << m_output;
  EXPECT_TRUE(fs::exists(m_dir / "dialog.png"));
}

TEST_F(EditorScript, AModulationMenuOpensOnItsSlotBoxAndIsPictured) {
  const Rect source = SkinRect("Source1");
  ASSERT_GT(source.w, 0);
  const fs::path shot = m_dir / "menu.png";
  const fs::path closed = m_dir / "closed.png";
  std::ostringstream script;
  script << "wait 300\nshot " << closed.string() << "\nclick " << source.CentreX() << " "
         << source.CentreY() << "\nwait 300\nshot " << shot.string() << "\nkey Escape\nclick "
         << source.x - 60 << " " << source.y - 200 << "\nwait 200\n";
  ASSERT_EQ(Host(script.str(), ""), 0) << m_output;
  // The menu covers what was beside the box: the two pictures differ there, and a copy is
  // kept for a person to look at.
  cairo_surface_t* open = cairo_image_surface_create_from_png(shot.c_str());
  cairo_surface_t* before = cairo_image_surface_create_from_png(closed.c_str());
  ASSERT_EQ(cairo_surface_status(open), CAIRO_STATUS_SUCCESS);
  ASSERT_EQ(cairo_surface_status(before), CAIRO_STATUS_SUCCESS);
  const int stride = cairo_image_surface_get_stride(open);
  const unsigned char* a = cairo_image_surface_get_data(open);
  const unsigned char* b = cairo_image_surface_get_data(before);
  int differing = 0;
  for (int y = source.CentreY() + 4; y < source.CentreY() + 104; ++y) {
    for (int x = source.CentreX() + 4; x < source.CentreX() + 94; ++x) {
      if (std::memcmp(a + y * stride + x * 4, b + y * stride + x * 4, 3) != 0) ++differing;
    }
  }
  cairo_surface_destroy(open);
  cairo_surface_destroy(before);
  EXPECT_GT(differing, 90 * 100 / 2);
  const char* keep = std::getenv("VELMORIN_KEEP_SCREENSHOTS");
  if (keep != nullptr && keep[0] != '\0') {
    std::error_code error;
    fs::copy_file(shot, fs::path(keep) / "editor-modulation-menu.png",
                  fs::copy_options::overwrite_existing, error);
  }
}

// The pixel at x, y of a PNG file as 0xRRGGBB (0 when it cannot be read).
uint32_t PngPixel(const fs::path& file, int x, int y) {
  cairo_surface_t* image = cairo_image_surface_create_from_png(file.c_str());
  uint32_t pixel = 0;
  if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS &&
      x < cairo_image_surface_get_width(image) && y < cairo_image_surface_get_height(image)) {
    const unsigned char* row =
        cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image);
    std::memcpy(&pixel, row + x * 4, 4);
    pixel &= 0xffffffu;
  }
  cairo_surface_destroy(image);
  return pixel;
}

TEST_F(EditorScript, TheMusiciansTourOfTheEditorPlaysThroughWithTheChordSounding) {
  // The tour's points are the shipped skin's: the counts, the preset name, the slot boxes and
  // Options.
  const std::string tour = std::string(VELMORIN_SOURCE_DIR) + "/tools/vsthost/musician.script";
  std::ifstream in(tour);
  std::stringstream text;
  text << in.rdbuf();
  const std::string script = text.str();
  const auto clicked = [&script](const Rect& r) {
    const std::regex point("click (\\d+) (\\d+)");
    for (auto it = std::sregex_iterator(script.begin(), script.end(), point);
         it != std::sregex_iterator(); ++it) {
      const int x = std::stoi((*it)[1]);
      const int y = std::stoi((*it)[2]);
      if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h) return true;
    }
    return false;
  };
  for (const char* name :
       {"VoiceCount", "PresetName", "Options", "Source1", "Source8", "Scale1", "Scale8"}) {
    EXPECT_TRUE(clicked(SkinRect(name))) << name;
  }
  // The wheel turns over Polyphony and is followed by a check that the chord sounds.
  {
    std::smatch match;
    ASSERT_TRUE(std::regex_search(script, match, std::regex("\\nwheel (\\d+) (\\d+) (-?\\d+)\\n")));
    const Rect voices = SkinRect("VoiceCount");
    const int x = std::stoi(match[1]);
    const int y = std::stoi(match[2]);
    EXPECT_TRUE(x >= voices.x && x < voices.x + voices.w && y >= voices.y &&
                y < voices.y + voices.h)
        << match[0];
    EXPECT_NE(std::stoi(match[3]), 0);
    const std::string after = match.suffix().str();
    EXPECT_LT(after.find("sounding"), after.find("\nchord")) << "nothing checks the chord";
  }
  const std::string command = std::string("cd ") + m_dir.string() +
                              " && LSAN_OPTIONS=suppressions=" + VELMORIN_SOURCE_DIR +
                              "/tests/tools/vsthost/lsan.supp timeout 120 " +
                              VELMORIN_VSTHOST_PROGRAM + " --editor 0.5 --editor-script " + tour +
                              " --print-preset " + VELMORIN_PLUGIN + " >out.txt 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream out(m_dir / "out.txt");
  std::stringstream printed;
  printed << out.rdbuf();
  m_output = printed.str();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << m_output;
  EXPECT_EQ(Printed("preset: "), "Scripted Pad") << m_output;
  EXPECT_EQ(Printed("preset VoiceCount: "), "16") << m_output;
  EXPECT_EQ(m_output.find("editor: silent"), std::string::npos) << m_output;
  // Opening and closing the menus chose nothing: the slots are the factory preset's.
  std::ifstream factoryFile(fs::path(VELMORIN_PLUGIN).parent_path() /
                            "Velmorin/Presets/00 Init.preset");
  std::stringstream factory;
  factory << factoryFile.rdbuf();
  for (const char* row : {"ModSource", "ModScale"}) {
    std::string slots;
    for (int slot = 0; slot < 8; ++slot) {
      const std::string key =
          std::string("name=\"") + row + "0" + std::to_string(slot) + "\" val=\"";
      const size_t at = factory.str().find(key);
      ASSERT_NE(at, std::string::npos) << key;
      const size_t from = at + key.size();
      slots +=
          (slot == 0 ? "" : " ") + factory.str().substr(from, factory.str().find('"', from) - from);
    }
    EXPECT_EQ(Printed(std::string("preset ") + row + "s: "), slots) << m_output;
  }
  for (const char* shot :
       {"editor-chord.png", "editor-wheel.png", "editor-voices.png", "editor-renamed.png",
        "editor-menu-source8.png", "editor-menu-scale8.png", "editor-options.png"}) {
    EXPECT_TRUE(fs::exists(m_dir / shot)) << shot;
  }
}

TEST_F(EditorScript, AHostsOffsetPlacesTheEditorInsideItsWindow) {
  // The same corner of the editor with and without an offset of 40, 30.
  ASSERT_EQ(Host("wait 200\nshot " + (m_dir / "plain.png").string() + "\n", "--no-notes"), 0)
      << m_output;
  ASSERT_EQ(Host("wait 200\nshot " + (m_dir / "moved.png").string() + "\n",
                 "--no-notes --editor-offset 40 30"),
            0)
      << m_output;
  const uint32_t corner = PngPixel(m_dir / "plain.png", 5, 5);
  EXPECT_EQ(PngPixel(m_dir / "moved.png", 45, 35), corner);
  EXPECT_NE(PngPixel(m_dir / "moved.png", 10, 10), corner);
}

}  // namespace
