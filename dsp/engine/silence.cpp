/*
 * Owns the zero-filled buffer and the zero value that callers read through plain pointers. Set-up
 * and growth swap in a new buffer under the lock and move the old one to a retired list, so
 * pointers handed out earlier stay readable. Only the final release frees them, so by then nothing
 * may still read through such a pointer.
 */
#include "dsp/engine/silence.h"

#include <memory>
#include <mutex>
#include <vector>

namespace VDSP {
namespace {

float g_zeroValue = 0.0f;

struct SilenceStore {
  std::mutex lock;  // set-up and growth only; the audio thread reads the pointer alone
  std::unique_ptr<float[]> current;
  int32_t length = 0;
  std::vector<std::unique_ptr<float[]>> retired;
};

SilenceStore& Store() {
  static SilenceStore store;
  return store;
}

// Replaces the current buffer; the caller holds the store's lock.
void Replace(SilenceStore& store, int32_t length) {
  // At least one sample is kept, so even a length of 0 gives a non-null buffer.
  if (length < 1) length = 1;
  // Allocated before the store is touched: if this throws, the current buffer stays in place.
  auto fresh = std::make_unique<float[]>(static_cast<size_t>(length));  // zero-filled
  if (store.current) store.retired.push_back(std::move(store.current));
  store.current = std::move(fresh);
  store.length = length;
}

}  // namespace

const float* SilenceBuffer() { return Store().current.get(); }

int32_t SilenceBufferLength() { return Store().length; }

float* ZeroControlValue() { return &g_zeroValue; }

void SetupSharedBuffers(int32_t length) {
  SilenceStore& store = Store();
  std::lock_guard<std::mutex> hold(store.lock);
  g_zeroValue = 0.0f;
  Replace(store, length);
}

void EnsureSilenceLength(int32_t frames) {
  SilenceStore& store = Store();
  std::lock_guard<std::mutex> hold(store.lock);
  // With 64 samples held, a request for 32 returns here and one for 128 replaces the buffer.
  if (store.current && frames <= store.length) return;
  Replace(store, frames > store.length ? frames : store.length);
}

void ReleaseSharedBuffers() {
  SilenceStore& store = Store();
  std::lock_guard<std::mutex> hold(store.lock);
  store.current.reset();
  store.retired.clear();
  store.length = 0;
}

}  // namespace VDSP
