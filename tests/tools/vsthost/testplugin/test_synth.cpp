// A tiny instrument for the host tests: while a note is held both outputs carry
// gain × velocity / 127 from the note's exact frame on; parameter 0 is the gain, parameter 1
// reads back the host tempo seen at the last block divided by 1000. The vendor request 'allc'
// allocates on purpose, so that tests can show they see the plug-in's allocations.
//
// Built three ways: the instrument (no inputs, two outputs), a "wide" instrument with two
// inputs and four outputs (VELMORIN_TEST_WIDE), and an effect (VELMORIN_TEST_EFFECT: two
// inputs, two outputs, no synth flag). Every block reads each declared input and writes each
// declared output, as real plug-ins do, so a host that hands fewer buffers fails under test.
#include <cstdio>
#include <cstring>

#include "plugin/vst/audio_effect.h"
#include "plugin/vst/entry.h"

namespace {

#if defined(VELMORIN_TEST_WIDE)
constexpr int32_t kInputs = 2;
constexpr int32_t kOutputs = 4;
constexpr bool kSynth = true;
#elif defined(VELMORIN_TEST_EFFECT)
constexpr int32_t kInputs = 2;
constexpr int32_t kOutputs = 2;
constexpr bool kSynth = false;
#else
constexpr int32_t kInputs = 0;
constexpr int32_t kOutputs = 2;
constexpr bool kSynth = true;
#endif

class TestSynth : public vst::AudioEffectX {
 public:
  ~TestSynth() override { delete[] m_probe; }
  TestSynth(const TestSynth&) = delete;
  TestSynth& operator=(const TestSynth&) = delete;
  explicit TestSynth(vst::HostCallback host) : AudioEffectX(host, 1, 2) {
    setNumInputs(kInputs);
    setNumOutputs(kOutputs);
    isSynth(kSynth);
    canProcessReplacing(true);
    setUniqueID(vst::FourCharCode('V', 't', 'T', 's'));
  }

  void resume() override { wantEvents(); }

  int32_t processEvents(vst::VstEvents* events) override {
    for (int32_t i = 0; i < events->numEvents && m_count < kMaxEvents; ++i) {
      const vst::VstEvent* event = events->events[i];
      if (event->type == vst::kVstMidiType) {
        m_events[m_count++] = *reinterpret_cast<const vst::VstMidiEvent*>(event);
      }
    }
    return 1;
  }

  void processReplacing(float** inputs, float** outputs, int32_t frames) override {
    float input = 0.0f;
    for (int32_t c = 0; c < kInputs; ++c) {
      for (int32_t frame = 0; frame < frames; ++frame) input += inputs[c][frame];
    }
    if (const vst::VstTimeInfo* time = getTimeInfo(vst::kVstTempoValid)) {
      if (time->flags & vst::kVstTempoValid) {
        m_tempo = static_cast<float>(time->tempo);
      }
    }
    for (int32_t frame = 0; frame < frames; ++frame) {
      for (int32_t i = 0; i < m_count; ++i) {
        if (m_events[i].deltaFrames == frame) {
          Apply(m_events[i]);
        }
      }
      for (int32_t c = 0; c < kOutputs; ++c) outputs[c][frame] = m_level * m_gain + input;
    }
    m_count = 0;
  }

  void setParameter(int32_t index, float value) override {
    if (index == 0) {
      m_gain = value;
    }
  }
  float getParameter(int32_t index) override {
    return index == 0 ? m_gain : index == 1 ? m_tempo / 1000.0f : 0.0f;
  }
  void getParameterName(int32_t index, char* text) override {
    vst::CopyHostString(text, index == 0 ? "Gain" : "Tempo", 8);
  }
  void getParameterDisplay(int32_t index, char* text) override {
    std::snprintf(text, 8, "%.2f", static_cast<double>(getParameter(index)));
  }
  bool getVendorString(char* text) override {
    vst::CopyHostString(text, "Velmorin", vst::kVstMaxVendorStrLen);
    return true;
  }
  bool getProductString(char* text) override {
    vst::CopyHostString(text, "TestSynth", vst::kVstMaxProductStrLen);
    return true;
  }
  int32_t getVendorVersion() override { return 7; }
  intptr_t vendorSpecific(int32_t index, intptr_t /*value*/, void* /*ptr*/,
                          float /*opt*/) override {
    if (index != vst::FourCharCode('a', 'l', 'l', 'c')) {
      return 0;
    }
    delete[] m_probe;
    m_probe = new char[64];
    return 1;
  }
  int32_t canDo(char* text) override {
    return std::strcmp(text, "receiveVstEvents") == 0 ||
                   std::strcmp(text, "receiveVstMidiEvent") == 0
               ? 1
               : -1;
  }

 private:
  void Apply(const vst::VstMidiEvent& event) {
    const int status = static_cast<unsigned char>(event.midiData[0]) & 0xF0;
    const int velocity = static_cast<unsigned char>(event.midiData[2]) & 0x7F;
    if (status == 0x90 && velocity > 0) {
      m_level = static_cast<float>(velocity) / 127.0f;
    } else if (status == 0x80 || status == 0x90) {
      m_level = 0.0f;
    }
  }

  static constexpr int32_t kMaxEvents = 256;
  vst::VstMidiEvent m_events[kMaxEvents] = {};
  int32_t m_count = 0;
  float m_level = 0.0f;
  float m_gain = 1.0f;
  float m_tempo = 0.0f;
  char* m_probe = nullptr;
};

vst::AEffect* CreateEffect(vst::HostCallback host) {
  if (!host || host(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) {
    return nullptr;
  }
  return (new TestSynth(host))->getAeffect();
}

}  // namespace

VST_PLUGIN_ENTRY(CreateEffect)
