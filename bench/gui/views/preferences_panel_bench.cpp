// The preferences panel for 50 preferences of every kind with a panel, in five groups of one
// category beside two more categories: the whole build from SetPreferenceManager on (the
// category column, the group boxes and their typed panels), as the editor does when it opens.
#include <benchmark/benchmark.h>

#include <iterator>
#include <string>

#include "app/preference.h"
#include "app/preference_manager.h"
#include "bench/gui/bench_root.h"
#include "foundation/core/object_array.h"
#include "foundation/core/string.h"
#include "foundation/text/value.h"
#include "gui/views/pref_panels.h"
#include "gui/views/preferences_panel.h"

namespace {

using VApplication::VPreference;
using VFoundation::VValue;

// 50 preferences at 10 a group make the five groups.
constexpr int32_t kPreferences = 50;
constexpr int32_t kPerGroup = 10;

// Builds a list of count numbered strings: Texts(3, "/data/folder") holds "/data/folder0" to
// "/data/folder2". The caller owns the list that comes back, and both callers here put it straight
// into a VOwned.
VFoundation::VObjectArray* Texts(int32_t count, const char* stem) {
  auto* list = new VFoundation::VObjectArray();
  for (int32_t i = 0; i < count; ++i) {
    // This owner gives up its reference at the end of each pass, so the text lives on only through
    // the list.
    VFoundation::VOwned<VFoundation::VString> text(
        new VFoundation::VString((std::string(stem) + std::to_string(i)).c_str()));
    list->AddObject(text.get());
  }
  return list;
}

// The value and user data of a preference of that type.
VValue ValueFor(int32_t type) {
  VValue value;
  switch (type) {
    case VPreference::kBoolean:
      value.SetBool(true);
      break;
    case VPreference::kFloating:
      value.SetDouble(0.5);
      break;
    case VPreference::kPath:
      value.SetString("/home/user/samples");
      break;
    case VPreference::kMultiPath: {
      // The value is returned after this owner has let go of the list, so it must keep the list
      // alive by itself.
      VFoundation::VOwned<VFoundation::VObjectArray> folders(Texts(3, "/data/folder"));
      value.SetObject(folders.get());
      break;
    }
    // kMidi, kInteger, kSelection and kNotify come here and share the number 60.
    default:
      value.SetInt(60);
      break;
  }
  return value;
}

// Fills a preference manager once, so that the benchmark times only the panels built from it. The
// manager must outlive each panel that is given its address.
struct Preferences {
  Preferences()
      : manager("/nonexistent/global.xml", "/nonexistent/user.xml", "Preferences",
                "global_preferences", "local_preferences") {
    // The types are dealt out in turn by i % 8. Over 50 preferences that gives seven each of
    // kBoolean and kMidi and six of each other type, so each group of ten mixes all eight.
    const int32_t types[] = {VPreference::kBoolean,   VPreference::kMidi,  VPreference::kInteger,
                             VPreference::kFloating,  VPreference::kPath,  VPreference::kMultiPath,
                             VPreference::kSelection, VPreference::kNotify};
    VFoundation::VOwned<VApplication::VPreferenceCategory> main(
        new VApplication::VPreferenceCategory());
    main->SetTitle("Instrument");
    manager.AddCategory(main.get());
    VApplication::VPreferenceGroup* group = nullptr;
    for (int32_t i = 0; i < kPreferences; ++i) {
      // Starts a group at i = 0, 10, 20, 30 and 40. As i = 0 is among them, group is set before
      // the first preference is added to it.
      if (i % kPerGroup == 0) {
        VFoundation::VOwned<VApplication::VPreferenceGroup> made(
            new VApplication::VPreferenceGroup());
        made->SetTitle(("Group " + std::to_string(i / kPerGroup)).c_str());
        // Later passes use the pointer AddGroup returns, because made gives up its own reference
        // at the end of this block.
        group = main->AddGroup(made.get());
      }
      const int32_t type = types[i % std::size(types)];
      const std::string title = "Preference " + std::to_string(i);
      VValue value = ValueFor(type);
      VPreference* preference =
          manager.AddPreference(type, title.c_str(), true, true, value, value, nullptr);
      // A selection also needs its choices, here five texts as user data. This applies to i = 6,
      // 14, 22 and so on up to 46.
      if (type == VPreference::kSelection) {
        VFoundation::VOwned<VFoundation::VObjectArray> options(Texts(5, "Option "));
        preference->SetUserData(options.get());
      }
      group->AddPreference(preference);
    }
    // These two categories stay without groups: they add entries to the category column but no
    // panels of preferences.
    for (const char* title : {"Audio", "MIDI"}) {
      VFoundation::VOwned<VApplication::VPreferenceCategory> other(
          new VApplication::VPreferenceCategory());
      other->SetTitle(title);
      manager.AddCategory(other.get());
    }
  }
  VApplication::VPreferenceManager manager;
};

// Each pass builds a new panel on the same root from the same manager. Creating the panel object
// is timed along with SetPreferenceManager; taking it down is not.
void BM_PreferencesPanelBuildFor50Preferences(benchmark::State& state) {
  Preferences preferences;
  auto* root = new guibench::HeadlessRoot(800, 600);
  for (auto _ : state) {
    auto* panel = new VCtrl::CtrlPreferencesPanel();
    panel->Create(1, VCtrl::SRect(0, 0, 780, 580), root, nullptr);
    panel->SetPreferenceManager(&preferences.manager);
    benchmark::DoNotOptimize(panel->GetCategoryView()->GetChildCount());
    state.PauseTiming();
    // The panel leaves the root before its last local reference goes. Otherwise the panels of
    // earlier passes would pile up under the root and each pass would start from a different
    // state.
    root->RemoveChild(panel);
    panel->Release();
    state.ResumeTiming();
  }
  root->Release();
  // The styles are shared between panels, so they are freed only after the last panel and the root
  // have been released.
  VCtrl::prefpanels::FreeSharedStyles();
}
BENCHMARK(BM_PreferencesPanelBuildFor50Preferences)->Unit(benchmark::kMillisecond);

}  // namespace
