// Paths of instructions after substitution: made absolute and normal before they are used,
// refused when they hold a line break (it would forge lines of the log and of the uninstall
// script), and the folders that no install may empty or re-permission.
#pragma once

#include <string>
#include <vector>

#include "foundation/core/string.h"

// Turns '\' into '/', makes the path absolute (against the working folder) and normal (no
// ".", "..", repeated or trailing separators). An empty path stays empty. False, with the
// path unchanged, when it holds a line break.
bool NormaliseInstallPath(VFoundation::VString& path);

// True when the text still holds a variable reference ("$NAME$") after substitution.
bool HoldsVariableReference(const VFoundation::VString& text);

// What an install does at a path: reads from it, writes to it, or removes it (a link as the
// last component is then the link itself, which is removed or left alone).
enum class InstallPathUse { kRead, kWrite, kRemove };

// What an instruction's path argument names: a file, a folder, or either (then what is at the
// path when the instruction runs decides, as CopyFile copies a folder it is given whole).
enum class InstallPathKind { kFile, kFolder, kFileOrFolder };

// An instruction's path argument, its kind in its type: the text as the script wrote it until
// the instruction prepares it (substituted, absolute and normal).
template <InstallPathKind Kind>
class TInstallPath {
 public:
  static constexpr InstallPathKind kKind = Kind;

  TInstallPath() = default;
  explicit TInstallPath(const VFoundation::VString& text) : m_text(text) {}
  TInstallPath& operator=(const VFoundation::VString& text) {
    m_text = text;
    return *this;
  }

  VFoundation::VString& Text() { return m_text; }
  const VFoundation::VString& Text() const { return m_text; }
  const char* CString() const { return m_text.CString(); }

 private:
  VFoundation::VString m_text;
};

using CInstallFilePath = TInstallPath<InstallPathKind::kFile>;
using CInstallFolderPath = TInstallPath<InstallPathKind::kFolder>;
using CInstallFileOrFolderPath = TInstallPath<InstallPathKind::kFileOrFolder>;

// The reason InstallPathProblem gives for a path that holds a line break.
inline constexpr const char* kPathHoldsLineBreak = "it holds a line break";

// The one check of a path an install uses, after substitution: makes the path absolute and
// normal and answers why the install may not use it, or null when it may. Refused: a path
// holding a line break (kPathHoldsLineBreak, the path unchanged) or a variable reference that
// substitution left ("$NAME$"); and, for a path written to or removed at, a relative path and
// one WritePathProblem refuses (outside the sandbox folder, or through a symbolic link).
const char* InstallPathProblem(VFoundation::VString& path, InstallPathUse use);

// Why an install may not write to or remove at the path, which must be absolute and normal,
// or null when it may: a path holding a line break, one outside the sandbox folder
// (TEVRAND_ROOT, when it is set), or one that leads through a symbolic link below the folder
// it is installed into (the sandbox, else the special folder it lies in, else its top folder). A
// link is refused as the last component too (unless `lastMayBeLink`, for a removal, which takes the
// link itself): what it points to is not the install's.
const char* WritePathProblem(const std::string& path, bool lastMayBeLink = false);

// Why an install or an uninstall may not write the file at the path, which may be a link the
// user made (the registry store, and the ledger beside it), or null when it may: with the
// sandbox folder set, WritePathProblem's answer (outside the sandbox, or reached through a
// symbolic link, the file itself or a folder on its way); without it, null: the user's own
// links are followed.
const char* SandboxedWriteProblem(const std::string& path);

// The folder's real path: absolute, normal and with its links resolved, as `--root` is compared,
// so that a root given through a link and by its real path are one. A folder that is not there
// keeps its normal path; an empty text stays empty.
std::string RealFolderPath(const std::string& folder);

// True when the absolute, normal path is the folder or lies below it, by their texts.
bool IsAtOrBelow(const std::string& path, const std::string& folder);

// The folder of the absolute path ("/" for a name in it) and its last name.
std::string FolderOfPath(const std::string& path);
std::string NameOfPath(const std::string& path);

// The sandbox folder (TEVRAND_ROOT), absolute and normal; empty when none is set.
std::string SandboxFolder();

// The path spelled from `root` when one of its leading folders is the root under another
// spelling (a link to it, its real path, or the root reached through a link above it): the root
// followed by the rest of the path. Otherwise (the root spelled as given, another folder, an
// empty root) the path itself. A record written with the root named one way is so read with the
// root named the other.
std::string SpelledFromRoot(const std::string& path, const std::string& root);

// The folder an install writes the path into: the sandbox folder when TEVRAND_ROOT is set,
// else the deepest special folder holding the path, else the path's top folder. Below it,
// no component of a path the install writes may be a symbolic link.
std::string InstallBaseFolder(const std::string& path);

// The special folders an install writes into (the sandbox folder alone when it is set).
std::vector<std::string> InstallBaseFolders();

// True for an empty path, "/", the home folder (the real one and the profile folder of the
// folder provider), the system's top folders, the special folders of the folder variables
// (desktop, documents, program files, plug-in folders, start menu, settings, temporary
// files), the sandbox folder, and the folders above any of them.
bool IsProtectedPath(const VFoundation::VString& path);
