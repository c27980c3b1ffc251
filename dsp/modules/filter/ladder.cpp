#include "dsp/modules/filter/ladder.h"

#include <type_traits>

#include "dsp/core/math.h"
#include "dsp/core/tables.h"
#include "dsp/engine/song_info.h"

namespace VDSP {

#define VDSP_LADDER_MODES                                                                   \
  "L1", "L2", "L3", "L4", "B2", "B4", "H1", "H2", "H3", "H4", "H2L1", "H3L1", "N2", "N2L1", \
      "N2L2", "H1N2", "H1N2L1", "A3", "A3L1", "N2L1Sep", "N2L2Sep", "H1N2Sep", "H1N2L1Sep", "P2"
VDSP_IMPLEMENT_CONVERT_MODE(VFilterMoog4, ConvertMode, VDSP_LADDER_MODES)
VDSP_IMPLEMENT_CONVERT_MODE(VFilterMoogTaurus, ConvertMode, VDSP_LADDER_MODES)
VDSP_IMPLEMENT_CONVERT_MODE(VFilterTB303, ConvertMode, VDSP_LADDER_MODES)
VDSP_IMPLEMENT_CONVERT_MODE(VFilterJuno106, ConvertMode, VDSP_LADDER_MODES)
VDSP_IMPLEMENT_CONVERT_MODE(VFilterMoogProdigy, ConvertMode, VDSP_LADDER_MODES)
VDSP_IMPLEMENT_CONVERT_MODE(VFilterMoog4Mix, ConvertMode, VDSP_LADDER_MODES)
#undef VDSP_LADDER_MODES
VDSP_IMPLEMENT_CONVERT_MODE(VFilterSH101, ConvertMode, "L2", "L4", "B2", "B4", "H2", "H4", "P2",
                            "NP2", "N2P2 T", "N2L2 T", "N2H1L1 T", "P2N2 T", "H2N2 T", "H1L1N2 T",
                            "N2P2N2 T", "N2", "N4", "N2L2", "H2N2", "H1N2L1", "N2N2A T", "N2N2B T")

namespace {

ladder::Block BlockOf(const VDSPBlock& block) {
  ladder::Block b;
  b.frames = block.frames;
  b.framesInv = block.framesInv;
  b.doublePeriod = 2.0f * block.context->period;
  b.reference = block.context->referenceFrequency;
  return b;
}

// One voice alone through the loop code of a group.
template <class Module>
void RenderAlone(typename Module::State& state, const VDSPBlock& block) noexcept {
  const int32_t key = Module::BeginLanes(state, block);
  const lanes::ScalarVoice<typename Module::State> voice{&state, block.audioIn, block.audioOut};
  Module::Run(key, &voice, block.frames);
}

// The loops of one voice, or of one or two groups, compiled for processors with AVX2 (chosen
// at run time): the same arithmetic, in the three-operand instruction forms, which spare the
// copies of registers that the two-operand forms need. No fused multiply-add is enabled, so
// every product and sum rounds as in the baseline build.
template <class Module, int32_t kGroups, class V>
[[gnu::target("avx2"), gnu::noinline]] void RunWithAvx2(int32_t key, const V* groups,
                                                        int32_t frames) noexcept {
  Module::template Run<kGroups>(key, groups, frames);
}

const bool kHasAvx2 = lanes::ProcessorHasAvx2();

template <class Module, int32_t kGroups, class V>
void RunGroups(int32_t key, const V* groups, int32_t frames) noexcept {
  if (kHasAvx2) {
    RunWithAvx2<Module, kGroups>(key, groups, frames);
  } else {
    Module::template Run<kGroups>(key, groups, frames);
  }
}

// The loops of one or two wide groups (eight voices each), compiled for AVX2 with the whole
// loop inlined.
template <class Module, int32_t kGroups>
[[gnu::noinline]] VELMORIN_WIDE_LANES void RunWide(
    int32_t key, const lanes::LaneVoices<typename Module::State, lanes::kWideLaneWidth>* groups,
    int32_t frames) noexcept {
  Module::template Run<kGroups>(key, groups, frames);
}

// A run of `count` voices of one path (in list order, at most two groups of kWidth) as one or
// two groups of kWidth in one loop: a ladder sample is a long chain of dependent steps, and the
// processor overlaps the chains of the two groups.
template <class Module, int32_t kWidth>
void RunInGroups(int32_t key, const int32_t* run, int32_t count,
                 typename Module::State* const* states, const VDSPBlock* blocks) noexcept {
  using Group = lanes::LaneVoices<typename Module::State, kWidth>;
  Group groups[2];
  for (int32_t i = 0; i < count; ++i) {
    const VDSPBlock& block = blocks[run[i]];
    groups[i / kWidth].Add(states[run[i]], block.audioIn, block.audioOut);
  }
  groups[0].Seal();
  const int32_t frames = blocks[run[0]].frames;
  const bool two = count > kWidth;
  if (two) groups[1].Seal();
  if constexpr (kWidth == lanes::kWideLaneWidth) {
    if (two) {
      RunWide<Module, 2>(key, groups, frames);
    } else {
      RunWide<Module, 1>(key, groups, frames);
    }
  } else if (two) {
    RunGroups<Module, 2>(key, groups, frames);
  } else {
    RunGroups<Module, 1>(key, groups, frames);
  }
}

// The listed voices of a polyphonic node: each voice's per-block part, then the voices of one
// path as narrow as they allow (lanes::NarrowLanesEnabled): one voice on plain floats, up to
// four in a group of 4, more in wide groups (eight voices to an AVX2 register) where the
// processor allows them, or in groups of four. Every form gives a voice the same bits.
template <class Module>
void ProcessSideBySide(Module* node, SongInfo* context, const VDSPVoiceList& voices) {
  using State = typename Module::State;
  const bool narrow = lanes::NarrowLanesEnabled();
  const auto runNarrow = [narrow](int32_t key, const int32_t* run, int32_t count,
                                  State* const* states, const VDSPBlock* blocks) {
    if (!narrow) return false;
    if (count == 1) {
      const VDSPBlock& block = blocks[run[0]];
      const lanes::ScalarVoice<State> voice{states[run[0]], block.audioIn, block.audioOut};
      RunGroups<Module, 1>(key, &voice, block.frames);
      return true;
    }
    if (count <= lanes::kLaneWidth) {
      RunInGroups<Module, lanes::kLaneWidth>(key, run, count, states, blocks);
      return true;
    }
    return false;
  };
  if (lanes::WideLanesEnabled()) {
    node->template ForEachLaneRun<2 * lanes::kWideLaneWidth>(
        context, voices,
        [runNarrow](int32_t key, const int32_t* run, int32_t count, State* const* states,
                    const VDSPBlock* blocks) {
          if (runNarrow(key, run, count, states, blocks)) return;
          RunInGroups<Module, lanes::kWideLaneWidth>(key, run, count, states, blocks);
        });
    return;
  }
  node->template ForEachLaneRun<2 * lanes::kLaneWidth>(
      context, voices,
      [runNarrow](int32_t key, const int32_t* run, int32_t count, State* const* states,
                  const VDSPBlock* blocks) {
        if (runNarrow(key, run, count, states, blocks)) return;
        RunInGroups<Module, lanes::kLaneWidth>(key, run, count, states, blocks);
      });
}

}  // namespace

// --- the single-response members ------------------------------------------------------------

template <class Self, class Core>
void VLadderFilter<Self, Core>::PrepareState(State& state, const SongInfo& context) noexcept {
  ladder::Prepare(state, context.period);
}

template <class Self, class Core>
void VLadderFilter<Self, Core>::ResetState(State& state) noexcept {
  ladder::Reset(state);
}

template <class Self, class Core>
int32_t VLadderFilter<Self, Core>::BeginLanes(State& state, const VDSPBlock& block) noexcept {
  ladder::Controls c;
  c.drive = block.Control(kDrive);
  c.mode = block.Control(kMode);
  c.pitch = block.Control(kPitch);
  c.res = block.Control(kRes);
  c.outDrive = block.Control(kOutDrive);
  c.pm = block.Control(kPM);
  c.fm = block.Control(kFM);
  return ladder::Begin<Core>(state, c, BlockOf(block));
}

template <class Self, class Core>
void VLadderFilter<Self, Core>::RenderLanes(int32_t key, lanes::LaneVoices<State>& group,
                                            int32_t frames) noexcept {
  Run(key, &group, frames);
}

template <class Self, class Core>
void VLadderFilter<Self, Core>::Process(SongInfo* context, const VDSPVoiceList& voices) {
  if (this->IsPoly()) {
    ProcessSideBySide(static_cast<Self*>(this), context, voices);
  } else {
    VDSPModule<Self>::Process(context, voices);
  }
}

template <class Self, class Core>
void VLadderFilter<Self, Core>::Render(State& state, const VDSPBlock& block) noexcept {
  RenderAlone<VLadderFilter>(state, block);
}

template class VLadderFilter<VFilterMoog4, ladder::Moog4Core>;
template class VLadderFilter<VFilterMoogTaurus, ladder::TaurusCore>;
template class VLadderFilter<VFilterTB303, ladder::TB303Core>;
template class VLadderFilter<VFilterJuno106, ladder::Juno106Core>;
template class VLadderFilter<VFilterMoogProdigy, ladder::ProdigyCore>;

// --- A-MGFX4Mix -----------------------------------------------------------------------------

void VFilterMoog4Mix::PrepareState(State& state, const SongInfo& context) noexcept {
  ladder::Prepare(state, context.period);
}

void VFilterMoog4Mix::ResetState(State& state) noexcept { ladder::Reset(state); }

int32_t VFilterMoog4Mix::BeginLanes(State& state, const VDSPBlock& block) noexcept {
  ladder::Controls c;
  c.drive = block.Control(kDrive);
  c.mode = block.Control(kMode1);
  c.mode2 = block.Control(kMode2);
  c.morph = block.Control(kMorph);
  c.pitch = block.Control(kPitch);
  c.res = block.Control(kRes);
  c.pm = block.Control(kPM);
  c.fm = block.Control(kFM);
  return ladder::BeginMorph(state, c, BlockOf(block));
}

void VFilterMoog4Mix::RenderLanes(int32_t key, lanes::LaneVoices<State>& group,
                                  int32_t frames) noexcept {
  Run(key, &group, frames);
}

void VFilterMoog4Mix::Process(SongInfo* context, const VDSPVoiceList& voices) {
  if (IsPoly()) {
    ProcessSideBySide(this, context, voices);
  } else {
    VDSPModule::Process(context, voices);
  }
}

void VFilterMoog4Mix::Render(State& state, const VDSPBlock& block) noexcept {
  RenderAlone<VFilterMoog4Mix>(state, block);
}

// --- A-SH101 --------------------------------------------------------------------------------

void VFilterSH101::PrepareState(State& state, const SongInfo& context) noexcept {
  sh101::Reset(state);
  sh101::Prepare(state, context.period);
}

void VFilterSH101::ResetState(State& state) noexcept { sh101::Reset(state); }

int32_t VFilterSH101::BeginLanes(State& state, const VDSPBlock& block) noexcept {
  sh101::Controls c;
  c.drive = block.Control(kDrive);
  c.mode = block.Control(kMode);
  c.pitch = block.Control(kPitch);
  c.res = block.Control(kRes);
  c.outDrive = block.Control(kOutDrive);
  c.fm = block.Control(kFM);
  return sh101::Begin(state, c, BlockOf(block), block.context->period);
}

void VFilterSH101::RenderLanes(int32_t key, lanes::LaneVoices<State>& group,
                               int32_t frames) noexcept {
  Run(key, &group, frames);
}

void VFilterSH101::Process(SongInfo* context, const VDSPVoiceList& voices) {
  if (IsPoly()) {
    ProcessSideBySide(this, context, voices);
  } else {
    VDSPModule::Process(context, voices);
  }
}

void VFilterSH101::Render(State& state, const VDSPBlock& block) noexcept {
  RenderAlone<VFilterSH101>(state, block);
}

VFoundation::VComplex VFilterSH101::ResponseAt(const VFoundation::VComplex& s, float wc, float k,
                                               const float* weights) {
  const sh101::Complex h = sh101::ResponseAt({s.real, s.imag}, wc, k, weights);
  return {h.real, h.imag};
}

bool VFilterSH101::RenderPlot(VFoundation::VArray2<float>* plot) {
  if (plot == nullptr || plot->GetRows() < 2) return false;
  // The controls of the most recently started voice; an index that names no voice reads
  // voice 0, and a node without voices reads its own knobs.
  sh101::Controls c;
  c.mode = PlotControl(kMode);
  c.pitch = PlotControl(kPitch);
  c.res = PlotControl(kRes);
  const float reference = PlotReferenceFrequency(440.0f);
  const int32_t n = plot->GetColumns();
  if (n <= 0) return true;
  sh101::FillResponseCurve(&(*plot)(0, 0), &(*plot)(1, 0), n, c, reference);
  return true;
}

}  // namespace VDSP
