// Carrying out the decision step's answer (installer/ledger/shared_path.h): the acts on the path,
// the kept files and the ledger, in the one order that leaves the ledger able to tell, after a
// process ended between any two of them, what happened:
//   1. a moved-aside file of the user's that changed since it was kept: the ledger first notes
//      what it holds, so that once it is at the path it is known there;
//   2. the act at the path (put back, or removed), each checked at the act against what the path
//      held when the step was asked: a change made in between is kept, not overwritten;
//   3. the stack as it then stands, naming the places in the ledger's folder that the kept files
//      of a record that goes are about to be moved to (beside their places of now);
//   4. those moves; a move that fails keeps its file where it was, and the line that names it;
//   5. the stack naming the names beside the file that the pieces no write holds any more are
//      about to be given back under; the moves; the stack without them.
// The acts are the caller's: on real files (installer/job/path_acts.h) or on a model of them.
#pragma once

#include <set>
#include <string>

#include "installer/ledger/shared_path.h"

class ISharedPathActs {
 public:
  virtual ~ISharedPathActs() = default;
  // Puts the kept file at the file's path (moved when `move`, else copied with its mode and
  // times), or a value's text into the value, when it still holds `expected`. False when it
  // holds something else now or the act failed.
  virtual bool Put(const CSharedPath& path, const CKept& from, bool move, const CHeld& puts,
                   const CHeld& expected) = 0;
  // Removes the file or the value, when it still holds `expected`.
  virtual bool Remove(const CSharedPath& path, const CHeld& expected) = 0;
  // The place in the ledger's folder the kept file is to be moved to (the next free name).
  virtual bool KeepPlace(const CKept& from, CKept* to) = 0;
  // Moves the kept file there (copies it where it cannot be moved). False when it could not.
  virtual bool KeepAt(const CKept& from, const CKept& to) = 0;
  // The name beside the file a piece of the content `text` is given back under:
  // "<path><suffix>", numbered ("-2", "-3" …) when anything else holds that name or it is among
  // `taken` (the names given to the other pieces); one that holds the piece already is the
  // piece's. Empty when none may be written.
  virtual std::string BesideName(const CSharedPath& path, const char* suffix,
                                 const std::string& text, const std::set<std::string>& taken) = 0;
  // Puts the kept file at the name beside the file (moved when `move`, else copied), unless it
  // is there already.
  virtual bool GiveBeside(const CKept& from, bool move, const std::string& name) = 0;
  virtual bool Append(const CSharedPath& path) = 0;
  // A line the run prints (a failure when `failure`).
  virtual void Say(const std::string& line, bool failure) = 0;
};

struct CCarried {
  Outcome outcome = Outcome::kRemoved;
  bool keepEntry = false;
  int lost = 0;  // pieces whose kept files were all gone
  // " (before the install it held …)" for a line that keeps something changed; empty else.
  std::string before;
};

// Carries out the answer to the question; the outcome (kFailed where an act or a line failed).
CCarried CarryOut(const CQuestion& question, const CDecision& decision, ISharedPathActs& acts);
