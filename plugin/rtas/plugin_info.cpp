/*
 * Holds the plug-in's identity in file-level variables that the group code reads back through the
 * getters. The names are owned copies, replaced by each store and released by FreeRtasPluginInfo.
 */
#include "plugin/rtas/plugin_info.h"

#include <cstring>

#include "plugin/rtas/host/dae.h"
#include "plugin/synth_info.h"

namespace rtas {

namespace {

constexpr size_t kNameBufferSize = 255;

char* g_makerName = nullptr;
char* g_productName = nullptr;
int32_t g_productCode = 0;
int32_t g_extendedLevel = 0;
int32_t g_midiFlag = 0;

char* CopyName(const char* name) {
  // Zero-filled and copied one byte short, so the text stays terminated: a 300-character name
  // keeps its first 254. A null name gives an empty string.
  char* buffer = new char[kNameBufferSize]();
  if (name != nullptr) std::strncpy(buffer, name, kNameBufferSize - 1);
  return buffer;
}

}  // namespace

void StoreRtasPluginInfo(const char* makerName, const char* productName, int32_t productCode,
                         int32_t extendedLevel, int32_t midiFlag) {
  // Frees the old copies first, so the arguments must not be pointers obtained from the name
  // getters.
  FreeRtasPluginInfo();
  g_makerName = CopyName(makerName);
  g_productName = CopyName(productName);
  g_productCode = productCode;
  g_extendedLevel = extendedLevel;
  g_midiFlag = midiFlag;
}

void RegisterRtasPluginInfo() {
  VPlugin::ISynthInfo* info = VPlugin::GetSynthInfo();
  if (info == nullptr) return;
  StoreRtasPluginInfo(info->GetMakerName(), info->GetProductName(),
                      VPlugin::MakeFourLetterID(VPlugin::HashProductName(info->GetProductName())),
                      2, 1);
}

// Resets only the names; the product code, level and flag keep their values.
void FreeRtasPluginInfo() {
  delete[] g_makerName;
  delete[] g_productName;
  g_makerName = nullptr;
  g_productName = nullptr;
}

// The pointer is valid only until the next store or free.
const char* GetRtasMakerName() { return g_makerName != nullptr ? g_makerName : ""; }
const char* GetRtasProductName() { return g_productName != nullptr ? g_productName : ""; }
int32_t GetRtasMidiFlag() { return g_midiFlag; }
int32_t GetRtasExtendedLevel() { return g_extendedLevel; }

int32_t GetRtasPluginID(int32_t index) {
  switch (index) {
    case 0:
      return rtashost::FourCC("tvrd");
    case 1:
      return g_productCode;
    case 2:
      return rtashost::FourCC("mono");
    case 3:
      return rtashost::FourCC("mtos");
    case 4:
      return rtashost::FourCC("ster");
    default:
      return 0;
  }
}

// CreateEffectTypes asks this for each row; returning false for 1 in and 2 out would drop "mtos".
bool IsChannelConfigSupported(int32_t /*inputs*/, int32_t /*outputs*/) { return true; }

}  // namespace rtas
