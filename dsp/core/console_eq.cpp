#include "dsp/core/console_eq.h"

#include <cmath>

#include "dsp/core/math.h"

namespace VDSP {

namespace {

constexpr double kTwoPi = 6.2831854820251465;     // 2 pi in single precision
constexpr double kPiSquared = 9.869604950382893;  // the square of pi in single precision
constexpr double kPi = 3.14159265358979323846;

void Flat(double* b, double* a) {
  b[0] = a[0] = 1.0;
  b[1] = b[2] = a[1] = a[2] = 0.0;
}

// Knobs outside [0, 1] (or NaN) are taken at the nearest end.
double Knob(double k) { return Clamp(k, 0.0, 1.0); }

// A usable rate and a frequency strictly inside (0, Nyquist): outside it the designs' tangents
// and sines change sign and the sections become unstable.
double Rate(double rate) { return std::isfinite(rate) && rate > 1.0 ? rate : 44100.0; }
double Frequency(double f, double rate) { return Clamp(f, 1.0, 0.49 * rate); }

// The centre of a band in radians per sample.
double Omega(double f, double rate) { return kTwoPi * Frequency(f, rate) / rate; }

// A bell's bandwidth, kept below the Nyquist frequency so the band-edge tangent stays finite.
double Bandwidth(double dw) { return Clamp(dw, 1e-6, 0.95 * kPi); }

void Bell(double gainDb, double w0, double dw, double* b, double* a) {
  double g1 = 0.0;
  DesignPeakingSection(1.0, std::pow(10.0, 0.05 * gainDb), std::pow(10.0, 0.025 * gainDb), w0,
                       Bandwidth(dw), b, a, &g1);
}

double Taper(double knob, double c3, double c2, double c1, double c0) {
  const double k = Knob(knob);
  const double d = std::fabs(k - 0.5);
  const double s = k >= 0.5 ? 1.0 : -1.0;
  return s * d * (((c3 * d - c2) * d + c1) * d + c0);
}

}  // namespace

void DesignPeakingSection(double g0, double g, double gb, double w0, double dw, double* b,
                          double* a, double* g1Out) {
  const double g2 = g * g;
  const double gb2 = gb * gb;
  const double g02 = g0 * g0;
  if (std::fabs(g2 - gb2) < 1e-5) {
    Flat(b, a);
    return;
  }
  const double f = std::fabs(g2 - gb2);
  const double f00 = std::fabs(g2 - g02);
  const double f01 = std::fabs(gb2 - g02);
  const double k = (w0 * w0 - kPiSquared) * (w0 * w0 - kPiSquared);
  const double m = (f01 / f) * dw * dw * kPiSquared;
  const double g1 = std::sqrt((k * g02 + m * g2) / (k + m));
  if (g1Out != nullptr) *g1Out = g1;
  const double f11 = std::fabs(g2 - g1 * g1);
  const double f10 = std::fabs(gb2 - g1 * g1);
  const double tanHalf = std::tan(w0 / 2.0);
  const double w2 = std::sqrt(f11 / f00) * tanHalf * tanHalf;
  const double dwt = (1.0 + std::sqrt(f01 / f10) * w2) * std::tan(dw / 2.0);
  const double c = f10 * dwt * dwt - 2.0 * w2 * (std::fabs(gb2 - g0 * g1) - std::sqrt(f01 * f10));
  const double d = 2.0 * w2 * (std::fabs(g2 - g0 * g1) - std::sqrt(f00 * f11));
  const double aa = std::sqrt(std::fabs((c + d) / f));
  const double bb = std::sqrt((g2 * c + gb2 * d) / f);
  const double n = 1.0 / (1.0 + w2 + aa);
  b[0] = (g1 + g0 * w2 + bb) * n;
  b[1] = -2.0 * (g1 - g0 * w2) * n;
  b[2] = (g1 + g0 * w2 - bb) * n;
  a[0] = 1.0;
  a[1] = -2.0 * (1.0 - w2) * n;
  a[2] = (1.0 + w2 - aa) * n;
  // Knob corners where the design's square roots meet rounding (a negative radicand) give a
  // flat section rather than a broken one.
  for (int i = 0; i < 3; ++i) {
    if (!std::isfinite(b[i]) || !std::isfinite(a[i])) {
      Flat(b, a);
      return;
    }
  }
}

namespace {

// Shared shelf terms: a = sqrt of the linear gain, cosine and the slope-dependent beta.
struct ShelfTerms {
  double a, c, beta;
};

ShelfTerms Shelf(double f, double s, double gainDb, double rate) {
  rate = Rate(rate);
  const double w0 = kTwoPi * Frequency(f, rate) / rate;
  const double aGain = std::sqrt(std::pow(10.0, 0.05 * gainDb));
  const double slope = Clamp(s, 1e-3, 1.0);
  const double alpha =
      std::sin(w0) / 2.0 * std::sqrt((aGain + 1.0 / aGain) * (1.0 / slope - 1.0) + 2.0);
  return {aGain, std::cos(w0), 2.0 * std::sqrt(aGain) * alpha};
}

void Normalise(double a0, double* b, double* a) {
  for (int i = 0; i < 3; ++i) {
    b[i] /= a0;
    a[i] /= a0;
  }
}

}  // namespace

void DesignLowShelfSection(double f, double s, double gainDb, double rate, double* b, double* a) {
  const ShelfTerms t = Shelf(f, s, gainDb, rate);
  const double aa = t.a;
  b[0] = aa * ((aa + 1.0) - (aa - 1.0) * t.c + t.beta);
  b[1] = 2.0 * aa * ((aa - 1.0) - (aa + 1.0) * t.c);
  b[2] = aa * ((aa + 1.0) - (aa - 1.0) * t.c - t.beta);
  const double a0 = (aa + 1.0) + (aa - 1.0) * t.c + t.beta;
  a[0] = a0;
  a[1] = -2.0 * ((aa - 1.0) + (aa + 1.0) * t.c);
  a[2] = (aa + 1.0) + (aa - 1.0) * t.c - t.beta;
  Normalise(a0, b, a);
}

void DesignHighShelfSection(double f, double s, double gainDb, double rate, double* b, double* a) {
  const ShelfTerms t = Shelf(f, s, gainDb, rate);
  const double aa = t.a;
  b[0] = aa * ((aa + 1.0) + (aa - 1.0) * t.c + t.beta);
  b[1] = -2.0 * aa * ((aa - 1.0) + (aa + 1.0) * t.c);
  b[2] = aa * ((aa + 1.0) + (aa - 1.0) * t.c - t.beta);
  const double a0 = (aa + 1.0) - (aa - 1.0) * t.c + t.beta;
  a[0] = a0;
  a[1] = 2.0 * ((aa - 1.0) - (aa + 1.0) * t.c);
  a[2] = (aa + 1.0) - (aa - 1.0) * t.c - t.beta;
  Normalise(a0, b, a);
}

double ConsoleHighBandGain(double knob) { return Taper(knob, 258.1721, 162.7367, 36.6998, 1.7965); }

double ConsoleLowBandGain(double knob) { return Taper(knob, 439.1981, 279.2197, 69.2264, 7.5566); }

// The mid bands cut and boost by up to 15.32 dB, straight in dB over the knob's travel.
double ConsoleMidBandGain(double knob) { return (Knob(knob) - 0.5) * 2.0 * 15.32; }

// Q from 0.3 (broad) to 3 (narrow), exponential over the knob's travel; about 0.95 at centre.
double ConsoleMidBandQ(double knob) { return 0.3 * std::pow(10.0, Knob(knob)); }

void VSSLEqDesigns::DesignHighBell(double f, double gainKnob, double rate, double* b, double* a) {
  rate = Rate(rate);
  const double g = ConsoleHighBandGain(gainKnob);
  const double w0 = Omega(f, rate);
  Bell(g, w0, (0.0967 * g + 1.8671) * w0, b, a);
}

void VSSLEqDesigns::DesignLowBell(double f, double gainKnob, double rate, double* b, double* a) {
  rate = Rate(rate);
  const double g = ConsoleLowBandGain(gainKnob);
  const double w0 = Omega(f, rate);
  Bell(g, w0, (0.073 * g + 1.49) * w0, b, a);
}

void VSSLEqDesigns::DesignHighShelf(double f, double gainKnob, double rate, double* b, double* a) {
  const double g = ConsoleHighBandGain(gainKnob);
  DesignHighShelfSection((1110.0 - 45.56 * g) * f * 0.0011953143676786994, 0.5, g, rate, b, a);
}

void VSSLEqDesigns::DesignLowShelf(double f, double gainKnob, double rate, double* b, double* a) {
  const double g = ConsoleLowBandGain(gainKnob);
  DesignLowShelfSection(((0.1385 * g + 1.3851) * g + 71.6917) * f * 0.008695652173913044, 0.5, g,
                        rate, b, a);
}

// A peaking section centred on f with the mid taper's gain, band edges at half the gain in dB,
// and a bandwidth of w0/Q.
void VSSLEqDesigns::DesignMidBell(double f, double gainKnob, double qKnob, double rate, double* b,
                                  double* a) {
  rate = Rate(rate);
  const double w0 = Omega(f, rate);
  Bell(ConsoleMidBandGain(gainKnob), w0, w0 / ConsoleMidBandQ(qKnob), b, a);
}

}  // namespace VDSP
