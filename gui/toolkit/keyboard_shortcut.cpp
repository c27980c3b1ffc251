/*
 * Binds key and modifier pairs to commands, looks up the command of a pressed key and passes it to
 * the current target. The manager fills its array through AddShortcut and scans it from the front
 * for lookups and rebinding, so registration order settles conflicts. Saving writes the whole
 * array. Loading builds a temporary array and copies just the key numbers into registered
 * shortcuts whose command has the same name. Registration must therefore come before loading.
 */
#include "gui/toolkit/keyboard_shortcut.h"

#include <cstring>

#include "foundation/core/types.h"
#include "foundation/core/xml_file.h"

namespace VCtrl {

using VFoundation::VCmdEvent;

// --- VKeyboardShortcut ---

VIMPLEMENT_CLASS(VKeyboardShortcut, VFoundation::VObject)

VKeyboardShortcut::VKeyboardShortcut(VFoundation::VClass* cls)
    : VFoundation::VObject(cls ? cls : GetClass()), m_key(-1), m_modifiers(-1) {}

// The result tells the direction: false after writing, true after reading. Reading fills the
// numbers and the command name but leaves m_command as it was, because a file can't supply the
// command object; the manager does the matching by name.
bool VKeyboardShortcut::SerializeAsXML(VFoundation::VXMLFile* file) {
  VFoundation::VObject::SerializeAsXML(file);
  if (file->IsWriting()) {
    file->SetIntAttribute("scancode", m_key);
    file->SetIntAttribute("modifiers", m_modifiers);
    if (m_command.Get() != nullptr) {
      file->SetStringAttribute("cmdName", m_command->GetCommandName());
    }
    return false;
  }
  file->GetIntAttribute("scancode", &m_key);
  file->GetIntAttribute("modifiers", &m_modifiers);
  const char* name = nullptr;
  // A failed lookup or a null result both give an empty name, so a name left from earlier doesn't
  // survive a read without "cmdName".
  m_commandName = file->GetCStringAttribute("cmdName", &name) && name ? name : "";
  return true;
}

// The key text is built in a local buffer first and then joined with the modifiers. The longest
// result, "[0xFFFFFFFF+SHIFT+ALT+CTRL]", has 27 characters plus the terminator, which is why 32
// bytes are enough. A smaller buffer still receives a terminator, provided it has at least one
// byte.
void VKeyboardShortcut::GetKeyName(int32_t keyCode, uint32_t modifiers, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return;
  buffer[0] = 0;
  if (size < 32) return;
  char name[16];
  switch (keyCode) {
    case 9:
      VFoundation::VSPrintf(name, sizeof name, "Tab");
      break;
    case 13:
      VFoundation::VSPrintf(name, sizeof name, "Enter");
      break;
    case 16:
      VFoundation::VSPrintf(name, sizeof name, "Shift");
      break;
    case 17:
      VFoundation::VSPrintf(name, sizeof name, "Ctrl");
      break;
    case 18:
      VFoundation::VSPrintf(name, sizeof name, "Alt");
      break;
    case 27:
      VFoundation::VSPrintf(name, sizeof name, "Esc");
      break;
    case 32:
      VFoundation::VSPrintf(name, sizeof name, "Space");
      break;
    // Two codes give the same text here and in the next case, so the text is for display and can't
    // be turned back into a key code.
    case 33:
    case 38:
      VFoundation::VSPrintf(name, sizeof name, "Up");
      break;
    case 34:
    case 40:
      VFoundation::VSPrintf(name, sizeof name, "Down");
      break;
    case 35:
      VFoundation::VSPrintf(name, sizeof name, "End");
      break;
    case 36:
      VFoundation::VSPrintf(name, sizeof name, "Home");
      break;
    case 37:
      VFoundation::VSPrintf(name, sizeof name, "Left");
      break;
    case 39:
      VFoundation::VSPrintf(name, sizeof name, "Right");
      break;
    case 46:
      VFoundation::VSPrintf(name, sizeof name, "Del");
      break;
    case 91:
      VFoundation::VSPrintf(name, sizeof name, "OpSys");
      break;
    case 107:
      VFoundation::VSPrintf(name, sizeof name, "+");
      break;
    case 109:
      VFoundation::VSPrintf(name, sizeof name, "-");
      break;
    case 188:
      VFoundation::VSPrintf(name, sizeof name, ",");
      break;
    case 190:
      VFoundation::VSPrintf(name, sizeof name, ".");
      break;
    default:
      // Virtual-key codes of digits and capital letters equal their ASCII codes, so 65 prints as
      // "A" without a table.
      if ((keyCode >= '0' && keyCode <= '9') || (keyCode >= 'A' && keyCode <= 'Z')) {
        VFoundation::VSPrintf(name, sizeof name, "%c", static_cast<char>(keyCode));
      } else if (keyCode >= 112 && keyCode <= 127) {
        // Code 112 gives F1 and 127 gives F16.
        VFoundation::VSPrintf(name, sizeof name, "F%i", keyCode - 111);
      } else {
        // Codes without a name stay distinguishable as hexadecimal; 186 becomes "0xBA".
        VFoundation::VSPrintf(name, sizeof name, "0x%X", static_cast<unsigned>(keyCode));
      }
  }
  // Bit 1 is Shift, bit 2 Ctrl and bit 4 Alt, but the text puts Alt before Ctrl. Key 37 with
  // modifiers 7 gives "[Left+SHIFT+ALT+CTRL]". Other bits are ignored.
  VFoundation::VSPrintf(buffer, size, "[%s%s%s%s]", name, (modifiers & 1) ? "+SHIFT" : "",
                        (modifiers & 4) ? "+ALT" : "", (modifiers & 2) ? "+CTRL" : "");
}

// --- VKeyboardShortcutManager ---

VIMPLEMENT_CLASS(VKeyboardShortcutManager, VFoundation::VObject)

VKeyboardShortcutManager::VKeyboardShortcutManager(VFoundation::VClass* cls)
    : VFoundation::VObject(cls ? cls : GetClass()),
      m_shortcuts(new VFoundation::VObjectArrayTmpl<VKeyboardShortcut>()),
      m_target(nullptr) {}

// The array is the manager's own and is released with it; the command target is a plain pointer
// and stays the caller's.
VKeyboardShortcutManager::~VKeyboardShortcutManager() { m_shortcuts->Release(); }

VKeyboardShortcut* VKeyboardShortcutManager::AddShortcut(VCmdEvent* command, int32_t key,
                                                         int32_t modifiers) {
  auto* shortcut = new VKeyboardShortcut();
  shortcut->m_command = command;
  shortcut->m_key = key;
  shortcut->m_modifiers = modifiers;
  if (command != nullptr) shortcut->m_commandName = command->GetCommandName();
  m_shortcuts->AddObject(shortcut);
  // The array holds its own reference by now, so this drops the creator's one. The returned
  // pointer is borrowed: a caller who keeps it beyond the array's lifetime must retain it.
  shortcut->Release();
  return shortcut;
}

VKeyboardShortcut* VKeyboardShortcutManager::GetShortcutAt(int32_t index) const {
  if (index < 0 || index >= m_shortcuts->Count()) return nullptr;
  return static_cast<VKeyboardShortcut*>(m_shortcuts->VObjectContainer::ObjectAtIndex(index));
}

// Both numbers must match exactly. The first match ends the search even if its shortcut has no
// command, so it hides later shortcuts with the same key.
VCmdEvent* VKeyboardShortcutManager::FindCommand(int32_t key, int32_t modifiers) const {
  for (int32_t i = 0; i < m_shortcuts->Count(); ++i) {
    VKeyboardShortcut* shortcut = GetShortcutAt(i);
    if (shortcut != nullptr && shortcut->m_key == key && shortcut->m_modifiers == modifiers) {
      return shortcut->m_command.Get();
    }
  }
  return nullptr;
}

// True means that a command was found and handed over; the target's own result is not passed on.
bool VKeyboardShortcutManager::HandleKey(int32_t key, int32_t modifiers) {
  VCmdEvent* command = FindCommand(key, modifiers);
  if (command == nullptr || m_target == nullptr) return false;
  m_target->ExecuteCommand(command);
  return true;
}

// Commands are compared by pointer, not by name, and the first shortcut of the command is changed.
// Other shortcuts that already use the key are left alone; FindCommand then picks whichever comes
// first.
bool VKeyboardShortcutManager::SetKeyForCommand(int32_t key, int32_t modifiers,
                                                VCmdEvent* command) {
  for (int32_t i = 0; i < m_shortcuts->Count(); ++i) {
    VKeyboardShortcut* shortcut = GetShortcutAt(i);
    if (shortcut != nullptr && shortcut->m_command.Get() == command) {
      shortcut->m_key = key;
      shortcut->m_modifiers = modifiers;
      return true;
    }
  }
  return false;
}

bool VKeyboardShortcutManager::SerializeAsXML(VFoundation::VXMLFile* file) {
  VFoundation::VObject::SerializeAsXML(file);
  if (file->IsWriting()) {
    file->WriteObject("Shortcuts", m_shortcuts);
    return false;
  }
  VFoundation::VOwned<VFoundation::VObjectArray> read(new VFoundation::VObjectArray());
  // A file without the list leaves the registered keys as they are.
  if (!file->ReadObject("Shortcuts", read.get())) return true;
  for (int32_t e = 0; e < read->Count(); ++e) {
    VFoundation::VObject* object = read->ObjectAtIndex(e);
    // The array can hold objects of other classes, so the class is checked before the cast.
    if (object == nullptr || !object->IsKindOfClass(VKeyboardShortcut::GetClass())) continue;
    auto* entry = static_cast<VKeyboardShortcut*>(object);
    for (int32_t i = 0; i < m_shortcuts->Count(); ++i) {
      VKeyboardShortcut* shortcut = GetShortcutAt(i);
      if (shortcut == nullptr || shortcut->m_command.Get() == nullptr) continue;
      // There is no break after a match: shortcuts sharing a command name all take the key, and if
      // the file names a command twice, the later entry wins. Entries with an unknown name change
      // nothing.
      if (shortcut->m_command->GetCommandName().IsEqualToString(entry->m_commandName)) {
        shortcut->m_key = entry->m_key;
        shortcut->m_modifiers = entry->m_modifiers;
      }
    }
  }
  return true;
}

}  // namespace VCtrl
