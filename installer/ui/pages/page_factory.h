// The page kinds of the install script's {Pages} section and the factory that makes a page of
// each record, and the page list the installer window shows: one page per record in script
// order, with the rules of its order checked.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/core/object.h"
#include "foundation/core/string.h"
#include "installer/ui/pages/page.h"

class CInstallerPage;
class CInstallScript;
class CStageDisplayPanel;

// One kind of page: the record's type (compared exactly, letter case included), the class of
// its page and the maker of that page (null while the page of the kind is not part of the
// installer yet).
struct InstallerPageKind {
  using Maker = IInstallerUIPanel* (*)(const VFoundation::VString& options, CInstallScript* parser);
  const char* type;
  const char* className;
  Maker make;
};

// Builds the run-time class records of the installer's window classes (the page interface,
// each page, the stage display), so that each can be made by name; answers how many gave no
// record.
int32_t RegisterInstallerUIClasses();

// The kinds, in the order the factory compares them.
const std::vector<InstallerPageKind>& InstallerPageKinds();
// The kind of that record type, or null.
const InstallerPageKind* FindInstallerPageKind(const VFoundation::VString& type);

// A new page for the record (the caller holds its one reference), made with the record's
// parameter as its options and the parser; null for a type that is no kind (or whose page is
// not part of the installer yet). A page's construction failure (a VFoundation::VException)
// passes to the caller.
IInstallerUIPanel* CreateInstallerPanel(const CInstallerPage& record, CInstallScript* parser);

// The window's pages, built from the parser's {Pages} records.
struct InstallerPageList {
  std::vector<VFoundation::VObjectRef<IInstallerUIPanel>> pages;
  // The index of the install progress page in `pages`, -1 without one.
  int32_t installPage = -1;
};

// Makes the pages in script order and appends each page's title to the stage display (when
// given). A record of no kind (or of a kind whose page is not part of the installer yet) gives
// no page and no stage, only a log line, so the wizard never dead-ends on an empty entry.
// Throws a VFoundation::VException when a "CompletionView" record is not the last record
// ("You may only have a completion panel as the last panel"), for a second
// "InstallProcessView" ("Only a single InstallProcessPanel is allowed"), or when a page cannot
// be made from its options. A list without an install progress page says so in the log.
InstallerPageList BuildInstallerPages(CInstallScript& parser, CStageDisplayPanel* stages);
