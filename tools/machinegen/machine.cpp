// The default machine, node by node. Signal flow of one voice (polyphonic nodes):
//
//   C-MidiIn Pitch + vibrato -> A-Osc "Osc1"; + octave, semitone, fine -> A-Osc "Osc2"
//   Osc1 + Osc2 + noise, each at its level -> A-MGFX4 "Filter" -> A-ADSR "AmpEnv"
//   cutoff = "Cutoff" + key tracking + filter envelope (C-ADSR) + LFO, in octaves
//   -> A-PolyToMono
//
// Shared by all voices (monophonic nodes, one value or buffer that every voice reads): the
// LFO (C-LFO made bipolar) with its vibrato, cutoff and pulse-width amounts, the white noise
// source, and after the voice sum the output level, the chorus with its dry/wet crossfades,
// the ping-pong delay, the reverb and the two outputs.
//
// Every control path runs once per internal block (the LFO, the envelopes' amounts, the
// sums of pitches and cutoffs); only the oscillators, the mixers, the filter and the
// amplifier envelope work per sample. A summing input adds its own value to the signal it
// receives, so the inputs that receive a signal keep the value 0 (the pulse widths, the
// crossfade positions).
//
// Host parameters, in order (their C-In nodes' display identifiers 1, 2, ...), the last the
// sustain pedal ("Hold Pedal", into C-MidiIn's "Sustain"): a parameter
// whose input is one term of a sum (a C-Add input) takes the unit of the input the sum feeds
// through an edge of link type 2, so "Cutoff" reads in semitones from middle C like the
// filter's own "Pitch", and "Chorus Mix" reads as dry:wet like the reverb's "Mix".
#include "tools/machinegen/machine.h"

#include <cstdio>

#include "dsp/engine/graph.h"

namespace machinegen {

using VDSP::VDSPGraphNode;
using VDSP::VDSPNode;
using VDSP::VDSPPortControlIn;

VDSPGraphNode* MachineBuilder::Add(const char* className, const char* name, bool poly) {
  VFoundation::VClass* cls = VFoundation::VClass::ClassWithName(className);
  VFoundation::VObject* object = cls ? cls->CreateInstance() : nullptr;
  auto* module = dynamic_cast<VDSPNode*>(object);
  if (module == nullptr) {
    if (object) object->Release();
    Fail("no DSP class", className);
    return nullptr;
  }
  module->SetDisplayName(name);
  module->SetPoly(poly);
  VDSPGraphNode* node = m_graph->AddDSPNode(module);
  module->Release();
  if (node == nullptr) Fail("cannot add node", name);
  return node;
}

void MachineBuilder::Fail(const char* what, const char* name) {
  std::fprintf(stderr, "machinegen: %s %s\n", what, name ? name : "");
  m_ok = false;
}

VDSPPortControlIn* MachineBuilder::Input(VDSPGraphNode* node, const char* input) {
  VDSPNode* module = node ? node->GetDSPNode() : nullptr;
  const VDSP::VDSPPortID id =
      module ? module->FindInputPort(input) : VDSP::VDSPPortID(VDSP::kPortControlIn, -1);
  VDSPPortControlIn* port = module && id.m_type == VDSP::kPortControlIn && id.m_index >= 0
                                ? module->GetControlIn(id.m_index)
                                : nullptr;
  if (port == nullptr) Fail("no control input", input);
  return port;
}

void MachineBuilder::Link(VDSPGraphNode* from, const char* output, VDSPGraphNode* to,
                          const char* input) {
  if (from == nullptr || to == nullptr) return Fail("cannot link", input);
  const VDSP::VDSPPortID out = from->GetDSPNode()->FindOutputPort(output);
  const VDSP::VDSPPortID in = to->GetDSPNode()->FindInputPort(input);
  VFoundation::VObjectRef<VDSP::VDSPGraphEdge> edge;
  edge.Attach(new VDSP::VDSPGraphEdge());
  edge->SetLinkType(VDSP::kLinkSignal);
  if (out.m_index < 0 || in.m_index < 0 || !edge->Connect(from, out, to, in)) {
    return Fail("cannot link to", input);
  }
  m_graph->AddEdge(edge.Get());
}

void MachineBuilder::LendConverter(VDSPGraphNode* node, const char* input, VDSPGraphNode* donor,
                                   const char* donorInput) {
  VDSPPortControlIn* port = Input(node, input);
  VDSPPortControlIn* lender = Input(donor, donorInput);
  if (port == nullptr || lender == nullptr) return;
  // The loaded machine sets the converter when its graph is compiled, before the input's
  // texts are read; here it is set at once, so that the texts are written through it.
  port->SetConverter(lender->GetConverter());
  VFoundation::VObjectRef<VDSP::VDSPGraphEdge> edge;
  edge.Attach(new VDSP::VDSPGraphEdge());
  edge->SetLinkType(VDSP::kLinkConverter);
  const VDSP::VDSPPortID from = node->GetDSPNode()->FindInputPort(input);
  const VDSP::VDSPPortID to = donor->GetDSPNode()->FindInputPort(donorInput);
  if (!edge->Connect(node, from, donor, to)) return Fail("cannot lend a converter to", input);
  m_graph->AddEdge(edge.Get());
}

void MachineBuilder::Set(VDSPGraphNode* node, const char* input, const char* value,
                         const char* minimum, const char* maximum) {
  VDSPPortControlIn* port = Input(node, input);
  if (port == nullptr) return;
  if (minimum) port->SetMinimum(port->TextToValue(minimum));
  if (maximum) port->SetMaximum(port->TextToValue(maximum));
  if (value) port->SetValue(port->TextToValue(value));
}

void MachineBuilder::Param(const char* name, VDSPGraphNode* node, const char* input,
                           const char* value, const char* minimum, const char* maximum) {
  Set(node, input, value, minimum, maximum);
  VDSPPortControlIn* port = Input(node, input);
  VDSPGraphNode* in = Add("VControlInPort", name, true);
  Link(in, "Out", node, input);
  m_parameters.push_back({name, port});
}

void BuildDefaultMachine(VDSP::VDSPGraphRoot* root, MachineBuilder& b) {
  constexpr bool kPoly = true;
  constexpr bool kMono = false;

  // --- nodes ---------------------------------------------------------------------------
  VDSPGraphNode* midi = b.Add("VMidiIn", "MidiIn", kPoly);
  VDSPGraphNode* lfo = b.Add("VLFO", "LFO", kMono);
  VDSPGraphNode* bipolar = b.Add("VControlFunc1", "LFOBipolar", kMono);
  VDSPGraphNode* vibrato = b.Add("VControlPitchMult2", "Vibrato", kMono);
  VDSPGraphNode* pwm = b.Add("VControlMult2", "PWM", kMono);
  VDSPGraphNode* width1 = b.Add("VControlAdd2", "Width1", kMono);
  VDSPGraphNode* width2 = b.Add("VControlAdd2", "Width2", kMono);
  VDSPGraphNode* filterLfo = b.Add("VControlPitchMult2", "FilterLFO", kMono);

  VDSPGraphNode* pitch = b.Add("VControlAdd2", "Pitch", kPoly);
  VDSPGraphNode* osc1 = b.Add("VOscFM", "Osc1", kPoly);
  VDSPGraphNode* pitch2 = b.Add("VControlAdd4", "Osc2Pitch", kPoly);
  VDSPGraphNode* osc2 = b.Add("VOscFM", "Osc2", kPoly);
  VDSPGraphNode* noise = b.Add("VOscFM", "Noise", kMono);
  VDSPGraphNode* oscMix = b.Add("VAudioAdd4", "OscMix", kPoly);
  VDSPGraphNode* filter = b.Add("VFilterMoog4", "Filter", kPoly);
  VDSPGraphNode* cutoff = b.Add("VControlAdd4", "CutoffSum", kPoly);
  VDSPGraphNode* keyTrack = b.Add("VControlMult2", "KeyTrack", kPoly);
  VDSPGraphNode* filterEnv = b.Add("VEnvADSR", "FilterEnv", kPoly);
  VDSPGraphNode* envAmount = b.Add("VControlPitchMult2", "FilterEnvAmount", kPoly);
  VDSPGraphNode* ampEnv = b.Add("VEnvADSRAmp", "AmpEnv", kPoly);
  VDSPGraphNode* voices = b.Add("VAudioPolyToMono", "PolyToMono", kPoly);

  VDSPGraphNode* level = b.Add("VAmpM", "Level", kMono);
  VDSPGraphNode* chorus = b.Add("VChorusS", "Chorus", kMono);
  VDSPGraphNode* chorusMix = b.Add("VControlConst", "ChorusMix", kMono);
  VDSPGraphNode* chorusLeft = b.Add("VCrossfade", "ChorusLeft", kMono);
  VDSPGraphNode* chorusRight = b.Add("VCrossfade", "ChorusRight", kMono);
  VDSPGraphNode* delay = b.Add("VDelayPP", "Delay", kMono);
  VDSPGraphNode* reverb = b.Add("VReverbS", "Reverb", kMono);
  VDSPGraphNode* left = b.Add("VAudioOutPort", "Left", kMono);
  VDSPGraphNode* right = b.Add("VAudioOutPort", "Right", kMono);
  if (!b.Ok()) return;
  left->GetDSPNode()->SetDisplayIdentifier("1");
  right->GetDSPNode()->SetDisplayIdentifier("2");

  // --- the LFO and its amounts (once per block for all voices) ---------------------------
  b.Set(bipolar, "Mode", "2*a-1");  // the LFO's 0..1 as -1..1
  b.Link(lfo, "Out", bipolar, "a");
  b.Link(bipolar, "Out", vibrato, "In2");
  b.Link(bipolar, "Out", pwm, "In1");
  b.Link(bipolar, "Out", filterLfo, "In2");
  b.Link(pwm, "Out", width1, "In2");
  b.Link(pwm, "Out", width2, "In2");

  // --- oscillators -------------------------------------------------------------------------
  b.Link(midi, "Pitch", pitch, "In1");
  b.Link(vibrato, "Out", pitch, "In2");
  b.Link(pitch, "Out", osc1, "Pitch");
  b.Link(pitch, "Out", pitch2, "In1");
  b.Link(pitch2, "Out", osc2, "Pitch");
  for (const char* term : {"In2", "In3", "In4"}) b.LendConverter(pitch2, term, osc2, "Pitch");
  for (VDSPGraphNode* osc : {osc1, osc2}) b.Set(osc, "Pwm", "0");  // from Width1 and Width2
  b.Link(width1, "Out", osc1, "Pwm");
  b.Link(width2, "Out", osc2, "Pwm");
  // White noise: a pitch far above the rate holds no sample (one new value per sample).
  b.Set(noise, "Mode", "White");
  b.Set(noise, "Pitch", "+120 st", nullptr, "+120 st");
  // The mix: each source at its own level (its amplitude, ramped across each block).
  b.Link(osc1, "Out", oscMix, "In1");
  b.Link(osc2, "Out", oscMix, "In2");
  b.Link(noise, "Out", oscMix, "In3");

  // --- filter --------------------------------------------------------------------------------
  b.Link(oscMix, "Out", filter, "In");
  b.Link(cutoff, "Out", filter, "Pitch");
  b.LendConverter(cutoff, "In1", filter, "Pitch");
  b.Link(midi, "Pitch", keyTrack, "In1");
  b.Link(keyTrack, "Out", cutoff, "In2");
  b.Link(midi, "Gate", filterEnv, "Gate");
  b.Link(filterEnv, "EnvOut", envAmount, "In2");
  b.Link(envAmount, "Out", cutoff, "In3");
  b.Link(filterLfo, "Out", cutoff, "In4");

  // --- amplifier and voice sum ------------------------------------------------------------
  b.Link(filter, "Out", ampEnv, "In");
  b.Link(midi, "Gate", ampEnv, "Gate");
  b.Link(midi, "OnVel", ampEnv, "Mod");
  b.Link(ampEnv, "Out", voices, "In");

  // --- effects after the voice sum ------------------------------------------------------
  b.Link(voices, "Out", level, "In");
  b.Link(level, "Out", chorus, "In1");
  b.Link(level, "Out", chorus, "In2");
  b.LendConverter(chorusMix, "In", reverb, "Mix");
  for (VDSPGraphNode* side : {chorusLeft, chorusRight}) {
    b.Set(side, "Pan", "L");  // the position comes from ChorusMix
    b.Link(level, "Out", side, "In1");
    b.Link(chorusMix, "Out", side, "Pan");
  }
  b.Link(chorus, "Out1", chorusLeft, "In2");
  b.Link(chorus, "Out2", chorusRight, "In2");
  b.Link(chorusLeft, "Out", delay, "In1");
  b.Link(chorusRight, "Out", delay, "In2");
  b.Set(delay, "Sync", "BPM");
  b.Link(delay, "Out1", reverb, "AudIn1");
  b.Link(delay, "Out2", reverb, "AudIn2");
  b.Link(reverb, "AudOut1", left, "In");
  b.Link(reverb, "AudOut2", right, "In");

  // --- host parameters, in display order -----------------------------------------------
  b.Param("Osc1 Wave", osc1, "Mode", "Saw");
  b.Param("Osc1 PW", width1, "In1", "0.50", "0.05", "0.95");
  b.Param("Osc2 Wave", osc2, "Mode", "Saw");
  b.Param("Osc2 PW", width2, "In1", "0.50", "0.05", "0.95");
  b.Param("Osc2 Oct", pitch2, "In2", "0 st", "-24 st", "+24 st");
  b.Param("Osc2 Semi", pitch2, "In3", "0 st", "-12 st", "+12 st");
  b.Param("Osc2 Fine", pitch2, "In4", "0 st", "-1 st", "+1 st");
  b.Param("Osc1 Level", osc1, "Amp", "0 dB", "-oo dB", "0 dB");
  b.Param("Osc2 Level", osc2, "Amp", "-oo dB", "-oo dB", "0 dB");
  b.Param("Noise", noise, "Amp", "-oo dB", "-oo dB", "0 dB");
  b.Param("Cutoff", cutoff, "In1", "+72 st", "-36 st", "+72 st");
  b.Param("Reso", filter, "Res", "0");
  b.Param("Flt Drive", filter, "Drive", "0 dB");
  b.Param("Flt Key", keyTrack, "In2", "0");
  b.Param("Flt Env", envAmount, "In1", "0 st", "-72 st", "+72 st");
  b.Param("Flt LFO", filterLfo, "In1", "0 st", "0 st", "+48 st");
  b.Param("Flt Atk", filterEnv, "Atk", "1 ms");
  b.Param("Flt Dec", filterEnv, "Dec", "500 ms");
  b.Param("Flt Sus", filterEnv, "Sus", "0");
  b.Param("Flt Rel", filterEnv, "Rel", "100 ms");
  b.Param("Attack", ampEnv, "Atk", "1 ms");
  b.Param("Decay", ampEnv, "Dec", "500 ms");
  b.Param("Sustain", ampEnv, "Sus", "0 dB");
  b.Param("Release", ampEnv, "Rel", "10 ms");
  b.Param("Velocity", ampEnv, "ModDepth", "0 %", "0 %", "100 %");
  b.Param("Glide", midi, "PitchGlide", "0 ms");
  b.Param("LFO Shape", lfo, "Mode", "Sin");
  b.Param("LFO Sync", lfo, "Sync", "Freq");  // before "LFO Rate": it sets the rate's unit
  // Slowest to fastest (the converter counts note lengths, so the range runs downwards).
  b.Param("LFO Rate", lfo, "Freq", "5 Hz", "0.05 Hz", "20 Hz");
  b.Param("Vib Depth", vibrato, "In1", "0 st", "0 st", "+12 st");
  b.Param("LFO PWM", pwm, "In2", "0", "0", "0.45");
  b.Param("Chorus Rate", chorus, "Freq", "0.8 Hz");
  b.Param("Chorus Depth", chorus, "Depth", "0.5");
  b.Param("Chorus Mix", chorusMix, "In", "100:0");
  b.Param("Delay Time", delay, "Time", "1/8d note");
  b.Param("Delay Fdbk", delay, "Feedback", "35 %", "0 %", "100 %");
  b.Param("Delay Mix", delay, "Mix", "100:0");
  b.Param("Reverb Size", reverb, "Size", "70 %");
  b.Param("Reverb Decay", reverb, "Decay-Time", "60 %");
  b.Param("Reverb Damp", reverb, "Damp", "30 %");
  b.Param("Reverb Mix", reverb, "Mix", "100:0");
  b.Param("Level", level, "Amp", "-12 dB");
  // Last, so that the parameters before it keep their places: the sustain pedal. The shipped
  // MIDI map sets it from controller 64, whose values 64 and above reach 0.5 and hold the
  // released notes until the pedal is lifted.
  b.Param("Hold Pedal", midi, "Sustain", "0", "0", "1");

  root->SetVoices(8);
}

}  // namespace machinegen
