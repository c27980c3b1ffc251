#include "gui/toolkit/fake_line_edit.h"

#include <utility>

#include "platform/gui/window_port.h"

namespace toolkittest {

namespace {
FakeLineEdit* g_open = nullptr;
int32_t g_made = 0;
}  // namespace

FakeLineEdit::FakeLineEdit(uintptr_t parent, const platform::gui::LineEditSpec& spec,
                           platform::gui::LineEditOwner* owner)
    : m_parent(parent), m_spec(spec), m_owner(owner), m_text(spec.limit) {
  m_text.SetText(spec.text);
  g_open = this;
  ++g_made;
}

FakeLineEdit::~FakeLineEdit() {
  // A newer edit may already have taken the slot, so an older one clears it only if it is still
  // its own.
  if (g_open == this) g_open = nullptr;
}

std::string FakeLineEdit::Text(size_t maxBytes) const {
  return platform::gui::CutUtf8(m_text.Text(), maxBytes);
}

void FakeLineEdit::Type(const std::string& text) { m_text.Insert(text); }

void FakeLineEdit::Key(int32_t key, uint32_t modifiers) {
  if ((key == platform::gui::kKeyReturn || key == platform::gui::kKeyTab ||
       key == platform::gui::kKeyEscape) &&
      m_owner->OnLineEditKey(key)) {
    return;  // the owner may have closed the edit
  }
  m_text.HandleKey(key, modifiers, platform::gui::CurrentClipboardService());
}

FakeLineEdit* FakeLineEdit::Open() { return g_open; }
int32_t FakeLineEdit::Made() { return g_made; }

FakeLineEditFactory::FakeLineEditFactory() {
  g_made = 0;
  // The lambda captures this, so the object must stay alive while its factory is installed; the
  // destructor puts the previous one back.
  m_previous = platform::gui::SetLineEditFactory(
      [this](uintptr_t parent, const platform::gui::LineEditSpec& spec,
             platform::gui::LineEditOwner* owner) -> std::unique_ptr<platform::gui::LineEdit> {
        if (m_failing) return nullptr;
        return std::make_unique<FakeLineEdit>(parent, spec, owner);
      });
}

FakeLineEditFactory::~FakeLineEditFactory() {
  platform::gui::SetLineEditFactory(std::move(m_previous));
}

FakeClipboard::FakeClipboard() : m_previous(platform::gui::SetClipboardService(this)) {}

FakeClipboard::~FakeClipboard() { platform::gui::SetClipboardService(m_previous); }

bool FakeClipboard::SetText(const std::string& text) {
  m_text = text;
  return true;
}

uint32_t FakeClipboard::RequestText(PasteHandler handler, int32_t) {
  m_handler = std::move(handler);
  m_pending = 1;
  return ++m_id;
}

void FakeClipboard::CancelRequest(uint32_t id) {
  if (id == m_id) {
    m_handler = nullptr;
    m_pending = 0;
  }
}

void FakeClipboard::Deliver() {
  if (!m_handler) return;
  // The handler is moved out and the state cleared before the call, so a new request made inside
  // the handler survives.
  PasteHandler handler = std::move(m_handler);
  m_handler = nullptr;
  m_pending = 0;
  handler(platform::gui::PasteStatus::kText, m_text);
}

}  // namespace toolkittest
