// The ledger of what installs write over: the stacks of registry values and files several
// products may write (installer/ledger/shared_path.h), kept beside the registry store
// ("<store folder>/registry.ledger", its copies in "registry.ledger.files"). It outlives any one
// record: two products that write the same value or file can be installed, reinstalled and
// uninstalled in any order, and what the user had comes back.
//
// The file is one kind of line (installer/ledger/ledger_lines.h): each states the whole stack of
// one path or value after an act, appended in one write (before the act, when the line says what
// the act is about to do), so that a process ended at any moment leaves whole lines that say what
// may have happened; the newest line of a path or value is what the ledger holds of it. One run
// reads the file once, with the lock of the store's folder taken (an advisory lock the system
// releases when its holder ends): it keeps the offset of each stack's newest line, the stacks it
// touches and the states of the records the lines name, never the other lines, and reads on from
// where it stopped (ReadAppended) when it needs what others appended since. A run lets the lock
// go while it waits for something else (LetGo) and, taking it again, reads what other runs
// appended meanwhile, or the whole file when one wrote it anew (another device or inode).
// Compaction streams the file into a new one with a line for each stack still held, taking out what
// records that are gone left, so that its memory does not grow with the lines it drops or keeps. A
// file of an earlier version's lines is converted once, the same way. Lines out of their order, a
// line cut short, an empty file, something else than a regular file at its path or a link at its
// folder of copies make it damaged: nothing is then noted, decided or removed, and Problem() says
// why.
//
// A record is gone where its folder is there and it is not; a record whose folder is not there (a
// disk not plugged in) is not known to be gone and keeps its writes and kept files. A record a
// folder line names is gone once it is not there, wherever its folder is: its uninstall wrote
// that line just before it removed the record, and then the folders that held it.
//
// A folder line (NoteMadeFolder) names a folder a run made, by its path, device and inode, with
// the record that made it. It stays until a run finds that record gone (MadeFolders), and removes
// the folder when it is still that folder and empty; either way the line then goes. A copy in the
// ledger's folder is named by the next free number the run finds (the names are never probed one
// by one), and removed only once no line names it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "installer/ledger/ledger_lines.h"
#include "installer/ledger/shared_path.h"

class CLedger {
 public:
  // What a run that finds the lock held does while it waits: `say` is told the waiting line
  // once (kWaitingLine, and the holder's process id where the system tells it), and the wait
  // ends, the ledger then unusable, once `stop` answers true. Without `stop` the wait lasts
  // until the holder lets go.
  struct Wait {
    std::function<void(const std::string& line)> say;
    std::function<bool()> stop;
  };
  static constexpr const char* kWaitingLine =
      "waiting for another install or uninstall to finish a step";

  // Takes the lock (waiting for another process that holds it) and reads the ledger, when the
  // store's folder is there; else the first Append makes the folders and the file. `own`: the
  // run's record, whose lines the end of its uninstall takes out.
  explicit CLedger(std::string own = "", Wait wait = {});
  // Ends the run (End) and lets the lock go.
  ~CLedger();
  CLedger(const CLedger&) = delete;
  CLedger& operator=(const CLedger&) = delete;

  static std::string Path();
  static std::string CopiesFolder();

  // False when a ledger is there that is damaged or cannot be read: nothing is then noted,
  // decided or removed.
  bool IsReadable() const { return m_readable; }
  // Why it is damaged ("the ledger … is a folder", "… holds a line cut short"); empty when sound.
  const std::string& Problem() const { return m_problem; }
  void MarkDamaged(const std::string& why);
  // Why a line could not be appended, with the reason the system gave ("the ledger … cannot be
  // written (Permission denied)"); empty while every line could.
  const std::string& WriteProblem() const { return m_writeProblem; }

  // Reads the lines appended since the ledger was last read (all of them when the file was
  // replaced since): the offsets of the stacks, and the stacks in memory, take them. The lock is
  // taken again first when it was let go.
  void ReadAppended();

  // Lets the lock go before the run waits for something else than its own acts (a program, the
  // user), so that other runs act meanwhile; nothing is appended to the file opened before.
  void LetGo();
  // Takes the lock again (a no-op while it is held) and reads what other runs appended since it
  // was let go, or the whole file when one wrote it anew or removed it; false when the ledger
  // cannot be used any more (the wait was stopped, the lock cannot be taken, it is damaged).
  bool Retake();

  // The stack of the path or the value as the ledger holds it (no layers, marks or kept files:
  // it holds nothing of it). Read from its newest line the first time.
  const CSharedPath& Stack(bool file, const std::string& key, const std::string& name);
  // Appends the stack as it stands now. False when the line cannot be written.
  bool Append(const CSharedPath& path);
  // While held, the lines appended are written together, as few writes as leave whole lines
  // whatever moment a process is ended at (each within one page of the file): when the held
  // lines reach 1 MB, before the file is read or a copy kept, and when holding ends. For lines
  // no act follows (an act's line must be in the file before the act). False when held lines
  // could not be written: the ledger is then damaged.
  bool HoldAppends(bool hold);
  // The install's note, before it writes: the record `owner` is about to write `writes` where
  // the path or the value holds `now`, and keeps `copy` of what is there (path empty: none).
  // Asks the decision step and appends the stack it answers; `first` is told before the line is
  // appended whether the copy holds another product's write (no piece of the user's), and may
  // stop it. False when the line cannot be written.
  bool NoteInstall(bool file, const std::string& key, const std::string& name,
                   const std::string& owner, const CHeld& now, const CHeld& writes,
                   const CKept& copy, const std::function<bool(bool productCopy)>& first = {});
  // The install's note of a registry value it is about to write (`existed` false: the value is
  // not there).
  bool NoteWrite(const std::string& owner, const std::string& key, const std::string& name,
                 bool existed, const std::string& before, const std::string& text) {
    return NoteInstall(false, key, name, owner, existed ? CHeld::Of(before) : CHeld::Nothing(),
                       CHeld::Of(text), CKept());
  }
  // The record of this run was made by it, over the side record of one removed by hand: the
  // writes the ledger knows under its name are the gone record's, until this run notes its own.
  void SetBorn(const std::string& record) { m_born = record; }

  // The state of a record the ledger names (there, gone, or not known), looked at once a run.
  RecordState StateOf(const std::string& record);
  // The states of the records the stack names.
  std::map<std::string, RecordState> StatesOf(const CSharedPath& path);
  // The records the lines name that are there.
  std::vector<std::string> RecordsThere();
  // Takes the states of the records again (the run's own record is gone after its uninstall).
  void Refresh();

  // The place in the ledger's folder of copies a kept file is to be moved to: its next free
  // name there (false without a folder of copies).
  bool Place(const CKept& from, CKept* to);
  // Moves the kept file to that place (copies it where it cannot be moved, another file
  // system, or with `move` false). False when it could not be kept there.
  bool KeepAt(const CKept& from, const CKept& to, bool move = true);

  // Calls `settle` with each stack whose newest line names a record that is gone and holds what
  // only acts settle (a kept file only that record keeps, pieces of the user's content no write
  // holds any more), one at a time, with the states of the records it names: a stack the run did
  // not touch is held only while `settle` runs.
  using Settler =
      std::function<void(const CSharedPath& stack, std::map<std::string, RecordState> states)>;
  void SettleEach(const Settler& settle);

  // Notes a folder the run made and is about to remove, with the record that made it, so that a
  // later run removes it when this one is ended first. Never makes the ledger or its folder:
  // false when they are not there, or the line cannot be written.
  bool NoteMadeFolder(const CMadeFolder& folder);
  // The folders the lines name whose record is gone, the deepest first.
  std::vector<CMadeFolder> MadeFolders();
  // The folder's line goes with the run's end (the folder was removed, or is not the one made or
  // not empty any more).
  void SettleMadeFolder(const std::string& path);

  // Ends the run: the stacks it touched take the states of the records as they are now, the
  // file is written anew when it holds many more lines than stacks still held, the copies in
  // its folder that the run let go are removed, and the file, its folder of copies and the
  // folders made for it go once it holds nothing. Nothing is done to a damaged ledger. (A line
  // that names a gone record is read without it, so nothing needs appending for that.)
  void End();

  // Test support: asked with each line before it is appended; answering false makes the append
  // fail. An empty function removes the hook.
  using AppendHook = std::function<bool(const std::string& line)>;
  static void SetAppendHook(AppendHook hook);
  // Test support: asked with each file before it is kept in the ledger's folder; answering false
  // makes keeping it fail (as a copy to another file system that is full would).
  using KeepHook = std::function<bool(const std::string& path)>;
  static void SetKeepHook(KeepHook hook);

 private:
  // Where a stack's newest line is, and what taking out the gone records does to it.
  struct Newest {
    uint64_t offset = 0;
    bool empty = false;      // nothing is held any more
    bool changed = false;    // the line says more than is held
    bool needsActs = false;  // only acts settle it
  };
  class Index;

  void Damage(const std::string& why);
  // What the stack holds without what gone records left (`needsActs`: only acts settle it); a
  // folder's line is held as it is until SettleMadeFolder.
  CSharedPath Held(const CSharedPath& path, const std::map<std::string, RecordState>& states,
                   bool* needsActs) const;
  // Notes the folder line's record as one whose uninstall is removing it.
  void NoteLeaving(const CSharedPath& path);
  // Keeps why a line could not be appended (the first reason); false.
  bool Unwritten(int error);
  // Opens the store's folder and takes its lock; false, the ledger damaged, when it cannot.
  bool OpenLock();
  // Drops what was read of a file that is gone or written anew.
  void Forget();
  // Removes the temporaries of the file a run ended while writing it anew left (once a run).
  void RemoveLeftTemporaries();
  // Reads the file from `m_readTo` on.
  void Read();
  void Take(const std::string& line, uint64_t offset, bool* stop);
  // What the records a line names are to the run: one of them is not gone, one is its own.
  struct Named {
    bool live = false;
    bool own = false;
  };
  Named NamedOf(const std::map<std::string, RecordState>& states) const;
  // Takes in the stack (of the id) of the line at the offset, its newest: `named` what its
  // records are, `flags` what it holds without those gone (their offset aside).
  void Hold(const CSharedPath& path, const std::string& id, uint64_t offset, const Named& named,
            const Newest& flags);
  // The stack's newest line, with the counts of stacks held and changed.
  void SetNewest(uint64_t hash, const Newest& newest);
  // The stack of the line at the offset (false when it is none).
  bool StackAt(uint64_t offset, CSharedPath* path);
  // Converts a file of an earlier version's lines into stack lines; false when it is damaged.
  bool Convert(int fd);
  bool Rewrite();
  bool OpenAppend();
  bool WriteHeld();
  int CopiesDescriptor(bool make);
  std::string NextCopyName();
  void NoteNamed(const CSharedPath& path);
  // The names in the ledger's folder the stack keeps copies under.
  std::set<std::string> CopyNames(const CSharedPath& path) const;
  void RemoveReleasedCopies(const std::set<std::string>& released);

  std::string m_path;
  std::string m_copiesFolder;
  Wait m_wait;
  int m_lock = -1;  // the store's folder, locked (the ledger and its folder are reached from it)
  bool m_locked = false;  // its lock is held
  bool m_swept = false;
  int m_fd = -1;      // the ledger, open to append to
  int m_copies = -1;  // its folder of copies
  bool m_readable = true;
  std::string m_problem;
  std::string m_writeProblem;
  bool m_ended = false;
  // What was read: the numbered lines, up to which byte, of which file.
  int64_t m_lines = 0;
  uint64_t m_readTo = 0;
  dev_t m_device = 0;
  ino_t m_inode = 0;
  uint64_t m_appendAt = 0;  // the length of the file appended to
  // The lines appended while held, not written yet (they follow m_appendAt).
  bool m_holding = false;
  std::string m_held;
  bool m_names = false;  // a line names a record still there (a damaged ledger then stays)
  std::unique_ptr<Index> m_index;
  size_t m_live = 0;     // the stacks still held
  size_t m_changed = 0;  // the stacks whose newest line names a record gone
  // The stacks the run touched, by their id, and those its install noted.
  std::map<std::string, CSharedPath> m_stacks;
  std::set<std::string> m_noted;
  std::string m_born;
  // The offsets of lines that need acts (SettleEach settles those that are a stack's newest),
  // and of those that name the run's own record.
  std::vector<std::pair<uint64_t, uint64_t>> m_toSettle;  // by the hash of the stack's id
  std::string m_own;
  std::vector<uint64_t> m_ownLines;
  std::unordered_map<std::string, RecordState> m_states;
  std::unordered_map<std::string, RecordState>::const_iterator m_lastState = m_states.end();
  std::unordered_map<std::string, bool> m_folders;  // whether a folder of records is there
  // The folders made for the ledger (the store's folder and those above it that were missing).
  std::vector<std::string> m_made;
  // The highest number a line names in the folder of copies, and the next free one (-1: not
  // looked for yet).
  int64_t m_highestNamed = -1;
  int64_t m_nextCopy = -1;
  // Names in the folder of copies the run's stacks no longer name: removed at the end; and every
  // name the lines read named (all of them go with a ledger that holds nothing any more).
  std::set<std::string> m_released;
  std::set<std::string> m_namedSeen;
  // The offsets of folder lines (by the hash of their stack's id), the records they name, and the
  // ids of those settled by this run.
  std::vector<std::pair<uint64_t, uint64_t>> m_folderLines;
  std::set<std::string> m_leaving;
  std::set<std::string> m_settledFolders;
  // A record the lines read before a folder line took as not known to be gone: read again.
  bool m_restate = false;
};
