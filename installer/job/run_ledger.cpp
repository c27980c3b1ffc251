#include "installer/job/run_ledger.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "app/registry.h"
#include "installer/job/file_record.h"
#include "installer/job/install_log.h"
#include "installer/job/path_acts.h"
#include "installer/job/path_scope.h"
#include "installer/script/install_paths.h"
#include "platform/folder_descriptor.h"

namespace {

// Any path the sandbox lets the run write, through no link: what a run's end acts in.
CPathScope AnyPath() {
  CPathScope scope;
  scope.roots = {"/"};
  return scope;
}

// Removes the folder when it is still the one the line names (device and inode) and empty,
// reached through the folder above it.
bool RemoveIfTheSameAndEmpty(const CMadeFolder& made, const CPathScope& scope) {
  const size_t slash = made.path.find_last_of('/');
  const std::string name = made.path.substr(slash + 1);
  platform::FolderDescriptor parent;
  platform::FolderDescriptor folder;
  std::vector<std::string> entries;
  if (!scope.Accepts(made.path, true) || !scope.OpenFolderOf(made.path, &parent) ||
      !folder.OpenIn(parent, name) ||
      static_cast<uint64_t>(folder.Identity().st_dev) != made.device ||
      static_cast<uint64_t>(folder.Identity().st_ino) != made.inode || !folder.List(&entries) ||
      !entries.empty()) {
    return false;
  }
  folder.Close();
  return parent.RemoveFolder(name);
}

}  // namespace

CRunLedger::CRunLedger(std::string ownRecord, Report report, bool born)
    : m_ownRecord(std::move(ownRecord)), m_report(std::move(report)), m_born(born) {}

CRunLedger::~CRunLedger() { End(); }

void CRunLedger::SetWait(CLedger::Wait wait) {
  m_wait.stop = std::move(wait.stop);
  m_wait.say = [this, say = std::move(wait.say)](const std::string& line) {
    if (m_said || !say) return;
    m_said = true;
    say(line);
  };
}

void CRunLedger::LetGo() {
  if (m_ledger == nullptr) return;
  m_ledger->LetGo();
  m_letGo = true;
}

CLedger* CRunLedger::Get() {
  if (m_letGo && m_ledger != nullptr) {
    m_letGo = false;
    m_ledger->Retake();
  }
  if (!m_opened) {
    m_opened = true;
    // In a sandbox the ledger is not opened through a link out of it: reading it may write it
    // anew, and its copies are written there.
    const std::string path = CLedger::Path();
    if (const char* problem = SandboxedWriteProblem(path)) {
      m_refused = "the ledger " + path + " may not be used: " + problem;
      return nullptr;
    }
    m_ledger = std::make_unique<CLedger>(m_ownRecord, m_wait);
    if (m_born) m_ledger->SetBorn(m_ownRecord);
    if (m_ledger->IsReadable()) CheckAgainstRecords();
  }
  return m_ledger.get();
}

std::string CRunLedger::Problem() const {
  if (!m_refused.empty()) return m_refused;
  if (m_ledger == nullptr) return {};
  return !m_ledger->Problem().empty() ? m_ledger->Problem() : m_ledger->WriteProblem();
}

void CRunLedger::End() {
  if (m_ledger == nullptr) return;
  Get();
  // Records gone since the ledger was read (this run's own, after its uninstall) may leave
  // files without installs: what they hold of the user's is given back first.
  if (m_ledger->IsReadable()) {
    m_ledger->Refresh();
    const CPathScope scope = AnyPath();
    CPathActs acts(
        scope, m_ledger.get(),
        [](const std::string&, const std::function<bool()>& write) { return write(); }, m_report);
    m_ledger->SettleEach([&](const CSharedPath& stack, std::map<std::string, RecordState> states) {
      Settle(stack, std::move(states), acts);
    });
    m_values.reset();
    RemoveMadeFolders();
  }
  m_ledger->End();
  m_ledger.reset();
}

void CRunLedger::Settle(const CSharedPath& stack, std::map<std::string, RecordState> states,
                        ISharedPathActs& acts) {
  CQuestion question;
  question.kind = CQuestion::Kind::kSettle;
  question.path = stack;
  question.states = std::move(states);
  if (stack.file) {
    question.now = HeldAt(stack.key);
  } else {
    // (The store is read once for all the values the run's end settles.)
    if (m_values == nullptr) m_values = std::make_unique<VApplication::VRegistryValues>();
    std::string text;
    bool found = false;
    if (!m_values->Read(stack.key, stack.name, &text, &found)) return;
    question.now = found ? CHeld::Of(text) : CHeld::Nothing();
  }
  for (const auto& [text, places] : stack.kept) {
    for (const CKept& place : places) {
      const std::string held = FingerprintText(place.path);
      if (!held.empty()) question.keptNow[place.path] = held;
    }
  }
  const CDecision decision = DecideSharedPath(question);
  // A stack whose settling only writes its line is written with the others (a run ended before
  // then finds them as they were and settles them again); the lines of one that acts are in the
  // file before each act.
  const bool acting = decision.first || decision.act != CDecision::Act::kLeave ||
                      !decision.handOn.empty() || !decision.beside.empty();
  m_ledger->HoldAppends(!acting);
  CarryOut(question, decision, acts);
}

void CRunLedger::CheckAgainstRecords() {
  std::vector<std::string> records = m_ledger->RecordsThere();
  if (!m_ownRecord.empty()) records.push_back(m_ownRecord);
  for (const std::string& record : records) {
    struct stat st {};
    if (lstat(record.c_str(), &st) != 0) continue;  // not installed, or not known to be
    const CFileRecord files = ReadFileRecord(record);
    std::string lost;
    for (const CRegistryValueBefore& value : files.registry) {
      if (lost.empty() && value.ledger &&
          !m_ledger->Stack(false, value.key, value.name).Names(record)) {
        lost = value.key + "," + value.name;
      }
    }
    for (const std::string& path : files.noted) {
      if (lost.empty() && !m_ledger->Stack(true, path, "").Names(record)) lost = path;
    }
    if (!lost.empty()) {
      std::string why = "the ledger " + CLedger::Path();
      why += " lost lines: " + record;
      why += " noted its write of " + lost;
      why += " in it, which it no longer holds";
      m_ledger->MarkDamaged(why);
      return;
    }
  }
}

void CRunLedger::NoteFoldersOfTheRecord(const std::vector<std::string>& folders,
                                        const CPathScope& scope) {
  CLedger* ledger = Get();
  if (ledger == nullptr || !ledger->IsReadable()) return;
  for (const std::string& path : folders) {
    platform::FolderDescriptor folder;
    if (!scope.OpenFolder(path, &folder)) continue;
    const CMadeFolder made = {path, static_cast<uint64_t>(folder.Identity().st_dev),
                              static_cast<uint64_t>(folder.Identity().st_ino), m_ownRecord};
    if (!ledger->NoteMadeFolder(made)) return;
    m_noted.insert(path);
  }
}

void CRunLedger::RemoveMadeFolders() {
  const CPathScope scope = AnyPath();
  for (const CMadeFolder& made : m_ledger->MadeFolders()) {
    if (RemoveIfTheSameAndEmpty(made, scope)) {
      m_removed.insert(made.path);
      // (As the uninstall says a folder it removed: the word, padded to 9, then the entry.)
      std::string line = OutcomeText(Outcome::kRemoved);
      line.resize(std::max<size_t>(line.size(), 9), ' ');
      line += std::string(" ") + CInstallLog::UninstallPrefix(kUninstallFolder) + made.path;
      if (m_noted.count(made.path) == 0) {
        line += " (left empty by the uninstall of " + made.record +
                ", which was ended before it removed it)";
      }
      m_report(line, false);
    }
    m_ledger->SettleMadeFolder(made.path);
  }
}
