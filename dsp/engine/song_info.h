// The process context of a machine: rates, block lengths, oversampling, tempo and transport,
// time signature, voice counts and the per-voice activity and spread arrays. The machine root
// owns one and hands it to every node with each block.
//
// Rates are in Hz, times in seconds, positions and bar lengths in beats (quarter notes).
// The record has no lock: its writers (the engine adaptor, the block routine, the MIDI input
// root) are serialised with processing by their callers.
#pragma once

#include <cstdint>

namespace VDSP {

class SongInfo {
 public:
  // Every numeric field 0; the five arrays hold capacity entries each (left uninitialised).
  explicit SongInfo(int32_t capacity);
  // A record with the other's capacity and contents.
  SongInfo(const SongInfo& other);
  // Copies every scalar field and the arrays' contents (at most the smaller capacity of
  // entries). Each record keeps its own arrays and its own capacity; voice and unison counts
  // are limited to that capacity.
  SongInfo& operator=(const SongInfo& other);
  virtual ~SongInfo();

  float hostRate = 0.0f;
  int32_t blockHostFrames = 0;
  int32_t bufferHostFrames = 0;
  int32_t oversampleFactor = 0;
  float oversampleFactorInv = 0.0f;
  float rate = 0.0f;
  float period = 0.0f;
  int32_t bufferFrames = 0;
  int32_t blockFrames = 0;
  float blockFramesInv = 0.0f;
  float songGate = 0.0f;
  float monoGate = 0.0f;
  double songPosition = 0.0;
  float tempo = 0.0f;
  float tempoInv = 0.0f;
  float beatsPerSecond = 0.0f;
  float secondsPerBeat = 0.0f;
  float referenceFrequency = 0.0f;
  float referenceFrequencyInv = 0.0f;
  int32_t timeSigNumerator = 0;
  float timeSigNumeratorInv = 0.0f;
  int32_t timeSigDenominator = 0;
  float timeSigDenominatorInv = 0.0f;
  float barBeats = 0.0f;
  float barBeatsInv = 0.0f;
  int32_t lastVoice = 0;
  int32_t firstVoice = 0;
  int32_t voiceCount = 0;
  int32_t unisonCount = 0;
  int32_t voiceCapacity = 0;
  int32_t* voiceActive = nullptr;
  float* unisonSpread = nullptr;
  float* unisonSpreadAlt = nullptr;
  float* voiceSpread = nullptr;
  float* voiceSpreadAlt = nullptr;

 private:
  void Allocate(int32_t capacity);
  void Free();
};

// Addresses a SongInfo (not owned) and makes its multi-field updates. Values that would give
// infinite or meaningless reciprocals (rates, factors, time signatures, block lengths of 0 or
// less, or not finite) are ignored and leave the record as it was.
class SongInfoSetter {
 public:
  explicit SongInfoSetter(SongInfo* info = nullptr) : m_info(info) {}
  virtual ~SongInfoSetter() = default;

  void SetSongInfo(SongInfo* info) { m_info = info; }
  SongInfo* GetSongInfo() const { return m_info; }

  // Sets the factor and everything derived from it; the internal block becomes the buffer
  // base length.
  void SetOversampleFactor(int32_t factor);
  // The start-up state: 44100 Hz, factor 1, 64-frame blocks, 132 BPM, 4/4, reference 440 Hz,
  // one voice and one unison voice, spread arrays zeroed.
  void SetDefaults();
  // Host rate, with the processing rate and period.
  void SetHostRate(float hostRate);
  // Tempo in beats per minute, floored at 1e-8, with its reciprocals.
  void SetTempo(float tempo);
  // Time signature with its reciprocals and the bar length in quarter-note beats.
  void SetTimeSignature(int32_t numerator, int32_t denominator);
  // Internal block length in host frames, with the processing-rate length and reciprocal.
  void SetBlockHostFrames(int32_t frames);

 private:
  SongInfo* m_info;
};

}  // namespace VDSP
