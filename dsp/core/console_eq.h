// Coefficient designs of the four-band console EQ: a peaking section with a prescribed gain at
// the Nyquist frequency, the cookbook shelves with a shelf slope, and the band functions that
// map the console's knobs onto them. Called when a band's controls change, never per sample.
#pragma once

namespace VDSP {

// Every design writes b = (b0, b1, b2) and a = (1, a1, a2) for
// y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2].

// Peaking section: reference gain g0, peak gain g and band-edge gain gb (all linear), centre w0
// and bandwidth dw in radians per sample. Writes the Nyquist gain to *g1 unless the section is
// flat (|g^2 - gb^2| < 1e-5), in which case b = a = (1, 0, 0).
void DesignPeakingSection(double g0, double g, double gb, double w0, double dw, double* b,
                          double* a, double* g1);
// Cookbook shelves: corner f in Hz, shelf slope s, gain in dB, rate in Hz.
void DesignLowShelfSection(double f, double s, double gainDb, double rate, double* b, double* a);
void DesignHighShelfSection(double f, double s, double gainDb, double rate, double* b, double* a);

// The console's gain tapers: knob in [0, 1], 0.5 is flat; answers dB.
double ConsoleHighBandGain(double knob);
double ConsoleLowBandGain(double knob);
double ConsoleMidBandGain(double knob);
// The mid bands' quality factor for a Q knob in [0, 1].
double ConsoleMidBandQ(double knob);

// The band functions of the console EQ modules, which inherit them (f in Hz, knobs in [0, 1],
// rate in Hz).
struct VSSLEqDesigns {
  static void DesignLowShelf(double f, double gainKnob, double rate, double* b, double* a);
  static void DesignLowBell(double f, double gainKnob, double rate, double* b, double* a);
  static void DesignHighShelf(double f, double gainKnob, double rate, double* b, double* a);
  static void DesignHighBell(double f, double gainKnob, double rate, double* b, double* a);
  static void DesignMidBell(double f, double gainKnob, double qKnob, double rate, double* b,
                            double* a);
};

}  // namespace VDSP
