#include "dsp/core/buffer_pow2.h"

#include <algorithm>

namespace VDSP {

void VBufferPow2::SetSize(int32_t length) {
  int32_t size = 1;
  if (length > 1) {
    for (int32_t n = length - 1; n > 0 && size < (1 << 30); n >>= 1) size <<= 1;
  }
  if (size == m_size) return;
  auto storage = std::make_unique<float[]>(static_cast<size_t>(size));  // zeroed
  m_storage = std::move(storage);
  m_data = m_storage.get();
  m_size = size;
  m_mask = size - 1;
}

void VBufferPow2::Clear() noexcept { std::fill(m_data, m_data + std::max(m_size, 1), 0.0f); }

}  // namespace VDSP
