/*
 * Holds what the installer's pages share: splitting their option text, loading images, building
 * the button style and table columns, and reporting unhandled events. The image path grows in
 * steps, from the CWD_FOLDER variable to the Installer folder and its Resources folder. When the
 * variable is not found, the path stays empty through those steps and LoadInstallerImage turns it
 * into null, so callers need a look that works without images.
 */
#include "installer/ui/pages/page.h"

#include <cstdio>

#include "foundation/media/image.h"
#include "gui/toolkit/ctrl_button.h"
#include "gui/views/table_view.h"
#include "installer/framework/string_additions.h"
#include "installer/script/parser.h"
#include "installer/script/variable.h"

using VFoundation::VString;

VIMPLEMENT_CLASS_NOCREATE(IInstallerUIPanel, VCtrl::Ctrl)

IInstallerUIPanel::IInstallerUIPanel(VFoundation::VClass* cls) : Ctrl(cls ? cls : GetClass()) {}

CPageOptions::CPageOptions(const VString& text, CInstallScriptParser* parser) : m_parser(parser) {
  VFoundation::VStringTokenizer tokenizer(text.CString(), ',');
  VString token;
  while (tokenizer.NextToken(token)) {
    VInstall::Trim(token);
    // Trimmed, so "DIR, Title" gives "DIR" and "Title". The order matters, since pages read the
    // tokens by index.
    m_tokens.push_back(token);
  }
}

VString CPageOptions::Token(int32_t index) const {
  return Has(index) ? m_tokens[index] : VString();
}

// Substitutes in a copy, so Token still gives the raw text afterwards.
VString CPageOptions::Substituted(int32_t index) const {
  VString token = Token(index);
  if (m_parser != nullptr) m_parser->SubstituteVariables(token);
  return token;
}

VString InstallerFolder(CInstallScriptParser* parser) {
  const CInstallerVariable* folder =
      parser != nullptr ? parser->FindVariable("CWD_FOLDER") : nullptr;
  if (folder == nullptr) return VString();
  VString path(folder->GetValue());
  // The value may itself hold variables; they are resolved in the local path, before the folder
  // name is added.
  parser->SubstituteVariables(path);
  path.AppendPathComponent("Installer");
  return path;
}

VString InstallerResourceFolder(CInstallScriptParser* parser) {
  VString path = InstallerFolder(parser);
  // An empty path must stay empty: with "Resources" added it would pass the test in
  // LoadInstallerImage and name a relative folder.
  if (!path.IsEmpty()) path.AppendPathComponent("Resources");
  return path;
}

VFoundation::VImage* LoadInstallerImage(CInstallScriptParser* parser, const char* name) {
  VString path = InstallerResourceFolder(parser);
  if (path.IsEmpty()) return nullptr;
  path.AppendPathComponent(name);
  return VFoundation::VImage::LoadImageFromFile(path.CString());
}

// The caller owns the new style and holds it in a VOwned.
VCtrl::CtrlButtonStyle* CreateInstallerButtonStyle(CInstallScriptParser* parser) {
  auto* style = new VCtrl::CtrlButtonStyle(
      nullptr, nullptr, nullptr, nullptr,
      VCtrl::CtrlButtonStyle::kOptMomentary | VCtrl::CtrlButtonStyle::kOptDrawText);
  VFoundation::VOwned<VFoundation::VImage> up(LoadInstallerImage(parser, "UpButton.tga"));
  // The up image alone decides between the two looks; the other two are loaded only when it is
  // there.
  if (up != nullptr) {
    VFoundation::VOwned<VFoundation::VImage> down(LoadInstallerImage(parser, "DownButton.tga"));
    VFoundation::VOwned<VFoundation::VImage> over(LoadInstallerImage(parser, "OverButton.tga"));
    style->m_fillOn = VFoundation::VColour(0, 0, 0, 255);
    style->m_fillOff = VFoundation::VColour(0, 0, 0, 255);
    style->SetImages(up.get(), down.get(), over.get());
    style->SetOption(true, VCtrl::CtrlStyle::kOptHighlight);
    return style;
  }
  // Black faces would hide the black label: a plain face, darker while pressed.
  style->m_border = VFoundation::VColour(115, 125, 143, 255);
  style->m_fillOff = VFoundation::VColour(225, 228, 233, 255);
  style->m_fillOn = VFoundation::VColour(190, 201, 218, 255);
  style->m_textOff = VFoundation::VColour(0, 0, 0, 255);
  style->m_textOn = VFoundation::VColour(0, 0, 0, 255);
  return style;
}

VCtrl::CtrlTableColumn* NewTableColumn(const char* name, int32_t width) {
  auto* column = new VCtrl::CtrlTableColumn();
  VFoundation::VOwned<VFoundation::VString> title(new VFoundation::VString(name));
  column->SetTitle(title.get());
  // The name serves as title and identifier. The options page tells its columns apart by comparing
  // the identifier, so the name passed in must be the constant it compares with.
  column->SetIdentifier(title.get());
  column->SetRect(0, 0, width, 10);
  return column;
}

void ReportUnhandledEventType(const VCtrl::CtrlEvent& event) {
  std::fprintf(stderr, "Event with id %d not handled in event handler properly\n",
               static_cast<int>(event.GetType()));
}

void ReportUnhandledControl(const VCtrl::Ctrl& control) {
  std::fprintf(stderr, "Control with id %d not handled in event handler properly\n",
               static_cast<int>(control.GetId()));
}
