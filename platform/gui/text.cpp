#include "platform/gui/text.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace platform::gui {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD
constexpr int32_t kReferenceSize = 1024;         // pixels, for measuring a family's cell

// Names fontconfig's configuration binds to installed families of the same metrics.
constexpr std::pair<const char*, const char*> kMetricAliases[] = {
    {"Arial", "Liberation Sans"},
    {"Helvetica", "Liberation Sans"},
    {"Courier New", "Liberation Mono"},
};

// The length of the valid UTF-8 sequence at text[0] (of at most `left` bytes), or 0.
size_t ValidSequence(const unsigned char* text, size_t left) {
  const unsigned char lead = text[0];
  if (lead < 0x80) return 1;
  size_t length;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (left < length) return 0;
  if (text[1] < low || text[1] > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (text[i] < 0x80 || text[i] > 0xBF) return 0;
  }
  return length;
}

PangoContext* MeasuringContext() {
  // The default cairo font map is per thread; so is this context.
  thread_local PangoContext* context = [] {
    PangoContext* made = pango_font_map_create_context(pango_cairo_font_map_get_default());
    ConfigureTextContext(made);
    return made;
  }();
  return context;
}

// Ascent plus descent of the family at kReferenceSize pixels, measured once per family and
// weight on each thread.
double ReferenceCell(const PangoFontDescription* description) {
  thread_local std::map<std::pair<std::string, int>, double> cells;
  const char* family = pango_font_description_get_family(description);
  const auto key = std::make_pair(std::string(family ? family : ""),
                                  static_cast<int>(pango_font_description_get_weight(description)));
  auto found = cells.find(key);
  if (found != cells.end()) return found->second;
  PangoFontDescription* reference = pango_font_description_copy(description);
  pango_font_description_set_absolute_size(reference, kReferenceSize * PANGO_SCALE);
  PangoFontMetrics* metrics = pango_context_get_metrics(MeasuringContext(), reference, nullptr);
  double cell = (pango_font_metrics_get_ascent(metrics) + pango_font_metrics_get_descent(metrics)) /
                static_cast<double>(PANGO_SCALE);
  pango_font_metrics_unref(metrics);
  pango_font_description_free(reference);
  if (!(cell > 0)) cell = kReferenceSize;
  cells.emplace(key, cell);
  return cell;
}

}  // namespace

std::string SanitizeText(const char* text) {
  std::string clean;
  if (text == nullptr) return clean;
  const size_t length = strnlen(text, kMaxTextBytes);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  clean.reserve(length);
  for (size_t i = 0; i < length;) {
    const size_t sequence = ValidSequence(bytes + i, length - i);
    if (sequence == 0) {
      clean += kReplacement;
      ++i;
    } else {
      clean.append(text + i, sequence);
      i += sequence;
    }
  }
  return clean;
}

void ConfigureTextContext(PangoContext* context) {
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
}

TextFont::TextFont(PangoFontDescription* description, int32_t cellHeight, double angle)
    : m_description(description), m_cellHeight(cellHeight), m_angle(angle) {}

TextFont::~TextFont() { pango_font_description_free(m_description); }

std::unique_ptr<TextFont> TextFont::Create(const char* family, int32_t cellHeight,
                                           double angleDegrees, bool bold) {
  cellHeight = std::max<int32_t>(cellHeight, 1);
  PangoFontDescription* description = pango_font_description_new();
  pango_font_description_set_family(description, family ? family : "");
  pango_font_description_set_weight(description, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(description, PANGO_STYLE_NORMAL);
  const double emPixels = cellHeight * kReferenceSize / ReferenceCell(description);
  pango_font_description_set_absolute_size(description, emPixels * PANGO_SCALE);
  return std::unique_ptr<TextFont>(new TextFont(description, cellHeight, angleDegrees));
}

TextExtent TextFont::Measure(const char* text) const {
  TextExtent extent;
  const std::string clean = SanitizeText(text);
  thread_local PangoLayout* layout = pango_layout_new(MeasuringContext());
  pango_layout_set_font_description(layout, m_description);
  pango_layout_set_text(layout, clean.c_str(), static_cast<int>(clean.size()));
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  extent.width = logical.width;
  extent.height = clean.empty() ? m_cellHeight : logical.height;
  return extent;
}

std::vector<std::string> InstalledFaceNames() {
  std::vector<std::string> names;
  std::set<std::string> seen;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
  if (fonts != nullptr) {
    for (int i = 0; i < fonts->nfont; ++i) {
      FcChar8* family = nullptr;
      for (int n = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, n, &family) == FcResultMatch;
           ++n) {
        const std::string name(reinterpret_cast<const char*>(family));
        if (seen.insert(name).second) names.push_back(name);
      }
    }
    FcFontSetDestroy(fonts);
  }
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  for (const auto& [alias, family] : kMetricAliases) {
    if (seen.count(family) != 0 && seen.insert(alias).second) names.push_back(alias);
  }
  return names;
}

namespace {

// Whether fontconfig has a family of exactly that name: it is asked for the fonts of the
// family (which it matches ignoring case and blanks), and the answer's names are compared.
bool FamilyInstalled(const std::string& family) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
  bool found = false;
  if (fonts != nullptr) {
    for (int i = 0; i < fonts->nfont && !found; ++i) {
      FcChar8* name = nullptr;
      for (int n = 0;
           !found && FcPatternGetString(fonts->fonts[i], FC_FAMILY, n, &name) == FcResultMatch;
           ++n) {
        found = family == reinterpret_cast<const char*>(name);
      }
    }
    FcFontSetDestroy(fonts);
  }
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return found;
}

}  // namespace

bool FaceInstalled(const std::string& face) {
  static std::mutex lock;
  static std::map<std::string, bool> answers;
  const std::lock_guard<std::mutex> hold(lock);
  const auto known = answers.find(face);
  if (known != answers.end()) return known->second;
  bool installed = FamilyInstalled(face);
  for (const auto& [alias, family] : kMetricAliases) {
    if (installed || face != alias) continue;
    const auto aliased = answers.find(family);
    installed = aliased != answers.end() ? aliased->second : FamilyInstalled(family);
    answers.emplace(family, installed);
  }
  answers.emplace(face, installed);
  return installed;
}

}  // namespace platform::gui

// GCC names an address-sanitized build with a macro, clang with a feature test.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORIN_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(VELMORIN_ADDRESS_SANITIZER)
// fontconfig, pango and glib keep process-wide caches (the font configuration, font maps,
// type registrations) that live until exit by design; the leak checker is told to leave
// allocations made inside those libraries alone.
// The name is the one the leak checker looks for.
// NOLINTNEXTLINE(readability-identifier-naming,bugprone-reserved-identifier)
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libpango-1.0.so\n"
         "leak:libpangocairo-1.0.so\n"
         "leak:libpangoft2-1.0.so\n"
         "leak:libharfbuzz.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n";
}
#endif
