// The ledger of what installs write over: registry values and files, kept beside the registry
// store ("<store folder>/registry.ledger"). It outlives any one record: two products that write
// the same value or file can be installed, reinstalled and uninstalled in any order, and what the
// user had comes back.
//
// For each value or file it holds a stack of layers, the oldest first: what was there before the
// first install that wrote it (the user's, or nothing), then each write of an install that is
// still installed, under the name of that install's record, and between them what the user put
// there since a write (an edit a later write replaced). The path holds the top layer's content
// unless the user changed it since. A file's contents are fingerprints; for each the ledger knows
// where copies are kept (in the side folders of the records that replaced them, or in its own
// folder of copies once that record is gone), so that an uninstall can give back what lies below
// its write. A write undone by an uninstall stays known as undone while its record is there.
//
// The ledger is a file of numbered lines, each appended in one write before what it records is
// done, so that a process ended at any moment leaves whole lines that say what may have happened.
// One run opens it once: the lock of the store's folder is taken (an advisory lock the system
// releases when its holder ends) and held until the run ends, the file is read once, and the run
// decides from what it keeps in memory while it appends its own lines. Lines out of their order, a
// line cut short, an empty file, something else than a regular file at its path or a link at its
// folder of copies make it damaged: nothing is then noted, decided or removed, and Problem() says
// why. Installs whose record is gone (its folder is there, the record is not) are dropped as the
// ledger is read, their copies of the user's content kept in the ledger's own folder; a record
// whose folder is not there (a disk not plugged in) is not known to be gone and keeps its writes.
// The file is written anew, short, when that made it much longer than what it holds, and removed
// once it holds nothing.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace VApplication {

// A text field on one line: '%', tabs and line breaks as "%25", "%09", "%0A", "%0D".
std::string EscapeLineField(const std::string& text);
std::string UnescapeLineField(const std::string& text);
// The fields of one line: split at its tabs, each unescaped.
std::vector<std::string> SplitLineFields(const std::string& line);

class VRegistryLedger {
 public:
  // What the uninstall of one install's write does to the value or file.
  enum class Undo {
    kNotNoted,     // the ledger holds nothing of this install there
    kForgotten,    // the install's write was undone already (an earlier entry, an earlier run)
    kSetBack,      // it gets back what lies below the write: another install's, or the user's
    kDelete,       // nothing lay below the write: it goes
    kAlreadyBack,  // it holds what lies below the write already (the write never happened)
    kLeftToNewer,  // another install wrote it since: it stays for that install
    kChanged,      // the user changed it since: the change stays
  };

  // What a piece of the user's content is, as a file kept beside its path says.
  enum class PieceKind {
    kOriginal,   // what was there before the first install
    kEdit,       // the user's edit that another product's install replaced
    kReinstall,  // the user's edit that a reinstall replaced
  };

  struct Decision {
    Undo undo = Undo::kNotNoted;
    // kSetBack: the text (a file's fingerprint) it gets back.
    std::string back;
    // No other install's write is left once this one is undone: the user's pieces that are not
    // in place are then given back beside a file's path.
    bool last = false;
  };

  struct Piece {
    std::string text;  // the fingerprint of the user's content
    PieceKind kind = PieceKind::kOriginal;
  };

  // A file whose installs are all gone, with the pieces of the user's content it still holds:
  // a run gives them back beside the path (GiveBack once they are).
  struct Orphan {
    std::string path;
    std::vector<Piece> pieces;
  };

  // Takes the lock (waiting for another process that holds it) and reads the ledger.
  VRegistryLedger();
  // Ends the run (End) and lets the lock go.
  ~VRegistryLedger();
  VRegistryLedger(const VRegistryLedger&) = delete;
  VRegistryLedger& operator=(const VRegistryLedger&) = delete;

  static std::string LedgerPath();
  // The folder of the copies the ledger keeps of files whose records are gone.
  static std::string CopiesFolder();

  // False when a ledger is there that is damaged or cannot be read: nothing is then noted,
  // decided or removed.
  bool IsReadable() const { return m_readable; }
  // Why it is damaged ("the ledger … is a folder", "… holds a line cut short"); empty when sound.
  const std::string& Problem() const { return m_problem; }
  // Takes the ledger as damaged from here on (a record still installed noted a write it lost).
  void MarkDamaged(const std::string& why);

  // Notes that the install of `owner` is about to write `text` into the value, which holds
  // `before` now (`existed` false: it is not there). False when the line cannot be written.
  bool NoteWrite(const std::string& owner, const std::string& key, const std::string& name,
                 bool existed, const std::string& before, const std::string& text);
  // What the uninstall of `owner` does to the value, which holds `now` (`exists` false: it is
  // not there).
  Decision DecideValue(const std::string& owner, const std::string& key, const std::string& name,
                       bool exists, const std::string& now) const;
  // Forgets the write of `owner` (once the uninstall has done what the decision said). False
  // when the line cannot be written.
  bool Forget(const std::string& owner, const std::string& key, const std::string& name);
  // True when the ledger knows the write of `owner` (installed, undone or replaced since).
  bool KnowsValue(const std::string& owner, const std::string& key, const std::string& name) const;

  // The same for a file, by its path: the texts are fingerprints, and `copy` names a copy of
  // what the path holds before the write, kept in the record of `owner` (empty: none).
  bool NoteFileWrite(const std::string& owner, const std::string& path, bool existed,
                     const std::string& before, const std::string& text, const std::string& copy);
  Decision DecideFile(const std::string& owner, const std::string& path, bool exists,
                      const std::string& now) const;
  bool ForgetFile(const std::string& owner, const std::string& path);
  bool KnowsFile(const std::string& owner, const std::string& path) const;
  // True when the ledger knows the path and its newest write is another install's than `owner`'s
  // that wrote `text`.
  bool NewestWriteIsAnothers(const std::string& owner, const std::string& path,
                             const std::string& text) const;
  // True when the ledger holds writes of the path.
  bool FileWritten(const std::string& path) const;
  // The pieces of the user's content the file's layers hold whose content is not `now` (what the
  // path holds; `exists` false: nothing), the oldest first, each content once.
  std::vector<Piece> PiecesBeside(const std::string& path, bool exists,
                                  const std::string& now) const;
  // Where copies of the file's content `text` are kept, the newest first.
  std::vector<std::string> CopiesOf(const std::string& path, const std::string& text) const;
  // What the path held before the writes the ledger knows of it (the bottom layer); false when
  // it does not know the path.
  bool FileBefore(const std::string& path, bool* existed, std::string* text) const;
  // Replaces what the path held before the writes the ledger knows (the write of a record the
  // ledger did not know lay below them): `copy` a copy of it, kept by `holder`. False when it
  // cannot be noted.
  bool SetFileBefore(const std::string& path, bool existed, const std::string& text,
                     const std::string& copy, const std::string& holder);

  // The installs the ledger names.
  std::set<std::string> Owners() const;
  // Copies the ledger still needs that the record of `owner` keeps (its side folder is about to
  // go) into the ledger's own folder. False when one could not be kept there.
  bool TakeCopiesOf(const std::string& owner);
  // The files whose installs are all gone that still hold pieces of the user's content.
  std::vector<Orphan> Orphans() const;
  // The pieces of the user's content the file held were given back: the ledger lets it go.
  bool GiveBack(const std::string& path);

  // Takes the states of the records again: what installs whose record is gone since (this run's
  // own, after its uninstall) left is dropped, and the files they leave without installs are
  // among the Orphans.
  void Refresh();
  // Ends the run: the lines of installs whose record is gone since (this run's own, after its
  // uninstall) are dropped, the file is written anew when it grew much longer than what it
  // holds, and removed, with its folder of copies, once it holds nothing. The copies in its
  // folder that the run let go are removed. Nothing is done to a damaged ledger.
  void End();

  // Test support: asked with each line before it is appended; answering false makes the append
  // fail. An empty function removes the hook.
  using AppendHook = std::function<bool(const std::string& line)>;
  static void SetAppendHook(AppendHook hook);

 private:
  enum class Who { kUser, kProduct, kLeft };
  // One layer of an item: what the user put there, or an install's write (kLeft: the write of an
  // install whose record is gone, whose content is still in place).
  struct Layer {
    Who who = Who::kUser;
    std::string owner;  // the install's record (for the user's: the install that replaced it)
    bool existed = false;
    std::string text;
    PieceKind kind = PieceKind::kOriginal;  // the user's layers
  };
  struct Copy {
    std::string path;
    std::string holder;  // the record that keeps it; empty: the ledger's own folder
  };
  struct Item {
    std::string kind;
    std::string key;
    std::string name;
    std::vector<Layer> layers;  // the oldest first
    // Copies of the item's contents, by their text, the newest first.
    std::map<std::string, std::vector<Copy>> copies;
    // Installs whose write an uninstall undid (or that never happened).
    std::set<std::string> undone;
    // Installs whose text the user replaced, as earlier versions of the ledger noted them.
    std::set<std::string> overtaken;
  };
  using ItemId = std::tuple<std::string, std::string, std::string>;
  enum class RecordState { kThere, kGone, kUnknown };

  static ItemId IdOf(const std::string& kind, const std::string& key, const std::string& name);
  static bool Holds(const Layer& layer, bool exists, const std::string& now);
  static bool HoldsWrite(const Layer& layer, bool exists, const std::string& now);
  static bool HasProducts(const Item& item);
  // The layers as they stand against what the item holds now: a gone install's write on top whose
  // content is in place is taken away (the item is as if it held what lies below), and so are the
  // writes on top that never happened (it holds what lies below them; their owners are added to
  // `unhappened`).
  static void Settle(std::vector<Layer>* layers, bool* exists, std::string* now,
                     std::set<std::string>* unhappened);
  Decision DecideItem(const ItemId& id, const std::string& owner, bool exists,
                      const std::string& now) const;
  bool KnowsItem(const ItemId& id, const std::string& owner) const;
  // Replays one line's fields (without its number); false for a line that is no ledger line.
  bool Replay(const std::vector<std::string>& fields);
  void ReplayWrite(Item& item, const std::string& owner, bool existed, const std::string& before,
                   const std::string& text, const std::string& copy);
  Item& ItemFor(const std::string& kind, const std::string& key, const std::string& name);
  // Drops what the install left in the item once its record is gone.
  static void DropOwner(Item& item, const std::string& owner);
  // Drops what nothing needs any more: copies of contents no layer below the top holds, a gone
  // install's write that is not on top, the user's layers of an item no install writes any more
  // once they were given back. True when the item holds nothing at all.
  static bool Tidy(Item& item);
  RecordState StateOf(const std::string& owner);
  bool Gone(const std::string& owner) { return StateOf(owner) == RecordState::kGone; }
  bool Append(const std::vector<std::string>& fields);
  bool OpenFile();
  void Read();
  void Damage(const std::string& why);
  // Drops what installs whose record is gone left, keeps their copies of the user's content in
  // the ledger's folder, and writes the ledger anew when it is much longer than what it holds.
  void Compact(bool dropped);
  // The lines that say what the ledger holds now.
  std::vector<std::vector<std::string>> StateLines() const;
  size_t StateLineCount() const;
  bool Rewrite();
  // The ledger's folder of copies, opened (made when missing with `make`); -1 when it cannot be.
  int CopiesDescriptor(bool make);
  // Copies the file into the ledger's folder; the copy's path, or empty.
  std::string KeepInFolder(const std::string& source);
  // The copies in the ledger's folder that nothing names any more, and that this run saw named,
  // go (unlinked through the folder's descriptor); the folder goes once it is empty.
  void RemoveReleasedCopies();
  void NoteReleasable(const std::string& path);

  std::map<ItemId, Item> m_items;
  std::string m_path;
  std::string m_copiesFolder;
  int m_lock = -1;    // the store folder, locked (and the descriptor lines are found through)
  int m_fd = -1;      // the ledger, open to append to
  int m_copies = -1;  // its folder of copies
  bool m_readable = true;
  std::string m_problem;
  int64_t m_lines = 0;  // the numbered lines the file holds
  bool m_ended = false;
  bool m_dropped = false;  // reading dropped what installs that are gone left
  // The states of records found there or not known (a few found gone are kept too).
  std::map<std::string, RecordState> m_states;
  std::vector<std::string> m_recentlyGone;
  // Names in the folder of copies the run saw named: those nothing names at its end go.
  std::set<std::string> m_releasable;
  // The folders made for the ledger (the store's folder and those above it that were missing).
  std::vector<std::string> m_made;
};

}  // namespace VApplication
