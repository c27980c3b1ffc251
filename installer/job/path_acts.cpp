/*
 * Restores, keeps and removes files and registry values, refusing when the target no longer equals
 * what the caller expected. HeldAt gives the present state of a file and ValueHeld that of a
 * value; file writes then go through a folder descriptor obtained from the scope. Copies and
 * registry changes run inside the m_noted callback, plain renames and file removals do not.
 * BesideName picks a sibling name that GiveBeside can fill. The scope is held by reference, so it
 * must outlive the object.
 */
#include "installer/job/path_acts.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "app/registry.h"
#include "foundation/core/object.h"
#include "foundation/io/file_manager.h"
#include "installer/framework/file_operations.h"
#include "installer/job/file_record.h"
#include "installer/script/install_paths.h"

namespace {

// "/a/b" gives "/a"; both "/a" and a bare "a" give "/".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// A failed read and an absent value can both come back as Nothing, so callers must test *read too,
// or a failure would match an expected absence.
CHeld ValueHeld(const CSharedPath& path, bool* read) {
  VFoundation::VOwned<VApplication::VRegistry> registry(
      new VApplication::VRegistry(path.key.c_str()));
  std::string text;
  bool found = false;
  *read = registry->ReadValue(path.name.c_str(), &text, &found);
  return found ? CHeld::Of(text) : CHeld::Nothing();
}

}  // namespace

// A regular file with an empty fingerprint gets the same marker text as a folder or link, so it is
// not taken for an absent file.
CHeld HeldAt(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return CHeld::Nothing();
  const std::string text = S_ISREG(st.st_mode) ? FingerprintText(path) : std::string();
  return CHeld::Of(text.empty() ? "another kind of file" : text);
}

CPathActs::CPathActs(const CPathScope& scope, CLedger* ledger, Noted noted, Says says, bool moves)
    : m_scope(scope),
      m_ledger(ledger),
      m_noted(std::move(noted)),
      m_says(std::move(says)),
      m_moves(moves) {}

// Only a missing folder is put to Accepts, before it is made.
bool CPathActs::OpenFolder(const std::string& path, platform::FolderDescriptor* folder) const {
  const std::string at = FolderOf(path);
  return VFoundation::VFileManager::IsDirectoryAtPath(at.c_str())
             ? m_scope.OpenFolder(at, folder)
             : m_scope.Accepts(at, true) && m_scope.MakeFolder(at, folder);
}

bool CPathActs::Put(const CSharedPath& path, const CKept& from, bool move, const CHeld& puts,
                    const CHeld& expected) {
  if (!path.file) {
    bool read = false;
    // ValueHeld has to run first because it sets read, which the right-hand test then looks at.
    if (ValueHeld(path, &read) != expected || !read) return false;
    // A value is written from puts.text; from and move matter to files only.
    VFoundation::VOwned<VApplication::VRegistry> registry(
        new VApplication::VRegistry(path.key.c_str()));
    return m_noted(VApplication::VRegistry::StorePath(),
                   [&] { return registry->SetString(path.name.c_str(), puts.text.c_str()); });
  }
  // Checked before OpenFolder, which may create folders: a mismatch leaves nothing new on disk.
  if (HeldAt(path.key) != expected) return false;
  platform::FolderDescriptor at;
  if (!OpenFolder(path.key, &at)) return false;
  // A kept file nothing needs any more is renamed into place where it can be (the same file
  // system): nothing is copied, and it keeps the user's mode and times, and is the user's file.
  if (move && m_moves &&
      renameat(AT_FDCWD, from.path.c_str(), at.Get(), NameOf(path.key).c_str()) == 0) {
    return true;
  }
  // Also reached when the rename failed, for instance across file systems.
  return m_noted(path.key, [&] {
    return VInstall::VFileManager::CopyFileInto(from.path.c_str(), at, NameOf(path.key), true);
  });
}

bool CPathActs::Remove(const CSharedPath& path, const CHeld& expected) {
  if (!path.file) {
    bool read = false;
    if (ValueHeld(path, &read) != expected || !read) return false;
    // Absent as expected: done without opening the store for a change.
    if (!expected.exists) return true;
    VFoundation::VOwned<VApplication::VRegistry> registry(
        new VApplication::VRegistry(path.key.c_str()));
    return m_noted(VApplication::VRegistry::StorePath(),
                   [&] { return registry->DeleteValue(path.name.c_str()); });
  }
  if (HeldAt(path.key) != expected) return false;
  // kGone counts as success, since a file that vanished after the check is in the wanted state.
  return m_scope.RemoveFile(path.key) != Outcome::kFailed;
}

bool CPathActs::KeepPlace(const CKept& from, CKept* to) {
  return m_ledger != nullptr && m_ledger->Place(from, to);
}

bool CPathActs::KeepAt(const CKept& from, const CKept& to) {
  return m_ledger != nullptr && m_ledger->KeepAt(from, to, m_moves);
}

std::string CPathActs::BesideName(const CSharedPath& path, const char* suffix,
                                  const std::string& text, const std::set<std::string>& taken) {
  // A name anything holds is taken, a link too (dangling or not): it is never written through.
  // One that holds the piece is the piece's already (a run ended after it was given back).
  std::string beside = path.key + suffix;
  // With path "/a/f" and suffix ".x" the candidates run "/a/f.x", "/a/f.x-2", "/a/f.x-3"; each is
  // built at the end of one pass and tested in the next.
  for (int n = 2; n < 10000; ++n) {
    struct stat st {};
    if (taken.count(beside) == 0) {
      // Only ENOENT proves a name free; another lstat error does not.
      if (lstat(beside.c_str(), &st) != 0 && errno == ENOENT) break;
      if (FingerprintText(beside) == text) break;
    }
    beside = path.key + suffix + "-" + std::to_string(n);
  }
  // An empty result tells the caller that the name found may not be written.
  return m_scope.Accepts(beside, false) && WritePathProblem(beside) == nullptr ? beside
                                                                               : std::string();
}

bool CPathActs::GiveBeside(const CKept& from, bool move, const std::string& name) {
  struct stat st {};
  const bool there = lstat(name.c_str(), &st) == 0;
  if (from.path == name) return there;
  if (there) {
    // Given back already, by a run ended on the way (what is there holds the piece).
    return lstat(from.path.c_str(), &st) != 0 ||
           FingerprintText(name) == FingerprintText(from.path);
  }
  platform::FolderDescriptor at;
  // Unlike Put, this does not make a missing folder; it fails.
  if (!m_scope.OpenFolderOf(name, &at)) return false;
  if (move && m_moves &&
      platform::RenameWithoutReplacing(AT_FDCWD, from.path, at.Get(), NameOf(name))) {
    return true;
  }
  return m_noted(name, [&] {
    return VInstall::VFileManager::CopyFileInto(from.path.c_str(), at, NameOf(name), true);
  });
}

bool CPathActs::Append(const CSharedPath& path) {
  return m_ledger != nullptr && m_ledger->IsReadable() && m_ledger->Append(path);
}

// An empty m_says drops the line, whereas m_noted is called unchecked and must be set.
void CPathActs::Say(const std::string& line, bool failure) {
  if (m_says) m_says(line, failure);
}
