/*
 * Implements settings that carry a type, two values and optional user data, tell their delegates
 * of changes, and convert themselves to and from XML. One serialising method serves both
 * directions, with the file object deciding which; on reading, the type is settled before the user
 * data, because it selects the object that receives it. Groups and categories only arrange
 * settings for display, and refuse repeats when something is added.
 */
#include "app/preference.h"

#include <algorithm>
#include <cstring>

#include "foundation/core/xml_file.h"
#include "foundation/media/image.h"

namespace VApplication {

using VFoundation::VObject;
using VFoundation::VString;
using VFoundation::VValue;
using VFoundation::VXMLFile;

VIMPLEMENT_CLASS(VPreference, VFoundation::VObject)
VIMPLEMENT_CLASS(VPreferenceGroup, VFoundation::VObject)
VIMPLEMENT_CLASS(VPreferenceCategory, VFoundation::VObject)
VIMPLEMENT_CLASS_GETTER(VPreference::VLongMinMax, "VLongMinMax", VFoundation::VObject, nullptr,
                        nullptr)
VIMPLEMENT_CLASS_GETTER(VPreference::VFloatMinMax, "VFloatMinMax", VFoundation::VObject, nullptr,
                        nullptr)

VObject* VPreference::VLongMinMax::Create() { return new VLongMinMax(); }
// Starts at 0.0 to 10.0, the constructor's defaults, unlike the 0.0 to 1.0 that NewDefaultUserData
// gives a floating preference.
VObject* VPreference::VFloatMinMax::Create() { return new VFloatMinMax(); }

namespace {

// The order must match the Type codes, as TypeName indexes by code and TypeFromName returns the
// index. These texts are stored in files: a renamed entry would make older files read as Boolean.
constexpr const char* kTypeNames[VPreference::kTypeCount] = {
    "Boolean",   "Midi",   "Integer",   "Floating", "Path",
    "MultiPath", "String", "Selection", "Notify",   "Keyboard Shortcuts"};

// The user data a preference of the type gets when a file gives it none.
VObject* NewDefaultUserData(int32_t type) {
  // The caller takes over the new reference and must release it. Types without an entry here have
  // no user data to read.
  switch (type) {
    case VPreference::kMidi:
      return new VPreference::VLongMinMax(0, 127);
    case VPreference::kInteger:
      return new VPreference::VLongMinMax(0, 10);
    case VPreference::kFloating:
      return new VPreference::VFloatMinMax(0.0, 1.0);
    case VPreference::kSelection:
      return VFoundation::VObjectArray::NewArray();
    default:
      return nullptr;
  }
}

}  // namespace

// --- ranges ---

VPreference::VLongMinMax::VLongMinMax(int32_t minimum, int32_t maximum)
    : VObject(GetClass()), m_min(minimum), m_max(maximum) {}

VObject* VPreference::VLongMinMax::Copy() { return new VLongMinMax(m_min, m_max); }

bool VPreference::VLongMinMax::SerializeAsXML(VXMLFile* file) {
  file->SerializeLong("preference_long_min", &m_min);
  file->SerializeLong("preference_long_max", &m_max);
  // The result tells the direction, not success: true when reading, false when writing.
  return file->IsReading();
}

VPreference::VFloatMinMax::VFloatMinMax(double minimum, double maximum)
    : VObject(GetClass()), m_min(minimum), m_max(maximum) {}

VObject* VPreference::VFloatMinMax::Copy() { return new VFloatMinMax(m_min, m_max); }

bool VPreference::VFloatMinMax::SerializeAsXML(VXMLFile* file) {
  file->SerializeDouble("preference_float_min", &m_min);
  file->SerializeDouble("preference_float_max", &m_max);
  return file->IsReading();
}

// --- VPreference ---

VPreference::VPreference() : VObject(GetClass()), m_title("Unknown") {
  m_defaultValue.SetBool(false);
  m_actualValue.SetBool(false);
}

VPreference::VPreference(int32_t type, const char* title, bool visible, bool userLevel,
                         const VValue& defaultValue, const VValue& actualValue,
                         IVPreferenceDelegate* delegate)
    : VObject(GetClass()),
      m_title(title ? title : ""),
      m_defaultValue(defaultValue),
      m_actualValue(actualValue),
      m_visible(visible),
      m_userLevel(userLevel),
      m_type(type) {
  // Only MIDI gets its range here; an integer, floating or selection preference starts with no
  // user data until SetUserData supplies it. The reference from new is the one the destructor
  // releases.
  if (type == kMidi) {
    m_userData = new VLongMinMax(0, 127);
  }
  AddDelegate(delegate);
}

VPreference::~VPreference() {
  if (m_userData) {
    m_userData->Release();
  }
}

void VPreference::SetUserData(VObject* object) {
  if (object == m_userData) {
    return;
  }
  // Retained before the old object is released, because that release could destroy the old object
  // and, with it, the last other reference to the new one.
  if (object) {
    object->Retain();
  }
  if (m_userData) {
    m_userData->Release();
  }
  m_userData = object;
}

// The value is stored before anyone is told, so delegates read the new one. It is not compared
// with the old value: setting an equal value notifies again.
void VPreference::SetActualValue(const VValue& value, bool notify) {
  m_actualValue = value;
  if (notify) {
    NotifyDelegates();
  }
}

void VPreference::NotifyDelegates() {
  // A delegate may add delegates while it is told: walk by index over the count at the start.
  const size_t count = m_delegates.size();
  // If one of two delegates adds a third, the count stays 2 and the newcomer first hears the next
  // change. An iterator could be left dangling when the vector grows.
  for (size_t i = 0; i < count && i < m_delegates.size(); ++i) {
    m_delegates[i]->PreferenceChanged(this);
  }
}

// The pointer is neither retained nor owned, so a delegate must stay alive for as long as this
// preference can notify.
void VPreference::AddDelegate(IVPreferenceDelegate* delegate) {
  if (delegate) {
    m_delegates.push_back(delegate);
  }
}

void VPreference::CopyFrom(const VPreference& other) {
  if (&other == this) {
    return;
  }
  m_title = other.m_title;
  m_defaultValue = other.m_defaultValue;
  m_actualValue = other.m_actualValue;
  m_visible = other.m_visible;
  m_userLevel = other.m_userLevel;
  m_type = other.m_type;
  // The user data is shared, not duplicated: both preferences then hold the same object. A caller
  // that needs a separate one must set its own copy afterwards. No delegate is told of the
  // takeover.
  SetUserData(other.m_userData);
}

const char* VPreference::TypeName(int32_t type) {
  return type >= 0 && type < kTypeCount ? kTypeNames[type] : "";
}

int32_t VPreference::TypeFromName(const char* name) {
  if (!name) {
    return kBoolean;
  }
  for (int32_t i = 0; i < kTypeCount; ++i) {
    if (std::strcmp(kTypeNames[i], name) == 0) {
      return i;
    }
  }
  return kBoolean;
}

bool VPreference::SerializeAsXML(VXMLFile* file) {
  const bool reading = file->IsReading();
  // A preference already marked run-time-only stops here in both directions, before touching the
  // file.
  if (m_runTimeOnly) {
    return reading;
  }
  // Handled before the other fields so that a stored true ends the reading at once, leaving the
  // rest of the preference as it was.
  file->SerializeBool("preference_run_time_only", &m_runTimeOnly);
  if (reading && m_runTimeOnly) {
    return reading;
  }
  file->SerializeObject("preference_title", &m_title);
  file->SerializeObject("preference_default_value", &m_defaultValue);
  file->SerializeObject("preference_actual_value", &m_actualValue);
  file->SerializeBool("preference_visibility", &m_visible);
  file->SerializeBool("preference_user_level", &m_userLevel);
  if (!reading) {
    // The type is stored as text, so files do not depend on the numeric codes.
    VString typeName(TypeName(m_type));
    file->WriteObject("preference_type", &typeName);
    if (m_userData) {
      file->WriteObject("preference_user_data", m_userData);
    }
    return reading;
  }
  VString typeName;
  if (file->ReadObject("preference_type", &typeName)) {
    m_type = TypeFromName(typeName.CString());
  } else {
    m_type = kBoolean;
  }
  // Existing user data is kept and filled in place. When there is none, the type just read picks
  // it: "Midi" makes a 0 to 127 range, whose ends the file can then overwrite.
  if (!m_userData) {
    m_userData = NewDefaultUserData(m_type);
  }
  if (m_userData) {
    file->ReadObject("preference_user_data", m_userData);
  }
  return reading;
}

// --- groups and categories ---

VPreferenceGroup::VPreferenceGroup() : VObject(GetClass()), m_title(" ") {}

bool VPreferenceGroup::AddPreference(VPreference* preference) {
  // Compares by object, not title, so two different preferences with the same title can both be in
  // a group.
  if (!preference || m_preferences.ContainsObject(preference)) {
    return false;
  }
  return m_preferences.Add(preference);
}

VPreference* VPreferenceGroup::GetPreferenceAt(int32_t index) const {
  return m_preferences.At(index);
}

VPreferenceCategory::VPreferenceCategory() : VObject(GetClass()), m_title(" ") {}

// Defined here because destroying the icon reference needs the full image class, which the header
// only declares.
VPreferenceCategory::~VPreferenceCategory() = default;

// Callers must go on with the returned group, which may not be the one passed. Adding a second
// group titled "Audio" returns the first, and preferences put into the second would not appear in
// this category.
VPreferenceGroup* VPreferenceCategory::AddGroup(VPreferenceGroup* group) {
  if (!group) {
    return nullptr;
  }
  for (int32_t i = 0; i < m_groups.Count(); ++i) {
    VPreferenceGroup* held = m_groups.At(i);
    if (held == group) {
      return held;
    }
    // Titles are compared only at this moment; renaming a held group later is not checked against
    // the others.
    if (held && held->GetTitle().IsEqualToString(group->GetTitle())) {
      return held;
    }
  }
  m_groups.Add(group);
  return group;
}

VPreferenceGroup* VPreferenceCategory::GetGroupAt(int32_t index) const {
  return m_groups.At(index);
}

}  // namespace VApplication
