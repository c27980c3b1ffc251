/*
 * Builds render contexts for the tests and takes objects to XML text and back. Writing goes
 * through a temporary file that is read back and removed, while reading parses the text straight
 * from memory; both use the root name "root", so the text from one can be fed to the other. The
 * scope object ties the shared buffers to a block's lifetime.
 */
#include "dsp/engine/node_test_support.h"

#include <unistd.h>

#include <cstdio>

#include "dsp/engine/VDSPSilence.h"
#include "foundation/core/VXMLFile.h"

namespace VDSP::nodetest {

std::unique_ptr<SongInfo> MakeContext(int32_t voices, int32_t frames) {
  auto context = std::make_unique<SongInfo>(64);
  // Defaults go in first so that they cannot overwrite the voice count and block length requested
  // by the caller.
  SongInfoSetter(context.get()).SetDefaults();
  context->voiceCount = voices;
  context->bufferHostFrames = frames;
  SongInfoSetter(context.get()).SetOversampleFactor(1);
  return context;
}

std::string WriteXML(VFoundation::VObject* object) {
  // A writable array, because mkstemp replaces the X's in place; the resulting name is then used
  // to write, read and remove the file.
  char path[] = "/tmp/velmorin_node_xml_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "";
  close(fd);
  auto* file = new VFoundation::VXMLFile();
  file->OpenForWriting(path, "root");
  file->WriteObject(nullptr, object);
  file->Close();
  file->Release();
  std::string text;
  if (FILE* f = std::fopen(path, "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  std::remove(path);
  return text;
}

bool ReadXML(const std::string& xml, VFoundation::VObject* object) {
  auto* file = new VFoundation::VXMLFile();
  bool ok = file->OpenForReadingFromMemory("test", xml.data(),
                                           static_cast<int32_t>(xml.size()), "root");
  // Reading is skipped when opening failed, yet the file is still closed and released.
  ok = ok && file->ReadObject(nullptr, object);
  file->Close();
  file->Release();
  return ok;
}

SharedBuffersScope::SharedBuffersScope() { SetupSharedBuffers(4096); }
SharedBuffersScope::~SharedBuffersScope() { ReleaseSharedBuffers(); }

}  // namespace VDSP::nodetest
