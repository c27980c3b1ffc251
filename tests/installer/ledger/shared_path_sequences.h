// Random sequences of what happens to one shared file and one shared registry value, and the
// oracle that checks each step of one against what the installer promises the user.
//
// A sequence: the user's file and value there before or not; three products A, B and C, each
// writing its own bytes to the file or another's (the same bytes), and its own text to the value
// or another's or the user's; then installs and reinstalls, uninstalls, the user editing and
// deleting the file and setting and deleting the value between any two runs, a record removed by
// hand, a record's folder unplugged and plugged in again, and runs ended at a random point and run
// again. The same seed gives the same sequence to every test that plays it: one on real files
// through the installer's programs' own calls, one through the decision step alone. Asked for
// them, the same sequence has some of its neighbouring runs of two products made one step of two
// runs at once, whose acts interleave wherever a run lets the ledger's lock go (the step's test
// plays them; the runs and their order are those of the sequence without them).
//
// The oracle knows nothing of how the installer decides: it follows what happened (which user
// content an install wrote over, who installed last, what the user did since) and checks, after
// each step, what must hold whatever the decisions were:
// - every piece of the user's content an install replaced is somewhere: in place, beside the file,
//   or kept (in a record's side folder or the ledger's folder of copies); a value's, in place, in
//   the ledger or named by a printed line;
// - once no product holds the path (none installed or on a folder unplugged), every such piece of
//   the file is in place or beside it under a name that says what it is (".before-install",
//   ".before-reinstall", numbered "-N"), and the value holds the user's or a line named it;
// - a product's bytes or text stay only while a product that wrote them is installed, unplugged,
//   or its record was removed by hand (its write is then nobody's, and stays);
// - an uninstall exits 0 exactly when it kept nothing changed and left nothing unproven; it says
//   "kept, changed since the install" only where the user's content is in place, and says it when
//   the user changed the product's write last; nothing is "lost", "left" or "FAILED", and every
//   file a line says it kept is there; the user's deletion of a product's file is no change;
// - an uninstall right after its own install puts back what was there before it (the user's
//   content, another product's write, or nothing), exits 0 and puts nothing beside.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace ledgertest {

using Content = std::optional<std::string>;

inline constexpr char kProducts[] = {'A', 'B', 'C'};
// The texts of the user's own content.
inline constexpr const char* kUsersFile = "the user's own s.txt";
inline constexpr const char* kUsersValue = "/home/user/vst";

struct Step {
  enum Kind {
    kInstall,       // the install (or reinstall) of the product
    kUninstall,     // its uninstall
    kEdit,          // the user writes `content` into the file
    kDelete,        // the user deletes the file (nothing happens when it is not there)
    kSetValue,      // the user sets the value to `content`
    kDeleteValue,   // the user deletes the value
    kRemoveRecord,  // the product's uninstall record removed by hand
    kUnplug,        // the folder of the product's record unplugged (a disk)
    kPlug,          // and plugged in again
    kTwoRuns,       // two runs of two products at once (`runs`)
  } kind;
  char product = 0;
  // A run ended at this point and run again (0: not ended). Each test counts its own points: the
  // test on real files its record's writes, the step's test the acts and ledger lines of a run.
  int kill = 0;
  std::string content;
  // kTwoRuns: the runs, and the seed of the order their stretches of acts come in.
  std::vector<Step> runs{};
  uint32_t order = 0;

  bool IsRun() const { return kind == kInstall || kind == kUninstall; }
  // "iA", "uB!3" (ended at point 3), "e", "d", "v", "x", "rA", "pA", "qA", "iA&uB" (at once).
  std::string Text() const;
};

struct Sequence {
  uint32_t seed = 0;
  bool userFile = false;
  bool userValue = false;
  std::map<char, std::string> bytes;  // what each product writes into the file
  std::map<char, std::string> texts;  // and into the value
  std::vector<Step> steps;

  // The seed, the machine and the steps on one line each: what a failing test prints.
  std::string Text() const;
  std::string StepsText(size_t count) const;
};

// The sequence of the seed; with `together`, some of its neighbouring runs of two products are
// made one step of two runs at once (drawn from numbers of their own, so the
// sequence's other steps are those it has without them).
Sequence Generate(uint32_t seed, bool together = false);
// The sequence the text tells ("iA e iB e uB", the steps as Step::Text writes them; the user's
// edits and values are numbered in their order), on the machine given: the user's file and value
// there or not, and what each product writes.
Sequence FromText(const std::string& steps, bool userFile, bool userValue,
                  const std::map<char, std::string>& bytes,
                  const std::map<char, std::string>& texts);

// The orders that lost or misnamed the user's content before the decisions were one step's, as
// sequences: the user's edit another product's install replaced, after the user edited that
// install's file too (with the user's file there and without it, and with three products writing
// the same bytes); the edit a reinstall replaced; a copy named and then said to be missing after
// the user deleted the file; and a product's bytes put back called the user's change. Each
// `name` says which.
struct NamedSequence {
  std::string name;
  Sequence sequence;
};
std::vector<NamedSequence> OrdersThatFailedBefore();

// What the machine holds after a step, as the oracle looks at it.
struct World {
  Content file;
  // Files beside the shared file whose name begins with its name and ".before-": the rest of the
  // name (".before-install-2") and the content.
  std::map<std::string, std::string> beside;
  // Every other file that may keep a piece of the user's (the records' side folders, the ledger's
  // folder of copies, a folder unplugged), by its path.
  std::map<std::string, std::string> kept;
  // The paths of every file there is (the shared one and those beside it too).
  std::set<std::string> names;
  Content value;
  std::string ledger;  // the ledger's text (empty without one)
};

// What one of two runs at once did, as the test saw it: its exit status (as Oracle::After takes
// it), the lines it printed and the paths of every file there was when it ended; for the file
// and the value, its acts on it (an install's write, the undo an uninstall decides the path by;
// one more for each time the run was ended after it and run again), each with what the path held
// as it began and as it ended and when it came (a count the two runs share); and what the file
// held as each line came that says the run kept it changed.
struct RunSeen {
  int exit = 0;
  std::string output;
  std::set<std::string> names;
  struct Act {
    Content before;
    Content after;
    int at = 0;
  };
  std::vector<Act> file;
  std::vector<Act> value;
  std::vector<Content> keptChanged;
};

class Oracle {
 public:
  using Failure = std::optional<std::pair<std::string, std::string>>;

  explicit Oracle(const Sequence& sequence);

  // Told before each step, with the machine as the step finds it.
  void Before(const Step& step, const World& world);
  // Told after each step, with the machine as it left it and, for a run, the exit status and the
  // lines it printed; the check that failed and what it found, or nothing.
  Failure After(const Step& step, const World& world, int exit, const std::string& output);
  // Told after a step of two runs at once, with what each of them did. Each path is checked as
  // if the runs' acts on it came one after the other in the order they came: the other acts of a
  // run (an uninstall's newer entries, a run's end) may come anywhere, and change nothing the
  // user is owed.
  Failure AfterBoth(const Step& step, const World& world, const RunSeen (&seen)[2]);

 private:
  enum class State { kNone, kInstalled, kGone, kUnplugged };
  bool IsProductBytes(const std::string& content) const;
  bool IsProductText(const std::string& text) const;
  // A product installed or on an unplugged folder: it may still hold the path.
  bool Holders() const;
  // A product other than `besides` that is installed, on an unplugged folder or whose record was
  // removed by hand writes the content into the file (the value).
  bool Written(bool file, const std::string& content, char besides) const;
  Failure CheckPieces(const World& world) const;
  // The runs of one step: what each printed, their acts on the file and then on the value, each
  // path's in the order they came, and what must hold once they have all ended.
  Failure Runs(std::span<const Step* const> runs, std::span<const RunSeen> seen,
               const World& world);
  Failure RunLines(const Step& run, const RunSeen& seen);
  // One act of the run on the file (the value): `act` null when it made none, `last` its last.
  Failure PathAct(bool file, const Step& run, const RunSeen& seen, const RunSeen::Act* act,
                  bool last);
  // An install replaces the content at the file: a piece of the user's is owed.
  void Replaces(const Step& run, const Content& over);

  const Sequence& m_sequence;
  std::map<char, State> m_states;
  // The file's pieces the user is owed, each with whether a reinstall replaced it last.
  std::map<std::string, bool> m_owed;
  std::map<std::string, bool> m_everOwed;
  std::set<std::string> m_eitherKind;  // pieces either name fits (see Before)
  // The user's value that the first install over it replaced, while it is owed, and whether a
  // line has named it since.
  Content m_owedValue;
  bool m_valueNamed = false;
  // Who put what the value holds there: 'U' the user, a product ('*' one told apart by its
  // text alone), 0 nothing.
  char m_valueBy = 0;
  // The product whose install touched the file and the value last (0: an uninstall did), and
  // what the user did to them since ('e' an edit, 'd' a deletion, 0 nothing).
  char m_lastFileRun = 0;
  char m_lastValueRun = 0;
  char m_fileAct = 0;
  char m_valueAct = 0;
  // The user's last deletion of the file (the value) removed the user's own content, not a
  // product's.
  bool m_deletedUsers = false;
  bool m_deletedUsersValue = false;
  // The install just before, and the machine before it: an uninstall right after it undoes it.
  struct Undoable {
    char product = 0;
    bool file = false;
    bool value = false;
    World before;
  };
  std::optional<Undoable> m_undoable;
  // While the runs of a step are checked: for each product, whether an act of its run left the
  // user's content at the file (the value) as the act ended (a run ended and run again may say
  // what such an act did, though the other run came since); and whether an install among two at
  // once was ended and run again (the other may have come between its note and its write, and
  // then replaced the user's content with a note of the ended one's on top).
  std::map<char, bool> m_fileChangedOnce;
  std::map<char, bool> m_valueChangedOnce;
  bool m_installEnded = false;
  std::optional<Undoable> m_pending;
  World m_before;
};

}  // namespace ledgertest
