/*
 * Recycles text records through a lock and an array shared by all of them. Release hands a record
 * to the array when its last reference goes, and Create takes records back from the array's end.
 * Until InitializePool has run, and again after FreePool, both fall back to plain allocation and
 * deletion.
 */
#include "gui/toolkit/text.h"

#include <algorithm>

#include "foundation/core/critical_section.h"
#include "foundation/core/object_array.h"
#include "gui/toolkit/font.h"

namespace VApplication {

namespace {

constexpr int32_t kPoolTimeoutMs = 10;
constexpr int32_t kCountMask = 0x3fffffff;

VFoundation::VObjectArray* g_pool = nullptr;
VFoundation::VCriticalSection* g_poolLock = nullptr;

}  // namespace

VIMPLEMENT_CLASS_GETTER(VText, "VText", VFoundation::VObject, nullptr, nullptr)
VFoundation::VObject* VText::Create() {
  if (g_poolLock != nullptr) {
    VFoundation::VScopedLock hold(g_poolLock);
    if (g_pool != nullptr && g_pool->Count() > 0) {
      auto* text = static_cast<VText*>(g_pool->ObjectAtIndex(g_pool->Count() - 1));
      // Retained before the removal, which drops the array's reference: the count goes 1, 2, 1 and
      // never reaches 0.
      text->Retain();
      g_pool->RemoveObjectAtIndex(g_pool->Count() - 1);
      text->m_pooled = false;
      return text;
    }
  }
  return new VText();
}

VText::VText(VFoundation::VClass* cls)
    : VFoundation::VObject(cls ? cls : GetClass()),
      m_string(nullptr),
      m_font(nullptr),
      m_pooled(false) {}

VText::~VText() {
  if (m_font) m_font->Release();
  if (m_string) m_string->Release();
}

int32_t VText::Release() {
  if (g_poolLock != nullptr && g_poolLock->TryEnter(kPoolTimeoutMs)) {
    // A count of 1 is the caller's own reference. The array adds its own, so the release below
    // leaves 1 and the record survives. m_pooled keeps a record from being added twice.
    if (g_pool != nullptr && (GetRetainCount() & kCountMask) == 1 && !m_pooled) {
      // The pool doubles as it grows: clearing a long list stays linear.
      g_pool->SetGrowBy(std::max(32, g_pool->Count()));
      g_pool->AddObject(this);
      m_pooled = true;
    }
    g_poolLock->Leave();
  }
  return VFoundation::VObject::Release();
}

void VText::SetString(const char* text) {
  if (m_string != nullptr) {
    *m_string = text;
  } else {
    m_string = VFoundation::VString::StringWithCString(text);
  }
}

void VText::SetColour(const VFoundation::VColour& colour) {
  m_colour.SetRGBA(colour.GetRed(), colour.GetGreen(), colour.GetBlue(), colour.GetAlpha());
  m_colour.SetName(colour.GetName());
}

void VText::SetFont(VFont* font) {
  // Retaining first keeps the font alive when it is the one already held.
  if (font) font->Retain();
  if (m_font) m_font->Release();
  m_font = font;
}

void VText::InitializePool() {
  if (g_poolLock == nullptr) g_poolLock = new VFoundation::VCriticalSection();
  if (g_pool == nullptr) g_pool = new VFoundation::VObjectArray();
}

void VText::FreePool() {
  VFoundation::VObjectArray* pool = nullptr;
  if (g_poolLock != nullptr) {
    VFoundation::VScopedLock hold(g_poolLock);
    pool = g_pool;
    // With g_pool null, the releases made by RemoveAllObjects destroy the records instead of
    // pooling them again.
    g_pool = nullptr;
  } else {
    pool = g_pool;
    g_pool = nullptr;
  }
  if (pool != nullptr) {
    pool->RemoveAllObjects();
    pool->Release();
  }
}

int32_t VText::PoolCount() { return g_pool ? g_pool->Count() : 0; }

}  // namespace VApplication
