#include "dsp/engine/module.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <new>
#include <utility>

namespace VDSP {

namespace {

// The ports of one table share one block: a node's ports cost one allocation, not one each.
// The block counts the ports it holds and is freed with the last of them, so a port lives as
// long as its references do, as one of its own allocation would.
class PortBlock {
 public:
  // A block of `bytes` for ports, the first at Ports(); held once by its maker.
  static PortBlock* Make(size_t bytes) { return new (::operator new(kHeader + bytes)) PortBlock(); }
  std::byte* Ports() { return reinterpret_cast<std::byte*>(this) + kHeader; }
  void Hold() { m_held.fetch_add(1, std::memory_order_relaxed); }
  void Drop() {
    if (m_held.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    this->~PortBlock();
    ::operator delete(static_cast<void*>(this));
  }

  static constexpr size_t kHeader = alignof(std::max_align_t);

 private:
  PortBlock() = default;
  std::atomic<int32_t> m_held{1};
};

// A port of a block: its last release destroys it in place and lets go of the block. Its
// class record is its kind's own, so nothing tells it from a port allocated alone.
template <class Port>
class BlockPort final : public Port {
 public:
  template <class... Args>
  explicit BlockPort(PortBlock* block, Args&&... args)
      : Port(std::forward<Args>(args)...), m_block(block) {}

  void DeleteSelf() override {
    PortBlock* block = m_block;
    this->~BlockPort();
    block->Drop();
  }

 private:
  PortBlock* m_block;
};

// Every port kind starts at a multiple of the strictest alignment among them.
constexpr size_t kSlotAlign =
    std::max({alignof(BlockPort<VDSPPortControlIn>), alignof(BlockPort<VDSPPortAudioIn>),
              alignof(BlockPort<VDSPPortControlOut>), alignof(BlockPort<VDSPPortAudioOut>)});
static_assert(kSlotAlign <= PortBlock::kHeader);

template <class Port>
constexpr size_t SlotOf() {
  return (sizeof(BlockPort<Port>) + kSlotAlign - 1) / kSlotAlign * kSlotAlign;
}

// Room a port of the kind takes in a block.
constexpr size_t SlotBytes(PortKind kind) {
  switch (kind) {
    case PortKind::kControlIn:
    case PortKind::kEnumIn:
      return SlotOf<VDSPPortControlIn>();
    case PortKind::kAudioIn:
      return SlotOf<VDSPPortAudioIn>();
    case PortKind::kControlOut:
      return SlotOf<VDSPPortControlOut>();
    case PortKind::kAudioOut:
      return SlotOf<VDSPPortAudioOut>();
  }
  return 0;
}

// The index the next port of each kind a table declares takes.
struct NextIndices {
  int32_t controlIns = 0;
  int32_t audioIns = 0;
  int32_t controlOuts = 0;
  int32_t audioOuts = 0;
};

// Makes the port of `spec` in the block at `place` (the block then holds one more port) and
// adds it to the node after the ports of its kind declared before it.
void AddBlockPort(VDSPPortArray* node, PortBlock* block, std::byte* place, const PortSpec& spec,
                  NextIndices& next) {
  VDSPPortConvert* converter = spec.converter ? spec.converter() : nullptr;
  // The block is held once the port stands (a constructor that throws leaves it as it was).
  const auto held = [block](auto* port) {
    block->Hold();
    return port;
  };
  switch (spec.kind) {
    case PortKind::kControlIn:
      node->AddControlIn(
          next.controlIns++,
          spec.defaultText
              ? held(new (place) BlockPort<VDSPPortControlIn>(
                    block, spec.name, spec.defaultText, spec.minimumText ? spec.minimumText : "0",
                    spec.maximumText ? spec.maximumText : "1", converter))
              : held(new (place) BlockPort<VDSPPortControlIn>(
                    block, spec.name, spec.defaultValue, spec.minimum, spec.maximum, converter)),
          true);
      break;
    case PortKind::kEnumIn:
      node->AddControlIn(next.controlIns++,
                         held(new (place) BlockPort<VDSPPortControlIn>(
                             block, spec.name, static_cast<int32_t>(spec.defaultValue), converter)),
                         true);
      break;
    case PortKind::kAudioIn:
      node->AddAudioIn(next.audioIns++,
                       held(new (place) BlockPort<VDSPPortAudioIn>(block, spec.name)), true);
      break;
    case PortKind::kControlOut:
      node->AddControlOut(next.controlOuts++,
                          held(new (place) BlockPort<VDSPPortControlOut>(block, spec.name)), true);
      break;
    case PortKind::kAudioOut:
      node->AddAudioOut(next.audioOuts++,
                        held(new (place) BlockPort<VDSPPortAudioOut>(block, spec.name)), true);
      break;
  }
}

}  // namespace

void BuildPorts(VDSPPortArray* node, std::span<const PortSpec> ports) {
  node->RemoveAllPorts();
  if (ports.empty()) return;
  // Room for every port of the table at once: one block per kind, not a block per growth step.
  int32_t counts[5] = {};
  size_t bytes = 0;
  for (const PortSpec& spec : ports) {
    ++counts[static_cast<int32_t>(spec.kind)];
    bytes += SlotBytes(spec.kind);
  }
  node->ReservePorts(counts[static_cast<int32_t>(PortKind::kControlIn)] +
                         counts[static_cast<int32_t>(PortKind::kEnumIn)],
                     counts[static_cast<int32_t>(PortKind::kAudioIn)],
                     counts[static_cast<int32_t>(PortKind::kControlOut)],
                     counts[static_cast<int32_t>(PortKind::kAudioOut)]);
  PortBlock* block = PortBlock::Make(bytes);
  // The maker's hold keeps the block while its ports are made (a port the node turned down
  // goes at once); the ports hold it from there.
  struct Maker {
    PortBlock* block;
    ~Maker() { block->Drop(); }
  } maker{block};
  std::byte* place = block->Ports();
  NextIndices next;
  for (const PortSpec& spec : ports) {
    AddBlockPort(node, block, place, spec, next);
    place += SlotBytes(spec.kind);
  }
}

bool ProcessMonoLead(VDSPNode* node, SongInfo* context, const VDSPVoiceList& voices,
                     int32_t monoInput) {
  const int32_t count = node->GetVoiceCount();
  if (!node->IsPoly() || count == 0) return false;
  VDSPNode::VDSPVoice* lead = node->GetVoice(0);
  if (!(FiniteOr(*lead->GetControlInput(monoInput), 0.0f) >= 0.5f)) return false;
  lead->Process(context);
  const int32_t outputs = lead->GetControlOutputCount();
  for (int32_t i = 0; i < voices.count; ++i) {
    const int32_t v = voices.indices[i];
    if (v <= 0 || v >= count) continue;
    VDSPNode::VDSPVoice* follower = node->GetVoice(v);
    for (int32_t out = 0; out < outputs; ++out) {
      *follower->GetControlOutput(out) = *lead->GetControlOutput(out);
    }
  }
  return true;
}

}  // namespace VDSP
