/*
 * Installs a source folder tree, decoding folders that hold .ploven streams to WAV files and
 * copying the others. Execute checks both paths and calls InstallAll, which sets the source root,
 * progress step and sync batch that the walk below relies on. InstallFolder then picks
 * DecodeFolderFiles or CopyFolderContents, and the latter calls InstallFolder again for
 * subfolders. The host decides which kit folders are wanted and must be set before Execute. Steps
 * run inside Guarded, so an exception becomes a log row and a false result at that level of the
 * walk.
 */
#include "installer/script/ploven_copy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/core/exception.h"
#include "foundation/io/file_manager.h"
#include "installer/framework/file_operations.h"
#include "installer/script/install_paths.h"
#include "installer/script/message_handler.h"
#include "platform/atomic_file.h"
#include "platform/folder_descriptor.h"

using VFoundation::VString;

VIMPLEMENT_CLASS_GETTER(CPlovenCopyDirectoryInstruction, "CPlovenCopyDirectoryInstruction",
                        IInstallerInstruction, nullptr, nullptr)
VFoundation::VObject* CPlovenCopyDirectoryInstruction::Create() {
  return new CPlovenCopyDirectoryInstruction(VString(" "));
}

namespace {

namespace fs = std::filesystem;

constexpr int32_t kDecodeAttempts = 3;

// An empty folder gives the bare name, and a folder already ending in '/' gets no second one.
std::string Joined(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// stat follows links, so a link to a folder counts as a folder. A path that cannot be examined
// gives false.
bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Compares whole path components, so /media/src2 is not inside /media/src, while the root itself
// counts as inside. Both paths must be canonical, because ".." is not resolved here.
bool IsInside(const fs::path& path, const fs::path& root) {
  auto [rootEnd, pathAt] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return rootEnd == root.end();
}

// Runs one step of the walk: what it throws becomes an exception row (a library exception
// with its own description, anything else with the step's text) and the step's result false.
template <typename Step>
bool Guarded(IInstallLogWriter* log, const char* otherText, Step step) {
  try {
    return step();
  } catch (VFoundation::VException& exception) {
    if (log != nullptr) log->WriteException(exception.Description());
  } catch (...) {
    if (log != nullptr) log->WriteException(VString(otherText));
  }
  return false;
}

}  // namespace

bool IsPlovenFileName(const std::string& name) {
  static const std::string kSuffix = ".ploven";
  // The size test keeps the subtraction from wrapping on names shorter than the suffix. Letter
  // case must match.
  return name.size() >= kSuffix.size() &&
         name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

// Spreads a limited number of picks over the list. For 10 entries and a limit of 4 the indexes are
// 9 * i / 4, that is 0, 2, 4 and 6. When the list is thinned the step is at least one, so no index
// repeats. A zero or negative count or limit gives an empty list, and the 64-bit product cannot
// overflow.
std::vector<int32_t> PlovenPickIndexes(int32_t total, int32_t maxFiles) {
  const int32_t picks = std::max(0, std::min(total, maxFiles));
  std::vector<int32_t> indexes;
  indexes.reserve(static_cast<size_t>(picks));
  for (int32_t i = 0; i < picks; ++i) {
    indexes.push_back(
        picks == total ? i : static_cast<int32_t>(static_cast<int64_t>(total - 1) * i / picks));
  }
  return indexes;
}

CPlovenCopyDirectoryInstruction::CPlovenCopyDirectoryInstruction(const VString& arguments,
                                                                 VFoundation::VClass* cls)
    : IInstallerInstruction(cls ? cls : GetClass()), m_decoder(&ploven::DecodeToWav) {
  const CArgumentFields fields(arguments);
  if (fields.Count() < 2) {
    ThrowConstruction("PlovenCopyDirectory must have at least a source and destination");
  }
  if (!fields.Get(0, m_source.Text()) || !fields.Get(1, m_destination.Text())) {
    ThrowConstruction("Failed to get either source or destination tokens");
  }
}

InstructionOutcome CPlovenCopyDirectoryInstruction::ExecuteIn(IInstructionRun& run) {
  // Only a run inside a section supplies the host. Outside one, the host set earlier stays in
  // place, and Execute gives false if there is none.
  if (run.InSection()) SetHost(run.GetPlovenHost());
  return IInstallerInstruction::ExecuteIn(run);
}

bool CPlovenCopyDirectoryInstruction::Execute() {
  if (m_host == nullptr) return false;
  if (!PreparePath(m_source, PathUse::kRead)) return false;
  if (!VFoundation::VFileManager::IsDirectoryAtPath(m_source.CString())) {
    Row(false, "PlovenCopyDirectory. Source dir %s doesnt exist", m_source.CString());
    return false;
  }
  if (!PreparePath(m_destination)) return false;
  // A destination inside the source would be walked again as it fills.
  struct stat top {};
  if (stat(m_source.CString(), &top) == 0) {
    // Climbs from the destination to the root, for example /a/b/c, /a/b, /a. Device and inode are
    // compared instead of text, so the source is recognised under another name as well. Levels
    // that do not exist yet fail stat and are passed over; the destination being the source itself
    // is refused too.
    for (std::string at = m_destination.CString(); !at.empty() && at != "/";
         at = at.substr(0, std::max<size_t>(at.find_last_of('/'), 1))) {
      struct stat st {};
      if (stat(at.c_str(), &st) == 0 && st.st_dev == top.st_dev && st.st_ino == top.st_ino) {
        Row(false, "PlovenCopyDirectory. Refusing to copy %s into itself: %s", m_source.CString(),
            m_destination.CString());
        return false;
      }
    }
  }
  return InstallAll();
}

bool CPlovenCopyDirectoryInstruction::InstallAll() {
  return Guarded(
      GetLog(), "PlovenCopyDirectory, Unknown Exception occured during the copy operation", [&] {
        if (IsCancelled()) return false;
        SetProgress(0.0f);
        const int32_t paths = m_host->GetInstallPathCount();
        if (paths <= 0) {
          Row(false, "PlovenCopyDirectory, Host returned 0 install paths");
          return false;
        }
        // Each decoded folder adds one equal share to the progress: with 4 install paths that is
        // 0.25. The check above keeps the divisor from being zero.
        m_folderStep = 1.0f / static_cast<float>(paths);
        std::error_code error;
        // ListEntries compares canonical link targets with this root, so the root has to be
        // canonical as well.
        m_sourceRoot = fs::canonical(m_source.CString(), error).string();
        if (error) return false;
        // The decoded files reach the disk in one sync at the end instead of
        // one wait per replaced file and folder.
        platform::SyncBatch batch;
        // The member points at a local object, so it must be cleared before the batch goes out of
        // scope. InstallFolder reports an exception in the walk as false, which lets the reset
        // below run.
        m_batch = &batch;
        const bool installed = InstallFolder(m_source.CString(), m_destination.CString());
        m_batch = nullptr;
        // Runs after a failed or cancelled walk too, so that files already decoded still reach the
        // disk. A failed sync makes the whole result false even if the walk succeeded.
        if (!batch.Sync()) {
          Row(false, "PlovenCopyDirectory, Failed to write to disk: %s", batch.Error().c_str());
          return false;
        }
        return installed;
      });
}

bool CPlovenCopyDirectoryInstruction::InstallFolder(const std::string& source,
                                                    const std::string& destination) {
  return Guarded(
      GetLog(), "PlovenCopyDirectory, Unknown Exception occured during decode operation", [&] {
        if (IsCancelled()) return false;
        Names names;
        if (!ListEntries(source, names)) return false;
        if (names.empty()) return true;
        // One stream is enough to treat the whole folder as a stream folder. A subfolder whose
        // name ends in .ploven does not count.
        const bool holdsStreams = std::any_of(names.begin(), names.end(), [&](const auto& name) {
          return IsPlovenFileName(name) && !IsFolder(Joined(source, name));
        });
        if (!holdsStreams) return CopyFolderContents(source, destination, names);
        const VString folder(source.c_str());
        // Either answer from the host is enough to install the folder. An unselected folder is a
        // success, not a failure, but it does not advance the progress.
        if (!m_host->IsInSelectedKitPiece(folder) && !m_host->IsKitPieceSelected(folder)) {
          return true;
        }
        const bool result = DecodeFolderFiles(source, destination, names);
        SetProgress(GetProgress() + m_folderStep);
        return result;
      });
}

// Keeps going after most problems: a failed file, a refused path or a failed subfolder gets a log
// row and the loop moves on. Cancelling, a folder that cannot be created and an exception end it
// with false.
bool CPlovenCopyDirectoryInstruction::CopyFolderContents(const std::string& source,
                                                         const std::string& destination,
                                                         const Names& names) {
  return Guarded(
      GetLog(),
      "PlovenCopyDirectory, Unknown Exception occured during non compressed folder installation",
      [&] {
        for (const std::string& name : names) {
          if (IsCancelled()) return false;
          if (name == "." || name == "..") continue;
          const std::string subSource = Joined(source, name);
          if (!IsFolder(subSource)) {
            if (!CopyPlainFile(source, destination, name)) {
              Row(false, "PlovenCopyDirectory, Failed non comp Decode, Src=%s Dst=%s",
                  source.c_str(), destination.c_str());
            }
            continue;
          }
          // The host is asked before the destination folder is made, so an unselected subfolder
          // leaves no empty folder behind.
          if (!m_host->IsInSelectedKitPiece(VString(subSource.c_str()))) continue;
          const std::string subDestination = Joined(destination, name);
          if (const char* problem = WritePathProblem(subDestination)) {
            Row(false, "PlovenCopyDirectory. Refusing the path %s: %s", subDestination.c_str(),
                problem);
            continue;
          }
          // Held open from here on, made in the folder above it when it is missing.
          int error = 0;
          if (HeldFolder(subDestination, &error, true) == nullptr) {
            std::string problem;
            // ENOENT is the one error that gets a second try, through Folders().Open. A folder
            // obtained that way is logged and gets an uninstall entry; any other error ends the
            // copy of this folder.
            if (error != ENOENT || Folders().Open(subDestination, &problem, true) == nullptr) {
              Row(false, "PlovenCopyDirectory, Failed to create directory %s",
                  subDestination.c_str());
              return false;
            }
            Row(true, "PlovenCopyDirectory, Created directory %s", subDestination.c_str());
            Entry(VString(subDestination.c_str()), kUninstallFolder);
          }
          if (!InstallFolder(subSource, subDestination)) {
            // A cancelled walk is not a failed folder: the log ends with the last file done.
            if (IsCancelled()) return false;
            Row(false, "PlovenCopyDirectory, Failed Decode, Src=%s Dst=%s", subSource.c_str(),
                subDestination.c_str());
          }
        }
        return true;
      });
}

bool CPlovenCopyDirectoryInstruction::CopyPlainFile(const std::string& source,
                                                    const std::string& destination,
                                                    const std::string& name) {
  // Finder metadata is left out and counted as success, so it causes no failure row in the caller.
  if (name == ".DS_Store") return true;
  ShowStatus(destination, name);
  const std::string from = Joined(source, name);
  const std::string to = Joined(destination, name);
  if (const char* problem = WritePathProblem(to)) {
    Row(false, "PlovenCopyDirectory. Refusing the path %s: %s", to.c_str(), problem);
    return false;
  }
  bool copied = false;
  // Two outcomes are kept apart: a false return ends here without the Src/Dst row, while a true
  // return with copied still false writes that row as a failure.
  if (!CopyRecordedFile(from, to, &m_cancelled, &copied)) return false;
  Row(copied, "PlovenCopyDirectory. Src=%s, Dst=%s", from.c_str(), to.c_str());
  return copied;
}

bool CPlovenCopyDirectoryInstruction::DecodeFolderFiles(const std::string& source,
                                                        const std::string& destination,
                                                        const Names& names) {
  return Guarded(
      GetLog(),
      "PlovenCopyDirectory, Unknown Exception occured during compressed folder installation", [&] {
        // Picks are made over all names in the folder, so a name that is not a stream can use one
        // up; the loop then skips it.
        const std::vector<int32_t> picks =
            PlovenPickIndexes(static_cast<int32_t>(names.size()), m_host->GetMaxFilesPerFolder());
        // With 5 picks, 2 failures are tolerated and the third ends the folder. With a single pick
        // the first failure does. Tolerated failures still leave the folder's result true.
        const size_t allowedFailures = picks.size() / 2;
        size_t failures = 0;
        for (const int32_t index : picks) {
          if (IsCancelled()) return false;
          const std::string& name = names[static_cast<size_t>(index)];
          if (!IsPlovenFileName(name) || IsFolder(Joined(source, name))) continue;
          if (DecodeFile(source, destination, name, m_batch)) continue;
          if (++failures > allowedFailures) {
            if (GetLog() != nullptr) {
              VString row;
              row.Format("Failure count has reached half the files in the directory %s",
                         source.c_str());
              GetLog()->WriteException(row);
            }
            return false;
          }
        }
        return true;
      });
}

// The checks come before anything in the destination is touched: path, file kind, free space, then
// the held folder and the saving of an existing file. Only after these does the decoder run.
bool CPlovenCopyDirectoryInstruction::DecodeFile(const std::string& source,
                                                 const std::string& destination,
                                                 const std::string& name,
                                                 platform::SyncBatch* batch) {
  return Guarded(
      GetLog(),
      "PlovenCopyDirectory, Unknown Exception occured during compressed file installation", [&] {
        ShowStatus(destination, name);
        std::string output = Joined(destination, name);
        // The name must have passed IsPlovenFileName, which guarantees that the last dot belongs
        // to the suffix: "Kick.1.ploven" becomes "Kick.1.wav".
        output.erase(output.rfind('.'));
        output += ".wav";
        const std::string input = Joined(source, name);
        if (const char* problem = WritePathProblem(output)) {
          Row(false, "PlovenCopyDirectory. Refusing the path %s: %s", output.c_str(), problem);
          return false;
        }
        // Only a regular file has an end: a pipe or a device is not decoded.
        struct stat kind {};
        if (stat(input.c_str(), &kind) != 0 || !S_ISREG(kind.st_mode)) {
          Row(false, "PlovenCopyDirectory. Src=%s is not a regular file", input.c_str());
          return false;
        }
        const int64_t needed = ploven::DecodedWaveBytes(input.c_str());
        // A size of zero or less skips the space check and lets the decoder decide.
        if (needed > 0 && !VInstall::VFileManager::HasRoomFor(output.c_str(), needed)) {
          Row(false, "PlovenCopyDirectory. Not enough free space for Dest=%s", output.c_str());
          return false;
        }
        // Written through the folder held open, as every file of the install.
        const auto folder = HeldFolder(FolderOfPath(output));
        if (folder == nullptr) return false;
        // Must come before the decoder, which replaces a file of that name. If saving fails, the
        // existing file stays as it is.
        if (!SaveBeforeReplacing(VString(output.c_str()))) return false;
        // Silent, replacing a file of the output's name.
        ploven::WavDecodeOptions options;
        options.folder = folder.get();
        for (int32_t attempt = 0; attempt < kDecodeAttempts; ++attempt) {
          if (m_decoder(input.c_str(), output.c_str(), options, batch) == 0) {
            // The attempt is logged counting from 0, so a success shows 0 to 2, while the row for
            // complete failure shows 3. The uninstall entry is written only after a success.
            Row(true, "PlovenCopyDirectory,Attempt=%li Src=%s Dest=%s", static_cast<long>(attempt),
                input.c_str(), output.c_str());
            Entry(VString(output.c_str()), kUninstallFile);
            return true;
          }
        }
        // A failed decode leaves no WAV behind, whatever the decoder did with its output.
        struct stat st {};
        // Looks up and removes the output through the held folder instead of its full path, and
        // only when it is a regular file.
        if (folder->Stat(NameOfPath(output), &st) && S_ISREG(st.st_mode)) {
          folder->Remove(NameOfPath(output));
        }
        Row(false, "PlovenCopyDirectory,Attempt=%li Src=%s Dest=%s",
            static_cast<long>(kDecodeAttempts), input.c_str(), output.c_str());
        return false;
      });
}

bool CPlovenCopyDirectoryInstruction::ListEntries(const std::string& folder, Names& names) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return false;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return false;
    const std::string name = it->path().filename().string();
    if (it->is_symlink(error)) {
      // A link is followed only to a file inside the source tree: one leading out would
      // install what the media did not mean to, one to a folder could walk in circles.
      const fs::path target = fs::canonical(it->path(), error);
      // A link with a missing target makes canonical fail and is skipped like one that leads
      // outside.
      if (error || !IsInside(target, m_sourceRoot) || fs::is_directory(target, error)) {
        Row(false, "PlovenCopyDirectory, Skipped symbolic link %s", Joined(folder, name).c_str());
        error.clear();
        continue;
      }
    }
    names.push_back(name);
  }
  // Directory order is unspecified, and PlovenPickIndexes chooses by position. Sorting makes the
  // same source give the same selection each time.
  std::sort(names.begin(), names.end());
  return true;
}

// Shows at most the last three folders of the destination: for /Library/A/B/C and Kick.ploven the
// text is "Unpacking: A/B/C/Kick.ploven". The name is that of the source file, even when the
// output will be a WAV.
void CPlovenCopyDirectoryInstruction::ShowStatus(const std::string& destination,
                                                 const std::string& name) {
  CSetMessageHandler* handler = MessageHandler();
  if (handler == nullptr) return;
  std::vector<std::string> parts;
  for (const fs::path& part : fs::path(destination)) {
    if (part != "/" && !part.empty()) parts.push_back(part.string());
  }
  std::string text = "Unpacking: ";
  // The comparison guards the unsigned subtraction, which would wrap for paths of fewer than three
  // folders.
  for (size_t i = parts.size() > 3 ? parts.size() - 3 : 0; i < parts.size(); ++i) {
    text += parts[i] + "/";
  }
  text += name;
  handler->SetMessage(VString(text.c_str()));
}
