/*
 * Renders the instrument's audio one host block at a time and restarts the instrument when the
 * block size changes. The audio path leaves the restart to the timer: on a new size it notes the
 * size in m_currentBufferSize, clears m_active and outputs silence, and OnTimer later resizes and
 * resumes the instrument before setting m_active again. m_lock serializes these size changes,
 * while m_active and m_bypassed are atomics that a block reads without the lock. Control changes
 * arrive through UpdateControlValueInAlgorithm, which also switches the bypass.
 */
#include "plugin/rtas/template_process_rtas.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "plugin/rtas/plugin_info.h"

namespace rtas {

namespace {

// The MIDI flag, read once at the first render of any process.
std::atomic<int32_t> g_midiFlagCache{-1};

// Cuts the object's address down to a 32-bit label for the log lines. Where pointers are 64 bits
// wide the upper half is lost, so the number cannot be turned back into a pointer.
int32_t InstanceNumber(const void* process) {
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(process));
}

// The sample position of a song position, kept inside the 32-bit range.
int32_t SamplePosition(double position, int32_t sampleRate, double tempo) {
  // Position is in quarter notes and tempo in quarter notes per minute: position 4 at 44100 Hz and
  // tempo 120 gives 4 * 44100 * 60 / 120 = 88200 samples.
  const double samples = position * sampleRate * 60.0 / tempo;
  // The negated comparison also sends NaN to 0, since NaN fails every ordered comparison and
  // converting it to an integer is undefined. Values at or below the lower limit become 0, not the
  // limit itself.
  if (!(samples > std::numeric_limits<int32_t>::min())) return 0;
  if (samples >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(samples);
}

}  // namespace

CTemplateNoUIProcessRTAS::CTemplateNoUIProcessRTAS() {
  // The base constructor has already run and must have left at least one zero buffer. Filling the
  // whole table gives slots beyond the host's output count a writable target too.
  m_outputs.fill(m_zeroBuffers.front().data());
}

rtashost::CProcess* CreateTemplateProcess() {
  auto* process = new (std::nothrow) CTemplateNoUIProcessRTAS();
  return process != nullptr ? static_cast<rtashost::CProcess*>(process) : nullptr;
}

void CTemplateNoUIProcessRTAS::RenderAudio(float** inputs, float** outputs, int32_t frames) {
  frames = std::max(frames, 0);
  const int32_t outputCount = GetNumOutputs() + GetNumAdditionalOutputs();
  // A new size, or a block longer than the spare buffer: silent until the timer restarts the
  // instrument (and grows the spare buffers there, off this thread).
  if ((frames != m_blockSize && frames != m_currentBufferSize) || frames > m_zeroBufferFrames) {
    // With m_blockSize at 512, the first block of 1024 frames enters here; the following ones
    // match m_currentBufferSize and go straight to the silence below without locking. A block
    // longer than the spare buffer enters each time until the restart. The test is repeated under
    // the lock because OnTimer may have completed the restart while this thread waited.
    VCriticalSectionLiteHolder holder(&m_lock);
    if (frames != m_blockSize || frames > m_zeroBufferFrames) {
      std::fprintf(stderr, "RYVRT: Buf Size Change Detected: Inst %d, Old %d, New %d\n",
                   InstanceNumber(this), m_blockSize, frames);
      m_currentBufferSize = frames;
      m_active.store(false, std::memory_order_release);
    }
  }
  if (!m_active.load(std::memory_order_acquire)) {
    for (int32_t i = 0; i < outputCount; ++i) {
      if (outputs != nullptr && outputs[i] != nullptr) std::fill_n(outputs[i], frames, 0.0f);
    }
    return;
  }
  float* spare = m_zeroBuffers.front().data();
  // MIDI from the process's client, each event at its own frame offset within the block.
  int32_t midiFlag = g_midiFlagCache.load(std::memory_order_relaxed);
  // A negative value means the flag has not been read yet. Two processes may both read it on their
  // first blocks; relaxed order is enough because no other data is published through it.
  if (midiFlag < 0) {
    midiFlag = GetRtasMidiFlag();
    g_midiFlagCache.store(midiFlag, std::memory_order_relaxed);
  }
  if (midiFlag != 0 && m_midiClient != nullptr && m_wrapper != nullptr) {
    // The list is a 32-bit count followed by packets of kMidiPacketSize bytes, each with its frame
    // offset in bytes 0 to 3 and the values for AddMidiEvent in bytes 8 to 11. Copying the
    // integers with memcpy avoids any need for alignment.
    const uint8_t* list = m_midiClient->GetPendingPackets();
    int32_t count = 0;
    std::memcpy(&count, list, sizeof count);
    const uint8_t* packet = list + sizeof count;
    for (int32_t i = 0; i < count; ++i, packet += rtashost::kMidiPacketSize) {
      int32_t offset = 0;
      std::memcpy(&offset, packet, sizeof offset);
      // Offsets outside the block land on its first or last frame.
      offset = std::clamp(offset, 0, std::max(frames - 1, 0));
      m_wrapper->AddMidiEvent(packet[8], packet[9], packet[10], packet[11], offset);
    }
  }
  HostInfo info;
  if (m_midiClient != nullptr) {
    double tempo = 120.0;
    m_midiClient->GetTempo(&tempo);
    // Catches NaN as well as values below 1, because SamplePosition divides by the tempo.
    if (!(tempo >= 1.0)) tempo = 120.0;
    info.tempo = tempo;
    const int32_t ticksPerQuarter = m_midiClient->GetTicksPerQuarter();
    m_midiClient->GetMeter(&info.numerator, &info.denominator);
    int64_t ticks = 0;
    m_midiClient->GetTickPosition(&ticks);
    info.playing = m_midiClient->IsPlaying() ? 1 : 0;
    // Ticks become quarter notes, so 1920 ticks at 960 per quarter give 2.0.
    info.position = ticksPerQuarter > 0 ? static_cast<double>(ticks) / ticksPerQuarter : 0.0;
    info.samplePosition = SamplePosition(info.position, CProcess::GetSampleRate(), info.tempo);
  }
  const int32_t entries = std::min(outputCount, kMaxOutputs);
  // Outputs the host left null are pointed at the spare buffer, so the instrument can write to
  // them like the others. Outputs past kMaxOutputs are not passed on: of 300, the first 256 are.
  for (int32_t i = 0; i < entries; ++i) {
    m_outputs[static_cast<size_t>(i)] =
        outputs != nullptr && outputs[i] != nullptr ? outputs[i] : spare;
  }
  const int32_t inputCount = GetNumInputs();
  if (inputs != nullptr) {
    for (int32_t i = 0; i < inputCount; ++i) {
      // This replaces the null in the caller's own array.
      if (inputs[i] == nullptr) inputs[i] = spare;
    }
  }
  // A single input is copied to the first two outputs before the instrument runs, and with bypass
  // on it stays there because Process is skipped. An output that is the input buffer itself is
  // left alone, and memmove copes with partial overlap. Any other input count clears both outputs.
  if (inputCount == 1) {
    const float* input = inputs != nullptr ? inputs[0] : spare;
    for (size_t entry : {size_t{0}, size_t{1}}) {
      if (m_outputs[entry] != input) std::memmove(m_outputs[entry], input, sizeof(float) * frames);
    }
  } else {
    std::fill_n(m_outputs[0], frames, 0.0f);
    std::fill_n(m_outputs[1], frames, 0.0f);
  }
  if (!m_bypassed.load(std::memory_order_acquire) && m_wrapper != nullptr) {
    m_wrapper->Process(m_outputs.data(), frames, &info);
  }
}

// The bypass control is compared with m_bypassed on each call, whichever index changed, so Suspend
// and Resume run only when the state flips. bypassValue starts as off in case GetControlValue
// writes nothing.
void CTemplateNoUIProcessRTAS::UpdateControlValueInAlgorithm(int32_t index) {
  int32_t bypassValue = rtashost::CPluginControl_OnOff::kOff;
  GetControlValue(GetMasterBypassControlIndex(), &bypassValue);
  const bool on = rtashost::CPluginControl_OnOff::IsOn(bypassValue);
  if (m_wrapper != nullptr) {
    if (on && !m_bypassed.load()) {
      m_bypassed.store(true, std::memory_order_release);
      m_wrapper->Suspend();
    } else if (!on && m_bypassed.load()) {
      m_bypassed.store(false, std::memory_order_release);
      m_wrapper->Resume();
    }
  }
  // Controls below 2 are not instrument parameters; control 5, for example, sets parameter 3.
  if (index >= 2 && m_wrapper != nullptr) {
    if (rtashost::CPluginControl* control = GetControl(index)) {
      const double v = control->ConvertControlToContinuous(control->GetValue());
      m_wrapper->SetParameter(index - 2, static_cast<float>(v));
    }
  }
}

int32_t CTemplateNoUIProcessRTAS::GetDelaySamples(int16_t* samples) {
  if (samples != nullptr) {
    *samples = static_cast<int16_t>(m_wrapper != nullptr ? m_wrapper->GetLatency() : 0);
  }
  return rtashost::kNoErr;
}

// Does nothing unless a block has cleared m_active. The instrument is suspended before its block
// size changes, and m_active is set last, so its release store publishes the new sizes and buffers
// to RenderAudio's acquire load.
void CTemplateNoUIProcessRTAS::OnTimer() {
  VCriticalSectionLiteHolder holder(&m_lock);
  if (m_active.load(std::memory_order_acquire) || m_wrapper == nullptr) return;
  m_wrapper->Suspend();
  m_blockSize = m_currentBufferSize;
  if (m_blockSize > m_zeroBufferFrames) {
    SizeZeroBuffers(m_blockSize);
    // Growing the buffers can move their storage, so the table must be pointed at the new spare
    // buffer.
    m_outputs.fill(m_zeroBuffers.front().data());
  }
  m_wrapper->SetBlockSize(m_blockSize);
  m_wrapper->Resume();
  PulseMasterBypass(0);
  m_active.store(true, std::memory_order_release);
}

void CTemplateNoUIProcessRTAS::Suspend() {
  std::fprintf(stderr, "RYVRT: Suspend: Inst %d\n", InstanceNumber(this));
  if (m_wrapper != nullptr) m_wrapper->Suspend();
}

void CTemplateNoUIProcessRTAS::SetBlockSize(int32_t /*ignored*/, int32_t frames) {
  VCriticalSectionLiteHolder holder(&m_lock);
  std::fprintf(stderr, "RYVRT: SetBlockSize: Inst %d, New %d\n", InstanceNumber(this), frames);
  // The spare buffers are not grown here: a block longer than they hold finds itself in the
  // render path, which goes silent and lets the timer's restart grow them.
  if (m_wrapper != nullptr) m_wrapper->SetBlockSize(frames);
  // Once recorded, a block of this length no longer counts as a size change in RenderAudio.
  m_blockSize = frames;
}

void CTemplateNoUIProcessRTAS::Resume() {
  VCriticalSectionLiteHolder holder(&m_lock);
  std::fprintf(stderr, "RYVRT: Resume: Inst %d\n", InstanceNumber(this));
  if (m_wrapper != nullptr) m_wrapper->Resume();
  m_active.store(true, std::memory_order_release);
}

}  // namespace rtas
