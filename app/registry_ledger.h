// The ledger of the registry values that installs write, kept beside the registry store
// ("<store folder>/registry.ledger"). For each value it holds what the value held before the
// first install that wrote it and, newest last, the text each install wrote since, under the
// name of that install's record. It outlives any one record: two products that write the same
// value can be uninstalled in either order, and the value the user had before comes back.
//
// The ledger is a file of lines that are only ever appended, each in one write, so that a
// process ended at any moment leaves whole lines; it is read by replaying them, and removed
// once no value is left in it. A ledger object holds the lock of the store's folder (an
// advisory lock the system releases when its holder ends) from its making to its end, so that
// reading a value, deciding and writing it are one step for every process that uses it.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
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
    kSetBack,      // the value gets `text` back (what it held before the install's write)
    kDelete,       // the value was not there before the install's write: it goes
    kAlreadyBack,  // the value holds what it held before the write (it never happened)
    kLeftToNewer,  // a newer install's text is in the value: it stays, for that install
    kChanged,      // the user changed the value since: it stays
  };

  // Takes the lock (waiting for another process that holds it) and reads the ledger.
  VRegistryLedger();
  ~VRegistryLedger();
  VRegistryLedger(const VRegistryLedger&) = delete;
  VRegistryLedger& operator=(const VRegistryLedger&) = delete;

  static std::string LedgerPath();

  // False when a ledger is there that cannot be read: nothing is then noted or decided.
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

 private:
  struct Write {
    std::string owner;
    std::string text;
  };
  struct Value {
    std::string key;
    std::string name;
    bool existedBefore = false;
    std::string before;
    std::vector<Write> writes;  // the installs' texts, newest last
    // Installs whose text was replaced by the user's since: nothing is given back for them.
    std::set<std::string> overtaken;
  };
  using ValueId = std::pair<std::string, std::string>;

  // How many of the value's writes, the newest first, it does not hold while it holds what it
  // held before each of them (`exists` false: it is not there): writes that never happened (the
  // process was ended first), or that an uninstall gave back before it was ended.
  static size_t UnhappenedWrites(const Value& value, bool exists, const std::string& now);
  static ValueId IdOf(const std::string& key, const std::string& name);
  void Replay(const std::vector<std::string>& fields);
  bool Append(const std::vector<std::string>& fields);

  std::map<ValueId, Value> m_values;
  std::string m_path;
  int m_lock = -1;
  bool m_readable = true;
};

}  // namespace VApplication
