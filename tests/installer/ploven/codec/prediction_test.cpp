// Fixed and LPC prediction, the encoder's analysis routines and processor detection.
#include "installer/ploven/codec/prediction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace ploven::codec {
namespace {

// Samples with `history` values stored before the first one.
struct Signal {
  std::vector<int32_t> storage;
  uint32_t history;
  // The predictors take this pointer and read backwards from it, so data()[-history] is the oldest
  // value they may touch. An order above `history` would read before the vector.
  int32_t* data() { return storage.data() + history; }
  uint32_t size() const { return static_cast<uint32_t>(storage.size()) - history; }
};

// Fills the history along with the samples, so predictors start from arbitrary values. The same
// seed repeats the same signal, which keeps a failure reproducible.
Signal RandomSignal(uint32_t n, uint32_t history, int32_t low, int32_t high, uint32_t seed) {
  Signal s{std::vector<int32_t>(n + history), history};
  uint64_t state = seed;
  for (auto& v : s.storage) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The span is computed in 64 bits because high - low can exceed int32_t: from -INT32_MAX to
    // INT32_MAX it is 4294967294. Adding 1 makes `high` itself reachable by the modulo.
    v = static_cast<int32_t>(
        low +
        static_cast<int64_t>((state >> 33) % (static_cast<uint64_t>(int64_t{high} - low) + 1)));
  }
  return s;
}

// Residuals of full-scale samples do not fit in 32 bits, since order 4 weighs its samples 1, -4,
// 6, -4, 1. The round trip still holds if both directions wrap modulo 2^32, because restoring adds
// back exactly what was subtracted.
TEST(FixedPredictor, RestoreInvertsResidualForEveryOrderEvenWhenItWraps) {
  for (int32_t range : {100, 1 << 23, INT32_MAX}) {
    for (uint32_t order = 0; order <= 4; ++order) {
      Signal x = RandomSignal(500, 4, -range, range, order + 1);
      std::vector<int32_t> residual(x.size());
      FixedPredictor::ComputeResidual(x.data(), x.size(), order, residual.data());
      // Only the four history values are copied and the rest starts as zero, so the later
      // comparison of the whole storage shows that RestoreSignal rebuilt the samples.
      Signal y{std::vector<int32_t>(x.storage.size(), 0), 4};
      std::copy(x.storage.begin(), x.storage.begin() + 4, y.storage.begin());
      FixedPredictor::RestoreSignal(residual.data(), y.size(), order, y.data());
      EXPECT_EQ(y.storage, x.storage) << "order " << order << " range " << range;
    }
  }
}

// The first four values are history and only the last three are counted. Order 0 sums |-4| + |-5|
// + |1| = 10, and order 1 sums |-3| + |-1| + |6| = 10.
TEST(FixedPredictor, BestOrderTiesGoToTheHigherOrder) {
  // Totals T0 = T1 = 10 and T2 = T3 = T4 = 12.
  std::vector<int32_t> x = {3, -2, -1, -1, -4, -5, 1};
  float bits[5];
  EXPECT_EQ(FixedPredictor::ComputeBestPredictor(x.data() + 4, 3, bits), 1u);
  EXPECT_EQ(FixedPredictor::ComputeBestPredictorWide(x.data() + 4, 3, bits), 1u);
  // The estimate is log2(ln 2 * mean absolute residual). With a total of 10 over 3 samples that is
  // log2(2.31), about 1.21 bits.
  EXPECT_NEAR(bits[0], std::log(std::log(2.0) * 10 / 3) / std::log(2.0), 1e-5);
  // A ramp continued from its history: orders 2 to 4 are all exact, and 4 wins the tie.
  std::vector<int32_t> ramp;
  for (int i = 0; i < 100; ++i) ramp.push_back(3 * i - 50);
  EXPECT_EQ(FixedPredictor::ComputeBestPredictor(ramp.data() + 4, 96, bits), 4u);
  // A total of zero must give 0 bits rather than the logarithm of zero.
  EXPECT_EQ(bits[2], 0.0f);
  // Noise: order 0.
  Signal noise = RandomSignal(1000, 4, -1000, 1000, 3);
  // Neighbouring noise samples are unrelated, so taking differences only makes the values larger
  // and no prediction is cheapest.
  EXPECT_EQ(FixedPredictor::ComputeBestPredictor(noise.data(), noise.size(), bits), 0u);
}

// The samples alternate between -2^30 and 2^30 - 1, so the order 0 total is already about 2^42.
// The second differences are +-(2^32 - 2), which would wrap to a magnitude of 2 in 32 bits and
// make order 2 look almost free. Order 0 wins only if the differences are wide as well as the
// totals.
TEST(FixedPredictor, WideTotalsSurviveFullScaleSignals) {
  // Alternating full-scale samples overflow 32-bit totals of the higher orders.
  std::vector<int32_t> x;
  for (int i = 0; i < 4100; ++i) x.push_back(i % 2 ? INT32_MAX / 2 : INT32_MIN / 2);
  float bits[5];
  EXPECT_EQ(FixedPredictor::ComputeBestPredictorWide(x.data() + 4, 4096, bits), 0u);
}

TEST(Lpc, RestoreOfAOneTapPredictor) {
  std::vector<int32_t> data = {0, 0, 0, 0};  // history 0, then 3 samples
  const int32_t residual[] = {1, 1, 1};
  const int32_t coefficient[] = {1};
  // The output pointer skips the history value, which the predictor reads at index -1. Each sample
  // is the residual 1 plus the sample before it.
  Lpc::RestoreSignal(residual, 3, coefficient, 1, 0, data.data() + 1);
  EXPECT_EQ(data, (std::vector<int32_t>{0, 1, 2, 3}));
}

TEST(Lpc, RestoreOfEveryOrderAndShiftMatchesTheSumsSampleBySample) {
  // Full-range samples make the 32-bit sums wrap; both widths must still follow their sums
  // exactly, whatever the order and shift (a negative shift scales up). Coefficients have at
  // most 15 bits, as in a stream, or 21 bits for one of the shifts (beyond what the split of
  // the middle orders' sums between integer and floating-point arithmetic takes).
  uint32_t state = 2024;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return state;
  };
  for (uint32_t order = 1; order <= 32; ++order) {
    for (int shift : {-3, 0, 1, 9, 15, 31, 40}) {
      std::vector<int32_t> coefficients(order), residual(300);
      // Shifting a 32-bit value right by 20, 17 or 11 leaves signed coefficients of 12, 15 or 21
      // bits. The 21-bit ones go with shift 9 for every order.
      const int coefficient_drop = shift == 9 ? 11 : (order % 3 == 0 ? 17 : 20);
      for (auto& c : coefficients) c = static_cast<int32_t>(next()) >> coefficient_drop;
      for (auto& r : residual) r = static_cast<int32_t>(next()) >> (order % 2 == 0 ? 0 : 12);
      std::vector<int32_t> history(order);
      for (auto& h : history) h = static_cast<int32_t>(next()) >> 8;

      // Each width keeps its own history: once the 32-bit sum wraps, the two outputs differ and
      // later predictions must build on their own earlier samples.
      std::vector<int32_t> expect32(history), expect64(history);
      for (size_t i = 0; i < residual.size(); ++i) {
        uint32_t sum32 = 0;
        int64_t sum64 = 0;
        for (uint32_t j = 0; j < order; ++j) {
          // Coefficient 0 goes with the newest sample and coefficient order - 1 with the oldest.
          // The unsigned products make wrapping well defined, while signed overflow would not be.
          sum32 += static_cast<uint32_t>(coefficients[j]) *
                   static_cast<uint32_t>(expect32[order + i - 1 - j]);
          // This sum cannot overflow: a product is at most 2^20 * 2^31 = 2^51 in magnitude, and 32
          // of them reach at most 2^56.
          sum64 += int64_t{coefficients[j]} * expect64[order + i - 1 - j];
        }
        // The sum must be signed again before the right shift, so that a negative prediction keeps
        // its sign: -16 >> 1 is -8.
        const auto s32 = static_cast<int32_t>(sum32);
        // Shifting by the full width or more is undefined, so 40 is capped at 31, which leaves 0
        // or -1. A shift of -3 multiplies by 8.
        const int32_t p32 = shift >= 0 ? s32 >> std::min(shift, 31)
                                       : static_cast<int32_t>(sum32 << std::min(-shift, 31));
        const int64_t p64 =
            shift >= 0 ? sum64 >> std::min(shift, 63)
                       : static_cast<int64_t>(static_cast<uint64_t>(sum64) << std::min(-shift, 63));
        expect32.push_back(
            static_cast<int32_t>(static_cast<uint32_t>(residual[i]) + static_cast<uint32_t>(p32)));
        expect64.push_back(
            static_cast<int32_t>(static_cast<uint32_t>(residual[i]) + static_cast<uint32_t>(p64)));
      }

      std::vector<int32_t> got32(history), got64(history);
      got32.resize(order + residual.size());
      got64.resize(order + residual.size());
      Lpc::RestoreSignal(residual.data(), residual.size(), coefficients.data(), order, shift,
                         got32.data() + order);
      Lpc::RestoreSignalWide(residual.data(), residual.size(), coefficients.data(), order, shift,
                             got64.data() + order);
      EXPECT_EQ(got32, expect32) << order << " " << shift;
      EXPECT_EQ(got64, expect64) << order << " " << shift;
    }
  }
}

// The wide functions serve as the reference. The 32-bit pair runs only where FitsIn32Bits allows
// it, and must then give the same residual.
TEST(Lpc, ResidualAndRestoreRoundTripInBothWidths) {
  for (uint32_t order : {1u, 2u, 8u, 13u, 32u}) {
    for (uint32_t bps : {16u, 24u}) {
      const uint32_t precision = 15;
      const int shift = 12;
      Signal coefficients = RandomSignal(order, 0, -(1 << 14), (1 << 14) - 1, order);
      Signal x = RandomSignal(1000, order, -(1 << (bps - 1)), (1 << (bps - 1)) - 1, order + bps);
      std::vector<int32_t> residual(x.size()), residual_wide(x.size());
      Lpc::ComputeResidualFromQlpCoefficientsWide(x.data(), x.size(), coefficients.data(), order,
                                                  shift, residual_wide.data());
      Signal y{std::vector<int32_t>(x.storage.size(), 0), order};
      std::copy(x.storage.begin(), x.storage.begin() + order, y.storage.begin());
      Lpc::RestoreSignalWide(residual_wide.data(), y.size(), coefficients.data(), order, shift,
                             y.data());
      EXPECT_EQ(y.storage, x.storage) << order << " " << bps;
      if (Lpc::FitsIn32Bits(bps, precision, order)) {
        Lpc::ComputeResidualFromQlpCoefficients(x.data(), x.size(), coefficients.data(), order,
                                                shift, residual.data());
        EXPECT_EQ(residual, residual_wide) << order << " " << bps;
        // The wide result is wiped but the history kept, so the comparison below cannot pass on
        // samples left over from the wide restore.
        std::fill(y.storage.begin() + order, y.storage.end(), 0);
        Lpc::RestoreSignal(residual.data(), y.size(), coefficients.data(), order, shift, y.data());
        EXPECT_EQ(y.storage, x.storage) << order << " " << bps;
      }
    }
  }
  EXPECT_FALSE(Lpc::FitsIn32Bits(24, 15, 32));  // 24 + 15 + 5 > 32
  // 16 + 15 + 1 = 32 is the largest sum that still fits.
  EXPECT_TRUE(Lpc::FitsIn32Bits(16, 15, 2));
}

// Lags 0 to 2 are plain sums, not divided by the count: 1 + 4 + 9 = 14, 1 * 2 + 2 * 3 = 8 and 1 *
// 3 = 3.
TEST(Lpc, Autocorrelation) {
  const float x[] = {1, 2, 3};
  float r[3];
  Lpc::ComputeAutocorrelation(x, 3, 3, r);
  EXPECT_FLOAT_EQ(r[0], 14);
  EXPECT_FLOAT_EQ(r[1], 8);
  EXPECT_FLOAT_EQ(r[2], 3);
}

TEST(Lpc, LevinsonDurbinFindsAnAutoregressiveProcess) {
  // x[i] = 0.9 x[i-1] + noise: order 1 predicts with 0.9, more orders add nearly nothing.
  std::vector<float> x(20000);
  uint32_t state = 1;
  float last = 0;
  for (float& v : x) {
    state = state * 1664525u + 1013904223u;
    // The top 24 bits divided by 2^24 give a value in [0, 1), and subtracting 0.5 centres the
    // noise around zero.
    last = 0.9f * last + (static_cast<float>(state >> 8) / 16777216.0f - 0.5f);
    v = last;
  }
  float autoc[5];
  // Order 4 needs five lags, 0 to 4.
  Lpc::ComputeAutocorrelation(x.data(), static_cast<uint32_t>(x.size()), 5, autoc);
  float coefficients[PLOVEN__MAX_LPC_ORDER][PLOVEN__MAX_LPC_ORDER];
  double error[4];
  Lpc::ComputeLpCoefficients(autoc, 4, coefficients, error);
  // Row m holds the coefficients of order m + 1, so [0][0] is the single tap of order 1 and row 1
  // belongs to order 2.
  EXPECT_NEAR(coefficients[0][0], 0.9, 0.02);
  EXPECT_NEAR(coefficients[1][0], 0.9, 0.03);
  EXPECT_NEAR(coefficients[1][1], 0.0, 0.03);
  EXPECT_LT(error[0], autoc[0]);
  EXPECT_LE(error[3], error[0]);
  // Silence leaves nothing to divide by and nothing to predict.
  const float silent[5] = {0, 0, 0, 0, 0};
  // The arrays still hold the values of the previous run, so zeros here mean that the silent case
  // writes its results rather than returning early with them untouched.
  Lpc::ComputeLpCoefficients(silent, 4, coefficients, error);
  EXPECT_EQ(coefficients[3][3], 0.0f);
  EXPECT_EQ(error[3], 0.0);
}

TEST(Lpc, Quantization) {
  int32_t q[4];
  int shift = 99;
  const float zeros[] = {0, 0, 0};
  // The return value is 0 on success, 2 when all coefficients are zero and 1 when the shift would
  // have to exceed 15.
  EXPECT_EQ(Lpc::QuantizeCoefficients(zeros, 3, 15, q, &shift), 2);
  const float quarter[] = {0.3f, -0.26f};
  ASSERT_EQ(Lpc::QuantizeCoefficients(quarter, 2, 15, q, &shift), 0);
  // 15 bits hold up to 16383. 0.3 * 2^15 = 9830.4 fits and 0.3 * 2^16 does not, so the shift is
  // 15.
  EXPECT_EQ(shift, 15);
  EXPECT_EQ(q[0], static_cast<int32_t>(std::floor(0.3f * 32768.0)));
  EXPECT_EQ(q[1], static_cast<int32_t>(std::floor(-0.26f * 32768.0)));
  const float small[] = {0.2f, 0.1f};
  EXPECT_EQ(Lpc::QuantizeCoefficients(small, 2, 15, q, &shift), 1);  // shift 16
  const float large[] = {1.9f, -0.95f, 0.001f};
  ASSERT_EQ(Lpc::QuantizeCoefficients(large, 3, 12, q, &shift), 0);
  // 12 bits hold -2048 to 2047: 1.9 * 2^10 = 1945.6 fits and 1.9 * 2^11 = 3891.2 does not.
  EXPECT_EQ(shift, 10);
  for (int j = 0; j < 3; ++j) {
    EXPECT_GE(q[j], -2048);
    EXPECT_LE(q[j], 2047);
  }
}

TEST(Lpc, BitEstimatesAndOrderChoice) {
  EXPECT_EQ(Lpc::ComputeExpectedBitsPerResidualSample(0.0, 1.0), 0.0);
  // A negative error gets a huge cost, so an order with such an error is not picked as the
  // cheapest.
  EXPECT_EQ(Lpc::ComputeExpectedBitsPerResidualSample(-1.0, 1.0), 1e32);
  // The estimate is half the base-2 logarithm: 16 gives 2 bits, while 0.5 would give -0.5 and is
  // raised to 0.
  EXPECT_DOUBLE_EQ(Lpc::ComputeExpectedBitsPerResidualSample(16.0, 1.0), 2.0);
  EXPECT_EQ(Lpc::ComputeExpectedBitsPerResidualSample(0.5, 1.0), 0.0);
  const double flat[] = {1e6, 1e6, 1e6, 1e6};
  EXPECT_EQ(Lpc::ComputeBestOrder(flat, 4, 4096, 16), 1u);
  const double falling[] = {1e9, 1e6, 1e3, 1e3};
  // The result is an order, not an index: 3 stands for falling[2]. Order 4 has the same error and
  // so gains nothing for its extra coefficient.
  EXPECT_EQ(Lpc::ComputeBestOrder(falling, 4, 4096, 16), 3u);
}

TEST(CpuInfo, ReportsTheProcessor) {
  CpuInfo info;
  cpu_info(&info);
#if defined(__x86_64__)
  EXPECT_TRUE(info.use_asm);
  EXPECT_EQ(info.type, PLOVEN__CPUINFO_TYPE_IA32);
  // MMX and CMOV belong to the base x86-64 instruction set, so these checks hold on any such
  // processor.
  EXPECT_TRUE(info.ia32.mmx);
  EXPECT_TRUE(info.ia32.cmov);
#endif
}

}  // namespace
}  // namespace ploven::codec
