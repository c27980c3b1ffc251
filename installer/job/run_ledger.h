// The ledger of shared paths of one install or uninstall run (installer/ledger/ledger.h). It is
// opened at the run's first need of it (a registry value or a file to write or undo) and read
// once; its lock is held across each stretch of the run's acts and let go before the run waits
// for anything else (a program it runs, the user), taken again at the next need, when what other
// runs appended meanwhile is read. Each step the run takes is appended to it as the step is done.
//
// Opened, it is checked against the records still installed: each write that the run's own
// record and the records the ledger names noted in it (their "noted" files, their registry
// values) must be in it, so that a ledger that lost whole lines (a crash, an old copy put back)
// is found damaged and nothing is decided from it. At the run's end, what records gone since left
// is settled by the decision step: the kept files only they kept come into the ledger's folder of
// copies, and the pieces of the user's content of files no install holds any more are given back
// beside their paths, each named; and the folders an uninstall ended before it removed them left
// empty (the ledger's folder lines) go.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/registry.h"
#include "installer/ledger/ledger.h"
#include "installer/ledger/shared_path_acts.h"

struct CPathScope;

class CRunLedger {
 public:
  // Told each line the run's end says (a piece kept beside its file, a failure).
  using Report = std::function<void(const std::string& line, bool failure)>;

  // `ownRecord`: the run's uninstall record; `born`: the run made it (over the side record of one
  // removed by hand).
  CRunLedger(std::string ownRecord, Report report, bool born = false);
  // How a wait for another run's lock is told and stopped (CLedger::Wait); the waiting line is
  // told once a run.
  void SetWait(CLedger::Wait wait);
  ~CRunLedger();
  CRunLedger(const CRunLedger&) = delete;
  CRunLedger& operator=(const CRunLedger&) = delete;

  // The ledger, opened at the first call (its lock taken again after LetGo); null when it may
  // not be opened here (with a sandbox, the store's folder leads through a link out of it).
  CLedger* Get();
  // Lets the ledger's lock go until the next Get: the run is about to wait.
  void LetGo();
  // Why the ledger cannot tell what other installs wrote: it may not be opened, or it is
  // damaged; or why a line could not be written into it. Empty when it can (or was not opened
  // yet).
  std::string Problem() const;
  // Notes the folders that hold the run's record, which its uninstall removes once the record is
  // gone (the deepest last), each by the identity of the folder the scope opens: a later run
  // removes what a kill left of them. Only in a ledger whose folder is there.
  void NoteFoldersOfTheRecord(const std::vector<std::string>& folders, const CPathScope& scope);
  // Ends the ledger's run (what records gone since left is settled, the folders of gone records'
  // folder lines removed when empty) and lets its lock go.
  void End();
  // The folders the run's end removed.
  const std::set<std::string>& RemovedFolders() const { return m_removed; }

 private:
  // Each write a record still installed noted in the ledger must be there.
  void CheckAgainstRecords();
  // Settles a stack a record gone since left (`states`: those of the records it names) by the
  // decision step, with the acts on real files.
  void Settle(const CSharedPath& stack, std::map<std::string, RecordState> states,
              ISharedPathActs& acts);
  // Removes the folders of the folder lines whose record is gone, when each is still the folder
  // made and empty, and lets their lines go.
  void RemoveMadeFolders();

  std::string m_ownRecord;
  Report m_report;
  bool m_born;
  std::unique_ptr<CLedger> m_ledger;
  // The registry store's values, read once for the stacks the run's end settles.
  std::unique_ptr<VApplication::VRegistryValues> m_values;
  bool m_opened = false;
  bool m_letGo = false;
  std::string m_refused;
  CLedger::Wait m_wait;
  bool m_said = false;
  // The folders the run noted (it is the uninstall that removes them), and those its end removed.
  std::set<std::string> m_noted;
  std::set<std::string> m_removed;
};
