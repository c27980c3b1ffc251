// The sample-library copy: walks a source folder tree, copies plain files and decodes every
// Ploven stream (".ploven") into a WAV file with the in-process decoder front end. What is
// installed is decided by the install host (the kit-piece choice): only folders on the path
// of a chosen kit piece are entered, and of each folder of streams only as many files as the
// chosen install size allows are decoded, spread evenly over the folder.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/core/string.h"
#include "installer/ploven/decoder/decode_file.h"
#include "installer/script/instructions.h"

// What the kit-piece choice tells the sample-library copy; asked on the install job's worker
// thread.
class IPlovenInstallHost {
 public:
  virtual ~IPlovenInstallHost() = default;
  // Whether the folder is a chosen kit piece's folder.
  virtual bool IsKitPieceSelected(const VFoundation::VString& folder) = 0;
  // Whether the folder lies above, at or below a chosen kit piece's folder.
  virtual bool IsInSelectedKitPiece(const VFoundation::VString& folder) = 0;
  // The most files decoded from any one folder (the chosen install size).
  virtual int32_t GetMaxFilesPerFolder() = 0;
  // The number of folders directly inside the chosen kit pieces' folders: the folders of
  // streams that will be decoded.
  virtual int32_t GetInstallPathCount() = 0;
  // A copy of the answers as they are now, which later changes of the choice do not reach;
  // the install job works on it so that the window may go on changing its own state. Null
  // when the host's answers never change.
  virtual std::unique_ptr<IPlovenInstallHost> Snapshot() const { return nullptr; }
};

class CPlovenCopyDirectoryInstruction : public IInstallerInstruction {
  INSTALLER_INSTRUCTION(CPlovenCopyDirectoryInstruction)
  // The decoder: one Ploven file into a WAV file at the output path, its sync left to the
  // batch; 0 when the WAV file was written.
  using DecodeFunction = int (*)(const char* input, const char* output,
                                 const ploven::WavDecodeOptions& options,
                                 platform::SyncBatch* batch);

  // Sets the flag every step polls; a decode that runs finishes first.
  void Cancel() override { m_cancelled.store(true); }
  // The host is not owned; null makes Execute fail without a row.
  void SetHost(IPlovenInstallHost* host) { m_host = host; }
  IPlovenInstallHost* GetHost() const { return m_host; }
  // Replaces the decoder (tests count and fail its calls).
  void SetDecoder(DecodeFunction decoder) { m_decoder = decoder; }
  const VFoundation::VString& GetSource() const { return m_source.Text(); }
  const VFoundation::VString& GetDestination() const { return m_destination.Text(); }

 protected:
  // A section's copy takes the section's kit-piece choice first.
  InstructionOutcome ExecuteIn(IInstructionRun& run) override;

 private:
  using Names = std::vector<std::string>;

  bool InstallAll();
  bool InstallFolder(const std::string& source, const std::string& destination);
  bool CopyFolderContents(const std::string& source, const std::string& destination,
                          const Names& names);
  bool CopyPlainFile(const std::string& source, const std::string& destination,
                     const std::string& name);
  bool DecodeFolderFiles(const std::string& source, const std::string& destination,
                         const Names& names);
  // The batch the decoded files leave their syncs to while the walk runs.
  platform::SyncBatch* m_batch = nullptr;
  bool DecodeFile(const std::string& source, const std::string& destination,
                  const std::string& name, platform::SyncBatch* batch);
  // The folder's entries sorted, with symbolic links that lead outside the source tree, or
  // to folders, left out with a row; false when it cannot be listed.
  bool ListEntries(const std::string& folder, Names& names);
  void ShowStatus(const std::string& destination, const std::string& name);
  bool IsCancelled() const { return m_cancelled.load(); }

  CInstallFolderPath m_source;
  CInstallFolderPath m_destination;
  std::atomic<bool> m_cancelled{false};
  IPlovenInstallHost* m_host = nullptr;
  DecodeFunction m_decoder;
  float m_folderStep = 0.0f;
  // The real source folder, links resolved: the tree links may lead into.
  std::string m_sourceRoot;
};

// Whether the name ends in ".ploven", letter case as written.
bool IsPlovenFileName(const std::string& name);
// The entry indexes decoded from a folder of `total` entries when at most `maxFiles` may be:
// spread evenly from the first entry on.
std::vector<int32_t> PlovenPickIndexes(int32_t total, int32_t maxFiles);
