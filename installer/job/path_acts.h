// The acts of the decision step's answers (installer/ledger/shared_path_acts.h) on the machine:
// files through the descriptors of their folders, checked by the run's scope; registry values in
// the store; kept files moved into the ledger's folder of copies. Each act first looks whether
// the path still holds what the step was told: a change made since is kept, not overwritten.
#pragma once

#include <functional>
#include <string>

#include "installer/job/path_scope.h"
#include "installer/ledger/ledger.h"
#include "installer/ledger/shared_path_acts.h"

// What is at the path as the ledger compares it: a file's fingerprint, nothing, or something else
// (a folder, a link) that is no write of any install's (it never equals a fingerprint).
CHeld HeldAt(const std::string& path);

class CPathActs : public ISharedPathActs {
 public:
  // A write that may leave a temporary beside the path when the process is ended, which the run
  // notes before and after (a restored file, the registry store).
  using Noted = std::function<bool(const std::string& path, const std::function<bool()>& write)>;
  using Says = std::function<void(const std::string& line, bool failure)>;

  // `moves`: kept files may be moved out of the record's side folder (not while its index holds
  // a line cut short: it stays whole).
  CPathActs(const CPathScope& scope, CLedger* ledger, Noted noted, Says says, bool moves = true);

  bool Put(const CSharedPath& path, const CKept& from, bool move, const CHeld& puts,
           const CHeld& expected) override;
  bool Remove(const CSharedPath& path, const CHeld& expected) override;
  bool KeepPlace(const CKept& from, CKept* to) override;
  bool KeepAt(const CKept& from, const CKept& to) override;
  std::string BesideName(const CSharedPath& path, const char* suffix, const std::string& text,
                         const std::set<std::string>& taken) override;
  bool GiveBeside(const CKept& from, bool move, const std::string& name) override;
  bool Append(const CSharedPath& path) override;
  void Say(const std::string& line, bool failure) override;

 private:
  // Opens the folder of the path, made with the folders it lay in when the user removed them.
  bool OpenFolder(const std::string& path, platform::FolderDescriptor* folder) const;

  const CPathScope& m_scope;
  CLedger* m_ledger;
  Noted m_noted;
  Says m_says;
  bool m_moves;
};
