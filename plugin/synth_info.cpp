/*
 * Holds the module's single info object and uses it to start and stop the libraries and to create
 * effects. CreateSynthInfo or SetSynthInfo must supply that object before CreatePluginInstance can
 * return anything but null. InitializeSynth and UninitializeSynth share one count: the libraries
 * start on the first call and stop on the last, which also drops the info object and the cached
 * names. The remaining helpers derive a product name, a registry key, a 31-bit hash and a
 * four-letter code.
 */
#include "plugin/synth_info.h"

#include <exception>
#include <new>
#include <string>

#include "app/application.h"
#include "app/registry.h"
#include "dsp/machine/library.h"
#include "foundation/core/log.h"
#include "foundation/core/object_array.h"
#include "foundation/library/foundation_library.h"
#include "foundation/music/music_library.h"
#include "plugin/synth_preset.h"
#include "plugin/velmorin.h"

namespace VPlugin {

namespace {

ISynthInfo* g_synthInfo = nullptr;
int32_t g_initializeSynthCount = 0;
std::string* g_productName = nullptr;
std::string* g_registryKey = nullptr;

}  // namespace

ISynthInfo* GetSynthInfo() { return g_synthInfo; }
void SetSynthInfo(ISynthInfo* info) { g_synthInfo = info; }

void CreateSynthInfo() {
  if (g_synthInfo == nullptr) g_synthInfo = new VelmorinInfo();
}

void DeleteSynthInfo() {
  ISynthInfo* info = g_synthInfo;
  // Cleared before the delete, so GetSynthInfo already answers null while the destructor runs.
  g_synthInfo = nullptr;
  delete info;
}

int32_t GetInitializeSynthCount() { return g_initializeSynthCount; }

const char* ProductName() {
  // Built on first use and kept, so the returned pointer stays valid until ForgetProductName.
  if (g_productName == nullptr) {
    const VFoundation::VString name = VApplication::GetModuleName();
    const VFoundation::VString product = VApplication::NameWithoutExtension(name.CString());
    g_productName = new std::string(product.CString());
  }
  return g_productName->c_str();
}

void ForgetProductName() {
  delete g_productName;
  g_productName = nullptr;
  // The registry key contains the product name, so both caches are dropped together.
  delete g_registryKey;
  g_registryKey = nullptr;
}

// The multiplier changes after each character, so order matters. "A" gives 65; "AB" gives 65 *
// 2634698159 + 66, which wraps to 3751655857 and becomes 1604172209 once the top bit is cleared.
// Null and empty text give 0.
uint32_t HashProductName(const char* text) {
  uint32_t h = 0;
  uint32_t a = 63689;
  for (const char* p = text ? text : ""; *p != '\0'; ++p) {
    // Bytes count as signed 8-bit numbers.
    const auto c = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
    h = h * a + c;
    a *= 378551u;
  }
  return h & 0x7FFFFFFFu;
}

// Each byte picks one of 52 letters, the lowest byte filling the lowest byte of the result. For 65
// the bytes are 65, 0, 0, 0: 65 % 52 = 13 gives 'N' and the zeros give 'A', so the result is
// 0x4141414E. Bytes 52 apart give the same letter, so different values can share an ID.
int32_t MakeFourLetterID(uint32_t value) {
  uint32_t id = 0;
  for (int32_t i = 0; i < 4; ++i) {
    const uint32_t n = ((value >> (8 * i)) & 0xFFu) % 52u;
    const uint32_t letter = n < 26 ? 'A' + n : 'a' + (n - 26);
    id |= letter << (8 * i);
  }
  return static_cast<int32_t>(id);
}

// --- SynthInfoBase ---------------------------------------------------------------------------

void SynthInfoBase::InitializeSynth(int32_t vstVersion) {
  // Only the call that raises the count to 1 goes on, so the vstVersion of later calls is ignored.
  if (++g_initializeSynthCount != 1) return;
  m_vstVersion = vstVersion;
  VFoundation::InitializeLibrary();
  VMusic::InitializeLibrary();
  InitializeSynthCustom();
  RegisterSavedStateClasses();
}

// Calls must pair with InitializeSynth. The custom step runs first, while the music and foundation
// libraries are still up and this object still exists.
void SynthInfoBase::UninitializeSynth() {
  --g_initializeSynthCount;
  VFoundation::VLog::Printf("UninitializeSynth called count=%d\n", g_initializeSynthCount);
  if (g_initializeSynthCount != 0) return;
  VFoundation::VLog::Printf("UninitializeSynth Start\n");
  VFoundation::VLog::Printf("s_initializeSynthCount == 0\n");
  VFoundation::VLog::Printf("UninitializeSynthCustom\n");
  UninitializeSynthCustom();
  VFoundation::VLog::Printf("UninitializeLibrary calls\n");
  VMusic::UninitializeLibrary();
  VApplication::ReleaseApplicationState();
  VFoundation::VLog::Printf("UninitializeSynthInfo\n");
  DeleteSynthInfo();  // this object is gone from here on
  // From here on only free functions and globals are used, as touching a member would read deleted
  // memory.
  ForgetProductName();
  VFoundation::VLog::Printf("VFoundation::UninitializeLibrary\n");
  VFoundation::UninitializeLibrary(true);
  VFoundation::VLog::Printf("UninitializeSynth Done\n");
}

// --- VelmorinInfo ----------------------------------------------------------------------------

const char* VelmorinInfo::GetProductName() { return ProductName(); }

const char* VelmorinInfo::GetRegistryKey() {
  if (g_registryKey == nullptr) {
    g_registryKey = new std::string(std::string("Software\\Tevrand\\") + ProductName());
  }
  return g_registryKey->c_str();
}

void VelmorinInfo::InitializeSynthCustom() { VDSP::InitializeLibrary(); }

void VelmorinInfo::UninitializeSynthCustom() {
  VApplication::VRegistry::FreeGlobal();
  VDSP::UninitializeLibrary();
  VFoundation::VObjectArray::ReleasePool();
}

vst::AudioEffect* VelmorinInfo::CreateEffect(vst::HostCallback host) {
  return new (std::nothrow) Velmorin(host);
}

// --- creation ----------------------------------------------------------------------------------

vst::AEffect* CreatePluginInstance(vst::HostCallback host, int32_t /*version*/) {
  // Without a host callback nothing can be asked: answer null rather than call through it.
  if (host == nullptr) return nullptr;
  // A version of 0 is taken as a host that does not answer, and no effect is created.
  if (host(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
  ISynthInfo* info = GetSynthInfo();
  if (info == nullptr) return nullptr;
  // Errors thrown as text or as std::exception are shown in an alert and become a null result
  // instead of unwinding into the host; other exception types still pass through.
  try {
    vst::AudioEffect* effect = info->CreateEffect(host);
    return effect ? effect->getAeffect() : nullptr;
  } catch (const char* text) {
    VApplication::Alert("%s", text);
  } catch (const std::exception& e) {
    VApplication::Alert("%s", e.what());
  }
  return nullptr;
}

}  // namespace VPlugin
