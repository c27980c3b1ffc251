// The music views' hot paths: recomputing the audio view's columns for a one-minute stereo
// sound 800 pixels wide, and the keyboard's refresh when nothing changed.
#include <benchmark/benchmark.h>

#include <cmath>

#include "foundation/media/audio_buffer.h"
#include "foundation/music/midi_part_state.h"
#include "gui/views/music/audio_buffer_view.h"
#include "gui/views/music/keyboard.h"

namespace {

// Times ComputeColumns alone: the view is created and given its buffer once, and each pass goes
// straight to the children, with no drawing. The sound has 60 * 44,100 = 2,646,000 frames, or
// about 3,307 for each of the 800 pixels.
void BM_AudioViewRecomputeOneMinuteStereoAt800Pixels(benchmark::State& state) {
  constexpr uint32_t kFrames = 60 * 44100;
  auto* buffer = new VAudio::VAudioBuffer(2, kFrames);
  for (uint32_t c = 0; c < 2; ++c) {
    float* samples = buffer->GetChannelData(c);
    // Adding c shifts the second channel by one radian, so the two channels hold different
    // samples.
    for (uint32_t f = 0; f < kFrames; ++f) samples[f] = std::sin(0.01f * f + c);
  }
  auto* view = new VCtrlView::CtrlAudioBufferView();
  view->Create(1, VFoundation::SRect(0, 0, 800, 300), nullptr, nullptr);
  view->SetBuffer(buffer);
  for (auto _ : state) {
    for (int32_t i = 0; i < view->GetChildCount(); ++i) {
      // The cast is unchecked: it holds only while the view has no children but channel views.
      static_cast<VCtrlView::CtrlAudioBufferView::CtrlAudioBufferChanView*>(view->GetChildAt(i))
          ->ComputeColumns();
    }
  }
  view->Release();
  buffer->Release();
}
BENCHMARK(BM_AudioViewRecomputeOneMinuteStereoAt800Pixels)->Unit(benchmark::kMillisecond);

void BM_KeyboardRefreshWithoutChange(benchmark::State& state) {
  auto* keyboard = new VCtrlView::CtrlKeyboard();
  keyboard->SetRect(0, 0, 600, 100);
  auto* part = new VMusic::VMIDIPartState();
  keyboard->SetPartState(part);
  // The first refresh takes in the new part state before timing starts, so the timed calls meet a
  // state that has not changed since.
  keyboard->RefreshFromPartState();
  for (auto _ : state) benchmark::DoNotOptimize(keyboard->RefreshFromPartState());
  part->Release();
  keyboard->Release();
}
BENCHMARK(BM_KeyboardRefreshWithoutChange);

}  // namespace
