/*
 * Parses a page's arguments, lists the kit pieces found two folder levels below the source, and
 * keeps which of them are chosen, how large they are and whether they fit the disk. The
 * constructor parses first and scans second, because the scan needs the source folder and the size
 * factor. Choosing an install size changes the file limit, so it measures the pieces and the disk
 * again, while toggling a piece only rebuilds the label from the last figures. The shared state
 * sits behind one mutex that is not recursive: helpers that expect it held must not call a method
 * that takes it. An install can work from a snapshot that later clicks do not change.
 */
#include "installer/job/kit_piece_model.h"

#include <sys/stat.h>

#include <strings.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "app/registry.h"
#include "foundation/core/exception.h"
#include "foundation/core/log.h"
#include "foundation/core/object.h"
#include "foundation/core/types.h"
#include "installer/framework/disk_info.h"
#include "installer/script/install_paths.h"
#include "installer/script/instruction.h"
#include "installer/script/script_model.h"

using VFoundation::VString;

namespace {

namespace fs = std::filesystem;

constexpr double kMegabyte = 1048576.0;
// Deeper folders than this are not summed: a sample library is a few levels deep.
constexpr int32_t kMaxDepth = 32;

std::string Trimmed(const std::string& text) {
  return TrimmedText(VString(text.c_str())).CString();
}

// Yields at least one part, and empty parts are kept: "a,,b" gives "a", "" and "b", so a field's
// index stays right when one before it is blank.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1) {
    parts.push_back(text.substr(start, at - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

// The text between the first `open` and the next `close`: from the start without an `open`,
// to the end without a `close`.
std::string Between(const std::string& text, char open, char close) {
  const size_t start = text.find(open);
  const size_t from = start == std::string::npos ? 0 : start + 1;
  const size_t end = text.find(close, from);
  return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// Looks at the entry itself and not at what a link points to, so a linked folder is no folder
// here. This keeps the walks inside the source tree and out of link loops. An error counts as "not
// a folder".
bool IsRealFolder(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() == fs::file_type::directory;
}

// Full paths of the folder's entries, folders first, then by name without letter case; false
// when it cannot be listed.
bool ListSorted(const std::string& folder, std::vector<fs::path>& entries) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return false;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return false;
    entries.push_back(it->path());
  }
  // The folder test is made once per entry before sorting, not in each comparison. Its negation is
  // the key, so folders (false) come before everything else.
  std::vector<std::pair<bool, fs::path>> keyed;
  keyed.reserve(entries.size());
  for (const fs::path& entry : entries) keyed.emplace_back(!IsRealFolder(entry), entry);
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return !a.first;
    const int order = strcasecmp(a.second.filename().c_str(), b.second.filename().c_str());
    // Names that differ only in case fall back to an exact comparison. The order then does not
    // depend on how the disk lists them, which matters because SumLocked picks entries by index.
    return order != 0 ? order < 0 : a.second.filename() < b.second.filename();
  });
  entries.clear();
  for (auto& [isFile, entry] : keyed) entries.push_back(std::move(entry));
  return true;
}

// Matches in both directions: with the piece "/src/Drums/Rock", both "/src/Drums" and
// "/src/Drums/Rock/Snare" match, while "/src/Bass" does not. The folders above a piece must match,
// or a walk from the top would never reach it.
bool AnyAtOrBelow(const std::vector<std::string>& pieces, const std::string& folder) {
  return std::any_of(pieces.begin(), pieces.end(), [&](const std::string& piece) {
    return IsPathAtOrBelow(piece, folder) || IsPathAtOrBelow(folder, piece);
  });
}

// The answers of a choice as they were when it was taken.
class FrozenKitPieceChoice : public IPlovenInstallHost {
 public:
  FrozenKitPieceChoice(std::vector<std::string> pieces, int32_t limit, int32_t paths)
      : m_pieces(std::move(pieces)), m_limit(limit), m_paths(paths) {}
  bool IsKitPieceSelected(const VString& folder) override {
    return std::find(m_pieces.begin(), m_pieces.end(), folder.CString()) != m_pieces.end();
  }
  bool IsInSelectedKitPiece(const VString& folder) override {
    return AnyAtOrBelow(m_pieces, folder.CString());
  }
  int32_t GetMaxFilesPerFolder() override { return m_limit; }
  int32_t GetInstallPathCount() override { return m_paths; }

 private:
  std::vector<std::string> m_pieces;
  int32_t m_limit;
  int32_t m_paths;
};

// Counts direct subfolders only, links left out. A folder that cannot be opened counts as 0.
int32_t CountSubfolders(const std::string& folder) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return 0;
  int32_t count = 0;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    if (IsRealFolder(it->path())) ++count;
  }
  return count;
}

}  // namespace

// A plain text comparison, so both paths must already be in the same normalised form.
bool IsPathAtOrBelow(const std::string& path, const std::string& folder) {
  if (path.rfind(folder, 0) != 0) return false;
  // The prefix must end at a path boundary: "/a/bc" starts with "/a/b" but is not below it. A
  // folder that ends in '/', such as the root, carries the boundary itself. The size test comes
  // first, so the index stays inside the path.
  return path.size() == folder.size() || path[folder.size()] == '/' ||
         (!folder.empty() && folder.back() == '/');
}

KitPieceModel::KitPieceModel(const VString& arguments, CInstallScript* parser) : m_parser(parser) {
  if (parser == nullptr) throw VFoundation::VException(0, nullptr, kNullParser);
  ParsePageArguments(arguments);
  ScanKitPieces();
}

// Takes the text as "variable, factor, source, heading, [{limit:name:description},...]". For
// example, "[{100:Small:Few files}]" gives one install size with a file limit of 100. The commas
// are split without regard to brackets, so neither a heading nor a description can hold one.
void KitPieceModel::ParsePageArguments(const VString& arguments) {
  const std::string text = arguments.CString();
  const std::vector<std::string> fields = Split(text, ',');
  // A missing field reads as empty, so a short argument list falls through to the defaults below
  // instead of reading past the end.
  auto field = [&](size_t index) { return index < fields.size() ? Trimmed(fields[index]) : ""; };
  m_installPathVariable = field(0).c_str();
  // Without a usable factor the sizes are the streams' own: a factor of zero, a negative one
  // or a text that is no number would show every piece as nothing and let any choice fit.
  const std::string factor = field(1);
  const double read = std::atof(factor.c_str());
  const bool usable = std::isfinite(read) && read > 0.0;
  m_sizeFactor = usable ? read : 1.0;
  if (!usable) {
    VFoundation::VLog::Printf(
        "Kit pieces: the size factor \"%s\" is not a positive number; 1.0 is used\n",
        factor.c_str());
  }
  m_source = field(2).c_str();
  m_parser->SubstituteVariables(m_source);
  // An empty source makes ScanKitPieces return with no pieces.
  if (!NormaliseInstallPath(m_source)) m_source = "";
  m_heading = field(3).c_str();
  for (const std::string& item : Split(Trimmed(Between(text, '[', ']')), ',')) {
    const std::vector<std::string> parts = Split(Between(Trimmed(item), '{', '}'), ':');
    // Items with fewer than three parts are skipped, which also covers the single empty item that
    // Split returns for "[]". Parts after the third are ignored.
    if (parts.size() < 3) continue;
    CInstallSize size;
    size.fileLimit = static_cast<int32_t>(std::atol(Trimmed(parts[0]).c_str()));
    size.name = Trimmed(parts[1]).c_str();
    size.description = Trimmed(parts[2]).c_str();
    m_sizes.push_back(size);
  }
}

// Holds the lock for the whole disk walk, so other callers wait until it ends. The list is cleared
// before the source is checked, so a source that cannot be read leaves no old pieces behind.
void KitPieceModel::ScanKitPieces() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_pieces.clear();
  std::vector<fs::path> categories;
  if (m_source.IsEmpty() || !ListSorted(m_source.CString(), categories)) return;
  for (const fs::path& category : categories) {
    if (!IsRealFolder(category)) continue;
    std::vector<fs::path> folders;
    if (!ListSorted(category.string(), folders)) continue;
    for (const fs::path& folder : folders) {
      if (!IsRealFolder(folder)) continue;
      CKitPieceObject piece;
      piece.path = folder.string().c_str();
      piece.name = (category.filename().string() + " " + folder.filename().string()).c_str();
      const double megabytes = PieceMegabytes(folder.string());
      VString sizeText;
      // The text is rounded up while the size used in the totals is cut down: 1.43 megabytes shows
      // as "2MB" and counts as 1.
      sizeText.Format("%liMB", static_cast<long>(std::ceil(megabytes)));
      piece.sizeText = sizeText;
      piece.size = static_cast<uint64_t>(megabytes);
      // Pieces that already have a folder in the data path start unselected.
      piece.selected = !IsInstalledInWexelData((category.filename() / folder.filename()).string());
      m_pieces.push_back(piece);
    }
  }
}

// Returns a copy, so the caller can go through it without the lock; later toggles do not show in
// it.
std::vector<KitPieceModel::CKitPieceObject> KitPieceModel::GetKitPieces() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_pieces;
}

// The caller holds m_lock. An index outside the list gives a limit of 0, so SelectInstallSize can
// store any index unchecked.
int32_t KitPieceModel::FileLimitLocked() const {
  return m_sizeIndex >= 0 && m_sizeIndex < static_cast<int32_t>(m_sizes.size())
             ? m_sizes[static_cast<size_t>(m_sizeIndex)].fileLimit
             : 0;
}

uint64_t KitPieceModel::SumPlovenBytes(const std::string& folder) const {
  std::lock_guard<std::mutex> guard(m_lock);
  return SumLocked(folder, 0);
}

// The caller holds m_lock. The limit applies at each level to the whole sorted listing, folders
// and other files included; only then are the picked entries sorted into subfolders to descend
// into and files to add. Folders that cannot be listed and files whose size cannot be read add
// nothing.
uint64_t KitPieceModel::SumLocked(const std::string& folder, int32_t depth) const {
  std::vector<fs::path> entries;
  if (depth > kMaxDepth || !ListSorted(folder, entries)) return 0;
  uint64_t bytes = 0;
  for (const int32_t index :
       PlovenPickIndexes(static_cast<int32_t>(entries.size()), FileLimitLocked())) {
    const fs::path& entry = entries[static_cast<size_t>(index)];
    if (IsRealFolder(entry)) {
      bytes += SumLocked(entry.string(), depth + 1);
    } else if (IsPlovenFileName(entry.filename().string())) {
      std::error_code error;
      const uintmax_t size = fs::file_size(entry, error);
      if (!error) bytes += size;
    }
  }
  return bytes;
}

// The caller holds m_lock. With a factor of 0.5, 3000001 bytes become 1500000.5, are cut to
// 1500000 and return as about 1.43.
double KitPieceModel::PieceMegabytes(const std::string& folder) const {
  // Truncated to whole bytes; a huge factor stops at the largest byte count instead of
  // overflowing the conversion.
  const double scaled = static_cast<double>(SumLocked(folder, 0)) * m_sizeFactor;
  constexpr double kMostBytes = 9.0e18;
  const double installed =
      scaled >= kMostBytes ? kMostBytes : static_cast<double>(static_cast<int64_t>(scaled));
  return installed / kMegabyte;
}

VString KitPieceModel::SelectInstallSize(int32_t index) {
  VString description;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_sizeIndex = index;
    if (index >= 0 && index < static_cast<int32_t>(m_sizes.size())) {
      description = m_sizes[static_cast<size_t>(index)].description;
    }
  }
  // The block above has released the lock by now; RecalculateSizes takes it again and would
  // otherwise deadlock.
  RecalculateSizes();
  return description;
}

int32_t KitPieceModel::GetSelectedInstallSize() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_sizeIndex;
}

bool KitPieceModel::ToggleKitPiece(int32_t row) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (row < 0 || row >= static_cast<int32_t>(m_pieces.size())) return false;
    m_pieces[static_cast<size_t>(row)].selected = !m_pieces[static_cast<size_t>(row)].selected;
  }
  RefreshSizeLabel();
  return true;
}

// Ignores a row out of range and, unlike ToggleKitPiece, leaves the size label as it was, so
// several rows can be set before one refresh.
void KitPieceModel::SetKitPieceSelected(int32_t row, bool selected) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (row >= 0 && row < static_cast<int32_t>(m_pieces.size())) {
    m_pieces[static_cast<size_t>(row)].selected = selected;
  }
}

void KitPieceModel::UpdatePieceSizes() {
  std::lock_guard<std::mutex> guard(m_lock);
  for (CKitPieceObject& piece : m_pieces) {
    const double megabytes = PieceMegabytes(piece.path.CString());
    piece.size = static_cast<uint64_t>(megabytes);
    VString text;
    // Up to 1000 megabytes the text is in whole megabytes, above that in units of 1024: 1000 gives
    // "1000MB", 1001 gives "0.98GB" and 1536 gives "1.50GB".
    if (megabytes <= 1000.0) {
      text.Format("%liMB", static_cast<long>(megabytes));
    } else {
      text.Format("%0.02fGB", megabytes / 1024.0);
    }
    piece.sizeText = text;
  }
}

// The caller holds m_lock. Adds sizes already cut to whole megabytes, so three pieces of 1.9 count
// as 3.
uint64_t KitPieceModel::SelectedMegabytes() const {
  uint64_t total = 0;
  for (const CKitPieceObject& piece : m_pieces) {
    if (piece.selected) total += piece.size;
  }
  return total;
}

// Reads the variable anew on each call, so a path changed on another page is seen. Throws when the
// variable does not exist; returns an empty path when the value cannot be normalised, which
// ReadDiskInfo answers with null.
std::string KitPieceModel::InstallPath() {
  const CInstallerVariable* variable = m_parser->FindVariable(m_installPathVariable.CString());
  if (variable == nullptr) throw VFoundation::VException(0, nullptr, kNoInstallPath);
  VString path(variable->GetValue());
  m_parser->SubstituteVariables(path);
  if (!NormaliseInstallPath(path)) return {};
  return path.CString();
}

void KitPieceModel::SetDiskInfoSource(DiskInfoSource source) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_diskInfo = std::move(source);
}

// Takes m_lock itself, so the caller must not hold it. The source is copied under the lock and
// called outside it, so a slow disk query does not hold up other callers.
VFoundation::VDiskInfo* KitPieceModel::ReadDiskInfo(const std::string& path) const {
  if (path.empty()) return nullptr;
  DiskInfoSource source;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    source = m_diskInfo;
  }
  return source ? source(path.c_str()) : VInstall::VDiskInfo::DiskInfoForPath(path.c_str());
}

// The sizes come first because the label adds them up. The lock is taken only after the path and
// the disk are read, since UpdatePieceSizes and ReadDiskInfo each lock for themselves. If
// InstallPath throws, the piece sizes are new but the label is still the old one.
void KitPieceModel::RecalculateSizes() {
  UpdatePieceSizes();
  const std::string path = InstallPath();
  VFoundation::VOwned<VFoundation::VDiskInfo> disk(ReadDiskInfo(path));
  std::lock_guard<std::mutex> guard(m_lock);
  m_haveFreeSpace = disk != nullptr;
  if (disk) m_freeSpace = static_cast<double>(disk->m_freeBytesAvailable) / 1024 / 1024 / 1024;
  MakeSizeLabel(m_haveFreeSpace);
}

// Uses the free space of the last RecalculateSizes, so a click on a row costs no disk query.
void KitPieceModel::RefreshSizeLabel() {
  std::lock_guard<std::mutex> guard(m_lock);
  MakeSizeLabel(m_haveFreeSpace);
}

// The caller holds m_lock. Without a measured disk the free space shows as "?". With 1536
// megabytes chosen and 20 gigabytes free the label reads "1.50GB / 20.00GB".
void KitPieceModel::MakeSizeLabel(bool measured) {
  const uint64_t total = SelectedMegabytes();
  const double gigabytes = static_cast<double>(total) / 1024.0;
  char text[128];
  if (!measured) {
    if (total <= 1000) {
      VFoundation::VSPrintf(text, sizeof text, "%liMB / ?GB", static_cast<long>(total));
    } else {
      VFoundation::VSPrintf(text, sizeof text, "%0.02fGB / ?GB", gigabytes);
    }
    m_sizeLabel = text;
    return;
  }
  if (total <= 1000) {
    VFoundation::VSPrintf(text, sizeof text, "%liMB / %0.02fGB", static_cast<long>(total),
                          m_freeSpace);
  } else {
    VFoundation::VSPrintf(text, sizeof text, "%0.02fGB / %0.02fGB", gigabytes, m_freeSpace);
  }
  m_sizeLabel = text;
  // An exact fit is red too, which agrees with HasEnoughSpace, where the free space must be
  // strictly larger.
  m_sizeLabelRed = !(gigabytes < m_freeSpace);
}

std::string KitPieceModel::GetSizeLabel() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_sizeLabel;
}

bool KitPieceModel::IsSizeLabelRed() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_sizeLabelRed;
}

// Measures the disk afresh instead of using the label's figure, as the free space may have changed
// since. A disk that cannot be measured does not stop the install.
bool KitPieceModel::HasEnoughSpace() {
  const std::string path = InstallPath();
  VFoundation::VOwned<VFoundation::VDiskInfo> disk(ReadDiskInfo(path));
  if (!disk) return true;
  std::lock_guard<std::mutex> guard(m_lock);
  const double free = static_cast<double>(disk->m_freeBytesAvailable) / 1024 / 1024 / 1024;
  return free > static_cast<double>(SelectedMegabytes()) / 1024.0;
}

bool KitPieceModel::IsInstalledInWexelData(const std::string& relativePath) {
  VFoundation::VOwned<VApplication::VRegistry> registry(
      new VApplication::VRegistry("Software\\Tevrand\\Wexel"));
  const VString value = registry->GetString("DataPath", "NULL");
  // "NULL" is the default passed to the lookup, so it stands for a value that is not set.
  if (std::string(value.CString()) == "NULL") return false;
  VString path((std::string(value.CString()) + "/Data/" + relativePath).c_str());
  if (!NormaliseInstallPath(path)) return false;
  struct stat st {};
  // Follows links, unlike IsRealFolder, so a piece whose data folder is a link counts as
  // installed.
  return stat(path.CString(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Matches only the piece's own folder, by exact text; IsInSelectedKitPiece also accepts the
// folders above and below it.
bool KitPieceModel::IsKitPieceSelected(const VString& folder) {
  std::lock_guard<std::mutex> guard(m_lock);
  return std::any_of(m_pieces.begin(), m_pieces.end(), [&](const CKitPieceObject& piece) {
    return piece.selected && std::string(piece.path.CString()) == folder.CString();
  });
}

bool KitPieceModel::IsInSelectedKitPiece(const VString& folder) {
  std::lock_guard<std::mutex> guard(m_lock);
  return std::any_of(m_pieces.begin(), m_pieces.end(), [&](const CKitPieceObject& piece) {
    return piece.selected && AnyAtOrBelow({piece.path.CString()}, folder.CString());
  });
}

int32_t KitPieceModel::GetMaxFilesPerFolder() {
  std::lock_guard<std::mutex> guard(m_lock);
  return FileLimitLocked();
}

// Counts the direct subfolders of the selected pieces on the disk at each call, under the lock.
int32_t KitPieceModel::GetInstallPathCount() {
  std::lock_guard<std::mutex> guard(m_lock);
  int32_t count = 0;
  for (const CKitPieceObject& piece : m_pieces) {
    if (piece.selected) count += CountSubfolders(piece.path.CString());
  }
  return count;
}

// Pieces, limit and path count are taken under one lock, so they belong to the same choice. The
// result holds copies and no link to the model, so it needs no lock and may outlive it.
std::unique_ptr<IPlovenInstallHost> KitPieceModel::Snapshot() const {
  std::vector<std::string> pieces;
  int32_t paths = 0;
  std::lock_guard<std::mutex> guard(m_lock);
  for (const CKitPieceObject& piece : m_pieces) {
    if (!piece.selected) continue;
    pieces.push_back(piece.path.CString());
    paths += CountSubfolders(piece.path.CString());
  }
  return std::make_unique<FrozenKitPieceChoice>(std::move(pieces), FileLimitLocked(), paths);
}
