// The lines of the ledger. Each is numbered from 0 and holds tab-separated fields ('%', tabs and
// line breaks in a field written as "%25", "%09", "%0A", "%0D"):
//   0  ledger  stacks  [folder …]       the head, with the folders made for the ledger
//   n  stack   <the stack of one path or value>
// A stack line holds the whole stack of one path or value as it stands after an act; the newest
// line of a path or value is what the ledger holds of it, and compaction writes the same lines,
// one for each path or value still held. Its fields after "stack":
//   kind key name
//   <layers> { who owner exists text piece }      who: user, product, nobody; piece: original,
//   edit, reinstall <kept>   { text path holder asIs } <undone> { record outcome }
// A folder a run made and is about to remove is a stack line too (MadeFolderStack): the stack of
// a file whose path is the folder's with a '/' after it (no file's path ends so), its name the
// folder's device and inode ("<device>:<inode>"), and one mark naming the record that made it.
// Builds that know no such line read it as a stack that holds nothing but that mark, act on
// nothing for it and let it go with the record.
// Earlier versions wrote lines of other kinds ("write", "forget", "before", "layer", "copy", …)
// under the head "0 ledger": the ledger converts such a file once (installer/ledger/ledger.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "installer/ledger/shared_path.h"

std::string EscapeLineField(const std::string& text);
std::string UnescapeLineField(const std::string& text);
// The fields of one line: split at its tabs, each unescaped.
std::vector<std::string> SplitLineFields(const std::string& line);
// The same into `fields`, whose strings are reused.
void SplitLineFieldsInto(const std::string& line, std::vector<std::string>* fields);
// The line of the number and the fields, with its line end.
std::string LineOf(int64_t number, const std::vector<std::string>& fields);

inline constexpr const char* kLedgerHead = "ledger";
inline constexpr const char* kStacksForm = "stacks";
inline constexpr const char* kStackLine = "stack";
inline constexpr const char* kFileKind = "file";
inline constexpr const char* kValueKind = "value";

// The fields of the stack's line (after its number).
std::vector<std::string> StackFields(const CSharedPath& path);
// Appends the stack's line of the number to `text`, as LineOf(number, StackFields(path)).
void AppendStackLine(std::string* text, int64_t number, const CSharedPath& path);
// Reads a stack line's fields (after its number); false for fields that are no stack.
bool ReadStackFields(const std::vector<std::string>& fields, CSharedPath* path);
// Reads a stack line (without its end): `number` receives its first field, `path` its stack;
// false for a line that is no stack line.
bool ReadStackLine(std::string_view line, std::string_view* number, CSharedPath* path);

// How a path or a value is known: a value's key and name without letter case (as the registry
// store compares them), a path as written.
std::string StackId(bool file, std::string_view key, std::string_view name);
// The same into `id`, whose room is reused.
void StackIdInto(std::string* id, bool file, std::string_view key, std::string_view name);

// A folder a run made, as a folder line names it.
struct CMadeFolder {
  std::string path;
  uint64_t device = 0;
  uint64_t inode = 0;
  std::string record;  // the record that made it
};
// The stack of the folder's line.
CSharedPath MadeFolderStack(const CMadeFolder& folder);
// Whether the stack is a folder's line (or the line that dropped one, which holds nothing).
bool IsMadeFolderStack(const CSharedPath& path);
// Reads a folder's line; false for a stack that is none, or one that holds nothing any more.
bool ReadMadeFolder(const CSharedPath& path, CMadeFolder* folder);
