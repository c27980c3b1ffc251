// Signal arithmetic of the codec: the fixed polynomial predictors and linear prediction (LPC)
// of the FIXED and LPC subframes, the encoder's analysis routines and processor detection.
//
// Only portable forms exist. Integer residual and restore routines work in 32-bit wrapping
// arithmetic (the "Wide" forms sum in 64 bits); every sample array passed to them has the
// predictor's history (up to the order) stored right before the first sample.
#pragma once

#include <cstdint>

#include "installer/ploven/codec/format.h"

namespace ploven::codec {

struct FixedPredictor {
  // The best order 0 to 4 for the block by the sums of absolute differences; ties go to the
  // higher order. residual_bits_per_sample gets the estimate for every order.
  static uint32_t ComputeBestPredictor(const int32_t data[], uint32_t data_len,
                                       float residual_bits_per_sample[PLOVEN__MAX_FIXED_ORDER + 1]);
  // The same with 64-bit totals, for signals whose differences could overflow 32 bits.
  static uint32_t ComputeBestPredictorWide(
      const int32_t data[], uint32_t data_len,
      float residual_bits_per_sample[PLOVEN__MAX_FIXED_ORDER + 1]);
  static void ComputeResidual(const int32_t data[], uint32_t data_len, uint32_t order,
                              int32_t residual[]);
  static void RestoreSignal(const int32_t residual[], uint32_t data_len, uint32_t order,
                            int32_t data[]);
};

struct Lpc {
  static void ComputeAutocorrelation(const float data[], uint32_t data_len, uint32_t lag,
                                     float autoc[]);
  // Levinson-Durbin: lp_coeff[i] holds the coefficients of order i + 1, error[i] its error.
  static void ComputeLpCoefficients(const float autoc[], uint32_t max_order,
                                    float lp_coeff[][PLOVEN__MAX_LPC_ORDER], double error[]);
  // 0 done, 1 shift out of range (-16 to 15), 2 all coefficients zero.
  static int QuantizeCoefficients(const float lp_coeff[], uint32_t order, uint32_t precision,
                                  int32_t qlp_coeff[], int* shift);
  static void ComputeResidualFromQlpCoefficients(const int32_t data[], uint32_t data_len,
                                                 const int32_t qlp_coeff[], uint32_t order,
                                                 int lp_quantization, int32_t residual[]);
  static void ComputeResidualFromQlpCoefficientsWide(const int32_t data[], uint32_t data_len,
                                                     const int32_t qlp_coeff[], uint32_t order,
                                                     int lp_quantization, int32_t residual[]);
  static void RestoreSignal(const int32_t residual[], uint32_t data_len, const int32_t qlp_coeff[],
                            uint32_t order, int lp_quantization, int32_t data[]);
  static void RestoreSignalWide(const int32_t residual[], uint32_t data_len,
                                const int32_t qlp_coeff[], uint32_t order, int lp_quantization,
                                int32_t data[]);
  static double ComputeExpectedBitsPerResidualSample(double lpc_error, double error_scale);
  static uint32_t ComputeBestOrder(const double lpc_error[], uint32_t max_order,
                                   uint32_t total_samples, uint32_t bits_per_signal_sample);
  // Whether the 32-bit forms are exact: bits per sample + precision + floor(log2(order)) <= 32.
  static bool FitsIn32Bits(uint32_t bits_per_sample, uint32_t precision, uint32_t order);
};

// Signature shared by the LPC restore routines, so a caller can pick one at initialisation.
using LpcRestoreFunction = void (*)(const int32_t residual[], uint32_t data_len,
                                    const int32_t qlp_coeff[], uint32_t order, int lp_quantization,
                                    int32_t data[]);
using LpcResidualFunction = void (*)(const int32_t data[], uint32_t data_len,
                                     const int32_t qlp_coeff[], uint32_t order, int lp_quantization,
                                     int32_t residual[]);

enum CpuInfoType : uint32_t { PLOVEN__CPUINFO_TYPE_IA32 = 0, PLOVEN__CPUINFO_TYPE_UNKNOWN = 1 };

struct CpuInfo {
  bool use_asm;
  CpuInfoType type;
  struct {
    bool cmov;
    bool mmx;
    bool _3dnow;
    bool ext3dnow;
    bool extmmx;
  } ia32;
};

// Reports what the processor has.
void cpu_info(CpuInfo* info);

}  // namespace ploven::codec
