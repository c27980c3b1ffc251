// IInstallerUIPanel: every wizard page of the installer is a control derived from it. The
// installer window shows the pages one at a time and talks to them only through the four page
// operations and their class names. Beside it: what all pages share (reading the option text
// of their {Pages} record, the installer's button look, the resources folder of the
// installer's images, the lines for events a page does not expect).
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/core/string.h"
#include "gui/toolkit/ctrl.h"

class CInstallScriptParser;

namespace VFoundation {
class VImage;
}

namespace VCtrl {
class CtrlButtonStyle;
class CtrlEvent;
class CtrlTableColumn;
}  // namespace VCtrl

class IInstallerUIPanel : public VCtrl::Ctrl {
  VDECLARE_CLASS(IInstallerUIPanel)  // abstract: Create answers null
  using Ctrl::Create;

  // A page's place and size in the window; its children use page coordinates.
  static constexpr int32_t kX = 130;
  static constexpr int32_t kY = 0;
  static constexpr int32_t kWidth = 470;
  static constexpr int32_t kHeight = 360;
  // The heading label most pages have.
  static constexpr int32_t kHeadingId = 0;

  explicit IInstallerUIPanel(VFoundation::VClass* cls = nullptr);

  // Asked before the page is placed in the window: false leaves it out of the window (it
  // still becomes the current page).
  virtual bool PageWillAppear() = 0;
  // Called right after the page was placed; the answer is not used.
  virtual bool PageDidAppear() = 0;
  // Asked when the user presses Next (and when the install job ends): false keeps the wizard
  // on the page, which has told the user why.
  virtual bool CanLeavePage() = 0;
  // The title the stage display lists.
  virtual VFoundation::VString GetTitle() = 0;
};

// The tokens of a page's option text: split at commas, each trimmed (leading blanks and tabs,
// trailing line ends, blanks and tabs). An empty text has no token.
class CPageOptions {
 public:
  // The parser (may be null) substitutes script variables in the tokens asked for that way.
  CPageOptions(const VFoundation::VString& text, CInstallScriptParser* parser);

  int32_t Count() const { return static_cast<int32_t>(m_tokens.size()); }
  bool Has(int32_t index) const { return index >= 0 && index < Count(); }
  // The trimmed token (empty when there is none).
  VFoundation::VString Token(int32_t index) const;
  // The trimmed token with the script's variables substituted (no parser: as it is).
  VFoundation::VString Substituted(int32_t index) const;

 private:
  std::vector<VFoundation::VString> m_tokens;
  CInstallScriptParser* m_parser;
};

// The installer's own folder, "Installer" below the script's "CWD_FOLDER" (the program's
// folder), and the folder of its images, "Installer/Resources"; empty without a parser or
// that variable.
VFoundation::VString InstallerFolder(CInstallScriptParser* parser);
VFoundation::VString InstallerResourceFolder(CInstallScriptParser* parser);
// An image of that folder (the caller owns it), or null when it is missing.
VFoundation::VImage* LoadInstallerImage(CInstallScriptParser* parser, const char* name);

// The installer's button look (the window's buttons and the pages' buttons): momentary, with
// its text drawn. With the images of the resources folder ("UpButton.tga", "DownButton.tga"
// and "OverButton.tga") both fill colours are black and the highlight is on; without them
// (no resources beside the program) the button is drawn plain, a light face in a grey frame
// with black text, so that its label shows. A new style (the caller owns it).
VCtrl::CtrlButtonStyle* CreateInstallerButtonStyle(CInstallScriptParser* parser);

// A new table column (the caller owns it) titled and identified by `name`, `width` wide.
VCtrl::CtrlTableColumn* NewTableColumn(const char* name, int32_t width);

// The standard error stream's lines for events a page does not handle.
void ReportUnhandledEventType(const VCtrl::CtrlEvent& event);
void ReportUnhandledControl(const VCtrl::Ctrl& control);
