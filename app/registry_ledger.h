// The ledger of what installs write over: registry values and files, kept beside the registry
// store ("<store folder>/registry.ledger"). For each value or file it holds what was there
// before the first install that wrote it and, newest last, what each install wrote since, under
// the name of that install's record. It outlives any one record: two products that write the
// same value or file can be uninstalled in either order, and what the user had before comes
// back. A file's texts are fingerprints; what it held before is also a copy's path (kept in the
// record's side folder, or in the ledger's own folder once that record is gone).
//
// The ledger is a file of numbered lines, each appended in one write, so that a process ended
// at any moment leaves whole lines. It is read by replaying them; lines out of their order, a
// line cut short, an empty file or something else than a regular file in its place make it
// damaged: nothing is then noted or decided from it. A write undone by an uninstall stays known
// as undone while its record is there; the lines of installs whose record is gone are dropped
// when the ledger is read (it is then written anew, short), and it is removed once it holds
// nothing. A ledger object holds the lock of the store's folder (an advisory lock the system
// releases when its holder ends) from its making to its end, so that reading a value, deciding
// and writing it are one step for every process that uses it.
#pragma once

#include <cstdint>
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
  // What the uninstall of one install's write of a value does to the value.
  enum class Undo {
    kNotNoted,     // the ledger holds nothing of this install for the value
    kForgotten,    // the install's write was undone already (an earlier entry, an earlier run)
    kSetBack,      // the value gets `text` back (what it held before the install's write)
    kDelete,       // the value was not there before the install's write: it goes
    kAlreadyBack,  // the value holds what it held before the write (it never happened)
    kLeftToNewer,  // a newer install's text is in the value: it stays, for that install
    kChanged,      // the user changed the value since: it stays
  };

  // What a file held before the writes the ledger knows of it.
  struct FileBefore {
    bool existed = false;
    std::string text;   // its fingerprint
    std::string copy;   // where a copy of it is kept
    size_t writes = 0;  // the installs' writes over it the ledger holds
  };

  // Takes the lock (waiting for another process that holds it) and reads the ledger.
  VRegistryLedger();
  ~VRegistryLedger();
  VRegistryLedger(const VRegistryLedger&) = delete;
  VRegistryLedger& operator=(const VRegistryLedger&) = delete;

  static std::string LedgerPath();
  // The folder of the copies the ledger keeps of files whose records are gone.
  static std::string CopiesFolder();

  // False when a ledger is there that is damaged or cannot be read: nothing is then noted or
  // decided.
  bool IsReadable() const { return m_readable; }

  // Notes that the install of `owner` is about to write `text` into the value, which holds
  // `before` now (`existed` false: it is not there). A value that holds another text than the
  // newest install wrote was changed by the user: the earlier installs' texts are then no
  // longer given back. False when the line cannot be written.
  bool NoteWrite(const std::string& owner, const std::string& key, const std::string& name,
                 bool existed, const std::string& before, const std::string& text);
  // What the uninstall of `owner` does to the value, which holds `now` (`exists` false: it is
  // not there); `text` receives the text to set back.
  Undo Decide(const std::string& owner, const std::string& key, const std::string& name,
              bool exists, const std::string& now, std::string* text) const;
  // Forgets the write of `owner` (once the uninstall has done what Decide answered). False
  // when the line cannot be written.
  bool Forget(const std::string& owner, const std::string& key, const std::string& name);

  // The same for a file, by its path: the texts are fingerprints, and `copy` names a copy of
  // what the path holds before the write (empty: none was kept).
  bool NoteFileWrite(const std::string& owner, const std::string& path, bool existed,
                     const std::string& before, const std::string& text, const std::string& copy);
  Undo DecideFile(const std::string& owner, const std::string& path, bool exists,
                  const std::string& now, std::string* text) const;
  bool ForgetFile(const std::string& owner, const std::string& path);
  // True when the ledger knows the path; `before` receives what it held before the writes.
  bool FileKnown(const std::string& path, FileBefore* before) const;
  // True when the newest write the ledger knows of the path is another install's than `owner`'s,
  // and wrote `text`.
  bool NewestWriteIsAnothers(const std::string& owner, const std::string& path,
                             const std::string& text) const;
  // Replaces what the path held before the writes the ledger holds (the write of an install
  // the ledger did not know lay below them, or the copy moved). False when it cannot be noted.
  bool SetFileBefore(const std::string& path, const FileBefore& before);

 private:
  struct Write {
    std::string owner;
    std::string text;
  };
  struct Item {
    std::string kind;
    std::string key;
    std::string name;
    bool existedBefore = false;
    std::string before;
    std::string beforeCopy;
    std::vector<Write> writes;  // the installs' texts, newest last
    // Installs whose text was replaced by the user's since: nothing is given back for them.
    std::set<std::string> overtaken;
    // Installs whose write an uninstall undid.
    std::set<std::string> undone;
  };
  using ItemId = std::tuple<std::string, std::string, std::string>;

  static ItemId IdOf(const std::string& kind, const std::string& key, const std::string& name);
  // How many of the item's writes, the newest first, it does not hold while it holds what it
  // held before each of them (`exists` false: it is not there): writes that never happened (the
  // process was ended first), or that an uninstall gave back before it was ended.
  static size_t UnhappenedWrites(const Item& item, bool exists, const std::string& now);
  Undo DecideItem(const ItemId& id, const std::string& owner, bool exists, const std::string& now,
                  std::string* text) const;
  bool NoteItem(const std::string& kind, const std::string& owner, const std::string& key,
                const std::string& name, bool existed, const std::string& before,
                const std::string& text, const std::string& copy);
  bool ForgetItem(const std::string& kind, const std::string& owner, const std::string& key,
                  const std::string& name);
  // Replays one line's fields (without its number); false for a line that is no ledger line.
  bool Replay(const std::vector<std::string>& fields);
  bool Append(const std::vector<std::string>& fields);
  void Read();
  // Drops what installs whose record is gone left, and writes the ledger anew when that or
  // lines that no longer say anything made it longer than what it holds.
  void Compact();
  // The lines that say what the ledger holds now.
  std::vector<std::vector<std::string>> StateLines() const;
  bool Rewrite();

  std::map<ItemId, Item> m_items;
  std::string m_path;
  int m_lock = -1;
  bool m_readable = true;
  int64_t m_lines = 0;  // the numbered lines the file holds
};

}  // namespace VApplication
