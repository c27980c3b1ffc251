/*
 * Keeps one plain global pointer that the setter replaces and the getter hands out.
 */
#include "installer/script/splash_presenter.h"

namespace {

ISplashScreenPresenter* g_presenter = nullptr;

}  // namespace

ISplashScreenPresenter* GetSplashScreenPresenter() { return g_presenter; }
void SetSplashScreenPresenter(ISplashScreenPresenter* presenter) { g_presenter = presenter; }
