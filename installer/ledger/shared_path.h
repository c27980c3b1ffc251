// What one shared path (a file, by its path) or one registry value holds and why, and the one
// step that decides what a run does to it.
//
// The ledger keeps, for each path or value installs wrote, a stack of layers, the oldest first:
// what was there before the first install that wrote it (the user's content, or nothing), each
// install's write still installed under the name of its record, and between them what the user
// put there that a later write replaced (a piece of the user's content). A user's layer on top is
// what the user has in place: no write replaced it. A file's contents are fingerprints; for each
// piece the ledger knows where it is kept (the side folder of the record that replaced it, or the
// ledger's own folder of copies once that record is gone), and whether the kept file is the
// user's own file itself, moved aside (given back as it is, whatever it holds by then), or a copy
// (used only while it holds what was kept). A record removed by hand leaves its write on top as
// nobody's: it stays while it is in place and is never given back as the user's.
//
// The step (DecideSharedPath) makes no file-system call. Told the stack, what the path holds now,
// which records are installed, gone or not known (a folder not plugged in), what the kept files
// hold, and what the run asks (an install about to write, an uninstall, a run's end), it answers
// what the run does: what to put at the path or leave there, each piece of the user's content to
// keep in the ledger's folder or give back beside the file and under which name, the stack the
// ledger then holds, the outcome the run prints and what it counts toward. The acts
// (shared_path_acts.h) carry the answer out, each checking at its act that the path still holds
// what the step was told.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// What a path or a value holds: a file's fingerprint ("<size>:<hash>", or a text that no
// fingerprint equals for something else than a regular file) or a value's text; or nothing.
struct CHeld {
  bool exists = false;
  std::string text;

  static CHeld Nothing() { return {}; }
  static CHeld Of(std::string text) { return {true, std::move(text)}; }
  bool operator==(const CHeld& other) const {
    return exists == other.exists && (!exists || text == other.text);
  }
  bool operator!=(const CHeld& other) const { return !(*this == other); }
};

// What replaced a piece of the user's content, as the name it is given back under says.
enum class PieceKind {
  kOriginal,   // the first install: what was there before it
  kEdit,       // another product's install replaced the user's edit
  kReinstall,  // a reinstall replaced it
};

// The name a piece is given back under beside its path ("<path><suffix>", numbered "-2", "-3" …
// when that is taken), and what the run says it is ("the file that was at F before the
// install", "your edit of F that a reinstall replaced", …).
const char* PieceSuffix(PieceKind kind);
std::string PieceText(PieceKind kind, const std::string& path);

// Where a content of a file is kept.
struct CKept {
  std::string path;
  // The record whose side folder keeps it; empty: the ledger's own folder of copies, or beside
  // the file (a piece given back).
  std::string holder;
  // The user's own file, moved aside: given back as it is. Otherwise a copy, used only while it
  // holds the content it was kept for.
  bool asIs = false;

  bool operator==(const CKept& other) const {
    return path == other.path && holder == other.holder && asIs == other.asIs;
  }
};

struct CLayer {
  enum class Who {
    kUser,     // what the user put there
    kProduct,  // an install's write
    kNobody,   // the write of a record removed by hand, while it is on top
  };
  Who who = Who::kUser;
  std::string owner;  // a write's record
  CHeld held;
  PieceKind kind = PieceKind::kOriginal;  // a user's layer: what replaced it

  bool operator==(const CLayer& other) const {
    return who == other.who && owner == other.owner && held == other.held && kind == other.kind;
  }
};

// What one uninstall entry did, as the run prints it and counts it.
enum class Outcome {
  kRemoved,       // the install's file (or value) went
  kGone,          // it was gone already
  kKept,          // it stays on purpose (a folder with the user's files, a shared file)
  kChanged,       // the user changed it since the install: the change stays
  kRestored,      // it holds what it held before the install again
  kWrittenSince,  // another install wrote it since: it stays with that install
  kUnproven,      // what other installs wrote since is not known: it is left as it is
  kFailed,        // it could not be undone
};
const char* OutcomeText(Outcome outcome);

enum class RecordState { kThere, kGone, kUnknown };

// The stack of one path or value.
struct CSharedPath {
  bool file = false;
  std::string key;   // a file's path, or a value's key
  std::string name;  // a value's name
  std::vector<CLayer> layers;
  // Where each content is kept, by its text, the newest first.
  std::map<std::string, std::vector<CKept>> kept;
  // The records whose write an uninstall undid (their record is still there), with what it did.
  std::map<std::string, Outcome> undone;

  bool Empty() const { return layers.empty() && kept.empty() && undone.empty(); }
  bool HasProducts() const;
  // The records the stack names: writes, marks and holders of kept files.
  std::set<std::string> Records() const;
  // Calls `take` with each of them (a record as often as the stack names it).
  template <typename Take>
  void ForEachRecord(Take take) const {
    for (const CLayer& layer : layers) {
      if (layer.who != CLayer::Who::kUser) take(layer.owner);
    }
    for (const auto& [text, places] : kept) {
      for (const CKept& place : places) {
        if (!place.holder.empty()) take(place.holder);
      }
    }
    for (const auto& [record, outcome] : undone) take(record);
  }
  // Whether it knows a write of the record (as a write, or as undone).
  bool Names(const std::string& record) const;
  // Names the place as the newest that keeps the content `text` (once: a place named before
  // moves to the front).
  void AddKept(const std::string& text, const CKept& place);
  bool operator==(const CSharedPath& other) const;
};

// What the uninstalling record itself knows of the path or the value, for when the ledger does
// not know its write (a record of an earlier version, an install that could not use the ledger)
// or cannot be used.
struct CRecordView {
  // The record says its write was noted in the ledger.
  bool noted = false;
  // A file: the copies the record keeps of the path, the oldest (what was there before its
  // first install) first, then each edit of the user's a reinstall replaced; each with what it
  // holds now (empty: not there) and whether it holds another product's file.
  struct Copy {
    std::string path;
    std::string text;
    bool product = false;
  };
  std::vector<Copy> copies;
  // The contents its installs wrote; empty for a record that kept none.
  std::set<std::string> written;
  // A value: what it held before the record's first write, and before the write undone now (the
  // record's newest note of it not yet used); `known` false without such a note.
  bool firstKnown = false;
  CHeld first;
  bool beforeKnown = false;
  CHeld before;
};

struct CQuestion {
  enum class Kind {
    kInstall,     // the record's install is about to write `writes`
    kUninstall,   // the record's uninstall undoes its write (its oldest entry of the path)
    kNewerEntry,  // a newer entry of the path: only what clears the path for the oldest
    kSettle,      // a run's end: records gone, pieces no write holds any more
  };
  Kind kind = Kind::kSettle;
  CSharedPath path;  // as the ledger holds it (no layers: it knows nothing of it)
  CHeld now;         // what the path or the value holds
  // The states of the records the stack names (one missing is there).
  std::map<std::string, RecordState> states;
  // What each kept file holds now (its fingerprint), by its path; one missing is not there.
  std::map<std::string, std::string> keptNow;
  // False when the ledger is damaged or may not be used.
  bool ledgerSound = true;
  std::string owner;  // the record of the install or the uninstall
  // kInstall: what it writes, and the record's copy of what the path holds now (path empty:
  // none).
  CHeld writes;
  CKept copy;
  // kUninstall, kNewerEntry.
  CRecordView record;
};

// What the run says of the content an install replaced (the "before the install it held"
// of a line that keeps or leaves something).
struct CBefore {
  bool known = false;
  CHeld held;
  bool product = false;  // another product's write
  PieceKind kind = PieceKind::kOriginal;
  // A file: where it is kept once the acts are done (empty: nowhere; beside: the given name).
  std::string kept;
  bool beside = false;  // it is given back beside the file (the name is the act's)
};

struct CDecision {
  // Appended before anything is done, when a moved-aside file of the user's changed since it
  // was kept: the stack with the content it holds now, so that a run ended after the move finds
  // it in place.
  std::optional<CSharedPath> first;
  // At the path.
  enum class Act { kLeave, kPut, kRemove };
  Act act = Act::kLeave;
  CKept from;                // kPut: the kept file
  bool move = false;         // moved (nothing needs it any more), else copied
  CHeld puts;                // what the path holds after a put
  bool asIsChanged = false;  // the kept file is the user's own and changed since it was kept
  // The record's copies (files) or the ledger's places to move into the ledger's folder before
  // the record's side folder goes, by the content they keep.
  struct HandOn {
    std::string text;
    CKept from;
  };
  std::vector<HandOn> handOn;
  // The pieces of the user's content given back beside the file (no write holds it any more).
  struct Beside {
    std::string text;
    CKept from;
    PieceKind kind = PieceKind::kOriginal;
    bool move = false;
  };
  std::vector<Beside> beside;
  // Pieces whose every kept file is gone.
  std::vector<PieceKind> lost;
  // A value no write holds any more keeps what it holds: what the user had there before the
  // writes, not in place, is named.
  std::vector<CHeld> dropped;
  // The stack once the acts are done (when `append`: it changed); `given`, once the pieces are
  // beside the file. `ledger`: the stack is the ledger's (not one the record alone tells of).
  bool ledger = false;
  bool append = false;
  CSharedPath after;
  CSharedPath given;
  Outcome outcome = Outcome::kRemoved;
  // The record's entry stays for a later run (left unproven, or failed).
  bool keepEntry = false;
  // What the install replaced, said with a line that keeps or leaves something.
  CBefore before;
  // kUnproven: why ("The ledger of shared files is damaged or gone"), and what the path holds
  // ("the file this install wrote", "another file", "nothing").
  std::string reason;
};

// The decision step.
CDecision DecideSharedPath(const CQuestion& question);

// The stack once the records gone are taken out of it: a gone record's write on top becomes
// nobody's, below others it goes, its marks go, and its kept files go where another keeps the
// same content. What the ledger's compaction writes for a line without asking anything else;
// `needsActs` is set when the stack holds what only acts can settle (a kept file only a gone
// record keeps, pieces no write holds any more, a nobody's write to look at).
CSharedPath WithoutGoneRecords(CSharedPath path, const std::map<std::string, RecordState>& states,
                               bool* needsActs);
