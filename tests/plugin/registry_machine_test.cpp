// The DSP class registry as the instrument sees it: every port, graph and module class is
// registered and made by its name, and a machine holding one node of each module class loads
// through the instrument's own machine loading without losing a node.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "dsp/engine/graph.h"
#include "dsp/engine/graph_node.h"
#include "dsp/engine/node.h"
#include "dsp/machine/graph_root.h"
#include "dsp/machine/library.h"
#include "foundation/core/xml_file.h"
#include "foundation/io/tagged_file.h"
#include "plugin/instrument_fixture.h"
#include "plugin/synth_info.h"
#include "plugin/velmorin.h"

namespace VPlugin {
namespace {

namespace fs = std::filesystem;

// The ports, the graph and the node base, registered first and in this order.
constexpr const char* kEngineClasses[] = {
    "VDSPPortEventIn",   "VDSPPortEventOut",       "VDSPPortAudioIn",    "VDSPPortAudioOut",
    "VDSPPortControlIn", "VDSPPortControlInProxy", "VDSPPortControlOut", "VDSPGraph",
    "VDSPGraphEdge",     "VDSPGraphNode",          "VDSPPort",           "VDSPPortID",
    "VMidiMapping",      "VDSPNodeGraphHost",
};

// The registered name is the key, since two classes may answer the same identifier: VSSLEq and
// VSSLEqS both give Tevrand/Filter/A-SSLEq, and VLFOSwing and VLFOSwingDR both give
// Tevrand/LFO/C-LFOSwing. Lookups and counts in the tests therefore go by name.
struct ModuleClass {
  // Passed to ClassWithName, and also used as the node's display name in the written machine, so a
  // loaded node can be matched to its row.
  const char* name;
  // Compared with GetClassID as a whole; the part after the last slash is also the expected
  // default display name.
  const char* identifier;
};

// Every module class by its registered name, with the identifier it answers.
constexpr ModuleClass kModuleClasses[] = {
    {"VAudioPolyToMono", "Tevrand/Convert/A-PolyToMono"},
    {"VAudioToControl", "Tevrand/Convert/AC-AudioToControl"},
    {"VControlPolyToMono", "Tevrand/Convert/C-PolyToMono"},
    {"VControlToAudio", "Tevrand/Convert/CA-ControlToAudio"},
    {"VControlDelay", "Tevrand/Delay/C-Delay"},
    {"VControlDelayFeed", "Tevrand/Delay/C-DelayFeed"},
    {"VDelay", "Tevrand/Delay/A-Delay"},
    {"VDelayFeed", "Tevrand/Delay/A-DelayFeed"},
    {"VDelayFeedComp", "Tevrand/Delay/A-DelayFeedComp"},
    {"VDelayExt", "Tevrand/Delay/A-DelayExt"},
    {"VDelayGrain", "Tevrand/Delay/A-DelayGrain"},
    {"VDelayMulti4Ext", "Tevrand/Delay/A-DelayMulti4Ext"},
    {"VDelayPP", "Tevrand/Delay/A-DelayPP"},
    {"VDelayPPComp", "Tevrand/Delay/A-DelayPPComp"},
    {"VDelayPPExt", "Tevrand/Delay/A-DelayPPExt"},
    {"VEnvADSR", "Tevrand/Env/C-ADSR"},
    {"VEnvADSRAmp", "Tevrand/Env/A-ADSR"},
    {"VEnvADSRCurved", "Tevrand/Env/C-ADSRCrv"},
    {"VEnvAR", "Tevrand/Env/C-AR"},
    {"VEnvARAmp", "Tevrand/Env/A-AR"},
    {"VEnvSHADSR", "Tevrand/Env/C-SHADSR"},
    {"VEnvSHADSRAmp", "Tevrand/Env/A-SHADSR"},
    {"VEnvMultistage", "Tevrand/Env/C-EnvMulti"},
    {"VEnvSequence", "Tevrand/Env/C-EnvSeq"},
    {"VFilterBandlimit", "Tevrand/Filter/A-BandlimitIIR"},
    {"VFilterBandlimitFIR", "Tevrand/Filter/A-BandlimitFIR"},
    {"VControlFilterSVF2", "Tevrand/Filter/C-SVF2"},
    {"VControlSmooth", "Tevrand/Filter/C-Smooth"},
    {"VEqCutting", "Tevrand/Filter/A-EQCutting"},
    {"VEqShelving", "Tevrand/Filter/A-EQShelving"},
    {"VFilterBiquad4", "Tevrand/Filter/A-Biquad4"},
    {"VFilterComb", "Tevrand/Filter/A-Comb"},
    {"VFilterCombExt", "Tevrand/Filter/A-CombExt"},
    {"VFilterCrossover4", "Tevrand/Filter/A-Crossover4"},
    {"VFilterEQ2", "Tevrand/Filter/A-EQ2"},
    {"VFilterFIR", "Tevrand/Filter/A-FIR"},
    {"VFilterJupiter6OTA", "Tevrand/Filter/A-Jupiter6OTA"},
    {"VFilterJupiter6", "Tevrand/Filter/A-Jupiter6"},
    {"VFilterJuno106", "Tevrand/Filter/A-Juno106"},
    {"VFilterLadder4", "Tevrand/Filter/A-MGF4"},
    {"VFilterMoog4", "Tevrand/Filter/A-MGFX4"},
    {"VFilterMoog4Mix", "Tevrand/Filter/A-MGFX4Mix"},
    {"VFilterMS20", "Tevrand/Filter/A-MS20"},
    {"VFilterPhaser8", "Tevrand/Filter/A-Phaser8"},
    {"VFilterPhaserOTA8", "Tevrand/Filter/A-PhaserOTA8"},
    {"VFilterMoogProdigy", "Tevrand/Filter/A-Prodigy"},
    {"VFilterSH101", "Tevrand/Filter/A-SH101"},
    {"VFilterSVF1", "Tevrand/Filter/A-SVF1"},
    {"VFilterSVF1Tone", "Tevrand/Filter/A-Tone"},
    {"VFilterSVF2Multi", "Tevrand/Filter/A-SVF2Multi"},
    {"VFilterSVF4", "Tevrand/Filter/A-SVF4"},
    {"VFilterSVF4Clean", "Tevrand/Filter/A-SVF4Clean"},
    {"VFilterSVF4Mix", "Tevrand/Filter/A-SVF4Mix"},
    {"VFilterMoogTaurus", "Tevrand/Filter/A-Taurus"},
    {"VFilterTB303", "Tevrand/Filter/A-TB303"},
    {"VSSLEq", "Tevrand/Filter/A-SSLEq"},
    {"VSSLEqS", "Tevrand/Filter/A-SSLEq"},
    {"VAudioAdd2", "Tevrand/Func/A-Add2"},
    {"VAudioAdd4", "Tevrand/Func/A-Add4"},
    {"VAudioDCAdd", "Tevrand/Func/A-DCAdd"},
    {"VAudioDCBlock", "Tevrand/Func/A-DCBlock"},
    {"VAudioMult2", "Tevrand/Func/A-Mult2"},
    {"VAudioMult4", "Tevrand/Func/A-Mult4"},
    {"VAudioFunc1", "Tevrand/Func/A-Func1"},
    {"VControlConst", "Tevrand/Func/C-Const"},
    {"VControlMult2", "Tevrand/Func/C-Mult2"},
    {"VControlMult2Mod", "Tevrand/Func/C-Mult2Mod"},
    {"VControlMult4", "Tevrand/Func/C-Mult4"},
    {"VControlCubeMult2", "Tevrand/Func/C-CubeMult2"},
    {"VControlPitchMult2", "Tevrand/Func/C-PitchMult2"},
    {"VControlAdd2", "Tevrand/Func/C-Add2"},
    {"VControlAdd4", "Tevrand/Func/C-Add4"},
    {"VControlFunc1", "Tevrand/Func/C-Func1"},
    {"VControlFunc2", "Tevrand/Func/C-Func2"},
    {"VControlModulo", "Tevrand/Func/C-Modulo"},
    {"VControlQuantizer", "Tevrand/Func/C-Quant"},
    {"VAudioFreeze", "Tevrand/FX/A-AudioFreeze"},
    {"VCompressor", "Tevrand/FX/A-Compressor"},
    {"VCompressorS", "Tevrand/FX/A-CompressorS"},
    {"VCompressorSSLMixbusS", "Tevrand/FX/A-SSLMixbusS"},
    {"VCompressorUrei1176S", "Tevrand/FX/A-Urei1176S"},
    {"VChorusS", "Tevrand/FX/A-ChorusS"},
    {"VFlangerS", "Tevrand/FX/A-FlangerS"},
    {"VFreqShifter", "Tevrand/FX/A-FreqShifter"},
    {"VScratch", "Tevrand/FX/A-Scratch"},
    {"VReverbS", "Tevrand/FX/A-ReverbS"},
    {"VTranceGateAuto", "Tevrand/FX/A-TranceGate"},
    {"VRingMod", "Tevrand/FX/A-RingMod"},
    {"VAudioInPort", "Tevrand/InOut/A-In"},
    {"VAudioOutPort", "Tevrand/InOut/A-Out"},
    {"VControlInPort", "Tevrand/InOut/C-In"},
    {"VControlOutPort", "Tevrand/InOut/C-Out"},
    {"VMidiIn", "Tevrand/InOut/C-MidiIn"},
    {"VMidiKeyGate", "Tevrand/InOut/C-MidiKeyGate"},
    {"VEnvFollower", "Tevrand/Level/AC-EnvFollower"},
    {"VLFO", "Tevrand/LFO/C-LFO"},
    {"VLFOPhase", "Tevrand/LFO/C-LFOPhase"},
    {"VLFOSwing", "Tevrand/LFO/C-LFOSwing"},
    {"VLFOSwingDR", "Tevrand/LFO/C-LFOSwing"},
    {"VControlGateAlt", "Tevrand/Logic/C-GateAlt"},
    {"VControlGateQuantizer", "Tevrand/Logic/C-GateQuant"},
    {"VGateCounter", "Tevrand/Logic/C-GateCounter"},
    {"VAmpM", "Tevrand/Mixer/A-Amp"},
    {"VAmp", "Tevrand/Mixer/A-AmpPan"},
    {"VAmp2", "Tevrand/Mixer/A-AmpPanL"},
    {"VAmpS", "Tevrand/Mixer/A-AmpPanS"},
    {"VAmpOTA", "Tevrand/Mixer/A-AmpPanOTA"},
    {"VAmpOTAS", "Tevrand/Mixer/A-AmpPanOTAS"},
    {"VAudioMix2", "Tevrand/Mixer/A-Mix2"},
    {"VAudioMix4", "Tevrand/Mixer/A-Mix4"},
    {"VAudioMixPan4", "Tevrand/Mixer/A-MixPan4"},
    {"VControlMix2", "Tevrand/Mixer/C-Mix2"},
    {"VControlMix4", "Tevrand/Mixer/C-Mix4"},
    {"VControlXFade2", "Tevrand/Mixer/C-XFade2"},
    {"VControlXFade4", "Tevrand/Mixer/C-XFade4"},
    {"VControlMatrixMixer88", "Tevrand/Mixer/C-MixMatrix88"},
    {"VCrossfade", "Tevrand/Mixer/A-XFade2"},
    {"VCrossfade4", "Tevrand/Mixer/A-XFade4"},
    {"VMatrixMixer88", "Tevrand/Mixer/A-MixMatrix88"},
    {"VMultiPan4", "Tevrand/Mixer/A-MultiPan4"},
    {"VMultiPan8", "Tevrand/Mixer/A-MultiPan8"},
    {"VSurroundPan", "Tevrand/Mixer/A-SurrPan51"},
    {"VAudioDisplay", "Tevrand/Monitor/A-Display"},
    {"VControlDisplay", "Tevrand/Monitor/C-Display"},
    {"VPitchTable", "Tevrand/Note/C-PitchTable"},
    {"VOscFM", "Tevrand/Osc/A-Osc"},
    {"VOscFMSync", "Tevrand/Osc/A-OscSync"},
    {"VOscHyperSaw", "Tevrand/Osc/A-OscHyperSaw"},
    {"VOscMega", "Tevrand/Osc/A-OscMega"},
    {"VOscPhase", "Tevrand/Osc/A-OscPhase"},
    {"VOscSinCos", "Tevrand/Osc/A-OscSinCos"},
    {"VOscSinBank", "Tevrand/Osc/A-OscSinBank"},
    {"VOscSample", "Tevrand/Osc/A-OscSample"},
    {"VOscSH101", "Tevrand/Osc/A-OscSH101"},
    {"VOscTrapezoid", "Tevrand/Osc/A-OscTrapezoid"},
    {"VOscVector", "Tevrand/Osc/A-OscVect"},
    {"VOscVectorShaper", "Tevrand/Osc/A-OscVectShaper"},
    {"VStringResonator", "Tevrand/Phys/A-StringRes"},
    {"VArpeggiator", "Tevrand/Seq/C-Arpeggiator"},
    {"VChord", "Tevrand/Seq/C-ChordStrum"},
    {"VSequencer", "Tevrand/Seq/C-Sequencer"},
    {"VSequencer4", "Tevrand/Seq/C-Sequencer4-Ctrl"},
    {"VSequencer8", "Tevrand/Seq/C-Sequencer8"},
    {"VSongClock", "Tevrand/Seq/C-SongClock"},
    {"VXY", "Tevrand/Shaper/C-XYPad"},
    {"VAudioDiode", "Tevrand/Shaper/A-DiodePlain"},
    {"VAudioDiodeShaper", "Tevrand/Shaper/A-Diode"},
    {"VAudioDiodeShaperS", "Tevrand/Shaper/A-DiodeS"},
    {"VAudioOTAShaper", "Tevrand/Shaper/A-OTA"},
    {"VAudioShredder", "Tevrand/Shaper/A-Shredder"},
    {"VAudioTanh", "Tevrand/Shaper/A-Tanh"},
    {"VAudioTanhS", "Tevrand/Shaper/A-TanhS"},
    {"VAudioTanhSoftclip", "Tevrand/Shaper/A-TanhSoftclip"},
    {"VAudioTransformer", "Tevrand/Shaper/A-Transformer"},
    {"VAudioVectorShaper", "Tevrand/Shaper/A-VectShaper"},
    {"VControlVectorShaper", "Tevrand/Shaper/C-VectShaper"},
    {"VDistort", "Tevrand/Shaper/A-Distort"},
    {"TubeStageKettu2", "Tevrand/Shaper/A-TubeStageKettu2"},
    {"VControlBypass", "Tevrand/Switch/C-Bypass"},
    {"VSampleAndHold", "Tevrand/Switch/C-Sample&Hold"},
};

// 14 engine classes plus 160 module classes. Adding a module class means adding its row above and
// raising this number; the first test then holds the registry itself to the same total.
constexpr size_t kGetterCount = 174;
// Stops the build when a table and the count are changed apart. It also fixes the module table at
// 160 rows, which the first test relies on when it compares that table with the getters left after
// the engine classes.
static_assert(std::size(kEngineClasses) + std::size(kModuleClasses) == kGetterCount);

// The first start of the libraries in this process, with what it wrote to the error stream
// (the log goes there until the instrument opens its own).
class RegistryInstrument : public plugintest::InstrumentFixture {
 protected:
  // Runs before each test, but captures the error stream only when no synth info exists yet, which
  // is how it recognises the first start. Later tests find the info in place and leave the stored
  // text alone.
  void SetUp() override {
    const bool first = GetSynthInfo() == nullptr;
    // The capture has to begin before the base SetUp, or whatever that start writes would already
    // have gone to the real error stream.
    if (first) ::testing::internal::CaptureStderr();
    InstrumentFixture::SetUp();
    // Ends the capture begun above, so it hangs on the same flag: googletest allows one stderr
    // capture at a time, and fetching one that was not begun is an error.
    if (first) StartLog() = ::testing::internal::GetCapturedStderr();
  }
  // A function-local static, because googletest builds a new fixture object for each test and a
  // plain member would lose the text. It is empty until a first start has been captured.
  static std::string& StartLog() {
    static std::string log;
    return log;
  }
};

// Reads the whole file byte for byte; binary mode keeps line ends as they are. A file that cannot
// be opened gives an empty string, not an error.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Checks the registry from both sides: first the getters by position and name, then each table row
// by lookup, creation and identifier.
TEST_F(RegistryInstrument, EveryClassIsRegisteredAndMadeByItsName) {
  EXPECT_EQ(StartLog().find("failed to initialize"), std::string::npos) << StartLog();
  const std::span<const VDSP::VClassGetter> getters = VDSP::RegisteredClassGetters();
  // Fatal on a mismatch, because the loops below index the getters by the table sizes and would
  // run past the end of a shorter list.
  ASSERT_EQ(getters.size(), kGetterCount);
  // Engine classes are compared by position, so getter 0 must answer VDSPPortEventIn and getter 13
  // VDSPNodeGraphHost. Reordering the registration fails here even if no class is lost.
  for (size_t i = 0; i < std::size(kEngineClasses); ++i) {
    VFoundation::VClass* cls = getters[i]();
    ASSERT_NE(cls, nullptr) << i;
    EXPECT_STREQ(cls->GetName(), kEngineClasses[i]);
  }
  std::set<std::string> registered;
  // Module classes may be registered in any order, so their names are collected in a set from
  // index 14 on.
  for (size_t i = std::size(kEngineClasses); i < getters.size(); ++i) {
    VFoundation::VClass* cls = getters[i]();
    ASSERT_NE(cls, nullptr) << i;
    // insert reports false in second when the name is already there, so a class registered twice
    // is caught here by name.
    EXPECT_TRUE(registered.insert(cls->GetName()).second) << cls->GetName();
  }
  for (const ModuleClass& m : kModuleClasses) {
    SCOPED_TRACE(m.name);
    // With 160 getters left and 160 distinct names in the table, finding each table name in the
    // set also proves that no other module class is registered.
    EXPECT_EQ(registered.count(m.name), 1u);
    VFoundation::VClass* cls = VFoundation::VClass::ClassWithName(m.name);
    ASSERT_NE(cls, nullptr);
    // Must be fatal and come before the cast below: static_cast does no check at run time, so an
    // instance of an unrelated class would be used as a node.
    ASSERT_TRUE(cls->IsSubclassOfClass(VDSP::VDSPNode::GetClass()));
    VFoundation::VObjectRef<VDSP::VDSPNode> node;
    node.Attach(static_cast<VDSP::VDSPNode*>(cls->CreateInstance()));
    ASSERT_NE(node.Get(), nullptr);
    // Compares class pointers, not names: the instance has to report the very class object that
    // the lookup returned.
    EXPECT_EQ(node->GetObjectClass(), cls);
    EXPECT_STREQ(node->GetClassID(), m.identifier);
    // The default display name is the identifier's last part.
    node->SetDefaultDisplayName();
    // For Tevrand/Convert/A-PolyToMono, rfind stops at the second slash and the text from one past
    // it is A-PolyToMono, the display name expected on the next line.
    const std::string identifier = m.identifier;
    EXPECT_EQ(node->GetDisplayName(), identifier.substr(identifier.rfind('/') + 1));
  }
}

// Writes a machine with one node of each module class, each named after its class, as the
// tagged machine file the instrument loads. False when it cannot be written.
bool WriteEveryClassMachine(const fs::path& path) {
  // The graph is filled in memory through the registry, saved as plain XML, read back as text and
  // then wrapped in the tagged file. The reference holder owns the root until the function
  // returns, on the early exits too.
  VFoundation::VObjectRef<VDSP::VDSPGraphRoot> root;
  root.Attach(new VDSP::VDSPGraphRoot());
  for (const ModuleClass& m : kModuleClasses) {
    VFoundation::VClass* cls = VFoundation::VClass::ClassWithName(m.name);
    // A name the registry does not know ends the writing before any file is made, and the caller's
    // assertion reports it.
    if (cls == nullptr) return false;
    auto* node = static_cast<VDSP::VDSPNode*>(cls->CreateInstance());
    // The class name replaces the display name so that it travels through the file; after loading,
    // a node whose display name differs from its class has got another node's data or lost its
    // own.
    node->SetDisplayName(m.name);
    root->GetGraph()->AddDSPNode(node);
    // Gives up the reference held since creation, after the graph has been handed the node.
    // Releasing before AddDSPNode could destroy the node too early.
    node->Release();
  }
  // A scratch file beside the target, so the target's folder must already exist. It is removed
  // once its text is in memory.
  const fs::path plain = path.parent_path() / "every_class.xml";
  VFoundation::VObjectRef<VFoundation::VXMLFile> file;
  file.Attach(new VFoundation::VXMLFile());
  // The result is kept instead of returned at once, because the file has to be closed whether or
  // not opening and serializing worked.
  const bool written = file->OpenForWriting(plain.c_str(), "root") &&
                       file->SerializeNamedObject("QOR_Machine", root.Get());
  // Close stands first in the condition so that short-circuiting cannot skip it. It must also
  // precede the read below, which opens the same file anew.
  if (!file->Close() || !written) return false;
  const std::string xml = ReadFile(plain);
  fs::remove(plain);
  // The length is passed along with the data, and the outcome of this write is the function's own
  // result.
  return VFoundation::VWriteTaggedFile(path.c_str(), "QOR ", 0x5A, xml.data(), xml.size());
}

// The order matters: the data folder is laid out, the presets are removed and the machine is
// written before the instrument is constructed, since the graph is inspected straight after
// construction.
TEST_F(RegistryInstrument, MachineOfEveryModuleClassLoadsWithoutLosingANode) {
  LayOutData();
  RemovePresets();  // the factory presets name the default machine's parameters
  ASSERT_TRUE(WriteEveryClassMachine(Data() / "Resources" / "Velmorin.qor"));
  auto synth = std::make_unique<Velmorin>(&plugintest::VersionHost);
  VDSP::VDSPGraphRoot* root = synth->GetEngine().GetRoot();
  ASSERT_NE(root, nullptr);
  VDSP::VDSPGraph* graph = root->GetGraph();
  VDSP::VDSPGraph::NodeList nodes;
  graph->NodesOfClass(VDSP::VDSPNode::GetClass(), nodes, false);
  // The list is filtered by the node base class while NodeCount is not, so equal numbers mean that
  // no graph node was left out of the checks below.
  EXPECT_EQ(nodes.Count(), graph->NodeCount());
  std::map<std::string, int> loaded;
  for (int32_t i = 0; i < nodes.Count(); ++i) {
    // The list holds graph nodes; the module itself, with its class and display name, sits behind
    // GetDSPNode.
    VDSP::VDSPNode* node = nodes.At(i)->GetDSPNode();
    const std::string name = node->GetObjectClass()->GetName();
    ++loaded[name];
    EXPECT_EQ(name, node->GetDisplayName());
  }
  // Has to come before the loop below, because indexing the map with a missing name inserts it
  // with a count of 0 and would change the size. A foreign class would make it 161, a lost one
  // 159.
  EXPECT_EQ(loaded.size(), std::size(kModuleClasses));
  for (const ModuleClass& m : kModuleClasses) EXPECT_EQ(loaded[m.name], 1) << m.name;
  // The one C-In of the machine is its one host parameter.
  EXPECT_EQ(synth->getAeffect()->numParams, 1);

  // It plays: a chord through every node leaves the output finite.
  synth->setSampleRate(44100.0f);
  // Matches the buffer length and the frame count given to processReplacing below.
  synth->setBlockSize(256);
  synth->resume();
  // Note-on messages on the first MIDI channel at velocity 100: a C major triad on 60, 64 and 67
  // with the C an octave below. They are queued after resume and before the first block.
  for (uint8_t key : {48, 60, 64, 67}) synth->AddMidiEvent(0, 0x90, key, 100);
  std::vector<float> left(256), right(256);
  float* outputs[] = {left.data(), right.data()};
  // Eight blocks of 256 frames are 2048 frames, about 46 ms at 44.1 kHz. The notes are not
  // released, so this covers their start and not their decay.
  for (int block = 0; block < 8; ++block) {
    synth->processReplacing(nullptr, outputs, 256);
    for (size_t i = 0; i < left.size(); ++i) {
      // Fatal, so the first NaN or infinity ends the test with its block and frame; once in a
      // feedback path such a value tends to stay, and thousands of failures would follow.
      ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << block << " " << i;
    }
  }
  // The instance is destroyed before its log is read, so messages written during its teardown are
  // searched as well.
  synth.reset();
  const std::string log = ReadFile(m_library.parent_path() / "Velmorin_runtime.log");
  EXPECT_EQ(log.find("failed to initialize"), std::string::npos) << log;
  EXPECT_EQ(log.find("Exception"), std::string::npos) << log;
}

}  // namespace
}  // namespace VPlugin
