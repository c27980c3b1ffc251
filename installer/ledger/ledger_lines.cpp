/*
 * Turns the stack of one path or value into a tab-separated line of text and back. A single walk
 * over the stack (ForEachStackField) fixes the field order for both ways of writing, and a single
 * parser (ParseStack) takes the fields in that same order from a list or straight from a line, so
 * a change to one has to be matched in the other. Counts go before each repeated group, since
 * nothing else marks where a group ends. The id functions give the key a stack is known by, and
 * the last functions carry a made folder inside an ordinary stack.
 */
#include "installer/ledger/ledger_lines.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

namespace {

// The words written here are compared literally in ParseStack, so a changed or added word has to
// be changed there too.
const char* WhoText(CLayer::Who who) {
  switch (who) {
    case CLayer::Who::kProduct:
      return "product";
    case CLayer::Who::kNobody:
      return "nobody";
    case CLayer::Who::kUser:
      break;
  }
  return "user";
}

const char* PieceName(PieceKind kind) {
  switch (kind) {
    case PieceKind::kEdit:
      return "edit";
    case PieceKind::kReinstall:
      return "reinstall";
    case PieceKind::kOriginal:
      break;
  }
  return "original";
}

// Indexed by the number of the Outcome when a line is written, and the index found is cast back to
// an Outcome when one is read, so the order has to follow the enum's.
constexpr const char* kOutcomeNames[] = {"removed",  "gone",  "kept", "changed",
                                         "restored", "since", "left", "failed"};

// A count of the fields that follow (read one by one: a count larger than the line holds fails
// at the line's end).
bool Count(const std::string& field, size_t* count) {
  // Six digits keep the value at 999999 at most, so the arithmetic below cannot overflow; leading
  // zeros are accepted ("007" gives 7).
  if (field.empty() || field.size() > 6) return false;
  size_t value = 0;
  for (const char c : field) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<size_t>(c - '0');
  }
  *count = value;
  return true;
}

}  // namespace

std::string EscapeLineField(const std::string& text) {
  if (text.find_first_of("%\t\n\r") == std::string::npos) return text;
  std::string escaped;
  for (const char c : text) {
    if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
      // Room for '%', two hex digits and the terminating zero.
      char code[4];
      std::snprintf(code, sizeof code, "%%%02X", static_cast<unsigned char>(c));
      escaped += code;
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::string UnescapeLineField(const std::string& text) {
  if (text.find('%') == std::string::npos) return text;
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    // A '%' without two hex digits after it is kept as it stands, so "5%" and "%zz" come back
    // unchanged. Hex digits of either case are accepted, though only upper case is written.
    if (text[i] == '%' && i + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      plain += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      plain += text[i];
    }
  }
  return plain;
}

std::vector<std::string> SplitLineFields(const std::string& line) {
  std::vector<std::string> fields;
  SplitLineFieldsInto(line, &fields);
  return fields;
}

// Splits first and unescapes each piece after, so that a tab written as "%09" lands inside its
// field rather than dividing it. An empty line gives one empty field, and a tab at the end gives a
// last empty one.
void SplitLineFieldsInto(const std::string& line, std::vector<std::string>* fields) {
  size_t count = 0;
  for (size_t from = 0;; ++count) {
    const size_t tab = line.find('\t', from);
    if (count == fields->size()) fields->emplace_back();
    std::string& field = (*fields)[count];
    field.assign(line, from, tab == std::string::npos ? std::string::npos : tab - from);
    if (field.find('%') != std::string::npos) field = UnescapeLineField(field);
    if (tab == std::string::npos) break;
    from = tab + 1;
  }
  // The break skips the loop's increment, so count is the index of the last field: "a\tb" ends
  // with count 1 and two fields. Strings left from a longer earlier line are dropped here.
  fields->resize(count + 1);
}

std::string LineOf(int64_t number, const std::vector<std::string>& fields) {
  std::string line = std::to_string(number);
  // One for the line end, then a tab for each field; escapes can make the line longer, and the
  // string then simply grows.
  size_t size = line.size() + 1;
  for (const std::string& field : fields) size += field.size() + 1;
  line.reserve(size);
  for (const std::string& field : fields) {
    line += '\t';
    // (Most fields hold nothing to escape: they are copied as they are.)
    if (field.find_first_of("%\t\n\r") == std::string::npos) {
      line += field;
    } else {
      line += EscapeLineField(field);
    }
  }
  line += '\n';
  return line;
}

namespace {

// Calls `add` with each field of the stack's line (after its number), in their order.
template <typename Add>
void ForEachStackField(const CSharedPath& path, Add add) {
  // Every count is a view into this one buffer, which the next count overwrites, so `add` has to
  // use or copy a field before it returns.
  char digits[24];
  auto count = [&](size_t n) {
    return std::string_view(
        digits, static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, n).ptr - digits));
  };
  add(kStackLine);
  add(path.file ? kFileKind : kValueKind);
  add(path.key);
  add(path.name);
  add(count(path.layers.size()));
  for (const CLayer& layer : path.layers) {
    add(WhoText(layer.who));
    add(layer.owner);
    add(layer.held.exists ? "1" : "0");
    add(layer.held.text);
    add(PieceName(layer.kind));
  }
  // The kept files are grouped by text in memory but flat in the line: a text with three places is
  // written as three entries, each repeating the text, and the count is of places, not texts.
  size_t kept = 0;
  for (const auto& [text, places] : path.kept) kept += places.size();
  add(count(kept));
  for (const auto& [text, places] : path.kept) {
    for (const CKept& place : places) {
      add(text);
      add(place.path);
      add(place.holder);
      add(place.asIs ? "1" : "0");
    }
  }
  add(count(path.undone.size()));
  for (const auto& [record, outcome] : path.undone) {
    add(record);
    add(kOutcomeNames[static_cast<int>(outcome)]);
  }
}

// Whether a field holds what its line writes escaped.
bool HoldsEscapes(std::string_view field) {
  for (const char c : field) {
    if (c == '%' || c == '\t' || c == '\n' || c == '\r') return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> StackFields(const CSharedPath& path) {
  std::vector<std::string> fields;
  ForEachStackField(path, [&](std::string_view field) { fields.emplace_back(field); });
  return fields;
}

// Walks the stack twice, once to measure and once to copy. A stack with anything to escape takes
// the slower way through LineOf, because the measured size counts unescaped bytes.
void AppendStackLine(std::string* text, int64_t number, const CSharedPath& path) {
  // Starts with the line end; each field then adds its length and the tab before it. "stack" and
  // "file" alone would give 1 + 6 + 5 = 12, the length of "\tstack\tfile\n".
  size_t size = 1;
  bool escapes = false;
  ForEachStackField(path, [&](std::string_view field) {
    size += field.size() + 1;
    escapes = escapes || HoldsEscapes(field);
  });
  if (escapes) {
    *text += LineOf(number, StackFields(path));
    return;
  }
  // (Most lines hold nothing to escape: the fields are copied as they are, into room made once.)
  char digits[24];
  const size_t length =
      static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, number).ptr - digits);
  const size_t from = text->size();
  // The copying below checks no bounds: it relies on both walks giving the same fields, so the
  // size has to be exact.
  text->resize(from + length + size);
  char* at = std::copy(digits, digits + length, text->data() + from);
  ForEachStackField(path, [&](std::string_view field) {
    *at++ = '\t';
    at = std::copy(field.begin(), field.end(), at);
  });
  *at = '\n';
}

namespace {

// Reads a stack from its fields, each taken by `next` (false past the last field).
template <typename Next>
bool ParseStack(Next next, CSharedPath* path) {
  // Everything is read into a local stack and moved to `path` at the end, so a refused line leaves
  // the caller's stack untouched.
  std::string field;
  if (!next(&field) || field != kStackLine || !next(&field)) return false;
  if (field != kFileKind && field != kValueKind) return false;
  CSharedPath read;
  read.file = field == kFileKind;
  size_t count = 0;
  if (!next(&read.key) || !next(&read.name) || !next(&field) || !Count(field, &count)) {
    return false;
  }
  // Layers are added as their fields arrive, with no room reserved from the count, so a short line
  // claiming 999999 layers fails at its first missing field without a large allocation.
  for (size_t i = 0; i < count; ++i) {
    CLayer& layer = read.layers.emplace_back();
    if (!next(&field)) return false;
    if (field == "product") {
      layer.who = CLayer::Who::kProduct;
    } else if (field == "nobody") {
      // "user" is accepted but assigns nothing: the layer keeps the `who` CLayer starts with,
      // which the check of the bottom layer below counts on being kUser.
      layer.who = CLayer::Who::kNobody;
    } else if (field != "user") {
      return false;
    }
    if (!next(&layer.owner) || !next(&field)) return false;
    layer.held.exists = field == "1";
    if (!next(&layer.held.text) || !next(&field)) return false;
    // An unknown piece is read as the original, whereas an unknown `who` or outcome refuses the
    // whole line.
    layer.kind = field == "edit"        ? PieceKind::kEdit
                 : field == "reinstall" ? PieceKind::kReinstall
                                        : PieceKind::kOriginal;
  }
  // The bottom layer is always what was there before the first write.
  if (!read.layers.empty() && read.layers.front().who != CLayer::Who::kUser) return false;
  if (!next(&field) || !Count(field, &count)) return false;
  for (size_t i = 0; i < count; ++i) {
    std::string text;
    CKept place;
    if (!next(&text) || !next(&place.path) || !next(&place.holder) || !next(&field)) return false;
    place.asIs = field == "1";
    // Entries with the same text gather under it in the order of the line, which undoes the
    // flattening done when writing.
    read.kept[text].push_back(std::move(place));
  }
  if (!next(&field) || !Count(field, &count)) return false;
  for (size_t i = 0; i < count; ++i) {
    std::string record;
    if (!next(&record) || !next(&field)) return false;
    Outcome outcome = Outcome::kRestored;
    bool known = false;
    // The 8 is the number of names in kOutcomeNames and has to grow with it.
    for (int o = 0; o < 8 && !known; ++o) {
      known = field == kOutcomeNames[o];
      if (known) outcome = static_cast<Outcome>(o);
    }
    if (!known) return false;
    // A record named twice keeps its last outcome.
    read.undone[record] = outcome;
  }
  if (next(&field)) return false;  // more than the stack
  *path = std::move(read);
  return true;
}

}  // namespace

bool ReadStackFields(const std::vector<std::string>& fields, CSharedPath* path) {
  size_t at = 0;
  return ParseStack(
      [&](std::string* field) {
        if (at == fields.size()) return false;
        *field = fields[at++];
        return true;
      },
      path);
}

// `number` is a view into `line`, valid only as long as that text is, and is not checked to be a
// number. It is set before the stack is parsed, so it may be filled even when the answer is false.
bool ReadStackLine(std::string_view line, std::string_view* number, CSharedPath* path) {
  size_t at = 0;
  bool done = false;
  const bool escapes = line.find('%') != std::string_view::npos;
  // The fields of the line, one by one, each unescaped only where it holds an escape.
  auto next = [&](std::string* field) {
    if (done) return false;
    const size_t tab = line.find('\t', at);
    const std::string_view raw =
        line.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at);
    if (!escapes || raw.find('%') == std::string_view::npos) {
      field->assign(raw);
    } else {
      *field = UnescapeLineField(std::string(raw));
    }
    // Without a tab this was the last field. `done` has to be set, since `at` then wraps round to
    // 0 and the next call would start the line over.
    done = tab == std::string_view::npos;
    at = tab + 1;
    return true;
  };
  const size_t tab = line.find('\t');
  if (tab == std::string_view::npos) return false;
  *number = line.substr(0, tab);
  at = tab + 1;
  return ParseStack(next, path);
}

std::string StackId(bool file, std::string_view key, std::string_view name) {
  std::string id;
  StackIdInto(&id, file, key, name);
  return id;
}

// A file's id leaves the name out, so a made folder's lines share one id whatever device and inode
// they name, and the newest replaces the others.
void StackIdInto(std::string* id, bool file, std::string_view key, std::string_view name) {
  if (file) {
    id->assign(1, 'f').append(key);
    return;
  }
  // The string starts as all line breaks and the parts are copied over it, leaving one after each
  // part: key "Ab" and name "C" give "vab\nc\n", 2 + 1 + 3 = 6 characters. The separator keeps key
  // "ab" with name "c" apart from key "a" with name "bc".
  id->assign(key.size() + name.size() + 3, '\n');  // (refused in keys and names)
  (*id)[0] = 'v';
  char* at = id->data() + 1;
  for (const std::string_view part : {key, name}) {
    // (Letters as the C locale lowers them, the installer's.)
    for (const char c : part) *at++ = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    ++at;
  }
}

CSharedPath MadeFolderStack(const CMadeFolder& folder) {
  CSharedPath path;
  path.file = true;
  path.key = folder.path + "/";
  path.name = std::to_string(folder.device) + ":" + std::to_string(folder.inode);
  path.undone[folder.record] = Outcome::kKept;
  return path;
}

bool IsMadeFolderStack(const CSharedPath& path) {
  return path.file && path.key.size() > 1 && path.key.back() == '/';
}

// Stricter than IsMadeFolderStack, which looks at the key alone: the path has to be absolute and
// exactly one record marked, with no layers or kept files. `folder` is filled only once every
// check has passed.
bool ReadMadeFolder(const CSharedPath& path, CMadeFolder* folder) {
  if (!IsMadeFolderStack(path) || !path.layers.empty() || !path.kept.empty() ||
      path.undone.size() != 1 || path.key[0] != '/') {
    return false;
  }
  const size_t colon = path.name.find(':');
  const std::string device = path.name.substr(0, colon);
  const std::string inode = colon == std::string::npos ? "" : path.name.substr(colon + 1);
  // Twenty digits are the length of the largest 64-bit number. A name without a colon leaves the
  // inode empty, and a second colon stays in the inode's text; both are refused here.
  for (const std::string* number : {&device, &inode}) {
    if (number->empty() || number->size() > 20 ||
        number->find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
  }
  folder->path = path.key.substr(0, path.key.size() - 1);
  folder->device = std::strtoull(device.c_str(), nullptr, 10);
  folder->inode = std::strtoull(inode.c_str(), nullptr, 10);
  folder->record = path.undone.begin()->first;
  return true;
}
