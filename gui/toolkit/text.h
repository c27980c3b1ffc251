// VText: the string, colour and font of one drawn line of a list or menu. Records are
// recycled through one shared pool: the last release of a record puts it into the pool, and
// Create takes the most recently pooled record back (with the string, colour and font it had).
#pragma once

#include <cstdint>

#include "foundation/core/object.h"
#include "foundation/core/string.h"
#include "foundation/media/colour.h"

namespace VApplication {

class VFont;

class VText : public VFoundation::VObject {
  VDECLARE_CLASS(VText)
  explicit VText(VFoundation::VClass* cls = nullptr);
  VText(const VText&) = delete;
  VText& operator=(const VText&) = delete;
  ~VText() override;

  // Create (the class's factory) gives the last pooled record (retained for the caller),
  // else a new one; CreateText is the same, typed.
  static VText* CreateText() { return static_cast<VText*>(Create()); }
  // Puts the record into the pool when this is its last reference (and the pool's lock is
  // had within 10 ms), then releases as every object does.
  int32_t Release() override;

  void SetString(const char* text);
  // The string, or null before the first SetString.
  VFoundation::VString* GetString() const { return m_string; }
  // Copies red, green, blue, alpha and the name.
  void SetColour(const VFoundation::VColour& colour);
  const VFoundation::VColour& GetColour() const { return m_colour; }
  // Retains the font (null: the drawing code's own font).
  void SetFont(VFont* font);
  VFont* GetFont() const { return m_font; }
  bool IsPooled() const { return m_pooled; }

  // Creates the pool and its lock (each when missing).
  static void InitializePool();
  // Destroys the pooled records and releases the pool; the lock stays.
  static void FreePool();
  // Records waiting in the pool (0 without a pool).
  static int32_t PoolCount();

 private:
  VFoundation::VColour m_colour;
  VFoundation::VString* m_string;
  VFont* m_font;
  bool m_pooled;
};

}  // namespace VApplication
