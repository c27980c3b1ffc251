// Replacing a file in one step: the new contents go to a temporary file beside the target
// (beside the file a symbolic link points at, so the link stays a link) and are renamed over
// the target only when complete. An existing file is replaced only by data already synced to
// disk, so a crash leaves the old file or the new one, whole. A new file (nothing replaced)
// is not synced: there is nothing to lose, and a decoder writing one output does not wait for
// the disk. A caller writing many files can hand them to a SyncBatch and sync once at its end. A
// failure, an abandoned write or an interruption by any signal whose default action ends the
// process (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, the user signals, the resource-limit
// and profiling timers) leaves the old file as it was and no temporary behind. A program that
// catches such a signal keeps running: its handler is called and the write goes on.
//
//   platform::AtomicFile out;
//   if (!out.Begin("skin.xml")) ... out.Error() ...
//   write the data to out.WritePath() (or through out.Descriptor()), close it, then
//   if (!out.Commit()) ... out.Error() ...
//
// A target that exists and is not a regular file (a device or a pipe) cannot be replaced:
// it is written in place (IsDirect()), and Commit only reports success.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <string>
#include <vector>

namespace platform {

class FolderDescriptor;

// The folders of files committed without their own sync; Sync() brings every file system
// holding one of them to disk in one call each.
class SyncBatch {
 public:
  void AddFolder(const std::string& folder);
  // False, with Error() set, when a folder cannot be opened or its file system not synced.
  // The batch is empty afterwards either way.
  bool Sync();
  const std::string& Error() const { return m_error; }

 private:
  std::vector<std::string> m_folders;
  std::string m_error;
};

class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  // An uncommitted temporary is removed.
  ~AtomicFile();

  // Resolves the target through any symbolic links and creates the temporary file beside it
  // (readable and writable as the umask allows). False, with Error() set, when the folder is
  // missing or not writable or the links cannot be resolved.
  bool Begin(const std::string& target);
  // Creates the temporary in the open folder, to replace the entry `name` of it through the
  // folder's descriptor: the name is never followed (a link in its place is replaced, not
  // written through), and a folder swapped for a link since it was opened leads nowhere else.
  // The folder must stay open until Commit or Abandon. False, with Error() set, when the
  // temporary cannot be made or a folder has the name.
  bool BeginIn(const FolderDescriptor& folder, const std::string& name);
  // The permission bits (all twelve) and the access and modification times that Commit gives
  // the data, on its descriptor before the rename, in place of the replaced file's bits: a
  // file put back as it was, whatever stands at its name by then.
  void SetModeAndTimes(mode_t mode, const struct timespec& accessed,
                       const struct timespec& modified);

  // Where the data goes: the temporary, or the target itself when it is written in place.
  const std::string& WritePath() const { return m_writePath; }
  // A name of the temporary begun with BeginIn that reaches it through the folder's descriptor
  // ("/proc/self/fd/N/name"), for a writer that opens the file by a name: whatever is renamed or
  // swapped around the folder, the file written is the one in the folder held open. WritePath()
  // for a temporary begun with Begin, and where the system has no /proc.
  std::string HeldWritePath() const;
  // The file that is replaced: the target with its symbolic links resolved.
  const std::string& ResolvedTarget() const { return m_resolvedTarget; }
  // An open descriptor of WritePath() (owned by this object; closed by Commit or Abandon).
  int Descriptor() const { return m_fd; }
  bool IsDirect() const { return m_direct; }
  bool IsActive() const { return m_active; }
  // Files committed from here on leave their syncs to the batch (which must outlive the
  // commit): a new file is not synced, a replacement still syncs its data before the rename
  // and leaves the folder to the batch. Null restores the default.
  void SyncWith(SyncBatch* batch) { m_batch = batch; }

  // Gives the data the permission bits of the file it replaces (a new file keeps the
  // umask's) and renames it over the target; when a file is replaced, its data is synced
  // before the rename and the folder after it. The writer
  // must have closed its own streams first. False, with Error() set and the temporary
  // removed, when any step fails.
  bool Commit();
  // Removes the temporary; the target is untouched.
  void Abandon();

  const std::string& Error() const { return m_error; }

 private:
  void Release();
  bool Fail(const std::string& what, int error);

  std::string m_target;
  std::string m_resolvedTarget;
  std::string m_writePath;
  std::string m_error;
  int m_fd = -1;
  // With BeginIn: the folder's descriptor (a copy of it) and the temporary's name in it.
  int m_folderFd = -1;
  std::string m_name;
  std::string m_temporaryName;
  bool m_setModeAndTimes = false;
  mode_t m_mode = 0;
  struct timespec m_times[2] = {};
  int m_slot = -1;  // entry in the interruption clean-up list
  SyncBatch* m_batch = nullptr;
  bool m_direct = false;
  bool m_active = false;
};

// True when `name` (a file name without its folder) has the form of the temporaries Begin makes
// beside a target named `targetName`: what a writer ended by kill -9 leaves behind, which a
// program that knows the targets it wrote may sweep away.
bool IsTemporaryNameFor(const std::string& name, const std::string& targetName);

// Follows symbolic links from path until a name that is not a link (or does not exist).
// A relative link is taken relative to the folder of the link. False after 40 links (a
// loop) or when a link cannot be read.
bool ResolveSymbolicLinks(const std::string& path, std::string* resolved);

}  // namespace platform
