// The decision step on stacks written out by hand: where two records keep the same piece of the
// user's content, an uninstall leaves it to the other record's copy only while that record stays;
// an uninstall run again after one ended between its act and its ledger line finds what that
// act did, and so does an install that comes in between.
#include <gtest/gtest.h>

#include <string>

#include "installer/ledger/shared_path.h"

namespace {

constexpr const char* kUsers = "7:1111";  // the user's own file, kept aside by both installs
constexpr const char* kProducts = "9:2222";
constexpr const char* kLast = "9:3333";  // what the last install wrote, on top

// C's uninstall of the file: the user's file was there before both B's and C's installs (C was
// ended after it kept the file and noted its write; B's install came over the same file), then
// A installed over them. B's copy is in B's side folder, C's in C's; `other` says what the copy
// in B's folder is now.
CQuestion UninstallOfC(const std::string& other) {
  CQuestion question;
  question.kind = CQuestion::Kind::kUninstall;
  question.owner = "/C/r";
  question.record.noted = true;
  CSharedPath& path = question.path;
  path.file = true;
  path.key = "/s";
  path.layers = {{CLayer::Who::kUser, "", CHeld::Of(kUsers), PieceKind::kOriginal},
                 {CLayer::Who::kProduct, "/C/r", CHeld::Of(kProducts), PieceKind::kOriginal},
                 {CLayer::Who::kProduct, "/A/r", CHeld::Of(kLast), PieceKind::kOriginal}};
  const CKept own{"/C/f/0", "/C/r", true};
  CKept besides{"/B/f/0", "/B/r", true};
  question.states = {{"/A/r", RecordState::kThere}, {"/C/r", RecordState::kThere}};
  if (other == "in the ledger's folder") {
    besides = {"/c/0", "", true};
  } else {
    question.states["/B/r"] = RecordState::kThere;
  }
  // B's uninstall has undone its write: its side folder goes when that run ends.
  if (other == "of a record whose uninstall is under way")
    path.undone["/B/r"] = Outcome::kWrittenSince;
  path.kept[kUsers] = {besides, own};
  question.now = CHeld::Of(kLast);
  question.keptNow = {{own.path, kUsers}, {besides.path, kUsers}};
  return question;
}

TEST(SharedPathStepTest, AnUninstallLeavesAPieceToAnotherCopyOnlyWhileThatCopyStays) {
  const struct {
    const char* other;
    bool handsOn;
  } cases[] = {
      // That run may end, and take its folder, after this one has let the ledger go.
      {"of a record whose uninstall is under way", true},
      {"of a record that stays", false},
      {"in the ledger's folder", false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.other);
    const CDecision decision = DecideSharedPath(UninstallOfC(row.other));
    EXPECT_EQ(decision.outcome, Outcome::kWrittenSince);
    ASSERT_EQ(decision.handOn.size(), row.handsOn ? 1u : 0u);
    if (!row.handsOn) continue;
    // From the uninstalling record's own folder, which it may empty.
    EXPECT_EQ(decision.handOn[0].text, kUsers);
    EXPECT_EQ(decision.handOn[0].from.path, "/C/f/0");
  }
}

// A's uninstall of the file: the user's file was there before A's install, kept aside as it is;
// the user removed A's file, C's install wrote over nothing, C's uninstall kept the user's edit,
// and the user removed that too. The uninstall moves the user's file back; `now` says what the
// path holds when it is asked (an earlier run ended after the move, before its ledger line).
CQuestion UninstallOfAOverRemovals(const std::string& now) {
  CQuestion question;
  question.kind = CQuestion::Kind::kUninstall;
  question.owner = "/A/r";
  question.record.noted = true;
  CSharedPath& path = question.path;
  path.file = true;
  path.key = "/s";
  path.layers = {{CLayer::Who::kUser, "", CHeld::Of(kUsers), PieceKind::kOriginal},
                 {CLayer::Who::kProduct, "/A/r", CHeld::Of(kProducts), PieceKind::kOriginal},
                 {CLayer::Who::kUser, "", CHeld::Nothing(), PieceKind::kEdit},
                 {CLayer::Who::kUser, "", CHeld::Of(kLast), PieceKind::kEdit}};
  const CKept aside{"/A/f/0", "/A/r", true};
  path.kept[kUsers] = {aside};
  question.states = {{"/A/r", RecordState::kThere}};
  if (now == "the user's file") {
    question.now = CHeld::Of(kUsers);
  } else {
    question.keptNow = {{aside.path, kUsers}};
  }
  return question;
}

TEST(SharedPathStepTest, AnUninstallRunAgainFindsTheUserFileItPutBack) {
  const struct {
    const char* now;
    CDecision::Act act;
  } cases[] = {
      {"nothing", CDecision::Act::kPut},
      // The move is done: the user's file is in place and no copy of it is kept any more.
      {"the user's file", CDecision::Act::kLeave},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.now);
    const CDecision decision = DecideSharedPath(UninstallOfAOverRemovals(row.now));
    EXPECT_EQ(decision.outcome, Outcome::kRestored);
    EXPECT_EQ(decision.act, row.act);
    EXPECT_TRUE(decision.lost.empty());
    EXPECT_TRUE(decision.beside.empty());
    // Nothing is left for a later run: the path is the user's again.
    EXPECT_TRUE(decision.after.layers.empty());
    EXPECT_FALSE(decision.keepEntry);
  }
}

// A value that A wrote and then C over it; A's record was removed by hand. `now` is what the
// value holds when `owner` asks: C's text, or A's old text, which C's uninstall put back before
// it was ended ahead of its ledger line. A that installs again has a new record, not the one the
// ledger names: that one is gone.
CQuestion OverARecordRemovedByHand(const std::string& now, CQuestion::Kind kind,
                                   const std::string& owner) {
  CQuestion question;
  question.kind = kind;
  question.owner = owner;
  question.record.noted = true;
  CSharedPath& path = question.path;
  path.key = "Software\\Vst";
  path.name = "VstPluginsPath";
  path.layers = {{CLayer::Who::kUser, "", CHeld::Nothing(), PieceKind::kOriginal},
                 {CLayer::Who::kProduct, "/A/r", CHeld::Of("/opt/old"), PieceKind::kOriginal},
                 {CLayer::Who::kProduct, "/C/r", CHeld::Of("/opt/c"), PieceKind::kOriginal}};
  question.states = {{"/A/r", RecordState::kGone}, {"/C/r", RecordState::kThere}};
  question.now = CHeld::Of(now == "C's text" ? "/opt/c" : "/opt/old");
  question.writes = CHeld::Of("/opt/a");
  return question;
}

TEST(SharedPathStepTest, AnInstallOverWhatAnEndedUninstallPutBackTakesItForNobodysNotTheUsers) {
  const struct {
    const char* now;
    CDecision::Act undo;  // what A's uninstall then does
    const char* puts;
  } cases[] = {
      {"C's text", CDecision::Act::kPut, "/opt/c"},
      // The old text is a removed record's: no product is left to hold it once A goes.
      {"the removed record's text", CDecision::Act::kRemove, ""},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.now);
    const CQuestion install = OverARecordRemovedByHand(row.now, CQuestion::Kind::kInstall, "/A/r");
    const CDecision installed = DecideSharedPath(install);
    for (const CLayer& layer : installed.after.layers) {
      EXPECT_FALSE(layer.who == CLayer::Who::kUser && layer.held.exists)
          << layer.held.text << " is taken for the user's";
    }
    CQuestion uninstall;
    uninstall.kind = CQuestion::Kind::kUninstall;
    uninstall.owner = "/A/r";
    uninstall.record.noted = true;
    uninstall.path = installed.after;
    uninstall.states = {{"/A/r", RecordState::kThere}, {"/C/r", RecordState::kThere}};
    uninstall.now = install.writes;
    const CDecision undone = DecideSharedPath(uninstall);
    EXPECT_EQ(undone.act, row.undo);
    EXPECT_EQ(undone.act == CDecision::Act::kPut ? undone.puts.text : "", row.puts);
    EXPECT_NE(undone.outcome, Outcome::kChanged);
  }
}

TEST(SharedPathStepTest, AnUninstallRunAgainFindsWhatItPutBackFromARemovedRecord) {
  const struct {
    const char* now;
    CDecision::Act act;
    Outcome outcome;
  } cases[] = {
      // The removed record's write says nothing below another: the value held nothing before.
      {"C's text", CDecision::Act::kRemove, Outcome::kRemoved},
      {"the removed record's text", CDecision::Act::kLeave, Outcome::kRestored},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.now);
    const CDecision decision =
        DecideSharedPath(OverARecordRemovedByHand(row.now, CQuestion::Kind::kUninstall, "/C/r"));
    EXPECT_EQ(decision.act, row.act);
    EXPECT_EQ(decision.outcome, row.outcome);
  }
}

}  // namespace
