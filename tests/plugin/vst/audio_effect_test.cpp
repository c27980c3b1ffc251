// Drives a small effect through its record, as a host does: the dispatcher, the process and
// parameter entries, and the requests the effect makes of the host.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugin/vst/audio_effect.h"

namespace {

using namespace vst;

struct Recorded {
  int32_t opcode;
  int32_t index;
  intptr_t value;
  void* ptr;
  float opt;
};

// The host callback is a plain function with no context pointer of its own, so its record has to
// be global. It is shared by every test that uses RecordingHost; a test that reads it clears it
// first.
std::vector<Recorded> g_hostCalls;
// Static storage keeps the address handed out by the callback valid after the callback has
// returned.
VstTimeInfo g_hostTime{};

// The rate 96000 and the block size 333 differ from the effect's own 44100 and 1024, so a test can
// tell a value fetched from the host from a default. Everything not listed is answered with 1,
// meaning granted.
intptr_t RecordingHost(AEffect* /*effect*/, int32_t opcode, int32_t index, intptr_t value,
                       void* ptr, float opt) {
  g_hostCalls.push_back({opcode, index, value, ptr, opt});
  switch (opcode) {
    case audioMasterVersion:
      return 2400;
    case audioMasterGetTime:
      return reinterpret_cast<intptr_t>(&g_hostTime);
    case audioMasterGetSampleRate:
      return 96000;
    case audioMasterGetBlockSize:
      return 333;
    default:
      return 1;
  }
}

// Records which virtual operations the dispatcher reached.
class ProbeEffect : public AudioEffectX {
 public:
  // Four programs and three parameters: the program and parameter tests take their limits from
  // here. The destroyed flag is optional, and when given it must outlive the effect, whose
  // destructor writes to it.
  ProbeEffect(HostCallback host, bool* destroyed = nullptr)
      : AudioEffectX(host, 4, 3), m_destroyed(destroyed) {}
  ~ProbeEffect() override {
    if (m_destroyed) {
      *m_destroyed = true;
    }
  }

  // The lifecycle operations only append to the log, so its text shows both which of them ran and
  // in what order.
  void open() override { m_log += "open;"; }
  void close() override { m_log += "close;"; }
  void suspend() override { m_log += "suspend;"; }
  void resume() override { m_log += "resume;"; }
  // The base class is called first so that getSampleRate() follows the new value; without that
  // call only the log would change. setBlockSize() works the same way.
  void setSampleRate(float rate) override {
    AudioEffectX::setSampleRate(rate);
    m_log += "rate " + std::to_string(static_cast<int>(rate)) + ";";
  }
  void setBlockSize(int32_t size) override {
    AudioEffectX::setBlockSize(size);
    m_log += "block " + std::to_string(size) + ";";
  }
  // Uses only the first input and the first output, with parameter 0 as the gain, so a caller may
  // pass a single channel pointer on each side.
  void processReplacing(float** inputs, float** outputs, int32_t frames) override {
    for (int32_t i = 0; i < frames; ++i) {
      outputs[0][i] = inputs[0][i] * m_params[0];
    }
    m_log += "replacing " + std::to_string(frames) + ";";
  }
  // An index out of range is ignored, and reading one gives 0. Values are not limited to 0 to 1,
  // which the process test uses for a gain of 2.
  void setParameter(int32_t index, float value) override {
    if (index >= 0 && index < 3) {
      m_params[index] = value;
    }
  }
  float getParameter(int32_t index) override {
    return index >= 0 && index < 3 ? m_params[index] : 0.0f;
  }
  // Reads the count without checking the list, so it relies on the dispatcher to hold back a null
  // pointer.
  int32_t processEvents(VstEvents* events) override {
    m_eventCount += events->numEvents;
    return 1;
  }
  // Lends out the probe's own array instead of a copy, so the pointer is good only while the probe
  // lives and must not be freed. The size is 4 bytes for a preset and 8 for the bank.
  int32_t getChunk(void** data, bool isPreset) override {
    *data = m_chunk;
    return isPreset ? 4 : 8;
  }
  // The length comes from byteSize, since the data need not end in a zero.
  int32_t setChunk(void* data, int32_t byteSize, bool /*isPreset*/) override {
    m_log += "chunk " + std::string(static_cast<const char*>(data), byteSize) + ";";
    return 1;
  }
  // Returning true is what makes the dispatcher answer 1. The product string is not overridden, so
  // that request answers 0.
  bool getVendorString(char* text) override {
    CopyHostString(text, "Tevrand", kVstMaxVendorStrLen);
    return true;
  }

  std::string m_log;
  int32_t m_eventCount = 0;
  float m_params[3] = {0.25f, 0.5f, 0.75f};
  char m_chunk[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};

 private:
  bool* m_destroyed;
};

// The record's entries are plain function pointers, so the effect is passed to its own dispatcher
// as the first argument, as a host must do.
intptr_t Dispatch(AEffect* effect, int32_t opcode, int32_t index = 0, intptr_t value = 0,
                  void* ptr = nullptr, float opt = 0.0f) {
  return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

TEST(AudioEffectRecord, HoldsTheDefaultsHostsRead) {
  ProbeEffect probe(RecordingHost);
  AEffect* effect = probe.getAeffect();
  EXPECT_EQ(effect->magic, 0x56737450);  // "VstP"
  EXPECT_EQ(effect->numPrograms, 4);
  EXPECT_EQ(effect->numParams, 3);
  EXPECT_EQ(effect->numInputs, 1);
  EXPECT_EQ(effect->numOutputs, 2);
  EXPECT_EQ(effect->flags, 0);
  // The way back from the record to the object, on which each entry called with only the record
  // depends.
  EXPECT_EQ(AudioEffect::FromAeffect(effect), &probe);
  EXPECT_FLOAT_EQ(probe.getSampleRate(), 44100.0f);
  EXPECT_EQ(probe.getBlockSize(), 1024);

  probe.isSynth(true);
  probe.programsAreChunks(true);
  probe.canProcessReplacing(true);
  // Each switch owns one bit: 256 for the synth, 32 for chunks and 16 for replacing. Taking chunks
  // away again must leave the other two, 272 of the earlier 304.
  EXPECT_EQ(effect->flags, 256 + 32 + 16);
  probe.programsAreChunks(false);
  EXPECT_EQ(effect->flags, 256 + 16);
}

TEST(AudioEffectDispatcher, RoutesLifecycleRequestsToTheVirtualOperations) {
  struct Case {
    int32_t opcode;
    intptr_t value;
    float opt;
    const char* log;
  };
  const Case cases[] = {
      {effOpen, 0, 0.0f, "open;"},
      {effSetSampleRate, 0, 48000.0f, "rate 48000;"},
      {effSetBlockSize, 256, 0.0f, "block 256;"},
      {effMainsChanged, 1, 0.0f, "resume;"},
      {effMainsChanged, 0, 0.0f, "suspend;"},
      // Both values in one request reach the same operations as two separate requests.
      {effSetBlockSizeAndSampleRate, 64, 22050.0f, "rate 22050;block 64;"},
  };
  // A fresh probe for each case keeps the log to the operations of one request.
  for (const Case& c : cases) {
    ProbeEffect probe(RecordingHost);
    Dispatch(probe.getAeffect(), c.opcode, 0, c.value, nullptr, c.opt);
    EXPECT_EQ(probe.m_log, c.log) << "opcode " << c.opcode;
  }
  // The log shows the order of the calls; this part shows that the combined request also stores
  // both values.
  ProbeEffect probe(RecordingHost);
  Dispatch(probe.getAeffect(), effSetBlockSizeAndSampleRate, 0, 128, nullptr, 96000.0f);
  EXPECT_FLOAT_EQ(probe.getSampleRate(), 96000.0f);
  EXPECT_EQ(probe.getBlockSize(), 128);
}

TEST(AudioEffectDispatcher, AnswersTheDefaultsOfUnhandledRequests) {
  ProbeEffect probe(RecordingHost);
  AEffect* effect = probe.getAeffect();
  struct Case {
    int32_t opcode;
    int32_t index;
    intptr_t expected;
  };
  const Case cases[] = {
      {effGetPlugCategory, 0, kPlugCategUnknown},
      {effCanBeAutomated, 2, 1},
      {effGetVstVersion, 0, 2400},
      {effGetCurrentMidiProgram, 0, -1},
      {effKeysRequired, 0, 0},
      {effGetVendorVersion, 0, 0},
      {effGetTailSize, 0, 0},
      {effShellGetNextPlugin, 0, 0},
      {effGetProgram, 0, 0},
      {12345, 0, 0},  // unknown opcodes answer 0
  };
  for (const Case& c : cases) {
    // Every request gets a valid buffer, even those that need none, and it is made anew for each
    // case so that nothing written by one request is seen by the next.
    char text[kVstMaxNameLen] = "untouched";
    EXPECT_EQ(Dispatch(effect, c.opcode, c.index, 0, text), c.expected) << "opcode " << c.opcode;
  }
  probe.isSynth(true);
  EXPECT_EQ(Dispatch(effect, effGetPlugCategory), kPlugCategSynth);

  char text[kVstMaxVendorStrLen] = {};
  EXPECT_EQ(Dispatch(effect, effGetVendorString, 0, 0, text), 1);
  EXPECT_STREQ(text, "Tevrand");
  EXPECT_EQ(Dispatch(effect, effGetProductString, 0, 0, text), 0);
  EXPECT_EQ(Dispatch(effect, effCanDo, 0, 0, const_cast<char*>("receiveVstEvents")), 0);
  EXPECT_EQ(Dispatch(effect, effGetVendorString, 0, 0, nullptr), 0);  // no buffer: no answer

  // Both pointers start as a non-null address that is never followed. Finding them null afterwards
  // proves that the dispatcher wrote them, although its answer is 0. One goes in through the value
  // and the other through the pointer argument.
  VstSpeakerArrangement* input = reinterpret_cast<VstSpeakerArrangement*>(&probe);
  VstSpeakerArrangement* output = input;
  EXPECT_EQ(
      Dispatch(effect, effGetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&input), &output),
      0);
  EXPECT_EQ(input, nullptr);
  EXPECT_EQ(output, nullptr);
}

TEST(AudioEffectDispatcher, SelectsOnlyExistingPrograms) {
  ProbeEffect probe(RecordingHost);
  AEffect* effect = probe.getAeffect();
  // With four programs the valid numbers are 0 to 3. Program 2 is taken; 4, one past the end, and
  // -1 are ignored, so 2 stays selected.
  for (intptr_t program : {2, 4, -1}) {
    Dispatch(effect, effSetProgram, 0, program);
  }
  EXPECT_EQ(Dispatch(effect, effGetProgram), 2);
}

TEST(AudioEffectDispatcher, HandsChunksAndEventsThrough) {
  ProbeEffect probe(RecordingHost);
  AEffect* effect = probe.getAeffect();
  void* data = nullptr;
  // The index chooses the kind of chunk, 0 for the bank and 1 for the preset, and the answer is
  // the size in bytes.
  EXPECT_EQ(Dispatch(effect, effGetChunk, 0, 0, &data), 8);  // bank
  EXPECT_EQ(data, probe.m_chunk);
  EXPECT_EQ(Dispatch(effect, effGetChunk, 1, 0, &data), 4);  // preset
  // getChunk() writes through its pointer unchecked, so a null one has to be stopped in the
  // dispatcher.
  EXPECT_EQ(Dispatch(effect, effGetChunk, 0, 0, nullptr), 0);
  char bytes[] = {'x', 'y', 'z'};
  // The three bytes have no terminating zero; their length travels in the value argument.
  Dispatch(effect, effSetChunk, 0, 3, bytes);
  EXPECT_EQ(probe.m_log, "chunk xyz;");

  VstMidiEvent note{};
  note.type = kVstMidiType;
  note.byteSize = kVstMidiEventByteSize;
  VstEvents list{};
  list.numEvents = 2;
  // The same note is listed twice, which is enough here because the probe only adds up the count.
  list.events[0] = reinterpret_cast<VstEvent*>(&note);
  list.events[1] = reinterpret_cast<VstEvent*>(&note);
  EXPECT_EQ(Dispatch(effect, effProcessEvents, 0, 0, &list), 1);
  EXPECT_EQ(Dispatch(effect, effProcessEvents, 0, 0, nullptr), 0);
  // Still 2 after the null list, so that request never reached processEvents().
  EXPECT_EQ(probe.m_eventCount, 2);
}

TEST(AudioEffectEntries, ProcessAndParametersReachTheEffect) {
  ProbeEffect probe(RecordingHost);
  AEffect* effect = probe.getAeffect();
  // The value passes through unclamped and then acts as the gain: the last sample, 4, comes out as
  // 8.
  effect->setParameter(effect, 0, 2.0f);
  EXPECT_FLOAT_EQ(effect->getParameter(effect, 0), 2.0f);
  EXPECT_FLOAT_EQ(effect->getParameter(effect, 2), 0.75f);

  float in[4] = {1, 2, 3, 4};
  float out[4] = {};
  float* inputs[] = {in};
  // One output is enough although the record announces two, since the probe writes only to the
  // first.
  float* outputs[] = {out};
  effect->processReplacing(effect, inputs, outputs, 4);
  EXPECT_FLOAT_EQ(out[3], 8.0f);
  float untouched[4] = {9, 9, 9, 9};
  float* other[] = {untouched};
  effect->process(effect, inputs, other, 4);  // not overridden: does nothing
  EXPECT_FLOAT_EQ(untouched[0], 9.0f);
  EXPECT_EQ(probe.m_log, "replacing 4;");
}

TEST(AudioEffectDispatcher, CloseRunsCloseAndDestroysTheEffect) {
  bool destroyed = false;
  // The effect must be on the heap, because effClose deletes it. After that request neither probe
  // nor effect may be used, so the outcome is read from a local flag.
  auto* probe = new ProbeEffect(RecordingHost, &destroyed);
  AEffect* effect = probe->getAeffect();
  EXPECT_EQ(Dispatch(effect, effClose), 1);
  EXPECT_TRUE(destroyed);
}

TEST(AudioEffectHost, WrappersSendTheHostTheirRequests) {
  ProbeEffect probe(RecordingHost);
  // Cleared after the probe is built, so that calls left by earlier tests or made during
  // construction do not shift the list compared below.
  g_hostCalls.clear();
  g_hostTime = VstTimeInfo{};
  g_hostTime.tempo = 133.0;

  // Automating does two things: it sets the effect's own parameter and tells the host, which makes
  // it the first recorded call.
  probe.setParameterAutomated(1, 0.125f);
  EXPECT_FLOAT_EQ(probe.getParameter(1), 0.125f);
  const VstTimeInfo* time = probe.getTimeInfo(0x2E03);
  ASSERT_EQ(time, &g_hostTime);
  EXPECT_TRUE(probe.wantEvents());
  EXPECT_TRUE(probe.beginEdit(2));
  EXPECT_TRUE(probe.endEdit(2));
  EXPECT_TRUE(probe.ioChanged());
  // The width travels as the index and the height as the value, as the expected entry shows.
  EXPECT_TRUE(probe.sizeWindow(640, 480));
  VstEvents list{};
  EXPECT_TRUE(probe.sendVstEventsToHost(&list));
  EXPECT_EQ(probe.getMasterVersion(), 2400);
  // These take over the host's answers, 96000 and 333, in place of the defaults.
  EXPECT_FLOAT_EQ(probe.updateSampleRate(), 96000.0f);
  EXPECT_EQ(probe.updateBlockSize(), 333);

  struct Expected {
    int32_t opcode;
    int32_t index;
    intptr_t value;
  };
  const Expected expected[] = {
      {audioMasterAutomate, 1, 0},       {audioMasterGetTime, 0, 0x2E03},
      {audioMasterWantMidi, 0, 1},       {audioMasterBeginEdit, 2, 0},
      {audioMasterEndEdit, 2, 0},        {audioMasterIOChanged, 0, 0},
      {audioMasterSizeWindow, 640, 480}, {audioMasterProcessEvents, 0, 0},
      {audioMasterVersion, 0, 0},        {audioMasterGetSampleRate, 0, 0},
      {audioMasterGetBlockSize, 0, 0},
  };
  // The sizes must match before the loop runs, or it could read past the end of the recorded
  // calls. Order counts too: entry i has to be the i-th request made above.
  ASSERT_EQ(g_hostCalls.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(g_hostCalls[i].opcode, expected[i].opcode) << i;
    EXPECT_EQ(g_hostCalls[i].index, expected[i].index) << i;
    EXPECT_EQ(g_hostCalls[i].value, expected[i].value) << i;
  }
  // Entry 0 is the automation with its value in opt, and entry 7 is the event list, handed on by
  // address.
  EXPECT_FLOAT_EQ(g_hostCalls[0].opt, 0.125f);
  EXPECT_EQ(g_hostCalls[7].ptr, &list);
}

TEST(AudioEffectHost, WithoutAHostCallbackEveryRequestAnswersNothing) {
  ProbeEffect probe(nullptr);
  // The parameter changes even though there is nobody to tell.
  probe.setParameterAutomated(0, 0.5f);
  EXPECT_FLOAT_EQ(probe.getParameter(0), 0.5f);
  EXPECT_EQ(probe.getTimeInfo(0xFFFF), nullptr);
  EXPECT_EQ(probe.getMasterVersion(), 0);
  EXPECT_FALSE(probe.wantEvents());
  EXPECT_FALSE(probe.sendVstEventsToHost(nullptr));
  EXPECT_FALSE(probe.beginEdit(0));
  EXPECT_FALSE(probe.sizeWindow(1, 1));
  EXPECT_EQ(probe.canHostDo("sendVstEvents"), 0);
  // With no host to ask, the effect keeps its own 44100.
  EXPECT_FLOAT_EQ(probe.updateSampleRate(), 44100.0f);
  char text[kVstMaxVendorStrLen] = "junk";
  // The buffer must be emptied even when there is no answer, so a caller that ignores the result
  // does not read the old "junk".
  EXPECT_FALSE(probe.getHostVendorString(text));
  EXPECT_STREQ(text, "");
}

class ProbeEditor : public AEffEditor {
 public:
  using AEffEditor::AEffEditor;
  bool getRect(ERect** rect) override {
    *rect = &m_rect;
    return true;
  }
  // The base class has to be called for isOpen() to become true; the override adds the answer that
  // makes the dispatcher return 1.
  bool open(void* parent) override {
    AEffEditor::open(parent);
    return true;
  }
  void idle() override { ++m_idles; }
  // The fields run top, left, bottom, right, so 400 is the right edge and 300 the bottom.
  ERect m_rect{0, 0, 300, 400};
  int m_idles = 0;
};

TEST(AudioEffectEditor, EditorRequestsReachTheInstalledEditor) {
  ProbeEffect probe(RecordingHost);
  AEffect* effect = probe.getAeffect();
  ERect* rect = nullptr;
  EXPECT_EQ(Dispatch(effect, effEditGetRect, 0, 0, &rect), 0);  // no editor yet
  // Here the pointer is only some non-null parent; the request must fail for want of an editor,
  // not for want of a window.
  EXPECT_EQ(Dispatch(effect, effEditOpen, 0, 0, &rect), 0);

  ProbeEditor editor(&probe);
  probe.setEditor(&editor);
  EXPECT_EQ(effect->flags & kEffFlagsHasEditor, kEffFlagsHasEditor);
  EXPECT_EQ(Dispatch(effect, effEditGetRect, 0, 0, &rect), 1);
  // The host receives a pointer to the editor's own rectangle, not a copy. A null one must end the
  // test before the next line follows it.
  ASSERT_EQ(rect, &editor.m_rect);
  EXPECT_EQ(rect->right, 400);
  int window = 0;
  EXPECT_EQ(Dispatch(effect, effEditOpen, 0, 0, &window), 1);
  EXPECT_TRUE(editor.isOpen());
  Dispatch(effect, effEditIdle);
  Dispatch(effect, effEditClose);
  EXPECT_FALSE(editor.isOpen());
  EXPECT_EQ(editor.m_idles, 1);
  // The editor is a local that is destroyed before the probe, so it is taken out here while it
  // still exists; the flag that tells hosts about it goes as well.
  probe.setEditor(nullptr);
  EXPECT_EQ(effect->flags & kEffFlagsHasEditor, 0);
}

TEST(CopyHostString, CutsAndTerminates) {
  char text[8];
  // Filling the buffer with letters leaves no zero in it, so a missing terminator would show.
  // Eight bytes hold seven characters and the zero, which cuts the name to "Velmori".
  std::memset(text, 'x', sizeof text);
  CopyHostString(text, "Velmorin Synth", sizeof text);
  EXPECT_STREQ(text, "Velmori");
  // A null source counts as an empty text and still ends the buffer properly.
  CopyHostString(text, nullptr, sizeof text);
  EXPECT_STREQ(text, "");
}

}  // namespace
