// Preferences: one typed, titled setting each (VPreference), with the delegates that hear of
// its changes, and the display structure that arranges them (groups inside categories).
// Only preferences are written to preference files; groups and categories are never stored.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/core/object.h"
#include "foundation/core/object_array.h"
#include "foundation/core/string.h"
#include "foundation/text/value.h"

namespace VFoundation {
class VImage;
class VXMLFile;
}  // namespace VFoundation

namespace VApplication {

class VPreference;

// Told when a preference's value changes.
class IVPreferenceDelegate {
 public:
  virtual ~IVPreferenceDelegate() = default;
  virtual void PreferenceChanged(VPreference* preference) = 0;
};

class VPreference : public VFoundation::VObject {
  VDECLARE_CLASS(VPreference)

  // Type codes; TypeName gives the text stored in preference files.
  enum Type : int32_t {
    kBoolean = 0,
    kMidi = 1,
    kInteger = 2,
    kFloating = 3,
    kPath = 4,
    kMultiPath = 5,
    kString = 6,
    kSelection = 7,
    kNotify = 8,
    kKeyboardShortcuts = 9,
  };
  static constexpr int32_t kTypeCount = 10;

  // The range of an integer or MIDI preference.
  class VLongMinMax : public VFoundation::VObject {
    VDECLARE_CLASS(VLongMinMax)
    VLongMinMax(int32_t minimum = 0, int32_t maximum = 10);
    // A range of its own with the same ends.
    VFoundation::VObject* Copy() override;
    bool SerializeAsXML(VFoundation::VXMLFile* file) override;
    int32_t m_min;
    int32_t m_max;
  };

  // The range of a floating preference.
  class VFloatMinMax : public VFoundation::VObject {
    VDECLARE_CLASS(VFloatMinMax)
    VFloatMinMax(double minimum = 0.0, double maximum = 10.0);
    // A range of its own with the same ends.
    VFoundation::VObject* Copy() override;
    bool SerializeAsXML(VFoundation::VXMLFile* file) override;
    double m_min;
    double m_max;
  };

  // A default preference, as the file reader makes it: title "Unknown", both values false,
  // no flags, no delegates, type Boolean, no user data.
  VPreference();
  // A MIDI preference gets the range 0..127 as its user data; the delegate may be null.
  VPreference(int32_t type, const char* title, bool visible, bool userLevel,
              const VFoundation::VValue& defaultValue, const VFoundation::VValue& actualValue,
              IVPreferenceDelegate* delegate);
  ~VPreference() override;
  VPreference(const VPreference&) = delete;
  VPreference& operator=(const VPreference&) = delete;

  // Both directions; a run-time-only preference reads and writes nothing.
  bool SerializeAsXML(VFoundation::VXMLFile* file) override;

  const VFoundation::VString& GetTitle() const { return m_title; }
  VFoundation::VValue& GetActualValue() { return m_actualValue; }
  const VFoundation::VValue& GetActualValue() const { return m_actualValue; }
  const VFoundation::VValue& GetDefaultValue() const { return m_defaultValue; }
  bool IsVisible() const { return m_visible; }
  bool IsUserLevel() const { return m_userLevel; }
  bool IsRunTimeOnly() const { return m_runTimeOnly; }
  int32_t GetType() const { return m_type; }
  // Not retained for the caller.
  VFoundation::VObject* GetUserData() const { return m_userData; }
  int32_t GetDelegateCount() const { return static_cast<int32_t>(m_delegates.size()); }

  void SetRunTimeOnly(bool flag) { m_runTimeOnly = flag; }
  // Retains the new object and releases the old one.
  void SetUserData(VFoundation::VObject* object);
  // Takes the value; with notify, tells every delegate in order.
  void SetActualValue(const VFoundation::VValue& value, bool notify);
  void NotifyDelegates();
  // Appends the delegate (null is ignored; duplicates are kept: they hear every change).
  void AddDelegate(IVPreferenceDelegate* delegate);
  // Takes over the other's title, values, visibility, user level, type and user data; the
  // run-time-only flag and the delegates stay.
  void CopyFrom(const VPreference& other);

  // The name of a type code ("" outside the table) and the code of a name (exact; 0 for an
  // unknown name).
  static const char* TypeName(int32_t type);
  static int32_t TypeFromName(const char* name);

 private:
  VFoundation::VString m_title;
  VFoundation::VValue m_defaultValue;
  VFoundation::VValue m_actualValue;
  bool m_visible = false;
  bool m_userLevel = false;
  bool m_runTimeOnly = false;
  std::vector<IVPreferenceDelegate*> m_delegates;
  int32_t m_type = kBoolean;
  VFoundation::VObject* m_userData = nullptr;
};

class VPreferenceGroup : public VFoundation::VObject {
  VDECLARE_CLASS(VPreferenceGroup)

  VPreferenceGroup();
  const VFoundation::VString& GetTitle() const { return m_title; }
  void SetTitle(const char* title) { m_title = title; }
  // Retains and appends the preference unless the group holds it already.
  bool AddPreference(VPreference* preference);
  int32_t GetPreferenceCount() const { return m_preferences.Count(); }
  VPreference* GetPreferenceAt(int32_t index) const;

 private:
  VFoundation::VString m_title;
  VFoundation::VObjectArrayTmpl<VPreference> m_preferences;
};

class VPreferenceCategory : public VFoundation::VObject {
  VDECLARE_CLASS(VPreferenceCategory)

  VPreferenceCategory();
  ~VPreferenceCategory() override;
  VPreferenceCategory(const VPreferenceCategory&) = delete;
  VPreferenceCategory& operator=(const VPreferenceCategory&) = delete;

  const VFoundation::VString& GetTitle() const { return m_title; }
  void SetTitle(const char* title) { m_title = title; }
  VFoundation::VImage* GetIcon() const { return m_icon; }
  // A group titled like one already held is not added: the held one is returned.
  // Otherwise the group is retained, appended and returned.
  VPreferenceGroup* AddGroup(VPreferenceGroup* group);
  int32_t GetGroupCount() const { return m_groups.Count(); }
  VPreferenceGroup* GetGroupAt(int32_t index) const;

 private:
  VFoundation::VString m_title;
  VFoundation::VObjectRef<VFoundation::VImage> m_icon;
  VFoundation::VObjectArrayTmpl<VPreferenceGroup> m_groups;
};

}  // namespace VApplication
