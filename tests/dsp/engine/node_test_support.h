// Shared pieces of the port and node tests: a context for a given voice count and block
// length, and XML round trips through a document whose root is "root".
#pragma once

#include <memory>
#include <string>

#include "dsp/engine/SongInfo.h"
#include "foundation/core/VObject.h"

namespace VDSP::nodetest {

// A context with `voices` voices whose blocks (and buffers) are `frames` long.
std::unique_ptr<SongInfo> MakeContext(int32_t voices, int32_t frames);

// The text of a document whose root "root" holds the object's element.
std::string WriteXML(VFoundation::VObject* object);
// Reads the first element under the root into the object.
bool ReadXML(const std::string& xml, VFoundation::VObject* object);

// Keeps the engine's shared buffers alive for one test.
class SharedBuffersScope {
 public:
  SharedBuffersScope();
  ~SharedBuffersScope();
  SharedBuffersScope(const SharedBuffersScope&) = delete;
  SharedBuffersScope& operator=(const SharedBuffersScope&) = delete;
};

}  // namespace VDSP::nodetest
