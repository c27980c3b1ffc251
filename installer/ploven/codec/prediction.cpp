// Fixed and LPC prediction and processor detection.
#include "installer/ploven/codec/prediction.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <utility>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace ploven::codec {

namespace {

// Turns blocks of integer samples into prediction residuals and back, and supplies the analysis an
// encoder chooses a predictor with. For LPC, the autocorrelation feeds a recursion whose errors
// rank the orders and whose coefficients are quantized to integers for the residual loops.
// Restoring adds the same integer prediction to each residual, so both directions must round and
// wrap alike, or one difference would spread through later samples. Restore loops run strictly
// forward, because their outputs become the history of later samples. The routines share no
// mutable state; processor detection stands apart from the rest.
constexpr double kLn2 = 0.69314718055994530942;

// Wrapping 32-bit arithmetic without signed overflow.
inline int32_t Wrap(uint32_t v) { return static_cast<int32_t>(v); }
// Unsigned arithmetic is defined modulo 2^32, so sums are formed on U() values and turned back
// with Wrap().
inline uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }

// (sum >> shift) with arithmetic rounding toward minus infinity; a negative shift scales up.
inline int32_t Scale32(int32_t sum, int shift) {
  // The cap matters because shifting by the full width or more is undefined. Rounding is downward
  // also for negative sums: -5 >> 1 gives -3, not -2.
  if (shift >= 0) return sum >> (shift > 31 ? 31 : shift);
  // Shifts as unsigned, so bits pushed out at the top are dropped without signed overflow. A shift
  // of -2 multiplies by 4.
  return Wrap(U(sum) << ((-shift) > 31 ? 31 : -shift));
}
inline int64_t Scale64(int64_t sum, int shift) {
  if (shift >= 0) return sum >> (shift > 63 ? 63 : shift);
  return static_cast<int64_t>(static_cast<uint64_t>(sum) << ((-shift) > 63 ? 63 : -shift));
}

// Runs all five predictors over the block at once: each order's difference is the difference of
// the order below minus that order's previous value. Reads data[-1] to data[-4] even for an empty
// block, so four samples of history must exist whichever order wins. Total sets the width at which
// the sums wrap.
template <typename Total>
uint32_t BestFixedOrder(const int32_t data[], uint32_t data_len,
                        float bits[PLOVEN__MAX_FIXED_ORDER + 1]) {
  Total total[5] = {0, 0, 0, 0, 0};
  // Differences of orders 1 to 4 seeded from the history before data[0].
  int64_t last0 = data[-1];
  // With history 1, 5, 8, 10 (the newest last) the seeds are last1 = 10 - 8 = 2, last2 = 2 - 3 =
  // -1 and last3 = -1 - (3 - 4) = 0.
  int64_t last1 = int64_t{data[-1]} - data[-2];
  int64_t last2 = last1 - (int64_t{data[-2]} - data[-3]);
  int64_t last3 = last2 - ((int64_t{data[-2]} - data[-3]) - (int64_t{data[-3]} - data[-4]));
  for (ptrdiff_t i = 0; i < static_cast<ptrdiff_t>(data_len); ++i) {
    // Kept in 64 bits because the fourth difference weighs samples by 1, 4, 6, 4, 1 and can reach
    // 16 times the largest sample magnitude.
    const int64_t e0 = data[i];
    const int64_t e1 = e0 - last0;
    const int64_t e2 = e1 - last1;
    const int64_t e3 = e2 - last2;
    const int64_t e4 = e3 - last3;
    // The previous values are replaced only after e1 to e4 have been formed from them.
    last0 = e0;
    last1 = e1;
    last2 = e2;
    last3 = e3;
    total[0] += static_cast<Total>(e0 < 0 ? -e0 : e0);
    total[1] += static_cast<Total>(e1 < 0 ? -e1 : e1);
    total[2] += static_cast<Total>(e2 < 0 ? -e2 : e2);
    total[3] += static_cast<Total>(e3 < 0 ? -e3 : e3);
    total[4] += static_cast<Total>(e4 < 0 ? -e4 : e4);
  }
  auto min2 = [](Total a, Total b) { return a < b ? a : b; };
  uint32_t order;
  // Each test is strict and compares only with the orders above it, so an all-zero or empty block
  // ends at order 4.
  if (total[0] < min2(min2(total[1], total[2]), min2(total[3], total[4])))
    order = 0;
  else if (total[1] < min2(total[2], min2(total[3], total[4])))
    order = 1;
  else if (total[2] < min2(total[3], total[4]))
    order = 2;
  else if (total[3] < total[4])
    order = 3;
  else
    order = 4;
  // A zero total has no logarithm and an empty block no mean, so both report 0 bits.
  for (uint32_t k = 0; k <= PLOVEN__MAX_FIXED_ORDER; ++k) {
    if (total[k] == 0 || data_len == 0) {
      bits[k] = 0.0f;
    } else {
      // The base-2 logarithm of ln 2 times the mean absolute residual. A total of 1000 over 100
      // samples gives log2(6.93), about 2.8 bits. A mean below about 1.44 gives a negative
      // estimate.
      bits[k] =
          static_cast<float>(std::log(kLn2 * static_cast<double>(total[k]) / data_len) / kLn2);
    }
  }
  return order;
}

}  // namespace

// The 32-bit totals suit blocks whose sums stay below 2^32. For 16-bit samples a fourth difference
// is at most 16 * 32768 = 2^19, so 4096 of them add up to no more than 2^31.
uint32_t FixedPredictor::ComputeBestPredictor(
    const int32_t data[], uint32_t data_len,
    float residual_bits_per_sample[PLOVEN__MAX_FIXED_ORDER + 1]) {
  return BestFixedOrder<uint32_t>(data, data_len, residual_bits_per_sample);
}

uint32_t FixedPredictor::ComputeBestPredictorWide(
    const int32_t data[], uint32_t data_len,
    float residual_bits_per_sample[PLOVEN__MAX_FIXED_ORDER + 1]) {
  return BestFixedOrder<uint64_t>(data, data_len, residual_bits_per_sample);
}

// Applies the order's binomial weights directly, reading up to order samples before data[0]. For
// order 2 and samples 10, 13, 17 the last residual is 17 - 2 * 13 + 10 = 1. An order above 4
// leaves residual untouched.
void FixedPredictor::ComputeResidual(const int32_t data[], uint32_t data_len, uint32_t order,
                                     int32_t residual[]) {
  const int32_t* x = data;
  switch (order) {
    case 0:
      for (ptrdiff_t i = 0; i < static_cast<ptrdiff_t>(data_len); ++i) residual[i] = x[i];
      break;
    case 1:
      for (ptrdiff_t i = 0; i < static_cast<ptrdiff_t>(data_len); ++i)
        residual[i] = Wrap(U(x[i]) - U(x[i - 1]));
      break;
    case 2:
      for (ptrdiff_t i = 0; i < static_cast<ptrdiff_t>(data_len); ++i)
        residual[i] = Wrap(U(x[i]) - 2u * U(x[i - 1]) + U(x[i - 2]));
      break;
    case 3:
      for (ptrdiff_t i = 0; i < static_cast<ptrdiff_t>(data_len); ++i)
        residual[i] = Wrap(U(x[i]) - 3u * U(x[i - 1]) + 3u * U(x[i - 2]) - U(x[i - 3]));
      break;
    case 4:
      for (ptrdiff_t i = 0; i < static_cast<ptrdiff_t>(data_len); ++i)
        residual[i] =
            Wrap(U(x[i]) - 4u * U(x[i - 1]) + 6u * U(x[i - 2]) - 4u * U(x[i - 3]) + U(x[i - 4]));
      break;
    default:
      break;
  }
}

// Solves the formulas of ComputeResidual for the newest sample: residual 1 after 10, 13 gives 1 +
// 2 * 13 - 10 = 17. Wrapping in both directions cancels out, so the round trip is exact even where
// a residual overflowed. data must already hold order samples before data[0]; an order above 4
// writes nothing.
void FixedPredictor::RestoreSignal(const int32_t residual[], uint32_t data_len, uint32_t order,
                                   int32_t data[]) {
  int32_t* x = data;
  switch (order) {
    case 0:
      for (ptrdiff_t i = 0; i < static_cast<ptrdiff_t>(data_len); ++i) x[i] = residual[i];
      break;
    case 1:
      for (ptrdiff_t i = 0; i < static_cast<ptrdiff_t>(data_len); ++i)
        x[i] = Wrap(U(residual[i]) + U(x[i - 1]));
      break;
    case 2:
      for (ptrdiff_t i = 0; i < static_cast<ptrdiff_t>(data_len); ++i)
        x[i] = Wrap(U(residual[i]) + 2u * U(x[i - 1]) - U(x[i - 2]));
      break;
    case 3:
      for (ptrdiff_t i = 0; i < static_cast<ptrdiff_t>(data_len); ++i)
        x[i] = Wrap(U(residual[i]) + 3u * U(x[i - 1]) - 3u * U(x[i - 2]) + U(x[i - 3]));
      break;
    case 4:
      for (ptrdiff_t i = 0; i < static_cast<ptrdiff_t>(data_len); ++i)
        x[i] = Wrap(U(residual[i]) + 4u * U(x[i - 1]) - 6u * U(x[i - 2]) + 4u * U(x[i - 3]) -
                    U(x[i - 4]));
      break;
    default:
      break;
  }
}

// --- LPC -------------------------------------------------------------------------------------

void Lpc::ComputeAutocorrelation(const float data[], uint32_t data_len, uint32_t lag,
                                 float autoc[]) {
  for (uint32_t l = 0; l < lag; ++l) autoc[l] = 0.0f;
  for (ptrdiff_t i = 0; i < static_cast<ptrdiff_t>(data_len); ++i) {
    const float d = data[i];
    // Near the end of the block fewer products exist; the limit keeps data[i + l] inside it. Lags
    // of data_len or more therefore stay 0.
    const uint32_t limit = data_len - i < lag ? data_len - i : lag;
    for (uint32_t l = 0; l < limit; ++l) autoc[l] += d * data[i + l];
  }
}

// Each pass extends the solution of the order below by one coefficient and stores a copy, so one
// run yields all orders. Reads autoc[0] to autoc[max_order], so the autocorrelation must have been
// computed with a lag of at least max_order + 1.
void Lpc::ComputeLpCoefficients(const float autoc[], uint32_t max_order,
                                float lp_coeff[][PLOVEN__MAX_LPC_ORDER], double error[]) {
  if (max_order > PLOVEN__MAX_LPC_ORDER) max_order = PLOVEN__MAX_LPC_ORDER;
  double lpc[PLOVEN__MAX_LPC_ORDER] = {};
  // Order 0 predicts nothing, so the error starts as the energy of the whole block.
  double err = autoc[0];
  for (uint32_t i = 0; i < max_order; ++i) {
    double r = -static_cast<double>(autoc[i + 1]);
    for (uint32_t j = 0; j < i; ++j) r -= lpc[j] * autoc[i - j];
    // A silent or perfectly predicted signal leaves no error to divide by: higher orders add
    // nothing.
    r = err != 0.0 ? r / err : 0.0;
    lpc[i] = r;
    uint32_t j = 0;
    // Updates the coefficients in place, in pairs mirrored around the middle; tmp keeps the old
    // value that the partner still needs. For i = 3 the pair is 0 and 2.
    for (; j < i / 2; ++j) {
      const double tmp = lpc[j];
      lpc[j] += r * lpc[i - 1 - j];
      lpc[i - 1 - j] += r * tmp;
    }
    // For odd i the middle coefficient is its own mirror image and is left over by the pair loop.
    if (i & 1u) lpc[j] += lpc[j] * r;
    err *= (1.0 - r * r);
    // lpc holds the taps of the error filter, so the predictor's coefficients have the opposite
    // sign. With autoc 1 and 0.5, r is -0.5, the order 1 coefficient 0.5 and its error 0.75.
    for (j = 0; j <= i; ++j) lp_coeff[i][j] = static_cast<float>(-lpc[j]);
    error[i] = err;
  }
}

// Scales the coefficients by a common power of two, 2^shift, and rounds them down to signed
// integers of precision bits. Any non-zero return leaves qlp_coeff and shift unwritten; 1 also
// stands for a precision outside 1 to 32 or an order of 0.
int Lpc::QuantizeCoefficients(const float lp_coeff[], uint32_t order, uint32_t precision,
                              int32_t qlp_coeff[], int* shift) {
  if (precision < 1 || precision > 32 || order == 0) return 1;
  const double qmax = std::ldexp(1.0, static_cast<int>(precision) - 1) - 1.0;
  const double qmin = -std::ldexp(1.0, static_cast<int>(precision) - 1);
  double cmax = 0.0;
  for (uint32_t j = 0; j < order; ++j) {
    const double d = std::fabs(static_cast<double>(lp_coeff[j]));
    if (d > cmax) cmax = d;
  }
  if (cmax <= 0.0) return 2;
  for (;;) {
    int exponent;
    (void)std::frexp(cmax, &exponent);
    // frexp gives cmax as a fraction in [0.5, 1) times 2^exponent, so this shift makes the largest
    // coefficient fill the precision. For precision 12 and cmax 1.5 the exponent is 1 and s is 10:
    // 1.5 becomes 1536, within -2048 to 2047.
    const int s = static_cast<int>(precision) - exponent - 1;
    // Very small coefficients end here: precision 12 with cmax 0.01 (exponent -6) would need a
    // shift of 17.
    if (s < -16 || s > 15) return 1;
    bool fits = true;
    double q[PLOVEN__MAX_LPC_ORDER];
    for (uint32_t j = 0; j < order && j < PLOVEN__MAX_LPC_ORDER; ++j) {
      q[j] = std::floor(std::ldexp(static_cast<double>(lp_coeff[j]), s));
      if (q[j] < qmin || q[j] > qmax) fits = false;
    }
    if (fits) {
      for (uint32_t j = 0; j < order && j < PLOVEN__MAX_LPC_ORDER; ++j)
        qlp_coeff[j] = static_cast<int32_t>(q[j]);
      *shift = s;
      return 0;
    }
    cmax *= 2.0;
  }
}

// qlp_coeff[0] weighs the newest sample. With coefficients 3 and -1, shift 1 and samples 18, 20,
// 23 the sum is 3 * 20 - 18 = 42, the prediction 21 and the residual 2. The result equals the wide
// form's as long as the sum fits 32 bits, which FitsIn32Bits tests.
void Lpc::ComputeResidualFromQlpCoefficients(const int32_t data[], uint32_t data_len,
                                             const int32_t qlp_coeff[], uint32_t order,
                                             int lp_quantization, int32_t residual[]) {
  for (ptrdiff_t i = 0; i < static_cast<ptrdiff_t>(data_len); ++i) {
    uint32_t sum = 0;
    for (ptrdiff_t j = 0; j < static_cast<ptrdiff_t>(order); ++j)
      sum += U(qlp_coeff[j]) * U(data[i - 1 - j]);
    residual[i] = Wrap(U(data[i]) - U(Scale32(Wrap(sum), lp_quantization)));
  }
}

// Only the sum and its shift are 64 bits wide; the residual itself still wraps to 32 bits.
void Lpc::ComputeResidualFromQlpCoefficientsWide(const int32_t data[], uint32_t data_len,
                                                 const int32_t qlp_coeff[], uint32_t order,
                                                 int lp_quantization, int32_t residual[]) {
  for (ptrdiff_t i = 0; i < static_cast<ptrdiff_t>(data_len); ++i) {
    int64_t sum = 0;
    for (ptrdiff_t j = 0; j < static_cast<ptrdiff_t>(order); ++j)
      sum += int64_t{qlp_coeff[j]} * data[i - 1 - j];
    residual[i] = Wrap(U(data[i]) - static_cast<uint32_t>(Scale64(sum, lp_quantization)));
  }
}

namespace {

// Restore loops with the order fixed at compile time, so the inner sum is unrolled. The newest
// sample stays in a register and its term is added last: only one multiply and add stand
// between one output sample and the next, the older terms are summed while it is computed.
//
// For the middle orders the older terms are split between the integer multiplier and the
// floating-point units, which then work side by side: the terms of the samples at least
// kIntegerTerms back are summed in doubles. With coefficients of at most 2^16 in magnitude
// every such product of a 32-bit sample stays below 2^47 and their sum below 2^53, so the
// double sum is the exact integer and the result is the same as the all-integer loop's.
template <int kOrder>
constexpr int kIntegerTerms = kOrder >= 6 && kOrder <= 8 ? 4 : (kOrder == 9 ? 5 : 0);

constexpr int32_t kSplitCoefficientLimit = 1 << 16;

// Decided once per call, as a single larger coefficient would end the guarantee that the double
// sum is exact.
template <int kOrder>
bool CoefficientsAllowSplit(const int32_t qlp_coeff[]) {
  for (int j = 0; j < kOrder; ++j) {
    if (qlp_coeff[j] > kSplitCoefficientLimit || qlp_coeff[j] < -kSplitCoefficientLimit)
      return false;
  }
  return true;
}

// The split loop for a non-negative shift (at most 31, or 63 in the wide form).
template <int kOrder, bool kWide>
void RestoreSplit(const int32_t residual[], ptrdiff_t n, const int32_t qlp_coeff[], int shift,
                  int32_t data[]) {
  constexpr int kInteger = kIntegerTerms<kOrder>;
  double cf[kOrder];
  double history[kOrder];  // history[j] is the sample j + 1 before the one being restored
  for (int j = 0; j < kOrder; ++j) {
    cf[j] = qlp_coeff[j];
    history[j] = data[-1 - j];
  }
  if constexpr (kWide) {
    int64_t c[kInteger];
    for (int j = 0; j < kInteger; ++j) c[j] = qlp_coeff[j];
    int64_t newest = data[-1];
    for (ptrdiff_t i = 0; i < n; ++i) {
      double far = 0.0;
      // Covers the terms from kInteger back, which read the history array of doubles; the nearer
      // ones are read from data as integers.
      for (int j = kOrder - 1; j >= kInteger; --j) far += cf[j] * history[j];
      int64_t older = static_cast<int64_t>(far);
      for (int j = kInteger - 1; j >= 1; --j) older += c[j] * data[i - 1 - j];
      const int32_t x =
          Wrap(U(residual[i]) + static_cast<uint32_t>((older + c[0] * newest) >> shift));
      data[i] = x;
      newest = x;
      // Runs from the oldest entry down, so each value is moved before it is overwritten, and only
      // after the sum has used the old history.
      for (int j = kOrder - 1; j > 0; --j) history[j] = history[j - 1];
      history[0] = x;
    }
  } else {
    uint32_t c[kInteger];
    for (int j = 0; j < kInteger; ++j) c[j] = U(qlp_coeff[j]);
    uint32_t newest = U(data[-1]);
    for (ptrdiff_t i = 0; i < n; ++i) {
      double far = 0.0;
      for (int j = kOrder - 1; j >= kInteger; --j) far += cf[j] * history[j];
      // Goes through int64_t because converting a negative or too large double straight to
      // uint32_t is undefined. The second cast then keeps the low 32 bits, which is all the
      // wrapping sum needs.
      auto older = static_cast<uint32_t>(static_cast<int64_t>(far));
      for (int j = kInteger - 1; j >= 1; --j) older += c[j] * U(data[i - 1 - j]);
      newest = U(residual[i]) + U(Wrap(older + c[0] * newest) >> shift);
      data[i] = Wrap(newest);
      for (int j = kOrder - 1; j > 0; --j) history[j] = history[j - 1];
      history[0] = Wrap(newest);
    }
  }
}

template <int kOrder>
void RestoreFixedOrder32(const int32_t residual[], uint32_t data_len, const int32_t qlp_coeff[],
                         int shift, int32_t data[]) {
  const auto n = static_cast<ptrdiff_t>(data_len);
  // The loops below load data[-1] before their first round, so an empty block leaves early.
  if (n == 0) return;
  uint32_t c[kOrder];
  for (int j = 0; j < kOrder; ++j) c[j] = U(qlp_coeff[j]);
  // Scaling up is handled apart, so the faster loops below can use a plain right shift.
  if (shift < 0) {
    for (ptrdiff_t i = 0; i < n; ++i) {
      uint32_t sum = 0;
      for (int j = 0; j < kOrder; ++j) sum += c[j] * U(data[i - 1 - j]);
      data[i] = Wrap(U(residual[i]) + U(Scale32(Wrap(sum), shift)));
    }
    return;
  }
  const int s = shift > 31 ? 31 : shift;
  // Here >> is read as two closing brackets: the condition is kIntegerTerms<kOrder> > 0. Orders
  // without a split must not instantiate RestoreSplit, whose integer array would have no elements.
  if constexpr (kIntegerTerms < kOrder >> 0) {
    if (CoefficientsAllowSplit<kOrder>(qlp_coeff)) {
      RestoreSplit<kOrder, false>(residual, n, qlp_coeff, s, data);
      return;
    }
  }
  uint32_t newest = U(data[-1]);
  for (ptrdiff_t i = 0; i < n; ++i) {
    uint32_t older = 0;
    for (int j = kOrder - 1; j >= 1; --j) older += c[j] * U(data[i - 1 - j]);
    // newest is both this output and the factor of c[0] in the next round, so it need not be
    // reloaded from data.
    newest = U(residual[i]) + U(Wrap(older + c[0] * newest) >> s);
    data[i] = Wrap(newest);
  }
}

template <int kOrder>
void RestoreFixedOrder64(const int32_t residual[], uint32_t data_len, const int32_t qlp_coeff[],
                         int shift, int32_t data[]) {
  const auto n = static_cast<ptrdiff_t>(data_len);
  if (n == 0) return;
  int64_t c[kOrder];
  for (int j = 0; j < kOrder; ++j) c[j] = qlp_coeff[j];
  if (shift < 0) {
    for (ptrdiff_t i = 0; i < n; ++i) {
      int64_t sum = 0;
      for (int j = 0; j < kOrder; ++j) sum += c[j] * data[i - 1 - j];
      data[i] = Wrap(U(residual[i]) + static_cast<uint32_t>(Scale64(sum, shift)));
    }
    return;
  }
  // At most 63, as a 64-bit shift by its full width is undefined.
  const int s = shift > 63 ? 63 : shift;
  if constexpr (kIntegerTerms < kOrder >> 0) {
    if (CoefficientsAllowSplit<kOrder>(qlp_coeff)) {
      RestoreSplit<kOrder, true>(residual, n, qlp_coeff, s, data);
      return;
    }
  }
  int64_t newest = data[-1];
  for (ptrdiff_t i = 0; i < n; ++i) {
    int64_t older = 0;
    for (int j = kOrder - 1; j >= 1; --j) older += c[j] * data[i - 1 - j];
    const int32_t x = Wrap(U(residual[i]) + static_cast<uint32_t>((older + c[0] * newest) >> s));
    data[i] = x;
    newest = x;
  }
}

using RestoreLoop = void (*)(const int32_t[], uint32_t, const int32_t[], int, int32_t[]);

// The sequence starts at 0 and each entry adds 1, so entry k restores order k + 1 and callers
// index with order - 1.
template <template <int> class Maker, int... kOrders>
constexpr std::array<RestoreLoop, sizeof...(kOrders)> MakeTable(
    std::integer_sequence<int, kOrders...>) {
  return {Maker<kOrders + 1>::value...};
}

// Wraps the function in a class template, because a function template cannot be passed as a
// template template argument.
template <int kOrder>
struct Loop32 {
  static constexpr RestoreLoop value = RestoreFixedOrder32<kOrder>;
};
template <int kOrder>
struct Loop64 {
  static constexpr RestoreLoop value = RestoreFixedOrder64<kOrder>;
};

constexpr auto kRestore32 =
    MakeTable<Loop32>(std::make_integer_sequence<int, PLOVEN__MAX_LPC_ORDER>{});
constexpr auto kRestore64 =
    MakeTable<Loop64>(std::make_integer_sequence<int, PLOVEN__MAX_LPC_ORDER>{});

}  // namespace

void Lpc::RestoreSignal(const int32_t residual[], uint32_t data_len, const int32_t qlp_coeff[],
                        uint32_t order, int lp_quantization, int32_t data[]) {
  // Orders within the table take their unrolled loop. Order 0 falls through to the general loop
  // below, where the sum is 0 and the residual is copied.
  if (order >= 1 && order <= PLOVEN__MAX_LPC_ORDER) {
    kRestore32[order - 1](residual, data_len, qlp_coeff, lp_quantization, data);
    return;
  }
  for (ptrdiff_t i = 0; i < static_cast<ptrdiff_t>(data_len); ++i) {
    uint32_t sum = 0;
    for (ptrdiff_t j = 0; j < static_cast<ptrdiff_t>(order); ++j)
      sum += U(qlp_coeff[j]) * U(data[i - 1 - j]);
    data[i] = Wrap(U(residual[i]) + U(Scale32(Wrap(sum), lp_quantization)));
  }
}

void Lpc::RestoreSignalWide(const int32_t residual[], uint32_t data_len, const int32_t qlp_coeff[],
                            uint32_t order, int lp_quantization, int32_t data[]) {
  // Takes the same path as RestoreSignal, with the table of 64-bit sums.
  if (order >= 1 && order <= PLOVEN__MAX_LPC_ORDER) {
    kRestore64[order - 1](residual, data_len, qlp_coeff, lp_quantization, data);
    return;
  }
  for (ptrdiff_t i = 0; i < static_cast<ptrdiff_t>(data_len); ++i) {
    int64_t sum = 0;
    for (ptrdiff_t j = 0; j < static_cast<ptrdiff_t>(order); ++j)
      sum += int64_t{qlp_coeff[j]} * data[i - 1 - j];
    data[i] = Wrap(U(residual[i]) + static_cast<uint32_t>(Scale64(sum, lp_quantization)));
  }
}

double Lpc::ComputeExpectedBitsPerResidualSample(double lpc_error, double error_scale) {
  if (lpc_error > 0.0) {
    // Half the base-2 logarithm of the scaled error: a product of 256 gives 4 bits. Products below
    // 1 would go negative and count as 0.
    const double bps = 0.5 * std::log(error_scale * lpc_error) / kLn2;
    return bps >= 0.0 ? bps : 0.0;
  }
  // A negative error is no usable energy; the huge figure makes such an order very costly in
  // ComputeBestOrder.
  if (lpc_error < 0.0) return 1e32;
  return 0.0;
}

uint32_t Lpc::ComputeBestOrder(const double lpc_error[], uint32_t max_order, uint32_t total_samples,
                               uint32_t bits_per_signal_sample) {
  // Also keeps the division by total_samples below from seeing zero.
  if (max_order == 0 || total_samples == 0) return 1;
  const double error_scale = 0.5 * kLn2 * kLn2 / total_samples;
  uint32_t best_order = 1;
  double best_bits = 0.0;
  for (uint32_t k = 1; k <= max_order; ++k) {
    // Order k pays its expected bits for the predicted samples plus k - 1 raw samples. With 4096
    // samples of 16 bits, order 1 at 6 bits costs 24576, while order 2 at 5.998 bits costs about
    // 24578 and loses. The inner test keeps the unsigned subtraction from wrapping when k - 1
    // exceeds total_samples.
    const double bits =
        ComputeExpectedBitsPerResidualSample(lpc_error[k - 1], error_scale) *
            static_cast<double>(total_samples - (k - 1 < total_samples ? k - 1 : total_samples)) +
        static_cast<double>(k - 1) * bits_per_signal_sample;
    // Order 1 sets the first mark; a tie keeps the lower order.
    if (k == 1 || bits < best_bits) {
      best_bits = bits;
      best_order = k;
    }
  }
  return best_order;
}

// A product is at most 2^(bits_per_sample + precision - 2) in magnitude and order is below
// 2^(log2_order + 1), so within the limit the sum stays under 2^31. 16 bits, precision 12 and
// order 8 give 31 and fit; precision 14 gives 33 and does not.
bool Lpc::FitsIn32Bits(uint32_t bits_per_sample, uint32_t precision, uint32_t order) {
  uint32_t log2_order = 0;
  while (order > 1) {
    order >>= 1;
    ++log2_order;
  }
  return bits_per_sample + precision + log2_order <= 32;
}

// --- Processor detection -------------------------------------------------------------------

void cpu_info(CpuInfo* info) {
  *info = CpuInfo{};
  // Holds for 64-bit x86 as well; other processors overwrite both fields in the last branch.
  info->use_asm = true;
  info->type = PLOVEN__CPUINFO_TYPE_IA32;
#if defined(__i386__) || defined(__x86_64__)
  unsigned eax, ebx, ecx, edx;
  // __get_cpuid returns 0 for a leaf the processor lacks, and the flags then stay false from the
  // reset above.
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    info->ia32.cmov = (edx >> 15) & 1u;
    info->ia32.mmx = (edx >> 23) & 1u;
  }
  // Leaf 0x80000000 reports the highest extended leaf in eax, so the feature leaf is read only
  // where it exists.
  if (__get_cpuid(0x80000000u, &eax, &ebx, &ecx, &edx) && eax >= 0x80000001u &&
      __get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx)) {
    info->ia32._3dnow = (edx >> 31) & 1u;
    info->ia32.ext3dnow = (edx >> 30) & 1u;
    info->ia32.extmmx = (edx >> 22) & 1u;
  }
#else
  info->use_asm = false;
  info->type = PLOVEN__CPUINFO_TYPE_UNKNOWN;
#endif
}

}  // namespace ploven::codec
