#include "installer/ledger/ledger_lines.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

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

constexpr const char* kOutcomeNames[] = {"removed",  "gone",  "kept", "changed",
                                         "restored", "since", "left", "failed"};

bool Count(const std::string& field, size_t left, size_t each, size_t* count) {
  if (field.empty() || field.size() > 9 ||
      field.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  *count = std::strtoul(field.c_str(), nullptr, 10);
  return *count * each <= left;
}

}  // namespace

std::string EscapeLineField(const std::string& text) {
  if (text.find_first_of("%\t\n\r") == std::string::npos) return text;
  std::string escaped;
  for (const char c : text) {
    if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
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
  for (size_t from = 0;;) {
    const size_t tab = line.find('\t', from);
    fields.push_back(UnescapeLineField(line.substr(from, tab - from)));
    if (tab == std::string::npos) break;
    from = tab + 1;
  }
  return fields;
}

std::string LineOf(int64_t number, const std::vector<std::string>& fields) {
  std::string line = std::to_string(number);
  for (const std::string& field : fields) {
    line += '\t';
    line += EscapeLineField(field);
  }
  return line + "\n";
}

std::vector<std::string> StackFields(const CSharedPath& path) {
  std::vector<std::string> fields = {kStackLine, path.file ? kFileKind : kValueKind, path.key,
                                     path.name, std::to_string(path.layers.size())};
  for (const CLayer& layer : path.layers) {
    fields.insert(fields.end(), {WhoText(layer.who), layer.owner, layer.held.exists ? "1" : "0",
                                 layer.held.text, PieceName(layer.kind)});
  }
  size_t kept = 0;
  for (const auto& [text, places] : path.kept) kept += places.size();
  fields.push_back(std::to_string(kept));
  for (const auto& [text, places] : path.kept) {
    for (const CKept& place : places) {
      fields.insert(fields.end(), {text, place.path, place.holder, place.asIs ? "1" : "0"});
    }
  }
  fields.push_back(std::to_string(path.undone.size()));
  for (const auto& [record, outcome] : path.undone) {
    fields.insert(fields.end(), {record, kOutcomeNames[static_cast<int>(outcome)]});
  }
  return fields;
}

bool ReadStackFields(const std::vector<std::string>& fields, CSharedPath* path) {
  if (fields.size() < 7 || fields[0] != kStackLine) return false;
  if (fields[1] != kFileKind && fields[1] != kValueKind) return false;
  CSharedPath read;
  read.file = fields[1] == kFileKind;
  read.key = fields[2];
  read.name = fields[3];
  size_t at = 5;
  size_t count = 0;
  if (!Count(fields[4], fields.size() - at, 5, &count)) return false;
  for (size_t i = 0; i < count; ++i, at += 5) {
    CLayer layer;
    const std::string& who = fields[at];
    if (who == "product") {
      layer.who = CLayer::Who::kProduct;
    } else if (who == "nobody") {
      layer.who = CLayer::Who::kNobody;
    } else if (who != "user") {
      return false;
    }
    layer.owner = fields[at + 1];
    layer.held = {fields[at + 2] == "1", fields[at + 3]};
    const std::string& piece = fields[at + 4];
    layer.kind = piece == "edit"        ? PieceKind::kEdit
                 : piece == "reinstall" ? PieceKind::kReinstall
                                        : PieceKind::kOriginal;
    read.layers.push_back(std::move(layer));
  }
  // The bottom layer is always what was there before the first write.
  if (!read.layers.empty() && read.layers.front().who != CLayer::Who::kUser) return false;
  if (at >= fields.size() || !Count(fields[at], fields.size() - at - 1, 4, &count)) return false;
  ++at;
  for (size_t i = 0; i < count; ++i, at += 4) {
    read.kept[fields[at]].push_back({fields[at + 1], fields[at + 2], fields[at + 3] == "1"});
  }
  if (at >= fields.size() || !Count(fields[at], fields.size() - at - 1, 2, &count)) return false;
  ++at;
  for (size_t i = 0; i < count; ++i, at += 2) {
    Outcome outcome = Outcome::kRestored;
    bool known = false;
    for (int o = 0; o < 8 && !known; ++o) {
      known = fields[at + 1] == kOutcomeNames[o];
      if (known) outcome = static_cast<Outcome>(o);
    }
    if (!known) return false;
    read.undone[fields[at]] = outcome;
  }
  if (at != fields.size()) return false;
  *path = std::move(read);
  return true;
}

std::string StackId(bool file, const std::string& key, const std::string& name) {
  if (file) return std::string("f") + key;
  std::string id = "v";
  for (const std::string* part : {&key, &name}) {
    for (const char c : *part) id += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    id += '\n';  // refused in keys and names
  }
  return id;
}
