#include "tools/vsthost/editor_script.h"

#include <cairo.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vsthost {

namespace {

constexpr uint32_t kShiftL = 0xffe1;

struct Verb {
  const char* name;
  size_t minNumbers;
  size_t maxNumbers;
  bool text;
};

const Verb kVerbs[] = {
    {"wait", 1, 1, false},    {"move", 2, 2, false},  {"press", 0, 1, false},
    {"release", 0, 1, false}, {"click", 2, 2, false}, {"rclick", 2, 2, false},
    {"dclick", 2, 2, false},  {"drag", 4, 5, false},  {"type", 0, 0, true},
    {"key", 0, 0, true},      {"focus", 0, 0, true},  {"shot", 0, 0, true},
    {"screen", 0, 0, true},
};

// The keysym of a key name (with its repeat count after it), or 0.
uint32_t NamedKey(const std::string& name) {
  struct Named {
    const char* name;
    uint32_t keysym;
  };
  static const Named kNamed[] = {{"Return", 0xff0d},    {"Escape", 0xff1b}, {"Tab", 0xff09},
                                 {"BackSpace", 0xff08}, {"Up", 0xff52},     {"Down", 0xff54},
                                 {"Left", 0xff51},      {"Right", 0xff53}};
  for (const Named& named : kNamed) {
    if (name == named.name) return named.keysym;
  }
  return 0;
}

// The server's side: the connection, its root window and its keyboard map.
class Hands {
 public:
  Hands() : m_conn(xcb_connect(nullptr, nullptr)) {}
  ~Hands() { xcb_disconnect(m_conn); }
  Hands(const Hands&) = delete;
  Hands& operator=(const Hands&) = delete;

  bool Open(std::string* error) {
    if (xcb_connection_has_error(m_conn) != 0) {
      *error = "no display";
      return false;
    }
    const xcb_setup_t* setup = xcb_get_setup(m_conn);
    m_root = xcb_setup_roots_iterator(setup).data->root;
    xcb_test_get_version_reply_t* version =
        xcb_test_get_version_reply(m_conn, xcb_test_get_version(m_conn, 2, 2), nullptr);
    if (version == nullptr) {
      *error = "the X server has no XTEST extension";
      return false;
    }
    free(version);
    m_minKeycode = setup->min_keycode;
    const uint8_t count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
        m_conn, xcb_get_keyboard_mapping(m_conn, setup->min_keycode, count), nullptr);
    if (map == nullptr) {
      *error = "no keyboard map";
      return false;
    }
    m_perKeycode = map->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    m_keysyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(map));
    free(map);
    return true;
  }

  void Fake(uint8_t type, uint8_t detail, int16_t x = 0, int16_t y = 0) {
    xcb_test_fake_input(m_conn, type, detail, XCB_CURRENT_TIME, m_root, x, y, 0);
    Sync();
  }
  void Move(int32_t x, int32_t y) {
    Fake(XCB_MOTION_NOTIFY, 0, static_cast<int16_t>(x), static_cast<int16_t>(y));
  }
  void Button(bool down, int32_t button) {
    Fake(down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, static_cast<uint8_t>(button));
  }
  // A key of the keysym, with shift when only the shifted column has it; false when the map
  // has no key for it.
  bool Key(uint32_t keysym) {
    int32_t column = -1;
    const uint8_t keycode = Keycode(keysym, &column);
    if (keycode == 0) return false;
    const uint8_t shift = column == 1 ? Keycode(kShiftL, nullptr) : 0;
    if (shift != 0) Fake(XCB_KEY_PRESS, shift);
    Fake(XCB_KEY_PRESS, keycode);
    Fake(XCB_KEY_RELEASE, keycode);
    if (shift != 0) Fake(XCB_KEY_RELEASE, shift);
    return true;
  }
  // The top-level window of that title, or 0.
  xcb_window_t FindWindow(const std::string& title, int32_t* x, int32_t* y, int32_t* w,
                          int32_t* h) {
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(m_conn, xcb_query_tree(m_conn, m_root), nullptr);
    if (tree == nullptr) return 0;
    xcb_window_t found = 0;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = xcb_query_tree_children_length(tree) - 1; i >= 0 && found == 0; --i) {
      xcb_get_property_reply_t* name =
          xcb_get_property_reply(m_conn,
                                 xcb_get_property(m_conn, 0, children[i], XCB_ATOM_WM_NAME,
                                                  XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                                 nullptr);
      if (name == nullptr) continue;
      const std::string text(static_cast<const char*>(xcb_get_property_value(name)),
                             static_cast<size_t>(xcb_get_property_value_length(name)));
      free(name);
      if (text != title) continue;
      xcb_get_geometry_reply_t* geometry =
          xcb_get_geometry_reply(m_conn, xcb_get_geometry(m_conn, children[i]), nullptr);
      xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
          m_conn, xcb_get_window_attributes(m_conn, children[i]), nullptr);
      const bool viewable =
          attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
      if (geometry != nullptr && viewable) {
        *x = geometry->x;
        *y = geometry->y;
        *w = geometry->width;
        *h = geometry->height;
        found = children[i];
      }
      free(geometry);
      free(attributes);
    }
    free(tree);
    return found;
  }
  // The whole screen (dialogs included) as a PNG.
  bool SaveScreen(const std::string& path) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data;
    const int32_t width = screen->width_in_pixels;
    const int32_t height = screen->height_in_pixels;
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        m_conn,
        xcb_get_image(m_conn, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, 0, 0, static_cast<uint16_t>(width),
                      static_cast<uint16_t>(height), ~0u),
        nullptr);
    if (image == nullptr) return false;
    bool saved = false;
    if (xcb_get_image_data_length(image) >= width * height * 4) {
      cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
      uint8_t* pixels = cairo_image_surface_get_data(surface);
      const int stride = cairo_image_surface_get_stride(surface);
      const uint8_t* data = xcb_get_image_data(image);
      for (int32_t y = 0; y < height; ++y) {
        std::memcpy(pixels + static_cast<ptrdiff_t>(y) * stride, data + y * width * 4,
                    static_cast<size_t>(width) * 4);
      }
      cairo_surface_mark_dirty(surface);
      saved = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
      cairo_surface_destroy(surface);
    }
    free(image);
    return saved;
  }
  void Focus(xcb_window_t window) {
    xcb_set_input_focus(m_conn, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    Sync();
  }

 private:
  void Sync() { free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr)); }
  uint8_t Keycode(uint32_t keysym, int32_t* column) {
    if (m_perKeycode == 0) return 0;
    for (size_t i = 0; i < m_keysyms.size(); ++i) {
      const int32_t at = static_cast<int32_t>(i % m_perKeycode);
      if (m_keysyms[i] != keysym || at > 1) continue;
      if (column != nullptr) *column = at;
      return static_cast<uint8_t>(m_minKeycode + i / m_perKeycode);
    }
    return 0;
  }

  xcb_connection_t* m_conn;
  xcb_window_t m_root = 0;
  uint8_t m_minKeycode = 0;
  uint8_t m_perKeycode = 0;
  std::vector<xcb_keysym_t> m_keysyms;
};

void Pause(int32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

bool ReadEditorScript(const std::string& path, std::vector<ScriptCommand>* commands,
                      std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read the script " + path;
    return false;
  }
  std::string line;
  int32_t number = 0;
  while (std::getline(in, line)) {
    ++number;
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    std::istringstream words(line.substr(start));
    ScriptCommand command;
    command.line = number;
    words >> command.verb;
    const Verb* verb = nullptr;
    for (const Verb& known : kVerbs) {
      if (command.verb == known.name) verb = &known;
    }
    const std::string where = path + ":" + std::to_string(number) + ": ";
    if (verb == nullptr) {
      *error = where + "unknown command \"" + command.verb + "\"";
      return false;
    }
    if (verb->text) {
      std::getline(words >> std::ws, command.text);
      if (command.text.empty()) {
        *error = where + command.verb + " needs a text";
        return false;
      }
      if (command.verb == "key") {
        std::istringstream key(command.text);
        std::string name;
        int32_t repeat = 1;
        key >> name;
        if (!(key >> repeat)) repeat = 1;
        if (NamedKey(name) == 0 || repeat < 1 || repeat > 1000) {
          *error = where + "unknown key \"" + command.text + "\"";
          return false;
        }
        command.text = name;
        command.numbers = {repeat};
      }
    } else {
      std::string word;
      while (words >> word) {
        char* end = nullptr;
        const long value = std::strtol(word.c_str(), &end, 10);
        if (*end != '\0' || value < -100000 || value > 100000) {
          *error = where;
          error->append("\"").append(word).append("\" is not a number");
          return false;
        }
        command.numbers.push_back(static_cast<int32_t>(value));
      }
      if (command.numbers.size() < verb->minNumbers || command.numbers.size() > verb->maxNumbers) {
        *error = where + command.verb + " takes " + std::to_string(verb->minNumbers) + " to " +
                 std::to_string(verb->maxNumbers) + " numbers";
        return false;
      }
    }
    commands->push_back(std::move(command));
  }
  return true;
}

ScriptPlayer::ScriptPlayer(std::vector<ScriptCommand> commands,
                           std::function<bool(const std::string&)> shot)
    : m_commands(std::move(commands)), m_shot(std::move(shot)) {}

ScriptPlayer::~ScriptPlayer() {
  if (m_thread.joinable()) m_thread.join();
}

bool ScriptPlayer::Start(std::string* error) {
  {
    Hands probe;
    if (!probe.Open(error)) return false;
  }
  m_thread = std::thread([this] { Play(); });
  return true;
}

bool ScriptPlayer::Finish(std::string* error) {
  if (m_thread.joinable()) m_thread.join();
  if (!m_error.empty()) *error = m_error;
  return m_error.empty();
}

void ScriptPlayer::Play() {
  Hands hands;
  std::string error;
  if (!hands.Open(&error)) {
    m_error = error;
    m_done = true;
    return;
  }
  const auto fail = [this](const ScriptCommand& command, const std::string& what) {
    m_error = "script line " + std::to_string(command.line) + ": " + what;
  };
  for (const ScriptCommand& command : m_commands) {
    const std::vector<int32_t>& n = command.numbers;
    const std::string& verb = command.verb;
    if (verb == "wait") {
      Pause(n[0]);
    } else if (verb == "move") {
      hands.Move(n[0], n[1]);
    } else if (verb == "press" || verb == "release") {
      hands.Button(verb == "press", n.empty() ? 1 : n[0]);
    } else if (verb == "click" || verb == "rclick" || verb == "dclick") {
      const int32_t button = verb == "rclick" ? 3 : 1;
      hands.Move(n[0], n[1]);
      Pause(30);
      for (int32_t i = 0; i < (verb == "dclick" ? 2 : 1); ++i) {
        hands.Button(true, button);
        Pause(20);
        hands.Button(false, button);
        Pause(40);
      }
    } else if (verb == "drag") {
      const int32_t steps = n.size() > 4 ? std::max(n[4], 1) : 10;
      hands.Move(n[0], n[1]);
      Pause(30);
      hands.Button(true, 1);
      Pause(30);
      for (int32_t i = 1; i <= steps; ++i) {
        hands.Move(n[0] + (n[2] - n[0]) * i / steps, n[1] + (n[3] - n[1]) * i / steps);
        Pause(15);
      }
      hands.Button(false, 1);
    } else if (verb == "type") {
      for (char c : command.text) {
        if (!hands.Key(static_cast<uint8_t>(c))) {
          fail(command, std::string("no key types '") + c + "'");
          break;
        }
        Pause(10);
      }
    } else if (verb == "key") {
      for (int32_t i = 0; i < n[0]; ++i) {
        hands.Key(NamedKey(command.text));
        Pause(10);
      }
    } else if (verb == "focus") {
      int32_t x = 0;
      int32_t y = 0;
      int32_t w = 0;
      int32_t h = 0;
      xcb_window_t window = 0;
      for (int32_t i = 0; i < 250 && window == 0; ++i) {
        window = hands.FindWindow(command.text, &x, &y, &w, &h);
        if (window == 0) Pause(20);
      }
      if (window == 0) {
        fail(command, "no window \"" + command.text + "\"");
      } else {
        hands.Move(x + w / 2, y + h / 2);
        hands.Focus(window);
        Pause(50);
      }
    } else if (verb == "screen") {
      if (!hands.SaveScreen(command.text)) fail(command, "cannot save " + command.text);
    } else if (verb == "shot") {
      if (!m_shot || !m_shot(command.text)) fail(command, "cannot save " + command.text);
    }
    if (!m_error.empty()) break;
  }
  m_done = true;
}

}  // namespace vsthost
