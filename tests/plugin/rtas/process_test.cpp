// An RTAS process over a small instrument: its controls and their texts, the "All " chunk,
// automation and gestures coming back from the instrument, the window-resize token, the
// DirectMIDI input and the view.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugin/rtas/host/dae.h"
#include "plugin/rtas/host/ui_loop.h"
#include "simulated_host.h"

namespace rtastest {
namespace {

using rtashost::FourCC;
using rtashost::HostNotice;

// The trailing space belongs to the code, which needs four characters.
constexpr int32_t kAll = FourCC("All ");

// Builds the configuration of a small instrument with the given parameters and an editor. The
// other settings keep their defaults, among them the state text "fake state" that the chunk tests
// expect.
FakeConfig Params(std::vector<FakeConfig::Param> params) {
  FakeConfig config;
  config.params = std::move(params);
  config.editor = true;
  return config;
}

// Controls are numbered from 1 and the bypass takes that number, so an instrument with no
// parameters still has one control. Its name holds a long, a middle and a short form, parted by
// line breaks. The off position is a negative control value.
TEST(RtasControls, WithoutParametersOnlyTheMasterBypass) {
  ScopedFakeInstrument fake(Params({}));
  SimulatedHost host;
  rtas::CTemplateNoUIProcessRTAS* process = host.Open("ster");
  ASSERT_NE(process, nullptr);
  ASSERT_EQ(process->GetNumControls(), 1);
  EXPECT_EQ(process->GetMasterBypassControlIndex(), 1);
  rtashost::CPluginControl* bypass = process->GetControl(1);
  EXPECT_EQ(bypass->GetID(), FourCC("bypa"));
  EXPECT_EQ(bypass->GetName(), "Master Bypass\nMstr Byp\nMBYP");
  EXPECT_LT(bypass->GetDefaultValue(), 0);  // off
}

// Parameter p becomes control p + 2, with the identifier "tvrd" plus p: control 4 is parameter 2.
// The long name begins with the parameter's number, and the two short forms are its first five and
// first three characters. "Cutoff Frequency" gives "Cutof" and "Cut", while a shorter name such as
// "Hi" repeats whole.
TEST(RtasControls, ParametersBecomeControlsFromTwo) {
  ScopedFakeInstrument fake(Params({{"Cutoff Frequency", 0.25f, false},
                                    {"Hi", 0.5f, false},
                                    {"Sw", 0.99f, true},
                                    {"On", 1.0f, true}}));
  SimulatedHost host;
  rtas::CTemplateNoUIProcessRTAS* process = host.Open("mono");
  ASSERT_EQ(process->GetNumControls(), 5);
  const struct {
    int32_t control;
    const char* name;
    bool isSwitch;
    bool defaultOn;
  } cases[] = {{2, "0: Cutoff Frequency\nCutof\nCut", false, false},
               {3, "1: Hi\nHi\nHi", false, false},
               {4, "2: Sw\nSw\nSw", true, false},  // a switch is on only from 1.0
               {5, "3: On\nOn\nOn", true, true}};
  for (const auto& c : cases) {
    rtashost::CPluginControl* control = process->GetControl(c.control);
    EXPECT_EQ(control->GetName(), c.name);
    EXPECT_EQ(control->GetID(), FourCC("tvrd") + c.control - 2);
    // The cast tells a switch from a linear control: it gives null for the latter.
    auto* onOff = dynamic_cast<rtashost::CPluginControl_OnOff*>(control);
    EXPECT_EQ(onOff != nullptr, c.isSwitch) << c.control;
    if (onOff != nullptr) {
      EXPECT_EQ(rtashost::CPluginControl_OnOff::IsOn(control->GetDefaultValue()), c.defaultOn);
    }
  }
  // A linear control starts at the parameter's value.
  rtashost::CPluginControl* cutoff = process->GetControl(2);
  // The default is held in the control's own units, so it is turned back into the 0 to 1 range
  // before the comparison.
  EXPECT_NEAR(cutoff->ConvertControlToContinuous(cutoff->GetDefaultValue()), 0.25, 1e-9);
  auto* linear = dynamic_cast<rtashost::CPluginControl_Linear*>(cutoff);
  ASSERT_NE(linear, nullptr);
  EXPECT_EQ(linear->GetMinimum(), 0.0);
  EXPECT_EQ(linear->GetMaximum(), 1.0);
  EXPECT_EQ(linear->GetStep(), 0.01);
}

// The instrument can only word the value it holds now, 0.25. A value close to that gets its text:
// 0.254 and 0.2451 lie less than 0.005 away. At 0.256 the distance is 0.006, and the text becomes
// a percentage cut to a whole number, so 0.256 reads "25%" and 0.375 reads "37%".
TEST(RtasControls, ValueTextIsTheInstrumentsNearTheCurrentValue) {
  ScopedFakeInstrument fake(Params({{"Cutoff Frequency", 0.25f, false}}));
  SimulatedHost host;
  rtas::CTemplateNoUIProcessRTAS* process = host.Open("ster");
  rtashost::CPluginControl* control = process->GetControl(2);
  const struct {
    double value;
    const char* text;
  } cases[] = {{0.25, "0.250 Hz"}, {0.254, "0.250 Hz"}, {0.2451, "0.250 Hz"}, {0.256, "25%"},
               {0.375, "37%"},     {1.0, "100%"},       {0.0, "0%"}};
  for (const auto& c : cases) {
    EXPECT_EQ(ValueText(control, control->ConvertContinuousToControl(c.value)), c.text) << c.value;
  }
  // A short buffer gets a cut text; a null one nothing.
  char text[4] = {};
  // The limit of 3 characters leaves the array's fourth byte for the terminator, and "37%" just
  // fits.
  control->GetValueString(text, 3, control->ConvertContinuousToControl(0.375));
  EXPECT_STREQ(text, "37%");
  control->GetValueString(nullptr, 10, 0);
}

// Control 3 is parameter 1, so the move must change that parameter and leave parameter 0 at its
// 0.25.
TEST(RtasControls, HostMovesReachTheInstrument) {
  ScopedFakeInstrument fake(Params({{"A", 0.25f, false}, {"B", 0.0f, false}}));
  SimulatedHost host;
  rtas::CTemplateNoUIProcessRTAS* process = host.Open("ster");
  FakeInstrument* instrument = FakeInstrument::Last();
  ASSERT_EQ(process->SetControlValue(3, process->GetControl(3)->ConvertContinuousToControl(0.75)),
            0);
  EXPECT_NEAR(instrument->getParameter(1), 0.75f, 1e-6f);
  EXPECT_NEAR(instrument->getParameter(0), 0.25f, 1e-6f);
}

TEST(RtasControls, InstrumentAutomationAndGesturesReachTheHost) {
  ScopedFakeInstrument fake(Params({{"A", 0.25f, false}, {"B", 0.0f, false}}));
  SimulatedHost host;
  rtas::CTemplateNoUIProcessRTAS* process = host.Open("ster");
  FakeInstrument* instrument = FakeInstrument::Last();
  // Drops whatever notices opening the process may have left, so that the count below covers the
  // edits alone.
  process->ClearHostNotices();
  instrument->beginEdit(1);
  instrument->setParameterAutomated(1, 0.5f);
  instrument->endEdit(1);
  instrument->setParameterAutomated(0, 2.0f);  // outside 0..1: never reaches the host
  const std::vector<HostNotice>& notices = process->GetHostNotices();
  // Touch, set and release arrive in the order the instrument made them, all for control 3, which
  // is parameter 1. The value 2.0 for parameter 0 adds no fourth notice.
  ASSERT_EQ(notices.size(), 3u);
  EXPECT_EQ(notices[0].kind, HostNotice::Kind::kTouch);
  EXPECT_EQ(notices[0].index, 3);
  EXPECT_EQ(notices[1].kind, HostNotice::Kind::kSet);
  EXPECT_EQ(notices[1].index, 3);
  EXPECT_NEAR(process->GetControl(3)->ConvertControlToContinuous(notices[1].value), 0.5, 1e-9);
  EXPECT_EQ(notices[2].kind, HostNotice::Kind::kRelease);
  EXPECT_EQ(notices[2].index, 3);
  // The instrument's own change is not written back to it.
  EXPECT_NEAR(instrument->getParameter(1), 0.5f, 1e-6f);
}

// A resize asked for by the instrument sends the host one token of 40 bytes. The new size, 500 by
// 300, is not in it: the bytes not taken up by the identifiers, the codes and the number 38 are
// zero.
TEST(RtasProcess, WindowResizeToken) {
  ScopedFakeInstrument fake(Params({}));
  SimulatedHost host;
  rtas::CTemplateNoUIProcessRTAS* process = host.Open("ster");
  // Empties the token list first, so that the one found later comes from the resize.
  rtashost::Dae::Get().TakeTokens();
  FakeInstrument::Last()->sizeWindow(500, 300);
  const auto tokens = rtashost::Dae::Get().TakeTokens();
  ASSERT_EQ(tokens.size(), 1u);
  const std::array<uint8_t, 40>& t = tokens[0];
  // Copies four bytes out of the array, which has no alignment for a direct read as an integer.
  auto word = [&t](size_t offset) {
    int32_t v = 0;
    std::memcpy(&v, t.data() + offset, sizeof v);
    return v;
  };
  EXPECT_EQ(word(0), process->GetDaeId());
  EXPECT_EQ(word(4), FourCC("SETV"));
  EXPECT_EQ(t[4], 'V');  // the code's number, stored in the machine's byte order
  EXPECT_EQ(word(8), FourCC("WNRS"));
  EXPECT_EQ(word(12), FourCC("DGDN"));
  EXPECT_EQ(word(16), FourCC("Proc"));
  EXPECT_EQ(word(20), process->GetDaeId());
  // The number 38 takes two bytes with the low one first.
  EXPECT_EQ(t[36] | (t[37] << 8), 38);
  for (size_t i : {24u, 25u, 26u, 27u, 28u, 29u, 30u, 31u, 32u, 33u, 34u, 35u, 38u, 39u}) {
    EXPECT_EQ(t[i], 0) << i;
  }
}

// The record is a header of 56 bytes followed by the instrument's state. "fake state" has 10
// bytes, so the record has 66, and its first word holds that whole size, header included.
TEST(RtasChunk, AllChunkRecord) {
  ScopedFakeInstrument fake(Params({}));
  SimulatedHost host;
  rtas::CTemplateNoUIProcessRTAS* process = host.Open("mtos");
  const int32_t stateSize = static_cast<int32_t>(std::strlen("fake state"));
  int32_t count = 0;
  EXPECT_EQ(process->GetNumChunks(&count), 0);
  EXPECT_EQ(count, 1);
  int32_t type = 0;
  EXPECT_EQ(process->GetChunkType(1, &type), 0);
  EXPECT_EQ(type, kAll);
  // Chunk types are numbered from 1 and there is one, so 2 is already out of range.
  EXPECT_EQ(process->GetChunkType(2, &type), -7157);
  uint8_t name[32] = {};
  EXPECT_EQ(process->GetChunkName(kAll, name), 0);
  // The name is a Pascal string: the first byte holds the length and the text starts at the
  // second.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "Complete State");
  int32_t size = 0;
  EXPECT_EQ(process->GetChunkSize(kAll, &size), 0);
  // The size answered beforehand leaves room for growth: 65592 is the 56 bytes of the header plus
  // 65536 spare, so a state of 10 bytes asks for 65602.
  EXPECT_EQ(size, stateSize + 65592);

  const std::vector<uint8_t> record = host.SaveChunk(process);
  ASSERT_EQ(record.size(), static_cast<size_t>(stateSize + 56));
  auto word = [&record](size_t offset) {
    int32_t v = 0;
    std::memcpy(&v, record.data() + offset, sizeof v);
    return v;
  };
  EXPECT_EQ(word(0), stateSize + 56);
  EXPECT_EQ(word(4), 1);
  EXPECT_EQ(word(8), FourCC("tvrd"));
  EXPECT_EQ(word(12), SimulatedHost::kProductCode);
  EXPECT_EQ(word(16), FourCC("mtos"));
  EXPECT_EQ(word(20), kAll);
  // The header also holds a Pascal string, with its length of 11 at byte 24 and its text in bytes
  // 25 to 35.
  EXPECT_EQ(record[24], 11);
  EXPECT_EQ(std::string(record.begin() + 25, record.begin() + 36), "VST Plug-In");
  EXPECT_EQ(std::string(record.begin() + 56, record.end()), "fake state");

  EXPECT_EQ(host.RestoreChunk(process, record), 0);
  EXPECT_EQ(FakeInstrument::Last()->lastSetChunk, "fake state");
  // Foreign chunk types are the library's: it answers its chunk error.
  const int32_t other = FourCC("Othr");
  EXPECT_EQ(process->GetChunkName(other, name), -7157);
  EXPECT_EQ(process->GetChunkSize(other, &size), -7157);
  // Starts as true so that the false checked below has to come from the call.
  bool equal = true;
  EXPECT_EQ(process->CompareChunk(kAll, nullptr, &equal), 0);
  EXPECT_FALSE(equal);
}

TEST(RtasChunk, BadRecordsAreRefusedBeforeTheInstrumentSeesThem) {
  ScopedFakeInstrument fake(Params({}));
  SimulatedHost host;
  rtas::CTemplateNoUIProcessRTAS* process = host.Open("ster");
  const std::vector<uint8_t> good = host.SaveChunk(process);
  // Gives a copy of the good record with one word replaced, so each case differs from it in a
  // single field.
  auto withWord = [&good](size_t offset, int32_t value) {
    std::vector<uint8_t> r = good;
    std::memcpy(r.data() + offset, &value, sizeof value);
    return r;
  };
  const int32_t size = static_cast<int32_t>(good.size());
  const struct {
    const char* what;
    std::vector<uint8_t> record;
  } cases[] = {
      {"foreign chunk type", withWord(20, FourCC("Othr"))},
      {"size below the header", withWord(0, 55)},
      {"negative size", withWord(0, -1)},
      {"size past what is held", withWord(0, size + 1)},
      {"record shorter than the header", std::vector<uint8_t>(good.begin(), good.begin() + 40)},
  };
  // A marker that an instrument given a state would overwrite, which shows that the refusals come
  // first.
  FakeInstrument::Last()->lastSetChunk = "untouched";
  for (const auto& c : cases) {
    EXPECT_EQ(
        process->SetChunk(kAll, reinterpret_cast<const rtashost::ChunkHeader*>(c.record.data()),
                          static_cast<int32_t>(c.record.size())),
        -7157)
        << c.what;
  }
  EXPECT_EQ(FakeInstrument::Last()->lastSetChunk, "untouched");
  // The header check alone refuses the foreign type too, without a record being restored.
  EXPECT_EQ(process->VerifyChunkHeader(reinterpret_cast<const rtashost::ChunkHeader*>(
                withWord(20, FourCC("Othr")).data())),
            -7157);
  // A record with a short size field reads only that much.
  std::vector<uint8_t> shorter = withWord(0, 56 + 4);
  // The size field says 60, which leaves 4 bytes of state after the header: "fake" out of "fake
  // state".
  EXPECT_EQ(host.RestoreChunk(process, shorter), 0);
  EXPECT_EQ(FakeInstrument::Last()->lastSetChunk, "fake");
  // A chunk with no state after the header is not read (nothing to give the instrument).
  EXPECT_EQ(host.RestoreChunk(process, withWord(0, 56)), -7157);
  // An instrument that could not read the state makes the host hear of it.
  FakeInstrument::Last()->config.setChunkAnswer = 0;
  EXPECT_EQ(host.RestoreChunk(process, good), -7157);
}

// A state that grew past the room the host made after asking the size is not written.
TEST(RtasChunk, StateLargerThanTheHostsRoomIsNotWritten) {
  ScopedFakeInstrument fake(Params({}));
  SimulatedHost host;
  rtas::CTemplateNoUIProcessRTAS* process = host.Open("ster");
  int32_t size = 0;
  ASSERT_EQ(process->GetChunkSize(kAll, &size), 0);
  // The state now fills the whole room by itself. With the 56 bytes of the header the record would
  // need 56 more than the host has.
  FakeInstrument::Last()->config.chunk.assign(static_cast<size_t>(size), 'x');
  // The fill value makes a partial write show: after the refusal each byte must still be 0xEE.
  std::vector<uint8_t> record(static_cast<size_t>(size), 0xEE);
  EXPECT_EQ(process->GetChunk(kAll, reinterpret_cast<rtashost::ChunkHeader*>(record.data()), size),
            -7157);
  EXPECT_EQ(record, std::vector<uint8_t>(static_cast<size_t>(size), 0xEE));
}

TEST(RtasMidiInput, NamedByTheProcessAndAnInstanceNumber) {
  ScopedFakeInstrument fake(Params({}));
  SimulatedHost host;
  rtas::CTemplateNoUIProcessRTAS* first = host.Open("ster");
  rtas::CTemplateNoUIProcessRTAS* second = host.Open("mono");
  ASSERT_TRUE(first->IsMidiInputRegistered());
  ASSERT_TRUE(second->IsMidiInputRegistered());
  // Numbers go on counting from one process to the next, so the test compares with the first one
  // it sees and not with a fixed number.
  const int32_t n = first->GetInstanceNumber();
  EXPECT_EQ(second->GetInstanceNumber(), n + 1);
  EXPECT_EQ(first->GetMidiClient()->GetInputName(), "Velmorin " + std::to_string(n));
  EXPECT_EQ(second->GetMidiClient()->GetInputName(), "Velmorin " + std::to_string(n + 1));
  // All 16 bits of the mask are set.
  EXPECT_EQ(first->GetMidiClient()->GetInputNodeMask(), 0xFFFF);
  EXPECT_EQ(first->GetMidiClient()->GetVersion(), 2);
  // Closing removes the input and gives the client back.
  rtashost::CDirectMidiClient* client = first->GetMidiClient();
  EXPECT_EQ(client->GetRemoveCount(), 0);
  host.Close(first);
  EXPECT_EQ(rtashost::Dae::Get().FindClient(client), nullptr);
}

// Registration asks for version 2 and then for 1. A host that offers 1 is asked twice and gives a
// client, while one that offers 0 is also asked twice and gives none. The process opens in each
// case, with or without a MIDI input.
TEST(RtasMidiInput, ClientVersionsTriedFromTwoDown) {
  ScopedFakeInstrument fake(Params({}));
  const struct {
    int32_t offered;
    int32_t attempts;
    int32_t version;  // 0: no client
  } cases[] = {{2, 1, 2}, {1, 2, 1}, {0, 2, 0}};
  for (const auto& c : cases) {
    SimulatedHost host;
    // Has to come before Open, which is where the client is registered.
    rtashost::Dae::Get().SetMaxClientVersion(c.offered);
    rtas::CTemplateNoUIProcessRTAS* process = host.Open("ster");
    EXPECT_EQ(rtashost::Dae::Get().GetRegisterAttempts(), c.attempts) << c.offered;
    rtashost::CDirectMidiClient* client = process->GetMidiClient();
    EXPECT_EQ(client != nullptr ? client->GetVersion() : 0, c.version);
    EXPECT_EQ(process->IsMidiInputRegistered(), c.version != 0);
  }
}

TEST(RtasMidiInput, InputThatCannotBeCreatedLeavesNoInput) {
  ScopedFakeInstrument fake(Params({}));
  SimulatedHost host;
  rtas::CTemplateNoUIProcessRTAS* process = host.Open("ster");
  rtashost::CDirectMidiClient* client = process->GetMidiClient();
  // Opening has already created an input, so it is removed first; the new attempt then meets the
  // client's error.
  process->RemoveMidiInput();
  EXPECT_EQ(client->GetRemoveCount(), 1);
  client->SetCreateInputResult(-5);
  process->CreateMidiInput();
  EXPECT_FALSE(process->IsMidiInputRegistered());
  EXPECT_EQ(process->GetMidiClient(), client);  // the client is kept
}

// The editor is 300 wide and 200 high, in a host window of 400 by 260. It sits at the left edge, x
// 0, and its top is at 260 - 200 = 60, so that its bottom meets the window's.
TEST(RtasView, EditorAtTheBottomLeftOfTheView) {
  ScopedFakeInstrument fake(Params({}));
  SimulatedHost host;
  rtas::CTemplateNoUIProcessRTAS* process = host.Open("ster");
  rtashost::ViewRect rect{};
  EXPECT_EQ(process->GetViewRect(&rect), 0);
  EXPECT_EQ(rect.bottom, 200);
  EXPECT_EQ(rect.right, 300);
  rtashost::WindowHandle window = rtashost::CreateHostWindow(400, 260);
  rtashost::CPlugInView view(window);
  // Counted after the host's own window exists, so the difference is the editor's window alone.
  const int32_t before = rtashost::CountWindows();
  process->SetViewPort(&view);
  process->SetViewPort(&view);
  EXPECT_EQ(rtashost::CountWindows(), before + 1);  // opened once
  auto* wrapper = dynamic_cast<rtas::CPluginWrapperLite_RTAS*>(process->GetWrapper());
  ASSERT_TRUE(wrapper->IsEditorOpen());
  int32_t x = -1, y = -1;
  rtashost::GetWindowPosition(wrapper->GetEditorWindow(), &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 60);
  // A null view closes the editor and destroys its window, but the host's window stays for the
  // test to destroy.
  process->SetViewPort(nullptr);
  EXPECT_FALSE(wrapper->IsEditorOpen());
  EXPECT_EQ(rtashost::CountWindows(), before);
  rtashost::DestroyChildWindow(window);
}

TEST(RtasProcess, ResourceAccessAndSampleRate) {
  ScopedFakeInstrument fake(Params({}));
  SimulatedHost host;
  rtas::CTemplateNoUIProcessRTAS* process = host.Open("ster");
  EXPECT_EQ(process->BeginResourceAccess(), 0);
  process->BeginResourceAccess();
  process->EndResourceAccess(0);
  process->EndResourceAccess(0);
  // The third end has no matching begin: the count stops at 0 and does not go to -1.
  process->EndResourceAccess(0);
  EXPECT_EQ(process->GetResourceAccessCount(), 0);
  EXPECT_EQ(process->SetSampleRate(96000), 0);
  // The host gives the rate as a whole number, and the instrument receives it as a float.
  EXPECT_EQ(FakeInstrument::Last()->sampleRates.back(), 96000.0f);
  EXPECT_EQ(process->GetModuleInstance(), rtashost::GetModuleInstance());
}

}  // namespace
}  // namespace rtastest
