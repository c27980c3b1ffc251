/*
 * Checks key names, key lookup and dispatch in the shortcut manager, and how its table is read
 * from and written to XML. ShortcutTest registers three commands before each test; lookups return
 * command pointers, so the tests compare them by identity with m_commands, while HandleKey goes
 * through a Target that notes command names. Reading XML needs the commands registered first,
 * because entries are matched to them by cmdName.
 */
#include "gui/toolkit/keyboard_shortcut.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/support/xml_test_support.h"

namespace {

using VCtrl::VKeyboardShortcut;
using VCtrl::VKeyboardShortcutManager;
using VFoundation::VCmdEvent;
using VFoundation::VOwned;

TEST(KeyNames, TextsOfKeysWithModifiers) {
  // Function keys count up from 112, so 127 is 112 + 15 and reads F16. Key 200 has no name here
  // and falls back to hex, 0xC8.
  const struct {
    int32_t key;
    uint32_t modifiers;
    size_t size;
    const char* text;
  } cases[] = {
      {37, 3, 32, "[Left+SHIFT+CTRL]"},
      {37, 3, 31, ""},
      {200, 0, 32, "[0xC8]"},
      {33, 0, 32, "[Up]"},
      {'S', 3, 32, "[S+SHIFT+CTRL]"},
      {112, 4, 32, "[F1+ALT]"},
      {127, 0, 32, "[F16]"},
      {'7', 0, 32, "[7]"},
      {188, 0, 32, "[,]"},
  };
  for (const auto& c : cases) {
    // The filler shows that size 31 writes an empty string instead of leaving the buffer alone.
    // That row's text has 17 characters and would fit, so the limit is on the size passed in, not
    // on the length needed.
    char buffer[64] = "untouched";
    VKeyboardShortcut::GetKeyName(c.key, c.modifiers, buffer, c.size);
    EXPECT_STREQ(buffer, c.text) << c.key;
  }
}

VCmdEvent* Command(const char* name) {
  auto* command = new VCmdEvent();
  command->SetCommandName(name);
  return command;
}

struct Target : VCtrl::ICommandTarget {
  bool ExecuteCommand(VCmdEvent* command) override {
    executed.push_back(command->GetCommandName().CString());
    return true;
  }
  std::vector<std::string> executed;
};

class ShortcutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Index 0 is Save, 1 is Undo and 2 is Redo; the tests rely on this order.
    for (const char* name : {"Save", "Undo", "Redo"}) m_commands.emplace_back(Command(name));
    m_manager->AddShortcut(m_commands[0].get(), 'S', 2);
    m_manager->AddShortcut(m_commands[1].get(), 'Z', 2);
    m_manager->AddShortcut(m_commands[2].get(), 'Z', 2);  // the same key: Undo wins
  }
  // Declared before m_manager so that the manager, which is given raw pointers to these commands,
  // is destroyed first.
  std::vector<VOwned<VCmdEvent>> m_commands;
  VOwned<VKeyboardShortcutManager> m_manager{new VKeyboardShortcutManager()};
};

TEST_F(ShortcutTest, TheEarlierOfEqualKeysWinsAndModifiersMustMatch) {
  EXPECT_EQ(m_manager->FindCommand('Z', 2), m_commands[1].get());
  EXPECT_EQ(m_manager->FindCommand('Z', 3), nullptr);
  EXPECT_FALSE(m_manager->HandleKey('S', 2));  // no target
  Target target;
  m_manager->SetCommandTarget(&target);
  EXPECT_TRUE(m_manager->HandleKey('S', 2));
  EXPECT_FALSE(m_manager->HandleKey('S', 0));
  EXPECT_EQ(target.executed, std::vector<std::string>{"Save"});
  EXPECT_EQ(m_manager->GetShortcutAt(3), nullptr);
  EXPECT_EQ(m_manager->GetShortcutAt(-1), nullptr);
  // Redo was hidden behind Undo on 'Z'; a key of its own makes it reachable.
  EXPECT_TRUE(m_manager->SetKeyForCommand('R', 2, m_commands[2].get()));
  EXPECT_EQ(m_manager->FindCommand('R', 2), m_commands[2].get());
}

TEST_F(ShortcutTest, ReadingOnlySuppliesKeysToRegisteredCommands) {
  const std::string xml =
      "<root><VKeyboardShortcutManager><VObjectArray name=\"Shortcuts\" count=\"3\">"
      "<VKeyboardShortcut scancode=\"89\" modifiers=\"2\" cmdName=\"Redo\"/>"
      "<VKeyboardShortcut scancode=\"80\" modifiers=\"0\" cmdName=\"Print\"/>"
      "<VKeyboardShortcut scancode=\"83\" modifiers=\"3\" cmdName=\"Save\"/>"
      "</VObjectArray></VKeyboardShortcutManager></root>";
  ASSERT_TRUE(VFoundation::xmltest::ReadXML(xml, m_manager.get()));
  // No registered command is called Print, so its entry adds nothing and the count stays 3.
  EXPECT_EQ(m_manager->GetShortcutCount(), 3);
  // Scancode 89 is 'Y' and 83 is 'S': both commands move to the keys in the XML.
  EXPECT_EQ(m_manager->FindCommand('Y', 2), m_commands[2].get());
  EXPECT_EQ(m_manager->FindCommand('S', 3), m_commands[0].get());
  EXPECT_EQ(m_manager->FindCommand('Z', 2), m_commands[1].get());  // not named: kept
  EXPECT_EQ(m_manager->FindCommand('P', 0), nullptr);

  const std::string written = VFoundation::xmltest::WriteXML(m_manager.get());
  EXPECT_NE(written.find("name=\"Shortcuts\""), std::string::npos) << written;
  EXPECT_NE(written.find("scancode=\"89\" modifiers=\"2\" cmdName=\"Redo\""), std::string::npos)
      << written;
  VOwned<VKeyboardShortcutManager> bare(new VKeyboardShortcutManager());
  // A shortcut without a command is written with no cmdName attribute at all, not with an empty
  // one.
  bare->AddShortcut(nullptr, 65, 1);
  const std::string plain = VFoundation::xmltest::WriteXML(bare.get());
  EXPECT_EQ(plain.find("cmdName"), std::string::npos) << plain;
  EXPECT_NE(plain.find("scancode=\"65\" modifiers=\"1\""), std::string::npos) << plain;
}

}  // namespace
