// The ladder kernels: voices rendered side by side in four-lane groups and (on processors with
// AVX2) in eight-lane groups, one group or two in one loop, against each voice rendered alone
// through the one-voice loop (the same bits), on every path (plain, steady, modulated) and for
// every core; and the lane forms of the curve read and the fast power of two against their
// one-voice forms.
#include "dsp/kernels/ladder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dsp/core/device_curves.h"
#include "dsp/kernels/ladder_sh101.h"

namespace VDSP {
namespace {

constexpr int32_t kFrames = 64;
constexpr int32_t kBlocks = 6;
constexpr int32_t kVoices = 12;
constexpr float kRate = 44100.0f;

// A voice's signals: its input and modulation, and its output.
struct Audio {
  std::vector<float> in;
  std::vector<float> mod;
  std::vector<float> out = std::vector<float>(kFrames * kBlocks, 0.0f);
  const float* ins[2] = {};
  float* outs[1] = {};
};

float NoiseSample(uint32_t& seed) {
  seed = seed * 1664525u + 1013904223u;
  return static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
}

Audio MakeAudio(int32_t voice) {
  Audio a;
  uint32_t seed = 77u + static_cast<uint32_t>(voice);
  for (int32_t i = 0; i < kFrames * kBlocks; ++i) {
    a.in.push_back(2.0f * NoiseSample(seed));
    a.mod.push_back(NoiseSample(seed));
  }
  return a;
}

// The controls of a voice in a block: pitch, resonance, responses and depths differ per voice;
// every fourth voice is modulated, the other even ones hold their pitch (steady after the first
// blocks) and the odd ones move it every block (six of them, two groups).
ladder::Controls ControlsOf(int32_t voice, int32_t block) {
  ladder::Controls c;
  const auto v = static_cast<float>(voice);
  c.pitch = -2.0f + 0.9f * v + (voice % 2 == 0 ? 0.0f : 0.1f * static_cast<float>(block));
  c.res = 1.2f * v / (kVoices - 1);
  c.drive = 0.6f + 0.2f * v;
  c.outDrive = 1.4f - 0.1f * v;
  c.mode = static_cast<float>((3 * voice + 1) % 24);
  c.mode2 = static_cast<float>((5 * voice + 2) % 24);
  c.morph = v / kVoices;
  c.pm = voice % 4 == 0 ? 0.3f : 0.0f;
  c.fm = voice % 4 == 0 ? 0.2f : 0.0f;
  return c;
}

// How often the groups ran on each path, and two at once.
struct Runs {
  int32_t path[3] = {};
  int32_t pairs = 0;
};

// The loop of a path for one or two wide groups, compiled for AVX2 as the modules' wide entries
// are.
template <class Loop, int32_t kGroups, class V>
VELMORIN_WIDE_LANES void RunWide(ladder::Path path, const V* groups) noexcept {
  Loop::template Run<kGroups>(path, groups);
}

// Renders kVoices voices of one member block by block, each voice alone or the voices of one
// path side by side in groups of kWidth (two groups in one loop when `pairs`), and answers the
// outputs.
template <class State, class Loop, int32_t kWidth = 4, class Begin>
std::vector<std::vector<float>> Render(bool together, bool pairs, Begin begin, Runs& runs) {
  std::vector<State> states(kVoices);
  std::vector<Audio> audio;
  for (int32_t v = 0; v < kVoices; ++v) audio.push_back(MakeAudio(v));
  for (State& s : states) {
    if constexpr (requires { s.seed; }) s.seed = s.startSeed = 5u;
  }
  ladder::Block block;
  block.frames = kFrames;
  block.framesInv = 1.0f / kFrames;
  block.doublePeriod = 2.0f / kRate;
  for (int32_t v = 0; v < kVoices; ++v) begin.Prepare(states[static_cast<size_t>(v)]);
  for (int32_t b = 0; b < kBlocks; ++b) {
    ladder::Path paths[kVoices];
    for (int32_t v = 0; v < kVoices; ++v) {
      Audio& a = audio[static_cast<size_t>(v)];
      a.ins[0] = a.in.data() + b * kFrames;
      a.ins[1] = a.mod.data() + b * kFrames;
      a.outs[0] = a.out.data() + b * kFrames;
      paths[v] = begin(states[static_cast<size_t>(v)], ControlsOf(v, b), block);
    }
    if (!together) {
      for (int32_t v = 0; v < kVoices; ++v) {
        const lanes::ScalarVoice<State> voice{&states[static_cast<size_t>(v)],
                                              audio[static_cast<size_t>(v)].ins,
                                              audio[static_cast<size_t>(v)].outs};
        Loop::template Run<1>(paths[v], &voice);
      }
      continue;
    }
    for (const ladder::Path path : {ladder::kPlain, ladder::kModulated, ladder::kSteady}) {
      std::vector<size_t> listed;
      for (int32_t v = 0; v < kVoices; ++v) {
        if (paths[v] == path) listed.push_back(static_cast<size_t>(v));
      }
      const size_t width = kWidth;
      const size_t chunk = pairs ? 2 * width : width;
      for (size_t first = 0; first < listed.size(); first += chunk) {
        lanes::LaneVoices<State, kWidth> groups[2];
        for (size_t k = first; k < listed.size() && k < first + chunk; ++k) {
          Audio& a = audio[listed[k]];
          groups[k - first < width ? 0 : 1].Add(&states[listed[k]], a.ins, a.outs);
        }
        groups[0].Seal();
        groups[1].Seal();
        const bool two = groups[1].count > 0;
        if constexpr (kWidth == lanes::kWideLaneWidth) {
          if (two) {
            RunWide<Loop, 2>(path, groups);
          } else {
            RunWide<Loop, 1>(path, groups);
          }
        } else if (two) {
          Loop::template Run<2>(path, groups);
        } else {
          Loop::template Run<1>(path, groups);
        }
        ++runs.path[path];
        runs.pairs += two ? 1 : 0;
      }
    }
  }
  std::vector<std::vector<float>> out;
  for (const Audio& a : audio) out.push_back(a.out);
  return out;
}

uint32_t Bits(float v) {
  uint32_t bits = 0;
  std::memcpy(&bits, &v, sizeof(bits));
  return bits;
}

// Every sample of every voice has the same bits in the groups as alone.
template <class State, class Loop, int32_t kWidth, class Begin>
void ExpectGroupsOfWidthMatchVoicesAlone(const char* name, Begin begin) {
  Runs runs;
  const auto alone = Render<State, Loop>(false, false, begin, runs);
  for (const bool pairs : {false, true}) {
    const auto together = Render<State, Loop, kWidth>(true, pairs, begin, runs);
    for (size_t v = 0; v < alone.size(); ++v) {
      for (size_t i = 0; i < alone[v].size(); ++i) {
        ASSERT_EQ(Bits(together[v][i]), Bits(alone[v][i]))
            << name << " in groups of " << kWidth << (pairs ? ", two in one loop" : "")
            << ", voice " << v << ", frame " << i << ": " << together[v][i] << " against "
            << alone[v][i];
      }
    }
  }
  for (int32_t path = 0; path < 3; ++path) EXPECT_GT(runs.path[path], 0) << name << " " << path;
  EXPECT_GT(runs.pairs, 0) << name;
}

// Groups of four, and of eight where the processor runs the wide entries.
template <class State, class Loop, class Begin>
void ExpectGroupsMatchVoicesAlone(const char* name, Begin begin) {
  ExpectGroupsOfWidthMatchVoicesAlone<State, Loop, lanes::kLaneWidth>(name, begin);
  if (lanes::ProcessorHasAvx2()) {
    ExpectGroupsOfWidthMatchVoicesAlone<State, Loop, lanes::kWideLaneWidth>(name, begin);
  }
}

// The per-block part and the loops of a single-response core.
template <class Core>
struct Single {
  void Prepare(ladder::State& s) const {
    ladder::Prepare(s, 1.0f / kRate);
    ladder::Reset(s);
  }
  ladder::Path operator()(ladder::State& s, const ladder::Controls& c,
                          const ladder::Block& b) const {
    return ladder::Begin<Core>(s, c, b);
  }
};

// The loops of a core, of the morphing member and of the SH101 ladder, for one voice access
// or two.
template <class Core>
struct CoreLoop {
  template <int32_t kGroups, class V>
  [[gnu::always_inline]] static void Run(ladder::Path p, const V* groups) noexcept {
    ladder::Run<Core, kGroups>(p, groups, kFrames, {});
  }
};
struct MorphLoop {
  template <int32_t kGroups, class V>
  [[gnu::always_inline]] static void Run(ladder::Path p, const V* groups) noexcept {
    ladder::RunMorph<kGroups>(p, groups, kFrames, {});
  }
};
struct Sh101Loop {
  template <int32_t kGroups, class V>
  [[gnu::always_inline]] static void Run(ladder::Path p, const V* groups) noexcept {
    sh101::Run<kGroups>(p, groups, kFrames, {});
  }
};

template <class Core>
void ExpectCoreMatches(const char* name) {
  ExpectGroupsMatchVoicesAlone<ladder::State, CoreLoop<Core>>(name, Single<Core>{});
}

class LadderKernelTest : public ::testing::Test {};

TEST_F(LadderKernelTest, GroupsRenderAsVoicesAlone) {
  ExpectCoreMatches<ladder::Moog4Core>("Moog4");
  ExpectCoreMatches<ladder::TaurusCore>("Taurus");
  ExpectCoreMatches<ladder::TB303Core>("TB303");
  ExpectCoreMatches<ladder::Juno106Core>("Juno106");
  ExpectCoreMatches<ladder::ProdigyCore>("Prodigy");

  struct Morph {
    void Prepare(ladder::State& s) const { Single<ladder::Moog4Core>{}.Prepare(s); }
    ladder::Path operator()(ladder::State& s, const ladder::Controls& c,
                            const ladder::Block& b) const {
      return ladder::BeginMorph(s, c, b);
    }
  };
  ExpectGroupsMatchVoicesAlone<ladder::State, MorphLoop>("Moog4Mix", Morph{});

  struct Sh101 {
    void Prepare(sh101::State& s) const {
      sh101::Reset(s);
      sh101::Prepare(s, 1.0f / kRate);
    }
    ladder::Path operator()(sh101::State& s, const ladder::Controls& c,
                            const ladder::Block& b) const {
      sh101::Controls k;
      k.drive = c.drive;
      k.mode = c.mode;
      k.pitch = c.pitch;
      k.res = c.res;
      k.outDrive = c.outDrive;
      k.fm = c.fm;
      return sh101::Begin(s, k, b, 1.0f / kRate);
    }
  };
  ExpectGroupsMatchVoicesAlone<sh101::State, Sh101Loop>("SH101", Sh101{});
}

// The eight-lane curve reads and clamp of eight arguments, compiled for AVX2 as the wide
// entries are: the read at x, and the entries read at 32 x less half an entry, weighted.
VELMORIN_WIDE_LANES void ReadEightLanes(const float* table, const float* x, float* read,
                                        float* bounded, float* weighted) noexcept {
  lanes::Floats<8> v;
  std::memcpy(&v, x, sizeof(v));
  const lanes::Floats<8> r = ladder::L(table, v);
  const lanes::Floats<8> b = ladder::Bound(v, -1.0f, 2.0f);
  const lanes::Floats<8> w = ladder::ReadEntries(table, 32.0f * v - 0.5f).Value();
  std::memcpy(read, &r, sizeof(r));
  std::memcpy(bounded, &b, sizeof(b));
  std::memcpy(weighted, &w, sizeof(w));
}

// The entries read at 32 x less half an entry, weighted, for one voice.
float Weighted(const float* table, float x) {
  return ladder::ReadEntries(table, 32.0f * x - 0.5f).Value();
}

// The four- and eight-lane curve reads and the power of two give each lane what the one-voice
// forms give, over the whole argument range, beyond it and for NaN. The entries read at an
// argument given less half an entry interpolate between the same entries as the read (at whole
// entries, just beside them, at the limits, beyond them and for NaN), within its rounding.
TEST_F(LadderKernelTest, LaneFormsMatchTheOneVoiceForms) {
  const float* table = SharedDeviceCurves().PairCurveTableA;
  std::vector<float> xs = {NAN,           -INFINITY, INFINITY,   -1e30f,      1e30f,
                           -31.94f,       31.94f,    0.0f,       -0.0f,       1.0f / 32.0f,
                           -1.0f / 32.0f, 3e-11f,    -3e-11f,    1e-9f,       -1e-9f,
                           31.9375f,      -31.9375f, 31.953125f, -31.953125f, 12.515625f};
  for (float x = -40.0f; x <= 40.0f; x += 0.0137f) xs.push_back(x);
  for (size_t i = 0; i + 4 <= xs.size(); i += 4) {
    const lanes::Floats<4> v = {xs[i], xs[i + 1], xs[i + 2], xs[i + 3]};
    const lanes::Floats<4> read = ladder::L(table, v);
    const lanes::Floats<4> scaled = ladder::ReadScaled(table, v * 32.0f);
    const ladder::Entries<lanes::Floats<4>> entries = ladder::ReadEntries(table, 32.0f * v - 0.5f);
    const lanes::Floats<4> weighted = entries.Value();
    for (int32_t l = 0; l < 4; ++l) {
      const float x = xs[i + static_cast<size_t>(l)];
      EXPECT_EQ(read[l], ladder::L(table, x)) << x;
      EXPECT_EQ(scaled[l], ladder::ReadScaled(table, 32.0f * x)) << x;
      EXPECT_EQ(weighted[l], Weighted(table, x)) << x;
      EXPECT_NEAR(weighted[l], read[l], 1e-5f * (1.0f + std::fabs(read[l]))) << x;
      EXPECT_GE(entries.f[l], 0.0f) << x;
      EXPECT_LE(entries.f[l], 1.0f) << x;
    }
  }
  if (lanes::ProcessorHasAvx2()) {
    for (size_t i = 0; i + 8 <= xs.size(); i += 8) {
      float read[8];
      float bounded[8];
      float weighted[8];
      ReadEightLanes(table, &xs[i], read, bounded, weighted);
      for (size_t l = 0; l < 8; ++l) {
        EXPECT_EQ(read[l], ladder::L(table, xs[i + l])) << xs[i + l];
        EXPECT_EQ(bounded[l], ladder::Bound(xs[i + l], -1.0f, 2.0f)) << xs[i + l];
        EXPECT_EQ(weighted[l], Weighted(table, xs[i + l])) << xs[i + l];
      }
    }
  }
  // The power of two over the range its callers keep to.
  for (float x = -125.0f; x <= 126.0f; x += 0.0731f) {
    const lanes::Floats<4> v = {x, -x * 0.5f, x * 0.01f, -0.0f};
    const lanes::Floats<4> e = ladder::Exp2(v);
    for (int32_t l = 0; l < 4; ++l) EXPECT_EQ(e[l], FastPow2(v[l])) << v[l];
  }
}

// The extended tables read without a clamp give what the clamped read of the table gives: the
// same value inside the clamp's range, within rounding beyond it, out to the ends of the
// margin. And the Juno106 ladder keeps its sums inside the margin: what its weighted entries
// add to a limited part never exceeds the margin's headroom.
TEST_F(LadderKernelTest, ExtendedTablesReadAsTheClampedTables) {
  const DeviceCurveTables& t = SharedDeviceCurves();
  const ladder::Curves c = ladder::SharedCurves();
  const struct {
    const char* name;
    const float* table;
    const float* wide;
  } tables[] = {{"pairB", t.PairCurveTableB, c.pairBWide},
                {"tripleDiode", t.TripleDiodeClipTable, c.tripleDiodeWide}};
  const float widest = 1021.5f + 2.0f * ladder::kWithinMargin;
  for (const auto& table : tables) {
    for (float arg = -widest - 1.0f; arg <= widest; arg += 0.37f) {
      const float clamped = ladder::ReadEntries(table.table, arg).Value();
      const float wide = ladder::ReadEntriesWithin(table.wide, arg).Value();
      if (arg >= -1022.5f && arg <= 1021.5f) {
        EXPECT_EQ(wide, clamped) << table.name << " " << arg;
      } else {
        EXPECT_NEAR(wide, clamped, 1e-6f * std::fabs(clamped)) << table.name << " " << arg;
      }
    }
  }
  const auto largest = [](const float* table) {
    float m = 0.0f;
    for (int32_t i = 0; i < kDeviceCurveSize; ++i) m = std::fmax(m, std::fabs(table[i]));
    return m;
  };
  const float gain = ladder::IntegrationGain(ladder::OnePoleCoefficient(0.25f));
  EXPECT_LE(32.0f * 0.74f * largest(t.PairCurveUnitTableA), ladder::kWithinMargin);
  EXPECT_LE(32.0f * gain * largest(t.PairCurveTableB), ladder::kWithinMargin);
  EXPECT_LE(32.0f * 0.74f * largest(t.TripleDiodeClipTable), ladder::kWithinMargin);
  // A limited part far beyond the range still reads the end of the table after any addition.
  for (const float a : {1e30f, -1e30f, INFINITY, -INFINITY, NAN}) {
    for (const float p : {-ladder::kWithinMargin, 0.0f, ladder::kWithinMargin}) {
      const float sum = ladder::LimitBeforeSum(a) + p;
      const float expected =
          ladder::ReadEntries(t.TripleDiodeClipTable, std::isnan(a) ? a : a + p).Value();
      EXPECT_NEAR(ladder::ReadEntriesWithin(c.tripleDiodeWide, sum).Value(), expected,
                  1e-6f * std::fabs(expected))
          << a << " " << p;
    }
  }
}

}  // namespace
}  // namespace VDSP
