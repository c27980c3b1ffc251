/*
 * Packs file descriptions and byte buffers into one nested chunk stream and restores them, with
 * the file's mode choosing the direction. The lists do their own element work. This code wraps
 * them and pairs each chunk it opens with one EndChunk, innermost first.
 */
#include "foundation/io/arc.h"

namespace VFoundation {

VIMPLEMENT_CLASS(VArchive, VObject)

VArchive::VArchive() : VObject(GetClass()) {}

VArchive::~VArchive() {
  m_infos.RemoveAllObjects();
  m_datas.RemoveAllObjects();
}

bool VArchive::SerializeBinary(IAIFile* file) {
  if (file == nullptr) return false;
  if (file->IsWriting()) {
    file->BeginChunkNamed("VArc");
    file->BeginChunkNamed("Info");
    m_infos.SerializeBinary(file);
    file->EndChunk();
    file->BeginChunkNamed("Data");
    m_datas.SerializeBinary(file);
    file->EndChunk();
    return file->EndChunk();
  }
  m_infos.RemoveAllObjects();
  m_datas.RemoveAllObjects();
  uint32_t tag = 0;
  uint32_t size = 0;
  if (!file->ReadChunkHeader(&tag, &size)) return false;
  if (tag == VMakeTag("VArc")) {
    // "Info" and "Data" may come in either order, and a missing one leaves its list empty.
    while (file->BytesLeftInChunk() > 0) {
      if (!file->ReadChunkHeader(&tag, &size)) break;
      // Each list reads its own "ARAY" chunk; other chunks are skipped.
      if (tag == VMakeTag("Data")) {
        m_datas.SerializeBinary(file);
      } else if (tag == VMakeTag("Info")) {
        m_infos.SerializeBinary(file);
      }
      file->EndChunk();
    }
  }
  return file->EndChunk();
}

}  // namespace VFoundation
