// The navigation keys of the lists that keep one selected row in a window of visible rows
// (the list box, the pop-up menu): Page Up and Page Down scroll by a page less one row and
// select the row at the new edge, End and Home select the ends, Up and Down step.
#pragma once

#include <cstdint>

namespace VCtrl {

enum RowKey : int32_t {
  kRowKeyEscape = 27,
  kRowKeyPageUp = 33,
  kRowKeyPageDown = 34,
  kRowKeyEnd = 35,
  kRowKeyHome = 36,
  kRowKeyUp = 38,
  kRowKeyDown = 40,
};

// Runs the key on the list; false for a key that is not a navigation key. The list answers
// FirstRow(), VisibleRows(), Selected() and Count() and takes ScrollTo(row) and Select(row).
template <class List>
bool NavigateRows(List& list, int32_t key) {
  switch (key) {
    case kRowKeyPageUp:
      list.ScrollTo(list.FirstRow() - list.VisibleRows() + 1);
      list.Select(list.FirstRow());
      return true;
    case kRowKeyPageDown:
      list.ScrollTo(list.FirstRow() + list.VisibleRows() - 1);
      list.Select(list.FirstRow() + list.VisibleRows() - 1);
      return true;
    case kRowKeyEnd:
      list.Select(list.Count() - 1);
      return true;
    case kRowKeyHome:
      list.Select(0);
      return true;
    case kRowKeyUp:
      if (list.Selected() > 0) list.Select(list.Selected() - 1);
      return true;
    case kRowKeyDown:
      if (list.Selected() < list.Count() - 1) list.Select(list.Selected() + 1);
      return true;
    default:
      return false;
  }
}

}  // namespace VCtrl
