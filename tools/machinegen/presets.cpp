// The factory presets: each is the default machine with some parameters set, written as the
// instrument writes a preset (every parameter's text in parameter order, then the modulation
// slots that differ from their parameter). By kind: the init sound, pads, strings, brass,
// keys, leads (one voice, glide and vibrato), basses (one voice, low and filtered), plucks,
// bells (bright, long release) and two effect sounds.
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/core/types.h"
#include "plugin/synth_preset.h"
#include "tools/machinegen/machine.h"

namespace machinegen {

namespace {

// One change a factory preset makes to the default machine, kept as the text a user would read on
// the control. WriteFactoryPresets turns it into a value through the port of the parameter it
// names, so the unit has to be one that port reads in the state the preset has put it in. In
// "Sweep FX", "1 note" for "LFO Rate" goes with "LFO Sync" set to "Beats", while other presets
// give that rate in Hz.
struct Setting {
  const char* name;  // a parameter, or a parameter's modulation slot ("CutoffMod1")
  const char* text;  // read by the parameter's converter
};

// A preset as its differences from the default machine. What it leaves out is still written to its
// file, at the machine's default, so changing a default in the machine also changes each preset
// that does not set that parameter, the next time they are generated.
struct FactoryPreset {
  // Used both as the preset's name inside the document and as part of its file name, so it must
  // hold no character a file name cannot, such as a slash.
  const char* name;
  // Written as the preset's VoiceCount. It is no parameter of the machine, which is why it stands
  // apart from the settings.
  int32_t voices;
  std::vector<Setting> settings;
};

// The modulation slots as the machine defines them by default: slot 1 the note-on velocity,
// slot 2 the modulation wheel, slot 3 the channel pressure (so "CutoffMod1" is the cutoff a
// velocity of 127 reaches).
const char* const kModSources[8][2] = {
    {"[OnVel]", "[One]"}, {"[Mod]", "[One]"},  {"[MonoPress]", "[One]"}, {"[]", "[One]"},
    {"[]", "[One]"},      {"[Alt2]", "[One]"}, {"[MRand1]", "[One]"},    {"[Drift]", "[One]"},
};

// The table is built on the first call and lives until the process ends, so the reference stays
// valid. A preset's position is part of its file name: one inserted in the middle renumbers the
// files of those after it, and nothing here removes files left under the old numbers. Within a
// preset, the order of plain parameters does not matter, since they are applied in the machine's
// order; modulation slots are written in the order listed.
const std::vector<FactoryPreset>& Presets() {
  static const std::vector<FactoryPreset> kPresets = {
      {"Init", 8, {}},
      {"Poly Saw Pad",
       8,
       {{"Osc2 Fine", "+0.10 st"}, {"Osc1 Level", "-6.0 dB"}, {"Osc2 Level", "-6.0 dB"},
        {"Cutoff", "+26 st"},      {"Reso", "0.25"},          {"Flt Key", "0.30"},
        {"Flt Env", "+14 st"},     {"Flt LFO", "+2 st"},      {"Flt Atk", "700 ms"},
        {"Flt Dec", "2 s"},        {"Flt Sus", "0.45"},       {"Flt Rel", "1.5 s"},
        {"Attack", "450 ms"},      {"Decay", "1.5 s"},        {"Sustain", "-3 dB"},
        {"Release", "1.4 s"},      {"Velocity", "30 %"},      {"LFO Rate", "0.35 Hz"},
        {"Chorus Mix", "50:50"},   {"Reverb Mix", "70:30"},   {"Reverb Size", "80 %"},
        {"Level", "-2 dB"}}},
      {"Warm Pad",
       8,
       {{"Osc1 Wave", "Prb"},      {"Osc2 Oct", "+12 st"},    {"Osc2 Fine", "+0.06 st"},
        {"Osc1 Level", "-4.4 dB"}, {"Osc2 Level", "-8.0 dB"}, {"Cutoff", "+16 st"},
        {"Reso", "0.15"},          {"Flt Key", "0.50"},       {"Flt LFO", "+4 st"},
        {"Attack", "1.2 s"},       {"Decay", "2 s"},          {"Sustain", "0 dB"},
        {"Release", "2.2 s"},      {"LFO Shape", "Tri-S"},    {"LFO Rate", "0.2 Hz"},
        {"Chorus Mix", "40:60"},   {"Chorus Rate", "0.4 Hz"}, {"Reverb Mix", "60:40"},
        {"Reverb Size", "90 %"},   {"Reverb Decay", "75 %"},  {"Level", "-3 dB"}}},
      {"PWM Strings",
       8,
       {{"Osc1 Wave", "Sqr"},
        {"Osc2 Wave", "Sqr"},
        {"Osc2 Fine", "+0.08 st"},
        {"Osc1 Level", "-6.0 dB"},
        {"Osc2 Level", "-6.0 dB"},
        {"Cutoff", "+34 st"},
        {"Flt Key", "0.50"},
        {"Attack", "350 ms"},
        {"Decay", "1 s"},
        {"Sustain", "-1 dB"},
        {"Release", "900 ms"},
        {"LFO Shape", "Tri-S"},
        {"LFO Rate", "0.7 Hz"},
        {"LFO PWM", "0.35"},
        {"Chorus Mix", "50:50"},
        {"Reverb Mix", "75:25"},
        {"Level", "-12 dB"}}},
      {"Slow Strings",
       8,
       {{"Osc2 Fine", "+0.14 st"},
        {"Osc1 Level", "-6.0 dB"},
        {"Osc2 Level", "-6.0 dB"},
        {"Cutoff", "+38 st"},
        {"Reso", "0.10"},
        {"Flt Key", "0.40"},
        {"Attack", "900 ms"},
        {"Decay", "2 s"},
        {"Sustain", "-2 dB"},
        {"Release", "1.6 s"},
        {"Vib Depth", "+0.08 st"},
        {"LFO Rate", "5 Hz"},
        {"Chorus Mix", "30:70"},
        {"Chorus Rate", "0.5 Hz"},
        {"Chorus Depth", "0.70"},
        {"Reverb Mix", "65:35"},
        {"Reverb Size", "85 %"},
        {"Level", "-6 dB"}}},
      {"Brass Section",
       6,
       {{"Osc2 Fine", "+0.15 st"}, {"Osc1 Level", "-6.0 dB"}, {"Osc2 Level", "-6.0 dB"},
        {"Cutoff", "+6 st"},       {"Reso", "0.20"},          {"Flt Key", "0.50"},
        {"Flt Env", "+34 st"},     {"Flt Atk", "70 ms"},      {"Flt Dec", "600 ms"},
        {"Flt Sus", "0.45"},       {"Flt Rel", "200 ms"},     {"Attack", "35 ms"},
        {"Decay", "400 ms"},       {"Sustain", "-2 dB"},      {"Release", "180 ms"},
        {"Velocity", "50 %"},      {"Vib Depth", "+0.05 st"}, {"LFO Rate", "5.5 Hz"},
        {"Reverb Mix", "80:20"},   {"Level", "-3 dB"},        {"CutoffMod1", "+24 st"}}},
      {"Soft Keys",
       8,
       {{"Osc1 Wave", "Tri"},
        {"Osc2 Wave", "Sin"},
        {"Osc2 Oct", "+12 st"},
        {"Osc1 Level", "-3.7 dB"},
        {"Osc2 Level", "-9.1 dB"},
        {"Cutoff", "+28 st"},
        {"Flt Key", "0.50"},
        {"Flt Env", "+12 st"},
        {"Flt Dec", "600 ms"},
        {"Flt Sus", "0.20"},
        {"Attack", "3 ms"},
        {"Decay", "900 ms"},
        {"Sustain", "-18 dB"},
        {"Release", "350 ms"},
        {"Velocity", "60 %"},
        {"Chorus Mix", "60:40"},
        {"Reverb Mix", "80:20"},
        {"Level", "-7 dB"}}},
      {"Organ Keys",
       8,
       {{"Osc1 Wave", "Sin"},
        {"Osc2 Wave", "Sin"},
        {"Osc2 Oct", "+12 st"},
        {"Osc1 Level", "-6.0 dB"},
        {"Osc2 Level", "-6.0 dB"},
        {"Noise", "-48 dB"},
        {"Cutoff", "+60 st"},
        {"Attack", "4 ms"},
        {"Decay", "200 ms"},
        {"Sustain", "0 dB"},
        {"Release", "60 ms"},
        {"Vib Depth", "+0.10 st"},
        {"LFO Rate", "6.5 Hz"},
        {"Chorus Mix", "40:60"},
        {"Chorus Rate", "5 Hz"},
        {"Chorus Depth", "0.30"},
        {"Reverb Mix", "80:20"},
        {"Level", "-12 dB"}}},
      {"Glide Lead",
       1,
       {{"Osc2 Fine", "+0.10 st"}, {"Osc1 Level", "-6.0 dB"}, {"Osc2 Level", "-6.0 dB"},
        {"Cutoff", "+30 st"},      {"Reso", "0.35"},          {"Flt Key", "0.50"},
        {"Flt Env", "+18 st"},     {"Flt Dec", "400 ms"},     {"Flt Sus", "0.50"},
        {"Attack", "5 ms"},        {"Decay", "600 ms"},       {"Sustain", "-2 dB"},
        {"Release", "150 ms"},     {"Glide", "90 ms"},        {"Vib Depth", "+0.30 st"},
        {"LFO Rate", "5.5 Hz"},    {"Delay Mix", "80:20"},    {"Delay Time", "1/8d note"},
        {"Reverb Mix", "80:20"},   {"Level", "+4 dB"}}},
      {"Square Lead",
       1,
       {{"Osc1 Wave", "Sqr"},
        {"Osc2 Wave", "Sqr"},
        {"Osc2 PW", "0.30"},
        {"Osc2 Oct", "-12 st"},
        {"Osc1 Level", "-4.4 dB"},
        {"Osc2 Level", "-8.0 dB"},
        {"Cutoff", "+40 st"},
        {"Reso", "0.20"},
        {"Flt Key", "0.50"},
        {"Attack", "3 ms"},
        {"Sustain", "-1 dB"},
        {"Release", "120 ms"},
        {"Glide", "50 ms"},
        {"Vib Depth", "+0.25 st"},
        {"LFO Rate", "6 Hz"},
        {"Delay Mix", "85:15"},
        {"Delay Time", "1/4 note"},
        {"Reverb Mix", "85:15"},
        {"Level", "+1 dB"}}},
      {"Sub Bass",
       1,
       {{"Osc2 Wave", "Sqr"},
        {"Osc2 Oct", "-12 st"},
        {"Osc1 Level", "-6.0 dB"},
        {"Osc2 Level", "-6.0 dB"},
        {"Cutoff", "-6 st"},
        {"Reso", "0.20"},
        {"Flt Drive", "+4 dB"},
        {"Flt Key", "0.50"},
        {"Flt Env", "+24 st"},
        {"Flt Dec", "250 ms"},
        {"Flt Sus", "0.20"},
        {"Attack", "2 ms"},
        {"Decay", "600 ms"},
        {"Sustain", "-4 dB"},
        {"Release", "80 ms"},
        {"Level", "-1 dB"}}},
      {"Acid Bass",
       1,
       {{"Cutoff", "-14 st"},
        {"Reso", "0.85"},
        {"Flt Drive", "+6 dB"},
        {"Flt Key", "0.40"},
        {"Flt Env", "+48 st"},
        {"Flt Dec", "180 ms"},
        {"Flt Sus", "0"},
        {"Attack", "1 ms"},
        {"Decay", "300 ms"},
        {"Sustain", "-8 dB"},
        {"Release", "50 ms"},
        {"Glide", "60 ms"},
        {"Delay Mix", "90:10"},
        {"Level", "-1 dB"}}},
      {"Pluck",
       8,
       {{"Osc2 Wave", "Sqr"},
        {"Osc2 PW", "0.40"},
        {"Osc2 Oct", "+12 st"},
        {"Osc1 Level", "-3.1 dB"},
        {"Osc2 Level", "-10.5 dB"},
        {"Cutoff", "-6 st"},
        {"Reso", "0.30"},
        {"Flt Key", "0.60"},
        {"Flt Env", "+48 st"},
        {"Flt Dec", "180 ms"},
        {"Flt Sus", "0"},
        {"Attack", "1 ms"},
        {"Decay", "450 ms"},
        {"Sustain", "-oo dB"},
        {"Release", "250 ms"},
        {"Velocity", "50 %"},
        {"Delay Mix", "80:20"},
        {"Reverb Mix", "80:20"},
        {"Level", "-1 dB"}}},
      {"Bell",
       8,
       {{"Osc1 Wave", "Sin"},
        {"Osc2 Wave", "Tri"},
        {"Osc2 Oct", "+12 st"},
        {"Osc2 Semi", "+9 st"},
        {"Osc2 Fine", "+0.70 st"},
        {"Osc1 Level", "-5.2 dB"},
        {"Osc2 Level", "-6.9 dB"},
        {"Cutoff", "+60 st"},
        {"Attack", "1 ms"},
        {"Decay", "2.5 s"},
        {"Sustain", "-oo dB"},
        {"Release", "2.5 s"},
        {"Velocity", "40 %"},
        {"Chorus Mix", "70:30"},
        {"Reverb Mix", "60:40"},
        {"Reverb Size", "85 %"},
        {"Level", "-10 dB"}}},
      {"Glass Bells",
       8,
       {{"Osc1 Wave", "Tri"},      {"Osc2 Wave", "Sin"},       {"Osc2 Oct", "+24 st"},
        {"Osc2 Semi", "+4 st"},    {"Osc2 Fine", "+0.30 st"},  {"Osc1 Level", "-6.0 dB"},
        {"Osc2 Level", "-6.0 dB"}, {"Cutoff", "+36 st"},       {"Flt Key", "0.50"},
        {"Flt Env", "+24 st"},     {"Flt Dec", "1.5 s"},       {"Attack", "2 ms"},
        {"Decay", "1.8 s"},        {"Sustain", "-30 dB"},      {"Release", "3 s"},
        {"Velocity", "40 %"},      {"Delay Time", "1/4 note"}, {"Delay Fdbk", "45 %"},
        {"Delay Mix", "75:25"},    {"Reverb Mix", "65:35"},    {"Level", "-9 dB"}}},
      {"Sweep FX",
       4,
       {{"Osc2 Semi", "+7 st"},
        {"Osc1 Level", "-6.0 dB"},
        {"Osc2 Level", "-6.0 dB"},
        {"Noise", "-12 dB"},
        {"Cutoff", "-24 st"},
        {"Reso", "0.90"},
        {"Flt Key", "0.50"},
        {"Flt LFO", "+48 st"},
        {"Attack", "300 ms"},
        {"Sustain", "0 dB"},
        {"Release", "2 s"},
        {"LFO Shape", "Tri-S"},
        {"LFO Sync", "Beats"},
        {"LFO Rate", "1 note"},
        {"Delay Fdbk", "60 %"},
        {"Delay Mix", "70:30"},
        {"Reverb Mix", "60:40"},
        {"Level", "-8 dB"}}},
      {"Wind FX",
       4,
       {{"Osc1 Wave", "Pink"},
        {"Osc2 Wave", "White"},
        {"Osc1 Level", "-6.0 dB"},
        {"Osc2 Level", "-6.0 dB"},
        {"Noise", "-6 dB"},
        {"Cutoff", "+12 st"},
        {"Reso", "0.92"},
        {"Flt Key", "1.00"},
        {"Flt LFO", "+12 st"},
        {"Attack", "800 ms"},
        {"Sustain", "0 dB"},
        {"Release", "2.5 s"},
        {"LFO Shape", "Ramp-White"},
        {"LFO Rate", "0.3 Hz"},
        {"Reverb Mix", "50:50"},
        {"Reverb Size", "90 %"},
        {"Level", "-2 dB"}}},
  };
  return kPresets;
}

// The parameter a setting names, and its slot (0 for the parameter itself, 1 to 8 for
// "NameMod1" to "NameMod8"); null when it names none.
const Parameter* Find(const std::vector<Parameter>& parameters, const std::string& name,
                      int32_t* slot) {
  // Parameters are tried in list order and the first match wins, each by its own name before its
  // slots. "Cutoff" gives slot 0; "CutoffMod1" fails the plain comparison, then matches "Cutoff" +
  // "Mod" + "1" and gives the Cutoff parameter with slot 1. A slot has no port of its own, so the
  // caller gets the parameter's port to convert the slot's text.
  for (const Parameter& p : parameters) {
    if (name == p.name) {
      *slot = 0;
      return &p;
    }
    for (int32_t k = 1; k <= 8; ++k) {
      if (name == p.name + "Mod" + std::to_string(k)) {
        *slot = k;
        return &p;
      }
    }
  }
  // The slot is left as the caller set it, so the result has to be tested before the slot means
  // anything.
  return nullptr;
}

// The text the port shows for a value, which need not be its current one: a slot's value is
// formatted without being set. The unit can depend on the state of other parameters, as a rate's
// does on its sync, so this has to be called while the preset's values are still in the ports.
std::string Format(VDSP::VDSPPortControlIn* port, float value) {
  char text[64] = {};
  port->FormatValue(value, text, sizeof text);
  return text;
}

}  // namespace

// Uses the live machine as the converter: each preset is set on the ports, read back as text, and
// the ports are returned to their defaults before the file is written. The ports are reached
// through pointers, so the machine must outlive the call and is altered during it, although the
// list is const. The first unknown name or failed write ends the run with false and a message;
// files of earlier presets stay on disk.
bool WriteFactoryPresets(const std::vector<Parameter>& parameters, const std::string& folder) {
  // Taken once, before any port is touched, and indexed like the parameter list. Each preset
  // starts from these values, so the machine must come in with its defaults still set.
  std::vector<float> defaults;
  defaults.reserve(parameters.size());
  for (const Parameter& p : parameters) defaults.push_back(p.port->GetValue());
  const std::vector<FactoryPreset>& presets = Presets();
  for (size_t n = 0; n < presets.size(); ++n) {
    const FactoryPreset& factory = presets[n];
    // Every name is checked, slots included, before this preset changes a port. An early return
    // therefore leaves the machine at its defaults, and the later pass over the same settings can
    // use the result of Find without testing it.
    for (const Setting& s : factory.settings) {
      int32_t slot = 0;
      if (Find(parameters, s.name, &slot) == nullptr) {
        std::fprintf(stderr, "machinegen: preset %s: no parameter %s\n", factory.name, s.name);
        return false;
      }
    }
    // The parameters in their order (a rate's unit follows the sync set before it).
    std::vector<float> values(parameters.size());
    for (size_t i = 0; i < parameters.size(); ++i) {
      VDSP::VDSPPortControlIn* port = parameters[i].port;
      // The default goes in first, so a parameter the preset does not name ends up with it.
      port->SetValue(defaults[i]);
      for (const Setting& s : factory.settings) {
        // Compares plain names, so a slot setting such as "CutoffMod1" matches nothing here and
        // waits for the pass further down. The text is converted now rather than earlier because
        // the parameters before this one already hold the preset's values. If a preset named a
        // parameter twice, the later entry would win.
        if (parameters[i].name == s.name) port->SetValue(port->TextToValue(s.text));
      }
      // Read back from the port, so the file gets what the machine holds after the set and not the
      // number parsed from the text.
      values[i] = port->GetValue();
    }
    VPlugin::SynthPreset preset;
    preset.name = factory.name;
    preset.version = 101;
    preset.params.push_back({"VoiceCount", std::to_string(factory.voices)});
    preset.params.push_back({"UnisonCount", "1"});
    // The entries count from 00 while the settings count slots from 1: ModSource00 and ModScale00
    // belong to the slot that "CutoffMod1" names, and ModSource07 to slot 8. All presets get the
    // same eight pairs, so a slot setting can rely on the source listed in kModSources.
    for (int32_t j = 0; j < 8; ++j) {
      char entry[16];
      VFoundation::VSPrintf(entry, sizeof entry, "ModSource%02d", j);
      preset.params.push_back({entry, kModSources[j][0]});
      VFoundation::VSPrintf(entry, sizeof entry, "ModScale%02d", j);
      preset.params.push_back({entry, kModSources[j][1]});
    }
    // Runs after all values are set, and not inside the loop above, so each text is formed with
    // the whole preset in place.
    for (size_t i = 0; i < parameters.size(); ++i) {
      preset.params.push_back({parameters[i].name, Format(parameters[i].port, values[i])});
    }
    // Slots come after the parameters, and one that no setting names gets no entry. In "Brass
    // Section", "CutoffMod1" at "+24 st" is read and formatted by the Cutoff port, while that port
    // itself stays at "+6 st". Passing the text through the port writes it in the port's own form
    // instead of the table's spelling.
    for (const Setting& s : factory.settings) {
      int32_t slot = 0;
      const Parameter* p = Find(parameters, s.name, &slot);
      if (slot > 0)
        preset.params.push_back({s.name, Format(p->port, p->port->TextToValue(s.text))});
    }
    // Must follow the last Format call, which needs the preset's state. Without it, ports later in
    // the list would still hold this preset's values while the next preset's first texts are
    // converted, and the caller would get its machine back with the last preset set.
    for (size_t i = 0; i < parameters.size(); ++i) parameters[i].port->SetValue(defaults[i]);

    char file[256];
    // The number is the position in the table, from 0 and padded to two digits, so that files
    // sorted by name keep the table's order up to 100 presets: "00 Init.preset", "05 Brass
    // Section.preset", "16 Wind FX.preset".
    VFoundation::VSPrintf(file, sizeof file, "%s/%02zu %s.preset", folder.c_str(), n, factory.name);
    if (!VPlugin::WriteWholeFile(file, VPlugin::WritePresetDocument(preset, "Velmorin"))) {
      std::fprintf(stderr, "machinegen: could not write %s\n", file);
      return false;
    }
  }
  return true;
}

}  // namespace machinegen
