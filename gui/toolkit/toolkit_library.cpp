#include "gui/toolkit/toolkit_library.h"

#include <iterator>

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
#include "gui/toolkit/keyboard_shortcut.h"

namespace VCtrl {

VIMPLEMENT_CLASS_NOCREATE(VApplicationFrame, VFoundation::VObject)

namespace {

int32_t g_useCount = 0;
bool g_initialized = false;

// In registration order; each later part of the toolkit adds its classes in their place.
const ClassGetter kGetters[] = {
    &Ctrl::GetClass,
    &CtrlButton::GetClass,
    &CtrlButtonStyle::GetClass,
    &CtrlButtonGroup::GetClass,
    &CtrlAnimatedButton::GetClass,
    &CtrlAnimatedButtonStyle::GetClass,
    &CtrlClassView::GetClass,
    &CtrlDial::GetClass,
    &CtrlImageView::GetClass,
    &CtrlImageViewStyle::GetClass,
    &CtrlIndicator::GetClass,
    &CtrlIndicatorStyle::GetClass,
    &CtrlKnob::GetClass,
    &CtrlKnobStyle::GetClass,
    &CtrlAnimation::GetClass,
    &CtrlLabel::GetClass,
    &CtrlLabelStyle::GetClass,
    &CtrlMeter::GetClass,
    &CtrlMeterStyle::GetClass,
    &CtrlModFader::GetClass,
    &CtrlModFaderStyle::GetClass,
    &CtrlModKnob::GetClass,
    &CtrlModKnobStyle::GetClass,
    &CtrlPanel::GetClass,
    &CtrlPanelStyle::GetClass,
    &CtrlPlot::GetClass,
    &CtrlPlotStyle::GetClass,
    &CtrlSlider::GetClass,
    &CtrlSliderStyle::GetClass,
    &CtrlFader::GetClass,
    &CtrlFaderStyle::GetClass,
    &CtrlFaderAlpha::GetClass,
    &CtrlTextBox::GetClass,
    &CtrlTextBoxStyle::GetClass,
    &CtrlValueBox::GetClass,
    &CtrlView::GetClass,
    &VApplicationFrame::GetClass,
    &CtrlColourPicker::GetClass,
    &VKeyboardShortcut::GetClass,
    &VKeyboardShortcutManager::GetClass,
};

}  // namespace

const ClassGetter* RegisteredClassGetters(int32_t* count) {
  if (count) *count = static_cast<int32_t>(std::size(kGetters));
  return kGetters;
}

void InitializeLibrary() {
  try {
    ++g_useCount;
    if (g_initialized) return;
    int32_t failures = 0;
    for (ClassGetter getter : kGetters) {
      if (getter() == nullptr) ++failures;
    }
    // The keys go with the shared objects at a full stop, and the class records stay built:
    // a start after a stop makes them again.
    Ctrl::InternKeys();
    if (failures > 0) VFoundation::VLog::Printf("%i classes failed to initialize.\n", failures);
    g_initialized = true;
  } catch (const VFoundation::VException& exception) {
    throw VFoundation::VException(exception);
  } catch (...) {
    throw VFoundation::VException(0, nullptr, "VCtrl::InitializeLibrary");
  }
}

void UninitializeLibrary() {
  try {
    if (!g_initialized) return;
    if (--g_useCount > 0) return;
    g_useCount = 0;
    CtrlValueBox::FinalizeClass();
    CtrlTextBox::FinalizeClass();
    Ctrl::FinalizeClass();
    CtrlStyle::FreeSharedObject();
    CtrlEvent::FreeSharedEvent();
    g_initialized = false;
  } catch (const VFoundation::VException& exception) {
    throw VFoundation::VException(exception);
  } catch (...) {
    throw VFoundation::VException(0, nullptr, "VCtrl::UninitializeLibrary");
  }
}

bool IsLibraryInitialized() { return g_initialized; }

}  // namespace VCtrl
