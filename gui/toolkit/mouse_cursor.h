// VMouseCursor: the nine standard pointer shapes by index (0 arrow, 1 wait, 2 hand,
// 3 north-south, 4 west-east, 5 I-beam, 6 diagonal, 7 and 8 no shape). A cursor holds its
// index; the window layer shows it through the platform cursor service.
#pragma once

#include <cstdint>

#include "foundation/core/object.h"
#include "foundation/media/geometry.h"

namespace VApplication {

class VMouseCursor : public VFoundation::VObject {
  VDECLARE_CLASS(VMouseCursor)
  static constexpr int32_t kStandardCount = 9;

  explicit VMouseCursor(VFoundation::VClass* cls = nullptr, int32_t index = -1);
  VMouseCursor(const VMouseCursor&) = delete;
  VMouseCursor& operator=(const VMouseCursor&) = delete;

  // The shared cursor of that index (not retained for the caller), made on first request;
  // null above 8.
  static VMouseCursor* GetStandardCursor(uint32_t index);
  // Makes the cursor the pointer shape; false for null.
  static bool Set(VMouseCursor* cursor);
  static void ShowPointer();
  // The pointer on the screen; (0, 0) when no window layer knows it.
  static VFoundation::SPoint GetPointerPosition();
  // Releases and forgets the shared cursors (also the class's finaliser).
  static void FreeStandardCursors();

  // The standard index, or -1 for a cursor without a shape of its own.
  int32_t GetIndex() const { return m_index; }

 private:
  int32_t m_index;
};

}  // namespace VApplication
