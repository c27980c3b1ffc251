// Keyboard shortcuts: a key (a Windows virtual-key code, the code the roots pass) with its
// modifiers bound to one command, and the ordered list of them that finds the command of a key
// and hands it to a command target. The file form only supplies keys to the shortcuts the
// application registered.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/containers/notification.h"
#include "foundation/core/object.h"
#include "foundation/core/object_array.h"
#include "foundation/core/string.h"

namespace VCtrl {

// Executes the commands of a shortcut manager.
class ICommandTarget {
 public:
  virtual ~ICommandTarget() = default;
  virtual bool ExecuteCommand(VFoundation::VCmdEvent* command) = 0;
};

class VKeyboardShortcut : public VFoundation::VObject {
  VDECLARE_CLASS(VKeyboardShortcut)
  explicit VKeyboardShortcut(VFoundation::VClass* cls = nullptr);
  VKeyboardShortcut(const VKeyboardShortcut&) = delete;
  VKeyboardShortcut& operator=(const VKeyboardShortcut&) = delete;

  // "scancode", "modifiers" and, with a command, "cmdName".
  bool SerializeAsXML(VFoundation::VXMLFile* file) override;

  // The text of a key with its modifiers, "[Left+SHIFT+CTRL]"; empty for a buffer of fewer
  // than 32 bytes.
  static void GetKeyName(int32_t keyCode, uint32_t modifiers, char* buffer, size_t size);

  VFoundation::VString m_commandName;
  int32_t m_key;
  int32_t m_modifiers;
  VFoundation::VObjectRef<VFoundation::VCmdEvent> m_command;
};

class VKeyboardShortcutManager : public VFoundation::VObject {
  VDECLARE_CLASS(VKeyboardShortcutManager)
  explicit VKeyboardShortcutManager(VFoundation::VClass* cls = nullptr);
  VKeyboardShortcutManager(const VKeyboardShortcutManager&) = delete;
  VKeyboardShortcutManager& operator=(const VKeyboardShortcutManager&) = delete;
  ~VKeyboardShortcutManager() override;

  bool SerializeAsXML(VFoundation::VXMLFile* file) override;

  // Appends a shortcut for the command (retained) with its key; the application's
  // registration.
  VKeyboardShortcut* AddShortcut(VFoundation::VCmdEvent* command, int32_t key, int32_t modifiers);
  int32_t GetShortcutCount() const { return m_shortcuts->Count(); }
  VKeyboardShortcut* GetShortcutAt(int32_t index) const;
  // The command of the first shortcut with that key and those modifiers.
  VFoundation::VCmdEvent* FindCommand(int32_t key, int32_t modifiers) const;
  bool HandleKey(int32_t key, int32_t modifiers);
  bool SetKeyForCommand(int32_t key, int32_t modifiers, VFoundation::VCmdEvent* command);
  void SetCommandTarget(ICommandTarget* target) { m_target = target; }

 private:
  VFoundation::VObjectArrayTmpl<VKeyboardShortcut>* m_shortcuts;
  ICommandTarget* m_target;
};

}  // namespace VCtrl
