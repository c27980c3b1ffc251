// The engine's two shared constants: a buffer of silent samples that every unconnected audio
// input reads, and a zero value that stands for every missing control value source. Both
// are read through plain pointers, so a module never has to test whether an input is bound.
#pragma once

#include <cstdint>

namespace VDSP {

// The first sample of the shared silence buffer (null before SetupSharedBuffers).
const float* SilenceBuffer();
// Readable samples behind SilenceBuffer().
int32_t SilenceBufferLength();
// The address of the shared zero value; always valid.
float* ZeroControlValue();

// Sets the zero value to 0 and replaces the silence buffer by one of `length` zero samples.
void SetupSharedBuffers(int32_t length);
// Makes the silence buffer at least `frames` samples long. Called while nodes are prepared,
// never while they process. A buffer that is replaced stays allocated until
// ReleaseSharedBuffers, so inputs still bound to it keep reading zeros until the graph binds
// them again.
void EnsureSilenceLength(int32_t frames);
// Frees the silence buffer and every buffer it replaced.
void ReleaseSharedBuffers();

}  // namespace VDSP
