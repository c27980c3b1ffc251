/*
 * Keeps one lazily made cursor object per standard index and forwards pointer requests to the
 * current platform cursor service. The objects carry just an index, so they can exist without a
 * service; calls that need one then do nothing.
 */
#include "gui/toolkit/mouse_cursor.h"

#include "platform/gui/cursor.h"

namespace VApplication {

namespace {
VMouseCursor* g_standard[VMouseCursor::kStandardCount] = {};
}  // namespace

VIMPLEMENT_CLASS_GETTER(VMouseCursor, "VMouseCursor", VFoundation::VObject, nullptr,
                        &VMouseCursor::FreeStandardCursors)
VFoundation::VObject* VMouseCursor::Create() { return new VMouseCursor(); }

VMouseCursor::VMouseCursor(VFoundation::VClass* cls, int32_t index)
    : VFoundation::VObject(cls ? cls : GetClass()), m_index(index) {}

VMouseCursor* VMouseCursor::GetStandardCursor(uint32_t index) {
  // The unsigned index needs no test for negatives: -1 converts to a huge value and is rejected
  // here.
  if (index >= static_cast<uint32_t>(kStandardCount)) return nullptr;
  if (g_standard[index] == nullptr) {
    g_standard[index] = new VMouseCursor(nullptr, static_cast<int32_t>(index));
  }
  return g_standard[index];
}

bool VMouseCursor::Set(VMouseCursor* cursor) {
  if (cursor == nullptr) return false;
  // Without a service the call still reports true; false is kept for a null cursor.
  if (platform::gui::CursorService* service = platform::gui::CurrentCursorService()) {
    service->SetCursor(cursor->m_index);
  }
  return true;
}

void VMouseCursor::ShowPointer() {
  if (platform::gui::CursorService* service = platform::gui::CurrentCursorService()) {
    service->ShowPointer();
  }
}

VFoundation::SPoint VMouseCursor::GetPointerPosition() {
  VFoundation::SPoint point;
  if (platform::gui::CursorService* service = platform::gui::CurrentCursorService()) {
    service->PointerPosition(&point.x, &point.y);
  }
  return point;
}

void VMouseCursor::FreeStandardCursors() {
  for (VMouseCursor*& cursor : g_standard) {
    if (cursor) cursor->Release();
    // Clearing the slot lets a later request make a new cursor instead of returning a released
    // one.
    cursor = nullptr;
  }
}

}  // namespace VApplication
