// The pointer of the GUI: the toolkit names cursors by index (0 arrow, 1 wait, 2 hand,
// 3 north-south, 4 west-east, 5 I-beam, 6 diagonal, 7 and 8 no shape); the window layer
// installs the service that shows them. Without a service nothing is shown.
#pragma once

#include <cstdint>

namespace platform::gui {

class CursorService {
 public:
  virtual ~CursorService() = default;
  // Makes the cursor of that index the pointer shape.
  virtual void SetCursor(int32_t index) = 0;
  // Shows the pointer (after a pinned drag hid it).
  virtual void ShowPointer() = 0;
  // The pointer's position on the screen; false when it is not known.
  virtual bool PointerPosition(int32_t* x, int32_t* y) = 0;
};

// The installed service (not owned), or null.
CursorService* CurrentCursorService();
// Installs a service (null removes it); answers the one it replaces.
CursorService* SetCursorService(CursorService* service);

}  // namespace platform::gui
