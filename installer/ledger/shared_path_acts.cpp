/*
 * Carries out a decision already made about one shared file or value through calls on an
 * ISharedPathActs, and sums up the result for the run. A failed act at the path, or a failed
 * append that has to come before a move, ends it at once; a kept file that cannot be moved or
 * given back is reported while the rest goes on. Between the moves a local copy of the stack is
 * edited to match which of them succeeded.
 */
#include "installer/ledger/shared_path_acts.h"

#include <algorithm>
#include <map>
#include <vector>

namespace {

// Does nothing when the content is not named. The last place takes its key with it:
// CSharedPath::Empty asks whether `kept` has keys, so an empty list left behind would make a
// finished stack count as still in use.
void DropPlace(CSharedPath& path, const std::string& text, const std::string& place) {
  const auto kept = path.kept.find(text);
  if (kept == path.kept.end()) return;
  kept->second.erase(std::remove_if(kept->second.begin(), kept->second.end(),
                                    [&](const CKept& at) { return at.path == place; }),
                     kept->second.end());
  if (kept->second.empty()) path.kept.erase(kept);
}

// Works on the text alone: "/a/b/c" gives "/a/b", and a path without a slash comes back whole.
std::string FolderOf(const std::string& path) { return path.substr(0, path.find_last_of('/')); }

// What the install replaced, for a line that keeps something changed: where it is kept once the
// acts are done (given back beside the file, moved into the ledger's folder, or where it was
// kept, while it is there).
std::string BeforeText(const CQuestion& question, const CDecision& decision,
                       const std::map<std::string, std::string>& keptAt) {
  const CBefore& before = decision.before;
  if (!before.known) return {};
  if (!before.held.exists) return " (before the install it held nothing)";
  if (!question.path.file) return " (before the install it held \"" + before.held.text + "\")";
  if (before.product) return " (before the install it held another product's file)";
  // A place these acts filled comes first: `keptNow` was read before them and cannot know it.
  const auto at = keptAt.find(before.held.text);
  if (at != keptAt.end())
    return " (before the install it held the file now kept as " + at->second + ")";
  for (const CSharedPath* path : {&decision.given, &decision.after}) {
    const auto kept = path->kept.find(before.held.text);
    if (kept == path->kept.end()) continue;
    for (const CKept& place : kept->second) {
      if (question.keptNow.count(place.path) != 0) {
        return " (before the install it held the file kept as " + place.path + ")";
      }
    }
  }
  return " (before the install it held a file of which no copy is left)";
}

}  // namespace

CCarried CarryOut(const CQuestion& question, const CDecision& decision, ISharedPathActs& acts) {
  CCarried carried;
  carried.outcome = decision.outcome;
  carried.keepEntry = decision.keepEntry;
  // With `return` this ends the steps; called alone it only marks the result and the later steps
  // go on. Either way the entry stays for a later run.
  auto failed = [&] {
    carried.outcome = Outcome::kFailed;
    carried.keepEntry = true;
    return carried;
  };
  if (decision.first && !acts.Append(*decision.first)) return failed();
  // `question.now` is what the decision was based on. When the path holds something else by now,
  // the act returns false and `decision.after` is not appended for a change that did not happen.
  if (decision.act == CDecision::Act::kPut &&
      !acts.Put(question.path, decision.from, decision.move, decision.puts, question.now)) {
    return failed();
  }
  if (decision.act == CDecision::Act::kRemove && !acts.Remove(question.path, question.now)) {
    return failed();
  }
  // Where each content is kept once the acts are done.
  std::map<std::string, std::string> keptAt;
  CSharedPath after = decision.after;
  std::vector<std::pair<CDecision::HandOn, CKept>> moves;
  bool handFailed = false;
  // Only chooses the new places; the files move after the stack naming them is appended.
  for (const CDecision::HandOn& handOn : decision.handOn) {
    CKept to;
    if (!acts.KeepPlace(handOn.from, &to)) {
      acts.Say("FAILED    keeping " + handOn.from.path +
                   ", which the ledger still needs, in its "
                   "folder of copies; it stays where it is",
               true);
      handFailed = true;
      continue;
    }
    after.AddKept(handOn.text, to);
    moves.emplace_back(handOn, to);
  }
  // New places must be in the ledger even when the decision itself changed nothing, hence the
  // second condition. A failure stops before any of these files has moved.
  if ((decision.append || !moves.empty()) && !acts.Append(after)) return failed();
  for (const auto& [handOn, to] : moves) {
    if (acts.KeepAt(handOn.from, to)) {
      keptAt[handOn.text] = to.path;
      continue;
    }
    acts.Say("FAILED    keeping " + handOn.from.path + ", which the ledger still needs, in " +
                 FolderOf(to.path) + "; it stays where it is",
             true);
    // The file did not reach the new place, so only that name is taken out again.
    DropPlace(after, handOn.text, to.path);
    handFailed = true;
  }
  // Moved: the places they were kept at are named no more.
  bool moved = false;
  for (const auto& [handOn, to] : moves) {
    if (keptAt.count(handOn.text) == 0) continue;
    DropPlace(after, handOn.text, handOn.from.path);
    moved = true;
  }
  // The line appended before the moves already names the new places, so a failure here does not
  // stop the run.
  if (moved || handFailed) acts.Append(after);
  if (handFailed) failed();
  if (!decision.beside.empty()) {
    // The names first, in the ledger, then the moves, then the stack without the pieces.
    CSharedPath intent = after;
    std::vector<std::string> names;
    std::set<std::string> taken;
    for (const CDecision::Beside& beside : decision.beside) {
      // `taken` grows with each name, so two pieces of the same kind get different ones. An empty
      // name is stored too, which keeps `names` in step with `decision.beside`.
      names.push_back(acts.BesideName(question.path, PieceSuffix(beside.kind), beside.text, taken));
      taken.insert(names.back());
      if (!names.back().empty()) intent.AddKept(beside.text, {names.back(), "", beside.from.asIs});
    }
    // A stack only the record tells of is not written to the ledger, but its pieces are still
    // given back.
    if (decision.ledger && !acts.Append(intent)) return failed();
    bool given = true;
    for (size_t i = 0; i < decision.beside.size(); ++i) {
      const CDecision::Beside& beside = decision.beside[i];
      const std::string what = PieceText(beside.kind, question.path.key);
      if (!names[i].empty() && acts.GiveBeside(beside.from, beside.move, names[i])) {
        acts.Say("kept      " + names[i] + ", " + what, false);
        keptAt[beside.text] = names[i];
        continue;
      }
      acts.Say("FAILED    keeping " + question.path.key + PieceSuffix(beside.kind) + ", " + what +
                   ", in " + beside.from.path,
               true);
      if (!names[i].empty()) DropPlace(intent, beside.text, names[i]);
      given = false;
    }
    // One failure keeps the whole `intent`: with the first of two pieces given and the second not,
    // it still names the first one's new place, while the name chosen for the second has been
    // dropped.
    if (decision.ledger) acts.Append(given ? decision.given : intent);
    if (!given) failed();
  }
  // A value keeps what it holds once no write holds it: what the user had before the writes is
  // named.
  for (const CHeld& dropped : decision.dropped) {
    acts.Say("kept      " + question.path.key + "," + question.path.name +
                 " as it is; before an install wrote over it, it held \"" + dropped.text + "\"",
             false);
  }
  // A lost piece is told and counted, but does not turn the outcome into a failure.
  for (const PieceKind kind : decision.lost) {
    acts.Say("lost      " + PieceText(kind, question.path.key) + ": no copy of it is left", false);
    ++carried.lost;
  }
  // Each remark below belongs to a different outcome, so at most one is set, and a result marked
  // kFailed on the way gets none.
  if (carried.outcome == Outcome::kChanged) carried.before = BeforeText(question, decision, keptAt);
  if (decision.asIsChanged && carried.outcome == Outcome::kRestored) {
    carried.before = " (the file that was there came back as it is: it changed since it was kept)";
  }
  if (!decision.reason.empty() && carried.outcome == Outcome::kRemoved) {
    carried.before = " (" + decision.reason + ")";
  }
  return carried;
}
