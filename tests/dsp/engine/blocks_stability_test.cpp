// Every building block stays finite under full-scale square waves and far louder input, and
// silence after loud input leaves no subnormal values behind (which would slow the audio thread
// down by orders of magnitude).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dsp/core/bus_compressor.h"
#include "dsp/core/fet_compressor.h"
#include "dsp/core/half_band.h"
#include "dsp/core/hilbert.h"
#include "dsp/core/resampler2_fir.h"

namespace {

// A power of two so it divides evenly: the decimator halves it, and the resampler chains shift it
// right by their stage count. With 8 stages 256 >> 8 leaves one sample per call; a smaller block
// would leave none.
constexpr int kBlock = 256;

// A block under test: a fresh instance that turns one block of input into output samples.
using BlockFn = std::function<void(const std::vector<float>& in, std::vector<float>& out)>;
// A factory rather than a ready instance, so a run with one period and amplitude doesn't inherit
// filter or envelope state from the run before it.
struct Block {
  std::string name;
  std::function<BlockFn()> make;
};

// The factories hold their object in a shared_ptr because std::function needs a copyable callable
// and the state has to last from one call to the next. The loops capture with [=], since make()
// runs after the loop variables are gone.
std::vector<Block> Blocks() {
  std::vector<Block> blocks;
  blocks.push_back({"hilbert", [] {
                      auto h = std::make_shared<VDSP::HilbertTransformFlt>();
                      return [h](const std::vector<float>& in, std::vector<float>& out) {
                        for (int i = 0; i < kBlock; ++i) out[i] = h->DetectHilbertEnvelope(in[i]);
                      };
                    }});
  blocks.push_back({"half-band decimator", [] {
                      auto d = std::make_shared<VDSP::VDownsampler2Flt>();
                      return [d](const std::vector<float>& in, std::vector<float>& out) {
                        // Two inputs give one output, with the later sample of the pair passed
                        // first: i = 0 passes in[1], then in[0].
                        for (int i = 0; i < kBlock / 2; ++i) {
                          out[i] = d->Process(in[2 * i + 1], in[2 * i]);
                        }
                        // 128 outputs come from 256 inputs; the rest is cleared so the caller can
                        // scan the whole vector.
                        std::fill(out.begin() + kBlock / 2, out.end(), 0.0f);
                      };
                    }});
  blocks.push_back({"half-band filter", [] {
                      auto d = std::make_shared<VDSP::VDownsampler2FltNoDecimate>();
                      return [d](const std::vector<float>& in, std::vector<float>& out) {
                        // The other way round: one input yields two outputs, so 128 inputs fill
                        // the block and the second half of the input is not read.
                        for (int i = 0; i < kBlock / 2; ++i) {
                          d->Process(in[i], &out[2 * i], &out[2 * i + 1]);
                        }
                      };
                    }});
  for (int ratio : {2, 10}) {
    for (float release : {0.0f, 100000.0f}) {
      blocks.push_back(
          {"bus compressor " + std::to_string(ratio) + " " + std::to_string(release), [=] {
             auto c = std::make_shared<VDSP::VBusCompressorCore>();
             c->SetSampleRate(44100.0f);
             c->SetRatio(ratio);
             c->SetRelease(release);
             c->SetInputGain(1.0f);
             c->SetThreshold(0.0f);
             c->SetSidechainHighPass(150.0f);
             return [c](const std::vector<float>& in, std::vector<float>& out) {
               std::vector<float> right(kBlock);
               // One mono buffer feeds all four input pointers. The right output is scratch and
               // stays unchecked; the left one goes back to the caller.
               c->ProcessStereo(in.data(), in.data(), in.data(), in.data(), out.data(),
                                right.data(), kBlock);
               // The gain reduction is not part of the output, so the caller's scan over the
               // samples would miss a bad value here.
               EXPECT_TRUE(std::isfinite(c->GainReduction()));
             };
           }});
    }
  }
  for (float attack : {0.0001f, 1.0f}) {
    blocks.push_back({"FET compressor " + std::to_string(attack), [=] {
                        auto c = std::make_shared<VDSP::VFETCompressorCore>();
                        c->SetSampleRate(44100.0f);
                        c->SetRatioIndex(3);
                        c->SetAttack(attack);
                        c->SetRelease(1.0f);
                        c->SetInputGain(1.0f);
                        return [c](const std::vector<float>& in, std::vector<float>& out) {
                          std::vector<float> right(kBlock);
                          c->ProcessStereo(in.data(), in.data(), in.data(), in.data(), out.data(),
                                           right.data(), kBlock);
                        };
                      }});
  }
  // The first Setup() argument is the direction, 0 in the up blocks and 1 in the down blocks. Both
  // pass the sample count of the low-rate side: 3 stages give 256 >> 3 = 32.
  for (int stages : {1, 3, 8}) {
    blocks.push_back({"up " + std::to_string(stages), [=] {
                        auto r = std::make_shared<VDSP::ResamplerChainFIR>();
                        r->Setup(0, stages, kBlock);
                        return [r, stages](const std::vector<float>& in, std::vector<float>& out) {
                          r->Process(out.data(), in.data(), kBlock >> stages);
                        };
                      }});
    blocks.push_back({"down " + std::to_string(stages), [=] {
                        auto r = std::make_shared<VDSP::ResamplerChainFIR>();
                        r->Setup(1, stages, kBlock);
                        return [r, stages](const std::vector<float>& in, std::vector<float>& out) {
                          // The result is shorter than the block, so the tail is cleared first.
                          // With 8 stages one sample is produced and 255 zeros remain.
                          std::fill(out.begin(), out.end(), 0.0f);
                          r->Process(out.data(), in.data(), kBlock >> stages);
                        };
                      }});
  }
  return blocks;
}

// The block number keeps the phase running across block borders: with period 200, block 1 starts
// at sample 256, and 256 / 100 = 2 is even, so it starts positive. Period 2 flips the sign on each
// sample; a smaller period would divide by zero.
std::vector<float> Square(int period, float amplitude, int block) {
  std::vector<float> x(kBlock);
  for (int i = 0; i < kBlock; ++i) {
    x[i] = ((block * kBlock + i) / (period / 2)) % 2 == 0 ? amplitude : -amplitude;
  }
  return x;
}

TEST(BlocksStability, SquareWavesStayFiniteAndSilenceLeavesNoSubnormals) {
  for (const Block& block : Blocks()) {
    for (int period : {2, 6, 200}) {
      for (float amplitude : {1.0f, 1e4f}) {
        BlockFn run = block.make();
        std::vector<float> out(kBlock);
        for (int b = 0; b < 200; ++b) {
          run(Square(period, amplitude, b), out);
          for (float y : out) {
            ASSERT_TRUE(std::isfinite(y)) << block.name << " " << period << " " << amplitude;
          }
        }
        const std::vector<float> silence(kBlock, 0.0f);
        // Silence goes to the same instance that just took the loud input, so its tail decays from
        // that state. The check runs on each block because a tail may be subnormal only briefly on
        // its way to zero.
        for (int b = 0; b < 2000; ++b) {
          run(silence, out);
          for (float y : out) {
            ASSERT_TRUE(std::isfinite(y)) << block.name;
            // An exact zero passes. What fails is a nonzero value below the smallest normal float,
            // about 1.2e-38.
            ASSERT_NE(std::fpclassify(y), FP_SUBNORMAL) << block.name << " block " << b;
          }
        }
      }
    }
  }
}

}  // namespace
