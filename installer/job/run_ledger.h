// The registry ledger of one install or uninstall run. It is opened at the run's first need of
// it (a registry value or a file to write or undo), held with its lock until the run ends, and
// decided from in memory; each step the run takes is appended to it before the step is done.
//
// Opened, it is checked against the records still installed: each write that the run's own
// record and the records the ledger names noted in it (their "noted" files, their registry
// values) must be in it, so that a ledger that lost whole lines (a crash, an old copy put back)
// is found damaged and nothing is decided from it. The pieces of the user's content held for
// files whose installs are all gone are given back beside their paths and named.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/registry_ledger.h"

class CRunLedger {
 public:
  // Told the name a piece of the user's content was kept under beside its path, and what it is.
  using Report = std::function<void(const std::string& beside, const std::string& what)>;

  // `ownRecord`: the run's uninstall record.
  CRunLedger(std::string ownRecord, Report report);
  ~CRunLedger();
  CRunLedger(const CRunLedger&) = delete;
  CRunLedger& operator=(const CRunLedger&) = delete;

  // The ledger, opened at the first call; null when it may not be opened here (with a sandbox,
  // the store's folder leads through a link out of it).
  VApplication::VRegistryLedger* Get();
  // Why the ledger cannot tell what other installs wrote: it may not be opened, or it is
  // damaged. Empty when it can (or was not opened yet).
  std::string Problem() const;
  // Ends the ledger's run (it drops what records gone since left) and lets its lock go.
  void End();

 private:
  // Each write a record still installed noted in the ledger must be there.
  void CheckAgainstRecords();
  void GiveBackOrphans();

  std::string m_ownRecord;
  Report m_report;
  std::unique_ptr<VApplication::VRegistryLedger> m_ledger;
  bool m_opened = false;
  std::string m_refused;
};
