#include "installer/job/run_ledger.h"

#include <sys/stat.h>

#include <set>
#include <utility>
#include <vector>

#include "installer/job/file_record.h"
#include "installer/script/install_paths.h"

CRunLedger::CRunLedger(std::string ownRecord, Report report)
    : m_ownRecord(std::move(ownRecord)), m_report(std::move(report)) {}

CRunLedger::~CRunLedger() { End(); }

VApplication::VRegistryLedger* CRunLedger::Get() {
  if (!m_opened) {
    m_opened = true;
    // In a sandbox the ledger is not opened through a link out of it: reading it may write it
    // anew, and its copies are written there.
    const std::string path = VApplication::VRegistryLedger::LedgerPath();
    if (const char* problem = SandboxedWriteProblem(path)) {
      m_refused = "the ledger " + path + " may not be used: " + problem;
      return nullptr;
    }
    m_ledger = std::make_unique<VApplication::VRegistryLedger>();
    if (m_ledger->IsReadable()) CheckAgainstRecords();
    if (m_ledger->IsReadable()) GiveBackOrphans();
  }
  return m_ledger.get();
}

std::string CRunLedger::Problem() const {
  if (!m_refused.empty()) return m_refused;
  return m_ledger != nullptr ? m_ledger->Problem() : std::string();
}

void CRunLedger::End() {
  if (m_ledger == nullptr) return;
  // Records gone since the ledger was read (this run's own, after its uninstall) may leave
  // files without installs: what they hold of the user's is given back first.
  m_ledger->Refresh();
  if (m_ledger->IsReadable()) GiveBackOrphans();
  m_ledger->End();
  m_ledger.reset();
}

void CRunLedger::CheckAgainstRecords() {
  std::set<std::string> records = m_ledger->Owners();
  if (!m_ownRecord.empty()) records.insert(m_ownRecord);
  for (const std::string& record : records) {
    struct stat st {};
    if (lstat(record.c_str(), &st) != 0) continue;  // not installed, or not known to be
    const CFileRecord files = ReadFileRecord(record);
    std::string lost;
    for (const CRegistryValueBefore& value : files.registry) {
      if (lost.empty() && value.ledger && !m_ledger->KnowsValue(record, value.key, value.name)) {
        lost = value.key + "," + value.name;
      }
    }
    for (const std::string& path : files.noted) {
      if (lost.empty() && !m_ledger->KnowsFile(record, path)) lost = path;
    }
    if (!lost.empty()) {
      m_ledger->MarkDamaged("the ledger " + VApplication::VRegistryLedger::LedgerPath() +
                            " lost lines: " + record + " noted its write of " + lost +
                            " in it, which it no longer holds");
      return;
    }
  }
}

void CRunLedger::GiveBackOrphans() {
  for (const VApplication::VRegistryLedger::Orphan& orphan : m_ledger->Orphans()) {
    const std::string now = FingerprintText(orphan.path);
    bool given = true;
    for (const VApplication::VRegistryLedger::Piece& piece : orphan.pieces) {
      if (piece.text == now) continue;  // in place
      std::string copy;
      for (const std::string& kept : m_ledger->CopiesOf(orphan.path, piece.text)) {
        if (copy.empty() && FingerprintText(kept) == piece.text) copy = kept;
      }
      if (copy.empty()) continue;  // its copy went with what held it: there is nothing to give
      const std::string beside = KeepBeside(
          copy, orphan.path, PieceSuffix(piece.kind),
          [](const std::string& name) { return WritePathProblem(name) == nullptr; },
          [&](const std::string& name) { return CopyWithModeAndTimes(copy, name); });
      if (beside.empty()) {
        given = false;
      } else if (m_report) {
        m_report(beside, PieceText(piece.kind, orphan.path));
      }
    }
    if (given) m_ledger->GiveBack(orphan.path);
  }
}
