#include "installer/ledger/shared_path.h"

#include <algorithm>
#include <utility>

namespace {

using Who = CLayer::Who;

// A write the user removed counts as in place: its absence is no content of the user's, and what
// lies below it still comes back.
bool HoldsWrite(const CLayer& layer, const CHeld& now) {
  return (!now.exists && layer.who != Who::kUser) || layer.held == now;
}

// A nobody's write is in place only while the path holds it (its removal leaves nothing to keep
// known).
bool NobodyInPlace(const CLayer& layer, const CHeld& now) {
  return layer.who == Who::kNobody && layer.held == now;
}

bool IsGone(const std::map<std::string, RecordState>& states, const std::string& record) {
  const auto found = states.find(record);
  return found != states.end() && found->second == RecordState::kGone;
}

bool IsUnknown(const std::map<std::string, RecordState>& states, const std::string& record) {
  const auto found = states.find(record);
  return !record.empty() && found != states.end() && found->second == RecordState::kUnknown;
}

std::vector<CLayer>::iterator WriteOf(std::vector<CLayer>& layers, const std::string& owner) {
  return std::find_if(layers.begin(), layers.end(), [&](const CLayer& layer) {
    return layer.who == Who::kProduct && layer.owner == owner;
  });
}

// A write on top that the path does not hold while it holds what lies below it: the write never
// happened (its process was ended first), or an uninstall gave back what lay below it before it
// was ended. It is taken off (with a nobody's write it replaced, when what lies below that is
// back), and its record answered; false when it is not such a write.
bool TakeUnhappened(std::vector<CLayer>& layers, const CHeld& now, std::string* owner) {
  if (layers.size() < 2 || layers.back().who != Who::kProduct || HoldsWrite(layers.back(), now)) {
    return false;
  }
  size_t under = layers.size() - 1;
  while (under > 0 && layers[under - 1].who == Who::kNobody) {
    if (layers[under - 1].held == now) {
      *owner = layers.back().owner;
      layers.pop_back();
      return true;
    }
    --under;
  }
  if (under == 0 || layers[under - 1].held != now) return false;
  *owner = layers.back().owner;
  layers.erase(layers.begin() + static_cast<std::ptrdiff_t>(under), layers.end());
  return true;
}

// A gone record's write below the top still tells what lay below the write on top: a path that
// holds it is an uninstall of the write on top that put it back and was ended before its ledger
// line (the gone record's bytes are back as nobody's, never the user's). Looked at before the
// gone records' writes are taken out of the stack.
void TakeUndoneOverGone(CSharedPath& path, const CHeld& now,
                        const std::map<std::string, RecordState>& states) {
  const std::vector<CLayer>& layers = path.layers;
  if (layers.size() < 2 || layers[layers.size() - 2].who != Who::kProduct ||
      !IsGone(states, layers[layers.size() - 2].owner)) {
    return;
  }
  std::string unhappened;
  if (TakeUnhappened(path.layers, now, &unhappened)) path.undone[unhappened] = Outcome::kRestored;
}

bool IsPiece(const std::vector<CLayer>& layers, size_t i) {
  return layers[i].who == Who::kUser && layers[i].held.exists && i + 1 < layers.size();
}

// The contents a kept file is needed for: what lies below the top, which may come back.
std::set<std::string> Needed(const CSharedPath& path) {
  std::set<std::string> needed;
  for (size_t i = 0; i + 1 < path.layers.size(); ++i) {
    if (path.layers[i].held.exists && path.layers[i].who != Who::kNobody) {
      needed.insert(path.layers[i].held.text);
    }
  }
  return needed;
}

// The first kept file of the content that is there and, for a copy, still holds it.
std::optional<CKept> Usable(const CQuestion& question, const CSharedPath& path,
                            const std::string& text) {
  const auto kept = path.kept.find(text);
  if (kept == path.kept.end()) return std::nullopt;
  for (const CKept& place : kept->second) {
    const auto now = question.keptNow.find(place.path);
    if (now != question.keptNow.end() && (place.asIs || now->second == text)) return place;
  }
  return std::nullopt;
}

// Drops what nothing needs: a nobody's write below the top, kept files of contents no layer
// below the top holds (and those the run found missing, unless a record not known to be gone
// keeps them: a folder not plugged in), the layers of a value no write holds (it keeps what it
// holds) and of a file that holds no piece of the user's any more.
void Tidy(CSharedPath& path, const std::map<std::string, std::string>* keptNow,
          const std::map<std::string, RecordState>& states) {
  // A nobody's write below others says nothing any more, but for the one right below the write
  // that replaced it: until that write is in place, the path may still hold the nobody's.
  for (size_t i = path.layers.size(); i-- > 1;) {
    const bool replaced = i + 2 == path.layers.size() && path.layers.back().who == Who::kProduct;
    if (path.layers[i].who == Who::kNobody && i + 1 != path.layers.size() && !replaced) {
      path.layers.erase(path.layers.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  if (!path.HasProducts() && !path.layers.empty() && path.layers.back().who != Who::kNobody) {
    bool pieces = false;
    for (size_t i = 0; path.file && i < path.layers.size(); ++i) {
      pieces = pieces || IsPiece(path.layers, i);
    }
    if (!pieces) path.layers.clear();
  }
  const std::set<std::string> needed = Needed(path);
  for (auto it = path.kept.begin(); it != path.kept.end();) {
    std::vector<CKept>& places = it->second;
    if (keptNow != nullptr) {
      places.erase(std::remove_if(places.begin(), places.end(),
                                  [&](const CKept& place) {
                                    return keptNow->count(place.path) == 0 &&
                                           !IsUnknown(states, place.holder);
                                  }),
                   places.end());
    }
    it = needed.count(it->first) == 0 || places.empty() ? path.kept.erase(it) : std::next(it);
  }
}

void DropGone(CSharedPath& path, const std::map<std::string, RecordState>& states) {
  for (size_t i = path.layers.size(); i-- > 0;) {
    CLayer& layer = path.layers[i];
    if (layer.who != Who::kProduct || !IsGone(states, layer.owner)) continue;
    // On top its content may still be in place: it is nobody's, never the user's. Below others
    // it says nothing any more.
    if (i + 1 == path.layers.size()) {
      layer.who = Who::kNobody;
    } else {
      path.layers.erase(path.layers.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  for (auto it = path.undone.begin(); it != path.undone.end();) {
    it = IsGone(states, it->first) ? path.undone.erase(it) : std::next(it);
  }
  // (Its kept files stay named until a run finds them moved or gone: a line may name the place
  // one is about to be moved to before the move.)
}

bool IsBesideName(const CSharedPath& path, const std::string& place) {
  const std::string prefix = path.key + ".before-";
  return place.compare(0, prefix.size(), prefix) == 0;
}

// Whether a kept file may be moved out of where it is kept: it is the ledger's, or its record
// goes (the record of this run, or one gone) — another record's stays its own.
bool Movable(const CQuestion& question, const CKept& place) {
  return place.holder.empty() || place.holder == question.owner ||
         IsGone(question.states, place.holder);
}

CBefore BeforeOf(const CLayer& layer) {
  CBefore before;
  before.known = true;
  before.held = layer.held;
  before.product = layer.who != Who::kUser;
  before.kind = layer.kind;
  return before;
}

// What a run that leaves a stack does for the pieces of the user's content in it: kept files
// only the run's own record (or a gone one) keeps go into the ledger's folder while a write still
// holds the path; once none does, every piece not in place goes back beside the file (one whose
// kept files are all on a folder not plugged in waits for it). `held` is what the path holds once
// the decision's act is done.
void Settle(const CQuestion& question, const CHeld& held, CDecision& decision) {
  CSharedPath& after = decision.after;
  // A file moved to the path is no longer where it was kept.
  if (decision.act == CDecision::Act::kPut && decision.move) {
    for (auto& [text, places] : after.kept) {
      places.erase(
          std::remove_if(places.begin(), places.end(),
                         [&](const CKept& place) { return place.path == decision.from.path; }),
          places.end());
    }
  }
  if (!after.file && !after.HasProducts()) {
    // A value no write holds keeps what it holds.
    // (What was there before the install a line that keeps the user's change names.)
    std::set<std::string> named;
    if (decision.outcome == Outcome::kChanged && decision.before.known &&
        decision.before.held.exists) {
      named.insert(decision.before.held.text);
    }
    const bool nobody = !after.layers.empty() && NobodyInPlace(after.layers.back(), held);
    for (size_t i = 0; i < after.layers.size() && !nobody; ++i) {
      const CLayer& piece = after.layers[i];
      if (IsPiece(after.layers, i) && piece.held != held && named.insert(piece.held.text).second) {
        decision.dropped.push_back(piece.held);
      }
    }
  }
  Tidy(after, &question.keptNow, question.states);
  // The newest kept file that still holds the content (one the run may move, when `movable`).
  auto usable = [&](const std::string& text, bool movable) {
    std::optional<CKept> found;
    const auto kept = after.kept.find(text);
    if (kept == after.kept.end()) return found;
    for (const CKept& place : kept->second) {
      const auto now = question.keptNow.find(place.path);
      if (!found && now != question.keptNow.end() && (place.asIs || now->second == text) &&
          (!movable || Movable(question, place))) {
        found = place;
      }
    }
    return found;
  };
  auto waits = [&](const std::string& text) {
    const auto kept = after.kept.find(text);
    return kept != after.kept.end() &&
           std::any_of(kept->second.begin(), kept->second.end(), [&](const CKept& place) {
             return IsUnknown(question.states, place.holder);
           });
  };
  const bool orphan = !after.HasProducts();
  if (!orphan || !after.file) {
    // Kept files that the going or gone records alone keep come into the ledger's folder. A
    // record whose uninstall has undone its write here is going too: its side folder goes when
    // that run ends, which may be after this one has let the ledger go, and that run may have
    // left the content to this record's copy.
    for (const std::string& text : Needed(after)) {
      const auto kept = after.kept.find(text);
      if (kept == after.kept.end()) continue;
      const bool elsewhere =
          std::any_of(kept->second.begin(), kept->second.end(), [&](const CKept& place) {
            return question.keptNow.count(place.path) != 0 &&
                   (place.holder.empty() ||
                    (!Movable(question, place) && after.undone.count(place.holder) == 0));
          });
      // (From the run's own or a gone record's folder rather than a going one's, when it can.)
      std::optional<CKept> from = usable(text, true);
      if (!from) from = usable(text, false);
      if (!elsewhere && from) decision.handOn.push_back({text, *from});
    }
  }
  std::set<std::string> given;
  bool waiting = false;
  if (orphan && after.file) {
    for (size_t i = 0; i < after.layers.size(); ++i) {
      if (!IsPiece(after.layers, i)) continue;
      const CLayer& piece = after.layers[i];
      if (piece.held == held || given.count(piece.held.text) != 0) continue;
      const std::optional<CKept> from = usable(piece.held.text, false);
      if (!from) {
        if (waits(piece.held.text)) {
          waiting = true;
        } else {
          decision.lost.push_back(piece.kind);
          given.insert(piece.held.text);
        }
        continue;
      }
      given.insert(piece.held.text);
      decision.beside.push_back({piece.held.text, *from, piece.kind,
                                 Movable(question, *from) && !IsBesideName(after, from->path)});
    }
  }
  if (orphan) {
    decision.given = after;
    CSharedPath& rest = decision.given;
    for (const std::string& text : given) rest.kept.erase(text);
    if (waiting) {
      for (size_t i = rest.layers.size(); i-- > 0;) {
        if (IsPiece(rest.layers, i) && given.count(rest.layers[i].held.text) != 0) {
          rest.layers.erase(rest.layers.begin() + static_cast<std::ptrdiff_t>(i));
        }
      }
    } else {
      // Once the pieces are beside the file, a nobody's write still in place stays known (over
      // nothing, for a file): it is never taken for the user's.
      // (A value's stays whole: what the user had before it stays named.)
      const std::vector<CLayer> layers = rest.layers;
      const bool nobody = layers.size() >= 2 && NobodyInPlace(layers.back(), held);
      if (after.file || !nobody) {
        rest.layers.clear();
        rest.kept.clear();
        if (nobody) {
          rest.layers = {{Who::kUser, "", CHeld::Nothing(), PieceKind::kOriginal}, layers.back()};
        }
      }
    }
    if (decision.beside.empty()) decision.after = std::move(decision.given);
  }
  decision.ledger = true;
  decision.append = !(decision.after == question.path);
}

// Without the ledger: what the record itself tells of what was there before.
CDecision Unproven(const CQuestion& question, const std::string& reason) {
  CDecision decision;
  decision.append = false;
  const CRecordView& record = question.record;
  CHeld first;
  bool known = false;
  if (question.path.file) {
    known = true;
    if (!record.copies.empty()) {
      first = CHeld::Of(record.copies.front().text);
      decision.before.product = record.copies.front().product;
      // Its copy is named only while it is there.
      decision.before.kept = record.copies.front().text.empty() ? "" : record.copies.front().path;
    }
    const bool inPlace = record.copies.empty()
                             ? !question.now.exists
                             : question.now.exists && !record.copies.front().text.empty() &&
                                   record.copies.front().text == question.now.text;
    if (inPlace) {
      decision.outcome = question.now.exists ? Outcome::kRestored : Outcome::kGone;
      return decision;
    }
  } else {
    known = record.firstKnown;
    first = record.first;
    if (known && first == question.now) {
      decision.outcome = question.now.exists ? Outcome::kRestored : Outcome::kGone;
      return decision;
    }
  }
  decision.outcome = Outcome::kUnproven;
  decision.keepEntry = true;
  decision.before.known = known;
  decision.before.held = first;
  decision.reason = reason;
  return decision;
}

// A write the ledger does not know: the record's own copies give the user's file back (the
// newest is what the newest install replaced, the older ones what was there before its first
// install and the user's edits reinstalls replaced), and its notes the value's.
CDecision RecordOnly(const CQuestion& question) {
  CDecision decision;
  const CRecordView& record = question.record;
  const CHeld& now = question.now;
  if (!question.path.file) {
    if (!now.exists) {
      decision.outcome = Outcome::kGone;
    } else if (!record.written.empty() && record.written.count(now.text) == 0) {
      decision.outcome = Outcome::kChanged;
      decision.before.known = record.beforeKnown;
      decision.before.held = record.before;
    } else if (!record.beforeKnown || !record.before.exists) {
      decision.act = CDecision::Act::kRemove;
      decision.outcome = Outcome::kRemoved;
    } else {
      if (record.before != now) {
        decision.act = CDecision::Act::kPut;
        decision.puts = record.before;
      }
      decision.outcome = Outcome::kRestored;
    }
    return decision;
  }
  const std::vector<CRecordView::Copy>& copies = record.copies;
  const bool changed = now.exists && !record.written.empty() && record.written.count(now.text) == 0;
  size_t pieces = copies.size();
  CHeld held = now;
  if (!copies.empty() && now.exists && copies.back().text == now.text) {
    // The user's file is in place: the copy never happened, or it was put back already.
    decision.outcome = Outcome::kRestored;
    pieces = copies.size() - 1;
  } else if (changed) {
    decision.outcome = Outcome::kChanged;
    if (!copies.empty()) {
      decision.before = {
          true, CHeld::Of(copies.front().text), copies.front().product, PieceKind::kOriginal, "",
          false};
    }
  } else if (!copies.empty()) {
    if (copies.back().text.empty()) {
      return Unproven(question, "No copy of what it held before the install is left");
    }
    decision.act = CDecision::Act::kPut;
    decision.from = {copies.back().path, question.owner, false};
    decision.move = true;
    decision.puts = CHeld::Of(copies.back().text);
    decision.before = {true, decision.puts, copies.back().product, PieceKind::kOriginal, "", false};
    held = decision.puts;
    decision.outcome = Outcome::kRestored;
    pieces = copies.size() - 1;
  } else {
    decision.act = now.exists ? CDecision::Act::kRemove : CDecision::Act::kLeave;
    decision.outcome = now.exists ? Outcome::kRemoved : Outcome::kGone;
  }
  // The copies of the user's content that are not what the path holds go beside it, each once;
  // another product's file never does.
  std::set<std::string> shown;
  if (held.exists) shown.insert(held.text);
  for (size_t i = 0; i < pieces; ++i) {
    const CRecordView::Copy& copy = copies[i];
    if (copy.product || copy.text.empty() || !shown.insert(copy.text).second) continue;
    decision.beside.push_back({copy.text,
                               {copy.path, question.owner, false},
                               i == 0 ? PieceKind::kOriginal : PieceKind::kReinstall,
                               true});
  }
  return decision;
}

CDecision DecideInstall(const CQuestion& question) {
  CDecision decision;
  CSharedPath path = question.path;
  TakeUndoneOverGone(path, question.now, question.states);
  DropGone(path, question.states);
  std::vector<CLayer>& layers = path.layers;
  CHeld now = question.now;
  // What the copy the record keeps holds is another product's (or nobody's) write in place: no
  // piece of the user's.
  if (!layers.empty() && layers.back().who != Who::kUser && layers.back().owner != question.owner &&
      now.exists && layers.back().held == now) {
    decision.before.product = true;
  }
  // Whether the user's own content is on top: a user's layer that only a nobody's write over it
  // hid is a piece below what the user put there since.
  const bool userOnTop = !layers.empty() && layers.back().who == Who::kUser;
  // The nobody's write this one replaces, while it is in place: kept below it until it is.
  std::optional<CLayer> replaced;
  while (layers.size() >= 2) {
    const CLayer& top = layers.back();
    const CLayer& below = layers[layers.size() - 2];
    if (top.who == Who::kNobody) {
      // A nobody's write: its content is nobody's to keep, and the path is as if it held what
      // lies below.
      if (NobodyInPlace(top, now)) {
        if (question.now.exists && top.held == question.now) replaced = top;
        now = below.held;
      }
      layers.pop_back();
      continue;
    }
    if (top.who == Who::kUser && !top.held.exists && !now.exists && below.who != Who::kUser) {
      // The user removed what the write below it left, and the path is still empty: it is as if
      // it held that write.
      layers.pop_back();
      continue;
    }
    std::string unhappened;
    if (TakeUnhappened(layers, now, &unhappened)) {
      path.undone[unhappened] = Outcome::kRestored;
      continue;
    }
    break;
  }
  const bool again = WriteOf(layers, question.owner) != layers.end();
  auto replacedKind = [&](size_t index) {
    return index == 0 ? PieceKind::kOriginal : again ? PieceKind::kReinstall : PieceKind::kEdit;
  };
  if (layers.empty()) {
    layers.push_back({Who::kUser, "", now, PieceKind::kOriginal});
  } else if (userOnTop && layers.back().who == Who::kUser) {
    // The user's own content on top, changed by the user since: it is what the user has now, and
    // what this write replaces.
    layers.back().held = now;
    layers.back().kind = replacedKind(layers.size() - 1);
  } else if (!now.exists && layers.back().who == Who::kProduct &&
             layers.back().owner != question.owner) {
    // The user removed another install's file: this write lies over nothing.
    layers.push_back({Who::kUser, "", CHeld::Nothing(), replacedKind(layers.size())});
  } else if (!HoldsWrite(layers.back(), now)) {
    // The path holds another content than its top write's: the user's, put there since.
    layers.push_back({Who::kUser, "", now, replacedKind(layers.size())});
  }
  const auto own = WriteOf(layers, question.owner);
  if (own != layers.end() && own + 1 == layers.end() && !replaced) {
    own->held = question.writes;  // the same install again, over its own write
  } else {
    // A reinstall over other layers: its earlier write is handed to the layer above it.
    if (own != layers.end()) layers.erase(own);
    if (replaced) layers.push_back(*replaced);
    layers.push_back({Who::kProduct, question.owner, question.writes, PieceKind::kOriginal});
  }
  if (!question.copy.path.empty() && question.now.exists) {
    path.AddKept(question.now.text, question.copy);
  }
  path.undone.erase(question.owner);
  Tidy(path, nullptr, question.states);
  decision.after = std::move(path);
  decision.ledger = true;
  decision.append = true;
  return decision;
}

CDecision DecideUninstall(const CQuestion& question) {
  const std::string& owner = question.owner;
  if (!question.ledgerSound) {
    if (question.record.noted) {
      return Unproven(question, question.path.file
                                    ? "The ledger of shared files is damaged or gone"
                                    : "The ledger of shared values is damaged or gone");
    }
    return RecordOnly(question);
  }
  CSharedPath path = question.path;
  TakeUndoneOverGone(path, question.now, question.states);
  DropGone(path, question.states);
  std::vector<CLayer>& layers = path.layers;
  const bool knows = WriteOf(layers, owner) != layers.end() || path.undone.count(owner) != 0;
  if (!knows) {
    if (question.record.noted) {
      return Unproven(question, question.path.file
                                    ? "The ledger of shared files is damaged or gone"
                                    : "The ledger of shared values is damaged or gone");
    }
    // An earlier version noted only writes over a file that was there: when the ledger's
    // oldest layer is this record's write, the file is the later installs', and what was there
    // before this record's write is what comes back once they are uninstalled.
    if (path.file && path.HasProducts() && !question.record.written.empty() &&
        layers.front().held.exists && question.record.written.count(layers.front().held.text)) {
      CDecision decision;
      const std::vector<CRecordView::Copy>& copies = question.record.copies;
      const bool copied = !copies.empty() && !copies.front().text.empty();
      if (!copies.empty() && copies.front().text.empty()) {
        decision.outcome = Outcome::kFailed;
        decision.keepEntry = true;
        return decision;
      }
      layers.front() = {Who::kUser, "", copied ? CHeld::Of(copies.front().text) : CHeld::Nothing(),
                        PieceKind::kOriginal};
      if (copied) path.AddKept(copies.front().text, {copies.front().path, owner, false});
      decision.after = path;
      decision.outcome = Outcome::kWrittenSince;
      CQuestion probed = question;
      if (copied) probed.keptNow[copies.front().path] = copies.front().text;
      Settle(probed, question.now, decision);
      return decision;
    }
    return RecordOnly(question);
  }
  CDecision decision;
  CHeld now = question.now;
  bool droppedNobody = false;
  // Writes on top that never happened (the path holds what lies below them), and the user's
  // removal of the file a write below left.
  while (layers.size() >= 2) {
    const CLayer& top = layers.back();
    const CLayer& below = layers[layers.size() - 2];
    std::string unhappened;
    if (TakeUnhappened(layers, now, &unhappened)) {
      if (unhappened != owner) path.undone[unhappened] = Outcome::kRestored;
      continue;
    }
    if (top.who == Who::kNobody && !NobodyInPlace(top, now)) {
      // A nobody's write no longer in place (or that never happened) says nothing.
      layers.pop_back();
      droppedNobody = true;
      continue;
    }
    // The user removed what the write below left (the removal of this record's own file stands
    // for its write, whatever the path holds since).
    if (top.who == Who::kUser && !top.held.exists && below.who != Who::kUser &&
        (!now.exists || (below.who == Who::kProduct && below.owner == owner))) {
      layers.pop_back();
      continue;
    }
    break;
  }
  // What the path holds in place of a nobody's write that went is the user's, on top: what that
  // write replaced stays a piece below it.
  if (droppedNobody && !layers.empty() && layers.back().held != now &&
      !(layers.back().who == Who::kProduct && HoldsWrite(layers.back(), now))) {
    layers.push_back({Who::kUser, "", now, PieceKind::kEdit});
  }
  const auto own = WriteOf(layers, owner);
  CHeld held = now;
  if (own == layers.end()) {
    // Undone already (the outcome it had stays), or its write never happened.
    const auto mark = path.undone.find(owner);
    const bool kept = mark != path.undone.end() &&
                      (mark->second == Outcome::kChanged || mark->second == Outcome::kWrittenSince);
    decision.outcome = kept ? mark->second : now.exists ? Outcome::kRestored : Outcome::kGone;
  } else {
    const size_t index = static_cast<size_t>(own - layers.begin());
    const bool writtenAbove = std::any_of(
        own + 1, layers.end(), [](const CLayer& layer) { return layer.who != Who::kUser; });
    if (index > 0) decision.before = BeforeOf(layers[index - 1]);
    // The user removed this write's file (what came and went over it since left the path
    // empty): the removal stands for the write, as if it were in place. A path that holds the
    // user's content from below the write again is such a removal that an uninstall answered by
    // putting that content back, ended before its ledger line: the removal still stands.
    size_t lowest = index;
    while (lowest > 0 && layers[lowest - 1].who == Who::kNobody) --lowest;
    const bool putBack = lowest > 0 && layers[lowest - 1].who == Who::kUser && now.exists &&
                         layers[lowest - 1].held == now;
    const bool removed =
        own + 1 != layers.end() && (!now.exists || putBack) && !(own + 1)->held.exists;
    if (writtenAbove) {
      decision.outcome = Outcome::kWrittenSince;
      layers.erase(own);
    } else if (own + 1 != layers.end() && !removed) {
      // Only the user wrote over it since: the user's change stays (what came and went since
      // may have left nothing there to keep).
      decision.outcome = now.exists ? Outcome::kChanged : Outcome::kGone;
      layers.erase(own);
    } else if (!removed && !HoldsWrite(*own, now)) {
      decision.outcome = Outcome::kChanged;
      layers.erase(layers.begin() + static_cast<std::ptrdiff_t>(index));
      // What the user put there is on top now: the pieces below it stay pieces.
      layers.push_back({Who::kUser, "", now, PieceKind::kEdit});
    } else {
      // What lies below the write (a nobody's write it replaced is never given back).
      size_t under = index;
      while (under > 0 && layers[under - 1].who == Who::kNobody) --under;
      const CLayer below = under > 0 ? layers[under - 1] : CLayer{};
      if (under > 0) decision.before = BeforeOf(below);
      // The pieces the user put over the removed file since (not the top: what the user had in
      // place and removed) stay pieces, below what the path holds once the act is done.
      std::vector<CLayer> over;
      if (removed && own + 2 < layers.end()) over.assign(own + 2, layers.end() - 1);
      layers.erase(layers.begin() + static_cast<std::ptrdiff_t>(under), layers.end());
      decision.outcome = Outcome::kRestored;
      if (below.held == now) {
        // It holds what lay below the write already.
      } else if (below.who == Who::kUser && !below.held.exists) {
        decision.act = now.exists ? CDecision::Act::kRemove : CDecision::Act::kLeave;
        decision.outcome = now.exists ? Outcome::kRemoved : Outcome::kGone;
        held = CHeld::Nothing();
      } else if (below.who != Who::kUser && !now.exists) {
        // The user removed the file, which stands for the write below too.
        decision.outcome = Outcome::kGone;
      } else if (!path.file) {
        decision.act = CDecision::Act::kPut;
        decision.puts = below.held;
        held = below.held;
      } else {
        const std::optional<CKept> from = Usable(question, path, below.held.text);
        if (!from && below.who == Who::kUser) {
          return Unproven(question, "No copy of what it held before the install is left");
        }
        if (!from) {
          // Another install's file of which no copy is kept: the path is left empty, which
          // stands for that write.
          decision.act = CDecision::Act::kRemove;
          decision.outcome = Outcome::kRemoved;
          decision.reason = "no copy of the file the install below it wrote is kept";
          held = CHeld::Nothing();
        } else {
          decision.act = CDecision::Act::kPut;
          decision.from = *from;
          decision.puts = below.held;
          const std::string current = question.keptNow.at(from->path);
          if (from->asIs && current != below.held.text) {
            // The user's own file changed since it was kept: it comes back as it is, and the
            // ledger first notes what it holds, so that a run ended after the move finds it in
            // place.
            decision.asIsChanged = true;
            decision.puts = CHeld::Of(current);
            CSharedPath first = question.path;
            for (CLayer& layer : first.layers) {
              if (layer.held == below.held && layer.who == below.who) layer.held = decision.puts;
            }
            first.AddKept(current, *from);
            decision.first = first;
          }
          held = decision.puts;
          // Moved where nothing else needs it, else copied.
          decision.move = Movable(question, *from) && Needed(path).count(below.held.text) == 0;
        }
      }
      if (decision.outcome == Outcome::kRestored && !held.exists) {
        decision.outcome = Outcome::kGone;
      }
      if (!over.empty()) {
        layers.insert(layers.end(), over.begin(), over.end());
        layers.push_back({Who::kUser, "", held, PieceKind::kEdit});
      }
    }
  }
  path.undone[owner] = decision.outcome;
  decision.after = std::move(path);
  Settle(question, held, decision);
  return decision;
}

CDecision DecideSettle(const CQuestion& question) {
  CDecision decision;
  decision.after = question.path;
  DropGone(decision.after, question.states);
  decision.outcome = Outcome::kKept;
  Settle(question, question.now, decision);
  return decision;
}

}  // namespace

const char* PieceSuffix(PieceKind kind) {
  return kind == PieceKind::kReinstall ? ".before-reinstall" : ".before-install";
}

std::string PieceText(PieceKind kind, const std::string& path) {
  switch (kind) {
    case PieceKind::kEdit:
      return "your edit of " + path + " that another product's install replaced";
    case PieceKind::kReinstall:
      return "your edit of " + path + " that a reinstall replaced";
    case PieceKind::kOriginal:
      break;
  }
  return "the file that was at " + path + " before the install";
}

const char* OutcomeText(Outcome outcome) {
  switch (outcome) {
    case Outcome::kRemoved:
      return "removed";
    case Outcome::kGone:
      return "already gone";
    case Outcome::kKept:
      return "kept";
    case Outcome::kChanged:
      return "kept, changed since the install";
    case Outcome::kRestored:
      return "restored";
    case Outcome::kWrittenSince:
      return "stays with the install that wrote it since";
    case Outcome::kUnproven:
      return "left";
    case Outcome::kFailed:
      break;
  }
  return "FAILED";
}

bool CSharedPath::HasProducts() const {
  return std::any_of(layers.begin(), layers.end(),
                     [](const CLayer& layer) { return layer.who == Who::kProduct; });
}

std::set<std::string> CSharedPath::Records() const {
  std::set<std::string> records;
  ForEachRecord([&](const std::string& record) { records.insert(record); });
  return records;
}

void CSharedPath::AddKept(const std::string& text, const CKept& place) {
  std::vector<CKept>& places = kept[text];
  places.erase(std::remove_if(places.begin(), places.end(),
                              [&](const CKept& named) { return named.path == place.path; }),
               places.end());
  places.insert(places.begin(), place);
}

bool CSharedPath::Names(const std::string& record) const {
  return undone.count(record) != 0 ||
         std::any_of(layers.begin(), layers.end(), [&](const CLayer& layer) {
           return layer.who != Who::kUser && layer.owner == record;
         });
}

bool CSharedPath::operator==(const CSharedPath& other) const {
  return file == other.file && key == other.key && name == other.name && layers == other.layers &&
         kept == other.kept && undone == other.undone;
}

CDecision DecideSharedPath(const CQuestion& question) {
  switch (question.kind) {
    case CQuestion::Kind::kInstall:
      return DecideInstall(question);
    case CQuestion::Kind::kUninstall:
      return DecideUninstall(question);
    case CQuestion::Kind::kNewerEntry: {
      // A newer entry of the path clears it only where the oldest is to put the user's content
      // (or nothing) there: the folders later runs made for it can then go first.
      const CDecision full = DecideUninstall(question);
      CDecision newer;
      const bool clears =
          full.act == CDecision::Act::kRemove ||
          (full.act == CDecision::Act::kPut && full.before.known && !full.before.product);
      newer.act = clears && question.now.exists ? CDecision::Act::kRemove : CDecision::Act::kLeave;
      newer.outcome = newer.act == CDecision::Act::kRemove ? Outcome::kRemoved : full.outcome;
      newer.keepEntry = full.keepEntry;
      return newer;
    }
    case CQuestion::Kind::kSettle:
      break;
  }
  return DecideSettle(question);
}

CSharedPath WithoutGoneRecords(CSharedPath path, const std::map<std::string, RecordState>& states,
                               bool* needsActs) {
  CSharedPath after = std::move(path);
  DropGone(after, states);
  Tidy(after, nullptr, states);
  bool acts = false;
  // A kept file of a gone record comes into the ledger's folder by an act, or is found moved
  // there already.
  for (const auto& [text, places] : after.kept) {
    acts = acts || std::any_of(places.begin(), places.end(), [&](const CKept& place) {
             return !place.holder.empty() && IsGone(states, place.holder);
           });
  }
  if (!after.HasProducts() && !after.layers.empty()) {
    // Pieces no write holds any more go back beside the file; a nobody's write is looked at.
    acts =
        acts || after.layers.back().who == Who::kNobody || (after.file && after.layers.size() > 1);
  }
  if (needsActs != nullptr) *needsActs = acts;
  return after;
}
