// The instrument created in this test process: a host callback that answers the version, and
// a fixture that points the instrument at a library file in a sandbox folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

#include "app/sandbox_support.h"
#include "plugin/vst/aeffect.h"

namespace VPlugin::plugintest {

// Answers the version request with 2400 and every other request with 0.
intptr_t VersionHost(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                     float opt);

// A host's MIDI event record at the frame `delta`.
vst::VstMidiEvent MidiEvent(int32_t delta, uint8_t status, uint8_t data1, uint8_t data2);

// Points the module path at an empty "plugins/Velmorin.so" in a sandbox and starts the
// libraries once for the whole program, as a host process starts them once.
class InstrumentFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  // The data folder beside the library.
  std::filesystem::path Data() const { return m_library.parent_path() / "Velmorin"; }
  // Lays the machine and MIDI map of the build out beside the library.
  void LayOutData();
  // Empties the laid-out presets folder, so the instrument starts with the machine's sound.
  void RemovePresets();

  testsupport::Sandbox m_sandbox;
  std::filesystem::path m_library;
};

}  // namespace VPlugin::plugintest
