/*
 * Builds and tears down parts and scores: each constructor creates the objects its instance owns,
 * each destructor releases them, and AddPart hands the part to the score's list and passes on that
 * list's answer.
 */
#include "foundation/music/score.h"

#include "foundation/core/ai_file_interface.h"

namespace VMusic {

using VFoundation::IAIFile;
using VFoundation::VObject;

VIMPLEMENT_CLASS(VPart, VFoundation::VObject)
VIMPLEMENT_CLASS(VScore, VFoundation::VObject)

VPart::VPart()
    : VObject(GetClass()),
      patterns(new VFoundation::VObjectArrayTmpl<VPattern>()),
      name(new VFoundation::VString()),
      channel(0) {}

VPart::~VPart() {
  name->Release();
  patterns->Release();
}

// The null test comes first, so a missing stream answers false.
bool VPart::SerializeBinary(IAIFile* file) { return file != nullptr && file->IsWriting(); }

VScore::VScore()
    : VObject(GetClass()),
      parts(new VFoundation::VObjectArrayTmpl<VPart>()),
      tempo(120.0),
      timeSignature(4, 4) {}

VScore::~VScore() { parts->Release(); }

bool VScore::SerializeBinary(IAIFile* file) { return file != nullptr && file->IsWriting(); }

bool VScore::AddPart(VPart* part) { return parts->AddObject(part); }

}  // namespace VMusic
