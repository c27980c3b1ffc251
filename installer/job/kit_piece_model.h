// The kit-piece choice of the drum product's sample library, without a window: the kit
// pieces found under the source folder (category folders holding piece folders), the install
// sizes of the page's argument text, the estimated installed sizes, the size text against the
// free space of the install drive, and the answers the sample-library copy asks for.
//
// The page argument text: the install path variable's name, the size factor, the source
// folder, the heading, then the install sizes in square brackets, each "{limit:name:desc}".
//
// The choice is kept under a lock: the window thread changes it while the install's worker
// thread may ask; the install job itself works on a snapshot taken when it starts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/core/string.h"
#include "installer/script/ploven_copy.h"

class CInstallScript;

namespace VFoundation {
class VDiskInfo;
}

class KitPieceModel : public IPlovenInstallHost {
 public:
  struct CKitPieceObject {
    bool selected = true;
    VFoundation::VString path;  // the piece folder
    VFoundation::VString name;  // "<category> <piece>"
    VFoundation::VString sizeText;
    uint64_t size = 0;  // whole megabytes
  };
  struct CInstallSize {
    int32_t fileLimit = 0;
    VFoundation::VString name;
    VFoundation::VString description;
  };

  static constexpr const char* kNullParser = "Script parser is NULL inside Wexel Kit Piece Panel";
  static constexpr const char* kNoInstallPath = "Failed to get install path variable";
  // Where the free space of the install drive comes from: a new record for the path (the
  // caller owns it) or null when it cannot be read.
  using DiskInfoSource = std::function<VFoundation::VDiskInfo*(const char* path)>;

  // Reads the argument text and scans the source folder. Throws a library exception for a
  // null parser.
  KitPieceModel(const VFoundation::VString& arguments, CInstallScript* parser);

  // Copies of the state.
  std::vector<CKitPieceObject> GetKitPieces() const;
  const std::vector<CInstallSize>& GetInstallSizes() const { return m_sizes; }
  const VFoundation::VString& GetSourceFolder() const { return m_source; }
  const VFoundation::VString& GetHeading() const { return m_heading; }
  // The argument's factor; 1.0 when it is missing or not a positive number.
  double GetSizeFactor() const { return m_sizeFactor; }
  // Replaces the file system's disk information (a source that measures something else, as
  // tests do); an empty source restores the file system's.
  void SetDiskInfoSource(DiskInfoSource source);

  // Chooses the install size (an index of the list; any other index chooses none) and
  // recalculates the sizes; the size's description, or an empty text.
  VFoundation::VString SelectInstallSize(int32_t index);
  int32_t GetSelectedInstallSize() const;
  // Inverts a piece's selected flag and refreshes the size text; false for no such row.
  bool ToggleKitPiece(int32_t row);
  void SetKitPieceSelected(int32_t row, bool selected);

  // The estimated bytes of the folder's streams: the entries the copy would pick under the
  // chosen install size, subfolders summed by the same rule.
  uint64_t SumPlovenBytes(const std::string& folder) const;
  // Recomputes the pieces' sizes for the chosen install size, measures the install drive and
  // makes the size text. Throws kNoInstallPath when the script lacks the variable.
  void RecalculateSizes();
  // The size text again from the stored sizes and free space.
  void RefreshSizeLabel();
  // "<chosen size> / <free space>"; IsSizeLabelRed when they do not fit.
  std::string GetSizeLabel() const;
  bool IsSizeLabelRed() const;
  // Whether the chosen pieces fit the install drive (true when it cannot be measured).
  // Throws kNoInstallPath when the script lacks the variable.
  bool HasEnoughSpace();
  // Whether the piece (its "<category>/<piece>" path) is already in the data folder of an
  // installed product ("DataPath" of "Software\Tevrand\Wexel").
  static bool IsInstalledInWexelData(const std::string& relativePath);

  bool IsKitPieceSelected(const VFoundation::VString& folder) override;
  bool IsInSelectedKitPiece(const VFoundation::VString& folder) override;
  int32_t GetMaxFilesPerFolder() override;
  int32_t GetInstallPathCount() override;
  std::unique_ptr<IPlovenInstallHost> Snapshot() const override;

 private:
  void ParsePageArguments(const VFoundation::VString& arguments);
  void ScanKitPieces();
  void UpdatePieceSizes();
  uint64_t SelectedMegabytes() const;
  uint64_t SumLocked(const std::string& folder, int32_t depth) const;
  std::string InstallPath();
  VFoundation::VDiskInfo* ReadDiskInfo(const std::string& path) const;
  double PieceMegabytes(const std::string& folder) const;
  int32_t FileLimitLocked() const;
  void MakeSizeLabel(bool measured);

  mutable std::mutex m_lock;
  DiskInfoSource m_diskInfo;
  CInstallScript* m_parser;
  VFoundation::VString m_installPathVariable;
  VFoundation::VString m_source;
  VFoundation::VString m_heading;
  double m_sizeFactor = 1.0;
  double m_freeSpace = 0.0;  // gigabytes
  bool m_haveFreeSpace = false;
  int32_t m_sizeIndex = 0;
  std::vector<CKitPieceObject> m_pieces;
  std::vector<CInstallSize> m_sizes;
  std::string m_sizeLabel = "?GB / ?GB";
  bool m_sizeLabelRed = false;
};

// Whether one path lies at or below the other, compared component by component.
bool IsPathAtOrBelow(const std::string& path, const std::string& folder);
