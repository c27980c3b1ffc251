// Foundation I/O: a log file with a timed scope, an archive written and read back, and a few
// number texts.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/core/log.h"
#include "foundation/io/ai_file.h"
#include "foundation/io/arc.h"
#include "foundation/io/file_manager.h"
#include "foundation/text/number_text.h"

using namespace VFoundation;

// Writes a two-entry archive, reads it into a second archive and prints the result, with a log
// file recording the work in between. One VAIFile serves both directions: the flags given to Open
// change from write to read, while the SerializeBinary call stays the same. The shared log is
// detached before its file is read back and printed. A failed write or read does not end the run;
// it shows up in the printed summary.
void DemoFoundationIO() {
  std::printf("\n== Foundation I/O\n");
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; otherwise the folder would land in the file system root.
  const std::string folder =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/velmorin_demo_io";
  if (!VFileManager::CreateDirectoryAtPath(folder.c_str())) {
    std::printf("cannot create %s\n", folder.c_str());
    return;
  }
  const std::string logPath = folder + "/Velmorin_runtime.log";
  const std::string archivePath = folder + "/demo.varc";

  // The log file, with one timed scope around the archive work.
  const bool wasOn = VLog::IsLoggingOn();
  VLog::StartLogging();
  VLogFile* log = new VLogFile(logPath.c_str());
  VLog::SetSharedLog(log);
  // Drops only this function's reference; the shared log keeps the object in use until it is
  // replaced below.
  log->Release();
  VLog::Printf("\n[ Velmorin - Constructor START ]\n");
  VLog::BeginContext("Archive");

  VArchive* archive = new VArchive();
  const char* names[] = {"Resources/Velmorin.qor", "Presets/Init.xml"};
  const char* contents[] = {"<root/>", "<preset name=\"Init\"/>"};
  // Infos and Datas are parallel lists: entry i of one describes entry i of the other, so both
  // must be added in the same order.
  for (int i = 0; i < 2; ++i) {
    VFileInfo* info = VFileInfo::NewFileInfo();
    info->Clear();
    info->SetPath(names[i]);
    archive->Infos().Add(info);
    info->Release();
    // The size leaves out the terminating zero: "<root/>" is stored as 7 bytes. Printing must
    // therefore pass a length.
    VData* data = new VData(contents[i], static_cast<int32_t>(std::string(contents[i]).size()));
    archive->Datas().Add(data);
    data->Release();
  }
  VAIFile* file = new VAIFile();
  // SerializeBinary runs only if Open succeeded, while Close below runs either way.
  bool written = file->Open(archivePath.c_str(), IAIFile::kWrite | IAIFile::kPadChunks) &&
                 archive->SerializeBinary(file);
  file->Close();
  VLog::Printf("wrote %s: %s\n", archivePath.c_str(), written ? "ok" : "failed");
  archive->Release();

  VArchive* back = new VArchive();
  bool read = file->Open(archivePath.c_str(),
                         IAIFile::kRead | IAIFile::kChunkBounded | IAIFile::kPadChunks) &&
              back->SerializeBinary(file);
  // The size is taken while the file is still open.
  const uint32_t size = file->FileSize();
  file->Close();
  file->Release();
  VLog::Printf("read back %i files and %i data blocks\n", back->Infos().Count(),
               back->Datas().Count());
  VLog::EndContext();

  // Put the log back the way it was, which closes the file.
  VLog::SetSharedLog(nullptr);
  if (!wasOn) VLog::StopLogging();

  std::printf("log file:  %s\n", logPath.c_str());
  VObjectRef<VData> text = VFileManager::ContentsAtPath(logPath.c_str());
  if (text.Get() != nullptr)
    std::printf("%.*s", static_cast<int>(text->GetLength()),
                static_cast<const char*>(text->GetPtr()));
  std::printf("\narchive:   %s (%u bytes, %s, read back %s)\n", archivePath.c_str(), size,
              written ? "written" : "NOT written", read ? "ok" : "FAILED");
  // Bounded by both counts, so a partial read cannot index past the shorter list.
  for (int32_t i = 0; i < back->Infos().Count() && i < back->Datas().Count(); ++i) {
    VData* d = back->Datas().At(i);
    std::printf("  %-24s %3i bytes  %.*s\n", back->Infos().At(i)->GetPath(), d->GetLength(),
                static_cast<int>(d->GetLength()), static_cast<const char*>(d->GetPtr()));
  }
  // Released only after the listing, which uses paths and data that belong to the archive.
  back->Release();

  char number[32];
  std::printf("number texts (width 4):");
  for (double v : {1.5, 99.99, 0.25, -7.25, 123456.0}) {
    VFormatDouble(v, number, 4, false);
    std::printf("  %g -> \"%s\"", v, number);
  }
  // An amplitude of 0.5 is 20 * log10(0.5), about -6.02 dB.
  VFormatAmplitudeAsDecibels(0.5, number, 4, false);
  std::printf("\namplitude 0.5 -> \"%s\" dB; key 69 -> ", number);
  VFormatNoteName(69, number);
  std::printf("\"%s\"; \"3/4\" -> %g\n", number, VParseDouble("3/4"));
}
