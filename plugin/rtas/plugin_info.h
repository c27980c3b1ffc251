// The plug-in's RTAS identity, registered once by the library entry: maker and product names,
// the product code (the instrument's VST unique identifier), the extended level and the MIDI
// flag; and the four-character identifiers the glue hands to the plug-in library.
#pragma once

#include <cstdint>

namespace rtas {

// Copies at most 254 characters of each name into zero-filled 255-byte buffers.
void StoreRtasPluginInfo(const char* makerName, const char* productName, int32_t productCode,
                         int32_t extendedLevel, int32_t midiFlag);
// Stores the synth-info singleton's identity with extended level 2 and MIDI on.
void RegisterRtasPluginInfo();
void FreeRtasPluginInfo();

// The registered names ("" before registration).
const char* GetRtasMakerName();
const char* GetRtasProductName();
int32_t GetRtasMidiFlag();
int32_t GetRtasExtendedLevel();

// 0 "tvrd", 1 the product code, 2 "mono", 3 "mtos", 4 "ster"; 0 for any other index.
int32_t GetRtasPluginID(int32_t index);
// Every channel configuration is accepted.
bool IsChannelConfigSupported(int32_t inputs, int32_t outputs);

}  // namespace rtas
