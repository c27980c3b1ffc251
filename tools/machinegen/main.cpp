// machinegen: writes the instrument's default machine as plain XML, or its factory presets.
//
//   machinegen out.xml
//   machinegen --presets FOLDER
//
// The machine is a classic polyphonic voice: two oscillators and a noise source through a
// resonant ladder low-pass with its own envelope, an amplifier envelope with velocity
// sensitivity, glide and an LFO for vibrato, filter sweeps and pulse-width modulation; after
// the voice sum a chorus, a tempo-synced ping-pong delay and a reverb, each with its mix, and
// an output level. Every control is a host parameter (a C-In node) that shows its value
// through the converter of the input it sets (see BuildDefaultMachine). The build stores the
// file in its tagged form with tagfile; the XML is kept in the repository
// (plugin/resources/Velmorin.xml), as are the presets (plugin/resources/presets/).
#include <cstdio>
#include <cstring>

#include "dsp/machine/library.h"
#include "foundation/core/xml_file.h"
#include "foundation/library/foundation_library.h"
#include "tools/machinegen/machine.h"

int main(int argc, char** argv) {
  const char* usage =
      "usage: machinegen out.xml\n"
      "       machinegen --presets FOLDER\n"
      "Writes the instrument's default machine as XML, or its factory presets into FOLDER.\n";
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(usage, stdout);
    return 0;
  }
  const bool presets = argc == 3 && std::strcmp(argv[1], "--presets") == 0;
  if ((argc != 2 && !presets) || (argc == 2 && argv[1][0] == '-')) {
    std::fputs(usage, stderr);
    return 2;
  }
  VFoundation::InitializeLibrary();
  VDSP::InitializeLibrary();
  bool ok = true;
  {
    VFoundation::VObjectRef<VDSP::VDSPGraphRoot> root;
    root.Attach(new VDSP::VDSPGraphRoot());
    machinegen::MachineBuilder builder(root->GetGraph());
    machinegen::BuildDefaultMachine(root.Get(), builder);
    ok = builder.Ok();
    if (ok && presets) {
      ok = machinegen::WriteFactoryPresets(builder.Parameters(), argv[2]);
    } else if (ok) {
      VFoundation::VObjectRef<VFoundation::VXMLFile> file;
      file.Attach(new VFoundation::VXMLFile());
      ok = file->OpenForWriting(argv[1], "root") &&
           file->SerializeNamedObject("QOR_Machine", root.Get());
      ok = file->Close() && ok;
      if (!ok) std::fprintf(stderr, "machinegen: could not write %s\n", argv[1]);
    }
  }
  VDSP::UninitializeLibrary();
  return ok ? 0 : 1;
}
