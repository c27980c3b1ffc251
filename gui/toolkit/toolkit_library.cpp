/*
 * Registers the toolkit's classes by running one getter per class in the order of a fixed name
 * table, and frees the shared objects at the matching stop. kOrder holds the names and g_slots,
 * index for index, the getter known for each; g_ordered is a compact copy of the filled slots for
 * callers. Start-up fills the slots from kOwn and runs them, while AddClassGetters can fill
 * further slots before the start or after it. g_useCount pairs starts with stops, and
 * g_initialized decides whether added classes are run at once.
 */
#include "gui/toolkit/toolkit_library.h"

#include <atomic>
#include <cstring>
#include <iterator>
#include <vector>

#include "foundation/core/exception.h"
#include "foundation/core/log.h"
#include "gui/toolkit/ctrl.h"
#include "gui/toolkit/ctrl_animation.h"
#include "gui/toolkit/ctrl_button.h"
#include "gui/toolkit/ctrl_button_group.h"
#include "gui/toolkit/ctrl_colour_picker.h"
#include "gui/toolkit/ctrl_dial.h"
#include "gui/toolkit/ctrl_image_view.h"
#include "gui/toolkit/ctrl_indicator.h"
#include "gui/toolkit/ctrl_knob.h"
#include "gui/toolkit/ctrl_label.h"
#include "gui/toolkit/ctrl_meter.h"
#include "gui/toolkit/ctrl_mod.h"
#include "gui/toolkit/ctrl_panel.h"
#include "gui/toolkit/ctrl_plot.h"
#include "gui/toolkit/ctrl_slider.h"
#include "gui/toolkit/ctrl_style.h"
#include "gui/toolkit/ctrl_text_box.h"
#include "gui/toolkit/ctrl_value_box.h"
#include "gui/toolkit/font.h"
#include "gui/toolkit/keyboard_shortcut.h"

namespace VCtrl {

VIMPLEMENT_CLASS_NOCREATE(VApplicationFrame, VFoundation::VObject)

namespace {

// Starts not yet matched by a stop; the finalisers run when a stop brings it down to 0.
int32_t g_useCount = 0;
bool g_initialized = false;

// The registration order of the toolkit's classes.
// clang-format off
const char* const kOrder[] = {
    "Ctrl", "CtrlAnimatedButton", "CtrlAnimatedButtonStyle", "CtrlAnimation",
    "CtrlButton", "CtrlButtonStyle", "CtrlButtonGroup", "CtrlComboBox", "CtrlComboBox2",
    "CtrlComboBox2Style", "CtrlClassView", "CtrlDial", "CtrlKnob", "CtrlKnobStyle", "CtrlLabel",
    "CtrlLabelStyle", "CtrlPanel", "CtrlPanelStyle", "CtrlPopUpMenu", "CtrlPopUpMenuStyle",
    "CtrlSlider", "CtrlSliderStyle", "CtrlFader", "CtrlFaderStyle", "CtrlFaderAlpha",
    "CtrlTextBox", "CtrlTextBoxStyle", "CtrlValueBox", "CtrlView", "CtrlPropertyList",
    "CtrlHolographicPanel", "CtrlHolographicPanelStyle", "CtrlImageView", "CtrlImageViewStyle",
    "CtrlIndicator", "CtrlIndicatorStyle", "CtrlListBox", "CtrlListBoxStyle", "CtrlMenu",
    "CtrlMenuRadial", "CtrlMenuItemStyle", "CtrlMeter", "CtrlMeterStyle", "CtrlPlot",
    "CtrlPlotStyle", "CtrlScrollView", "CtrlScrollViewStyle", "CtrlTableView",
    "CtrlTableViewStyle", "CtrlTableHeaderView", "CtrlTableColumn", "CtrlTableHeaderCell",
    "CtrlTabPanel", "CtrlTabPanelStyle", "CtrlToolBar", "CtrlTreeView", "CtrlTreeViewStyle",
    "CtrlAutoScrollBox", "VApplicationFrame", "CtrlColourPicker", "CtrlModFader",
    "CtrlModFaderStyle", "CtrlModKnob", "CtrlModKnobStyle", "CtrlCollapsePanel",
    "CtrlCollapsePanelStyle", "CtrlLayoutVBox", "CtrlLayoutVBoxStyle", "CtrlHexEdit",
    "CtrlHexEditStyle", "VKeyboardShortcut", "VKeyboardShortcutManager",
    "CtrlKeyboardShortcutsEditor", "CtrlAutoScrollView",
};
// clang-format on
constexpr int32_t kOrderCount = static_cast<int32_t>(std::size(kOrder));

// The toolkit's own classes, by name.
const ClassEntry kOwn[] = {
    {"Ctrl", &Ctrl::GetClass},
    {"CtrlAnimatedButton", &CtrlAnimatedButton::GetClass},
    {"CtrlAnimatedButtonStyle", &CtrlAnimatedButtonStyle::GetClass},
    {"CtrlAnimation", &CtrlAnimation::GetClass},
    {"CtrlButton", &CtrlButton::GetClass},
    {"CtrlButtonStyle", &CtrlButtonStyle::GetClass},
    {"CtrlButtonGroup", &CtrlButtonGroup::GetClass},
    {"CtrlClassView", &CtrlClassView::GetClass},
    {"CtrlDial", &CtrlDial::GetClass},
    {"CtrlKnob", &CtrlKnob::GetClass},
    {"CtrlKnobStyle", &CtrlKnobStyle::GetClass},
    {"CtrlLabel", &CtrlLabel::GetClass},
    {"CtrlLabelStyle", &CtrlLabelStyle::GetClass},
    {"CtrlPanel", &CtrlPanel::GetClass},
    {"CtrlPanelStyle", &CtrlPanelStyle::GetClass},
    {"CtrlSlider", &CtrlSlider::GetClass},
    {"CtrlSliderStyle", &CtrlSliderStyle::GetClass},
    {"CtrlFader", &CtrlFader::GetClass},
    {"CtrlFaderStyle", &CtrlFaderStyle::GetClass},
    {"CtrlFaderAlpha", &CtrlFaderAlpha::GetClass},
    {"CtrlTextBox", &CtrlTextBox::GetClass},
    {"CtrlTextBoxStyle", &CtrlTextBoxStyle::GetClass},
    {"CtrlValueBox", &CtrlValueBox::GetClass},
    {"CtrlView", &CtrlView::GetClass},
    {"CtrlImageView", &CtrlImageView::GetClass},
    {"CtrlImageViewStyle", &CtrlImageViewStyle::GetClass},
    {"CtrlIndicator", &CtrlIndicator::GetClass},
    {"CtrlIndicatorStyle", &CtrlIndicatorStyle::GetClass},
    {"CtrlMeter", &CtrlMeter::GetClass},
    {"CtrlMeterStyle", &CtrlMeterStyle::GetClass},
    {"CtrlPlot", &CtrlPlot::GetClass},
    {"CtrlPlotStyle", &CtrlPlotStyle::GetClass},
    {"VApplicationFrame", &VApplicationFrame::GetClass},
    {"CtrlColourPicker", &CtrlColourPicker::GetClass},
    {"CtrlModFader", &CtrlModFader::GetClass},
    {"CtrlModFaderStyle", &CtrlModFaderStyle::GetClass},
    {"CtrlModKnob", &CtrlModKnob::GetClass},
    {"CtrlModKnobStyle", &CtrlModKnobStyle::GetClass},
    {"VKeyboardShortcut", &VKeyboardShortcut::GetClass},
    {"VKeyboardShortcutManager", &VKeyboardShortcutManager::GetClass},
};

// The getter of each name of the order (null while nobody gave one), and the getters in
// order for RegisteredClassGetters.
ClassGetter g_slots[kOrderCount] = {};
// Rebuilt by each FillSlots call, so a pointer into it must not be kept across one.
std::vector<ClassGetter> g_ordered;

// Stores the getter in the slot of its name and answers whether that slot was empty. A name that
// kOrder lacks changes nothing and answers false; a slot already set takes the new getter but
// answers false too.
bool SetSlot(const ClassEntry& entry) {
  for (int32_t i = 0; i < kOrderCount; ++i) {
    if (std::strcmp(kOrder[i], entry.name) != 0) continue;
    const bool added = g_slots[i] == nullptr;
    g_slots[i] = entry.getter;
    return added;
  }
  return false;
}

void FillSlots() {
  // The static's initialiser runs once per process, so a getter that later replaced one of kOwn's
  // is not overwritten by the next call.
  static const bool kFilled = [] {
    for (const ClassEntry& entry : kOwn) SetSlot(entry);
    return true;
  }();
  (void)kFilled;
  // Empty slots are left out: slots A, null, B give the list A, B, still in registration order.
  g_ordered.clear();
  for (ClassGetter getter : g_slots) {
    if (getter != nullptr) g_ordered.push_back(getter);
  }
}

// Runs the getters of the slots that are set (and, when `only` is given, marked there);
// answers the failures.
int32_t RegisterSlots(const bool* only) {
  int32_t failures = 0;
  for (int32_t i = 0; i < kOrderCount; ++i) {
    if (g_slots[i] == nullptr || (only != nullptr && !only[i])) continue;
    // A getter that answers null is counted and the loop goes on, so one failed class does not
    // keep the later ones from being registered.
    if (g_slots[i]() == nullptr) ++failures;
  }
  return failures;
}

}  // namespace

// The list holds the filled slots only, so its count can be smaller than that of
// ClassRegistrationOrder, and its indexes do not match that table. The pointer is good until the
// next call here, to AddClassGetters or to a start that fills the slots.
const ClassGetter* RegisteredClassGetters(int32_t* count) {
  FillSlots();
  if (count) *count = static_cast<int32_t>(g_ordered.size());
  return g_ordered.data();
}

const char* const* ClassRegistrationOrder(int32_t* count) {
  if (count) *count = kOrderCount;
  return kOrder;
}

void AddClassGetters(const ClassEntry* entries, int32_t count) {
  // The toolkit's own classes must be in their slots first. An entry that names one of them, such
  // as CtrlKnob, then finds the slot taken: its getter is replaced, but the class is not marked as
  // added.
  FillSlots();
  bool added[kOrderCount] = {};
  bool any = false;
  for (int32_t e = 0; e < count; ++e) {
    for (int32_t i = 0; i < kOrderCount; ++i) {
      // Tested before SetSlot fills the slot; afterwards a new name could not be told from one
      // that was already there.
      if (std::strcmp(kOrder[i], entries[e].name) == 0 && g_slots[i] == nullptr) added[i] = true;
    }
    any |= SetSlot(entries[e]);
  }
  // Brings g_ordered up to date with the slots just filled.
  FillSlots();
  if (any && g_initialized) {
    // Runs the marked slots in table order, whatever the order of the entries: CtrlMenu given
    // before CtrlComboBox is still registered after it. Before the start nothing is run here,
    // since InitializeLibrary runs all filled slots.
    const int32_t failures = RegisterSlots(added);
    if (failures > 0) VFoundation::VLog::Printf("%i classes failed to initialize.\n", failures);
  }
}

void InitializeLibrary() {
  try {
    // Counted ahead of the early return, so a nested start also needs its own stop.
    ++g_useCount;
    if (g_initialized) return;
    FillSlots();
    const int32_t failures = RegisterSlots(nullptr);
    // The keys go with the shared objects at a full stop, and the class records stay built:
    // a start after a stop makes them again.
    Ctrl::InternKeys();
    if (failures > 0) VFoundation::VLog::Printf("%i classes failed to initialize.\n", failures);
    g_initialized = true;
  } catch (const VFoundation::VException& exception) {
    throw VFoundation::VException(exception);
  } catch (...) {
    // Anything that is not a VException becomes one naming this function, so callers have a single
    // type to catch.
    throw VFoundation::VException(0, nullptr, "VCtrl::InitializeLibrary");
  }
}

void UninitializeLibrary() {
  try {
    // A stop while the library is not started leaves the count alone, so it cannot go below 0.
    if (!g_initialized) return;
    // After two starts, the first stop takes the count from 2 to 1 and returns; the second reaches
    // 0 and runs the finalisers.
    if (--g_useCount > 0) return;
    g_useCount = 0;
    CtrlValueBox::FinalizeClass();
    CtrlTextBox::FinalizeClass();
    Ctrl::FinalizeClass();
    CtrlStyle::FreeSharedObject();
    CtrlEvent::FreeSharedEvent();
    // The face list the first font built: a later start makes it again when asked.
    VApplication::VFontManager::FreeFontLists();
    // The slots keep their getters, so the next start runs them again, including those added by
    // other libraries.
    g_initialized = false;
  } catch (const VFoundation::VException& exception) {
    throw VFoundation::VException(exception);
  } catch (...) {
    throw VFoundation::VException(0, nullptr, "VCtrl::UninitializeLibrary");
  }
}

bool IsLibraryInitialized() { return g_initialized; }

namespace {
std::atomic<ToolkitFlavour> g_flavour{ToolkitFlavour::kPlugin};
}  // namespace

void SetToolkitFlavour(ToolkitFlavour flavour) {
  // Relaxed order is enough because the flavour stands alone: no other data is published through
  // it.
  g_flavour.store(flavour, std::memory_order_relaxed);
}
ToolkitFlavour GetToolkitFlavour() { return g_flavour.load(std::memory_order_relaxed); }

}  // namespace VCtrl
