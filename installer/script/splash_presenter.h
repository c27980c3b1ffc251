// The service the installer window lends to the ShowSplashScreen instruction: showing a
// picture as a splash screen while the installer window hides. A run without a window (the
// headless install) has none, and the instruction then only logs that it skipped the picture.
#pragma once

#include <cstdint>

#include "foundation/core/object.h"

namespace VFoundation {
class VImage;
}

class ISplashScreenPresenter {
 public:
  virtual ~ISplashScreenPresenter() = default;
  // Makes a splash screen of the image with the time-out in milliseconds (-1: until the user
  // clicks it) and shows it. Answers the splash screen, which the caller keeps (one reference;
  // releasing it destroys the window), or null when none could be made; `shown` receives
  // whether it is on the screen.
  virtual VFoundation::VObject* ShowSplashScreen(VFoundation::VImage* image, int32_t timeOutMs,
                                                 bool* shown) = 0;
};

// The program-wide presenter (not owned), or null. Set and used on the window thread.
ISplashScreenPresenter* GetSplashScreenPresenter();
void SetSplashScreenPresenter(ISplashScreenPresenter* presenter);
