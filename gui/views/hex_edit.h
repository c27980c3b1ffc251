// CtrlHexEdit: a developer's tool that shows a block of bytes (its content, a VData) as an
// offset column, sixteen hexadecimal cells and sixteen characters per row, with a status
// line, a vertical scroll bar and a blinking cursor. It edits the bytes in place as digits or
// characters, loads whole files (refusing files over 64 MB) and saves them, replacing the
// chosen file in one step and alerting when that fails.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/core/data.h"
#include "foundation/core/string.h"
#include "gui/toolkit/ctrl.h"
#include "gui/toolkit/ctrl_panel.h"
#include "gui/toolkit/ctrl_slider.h"
#include "gui/toolkit/ctrl_style.h"

namespace VCtrl {

class CtrlHexEditStyle : public CtrlStyle {
  VDECLARE_CLASS(CtrlHexEditStyle)
  explicit CtrlHexEditStyle(VFoundation::VClass* cls = nullptr);
};

class CtrlHexEdit : public CtrlView, public ICtrlListener {
  VDECLARE_CLASS(CtrlHexEdit)
  using CtrlView::Create;
  using CtrlView::SerializeAsXML;
  static constexpr uint32_t kBlinkTimer = 57;
  static constexpr int32_t kRowHeight = 16;
  static constexpr int64_t kMaxFileBytes = 64ll * 1024 * 1024;

  explicit CtrlHexEdit(VFoundation::VClass* cls = nullptr);
  ~CtrlHexEdit() override;

  bool SerializeAsXML(VFoundation::VXMLFile* file, bool withChildren, bool keepName) override;
  bool OnMouseDown(const SPoint& point, uint32_t modifiers) override;
  bool OnMouseUp(const SPoint&, uint32_t) override { return false; }
  bool OnRightMouseDown(const SPoint&, uint32_t) override { return false; }
  bool OnDoubleClick(const SPoint&, uint32_t) override { return false; }
  bool OnMouseWheel(const SPoint& point, float delta, uint32_t modifiers) override;
  bool OnDropFiles(const SPoint& point, uint32_t modifiers, VFoundation::VObject* data,
                   int32_t unused) override;
  bool OnKeyDown(int32_t keyCode, uint32_t modifiers) override;
  bool OnChar(int32_t character) override;
  void Draw(IGraphicsContext* context) override;
  bool Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) override;
  bool OnTimer(uint32_t timerId) override;
  void SetContent(VFoundation::VObject* content) override;
  void OnCtrlEvent(CtrlEvent* event) override;

  VFoundation::VData* GetData() const;
  void SetData(VFoundation::VData* data);
  // Reads the whole file; false (and a log line for a file over 64 MB) when nothing was read.
  bool LoadFile(const VFoundation::VString& path);
  // Asks for a path and writes the bytes there through a temporary file; alerts on failure.
  bool SaveFile();
  bool OpenFile();
  // Writes the bytes to the path, replacing it in one step; false with the reason in *error.
  static bool WriteFile(VFoundation::VData* data, const char* path, std::string* error);
  bool SetCursor(uint32_t offset);
  void ScrollToRow(uint32_t row);

  uint32_t GetCursor() const { return m_cursor; }
  uint32_t GetFirstRow() const { return m_firstRow; }
  bool InHexArea() const { return m_inHexArea; }
  bool OnHighNibble() const { return m_highNibble; }
  bool BlinkPhase() const { return m_blinkPhase; }
  const VFoundation::VString& GetFileName() const { return m_fileName; }
  uint32_t VisibleRows() const;
  uint32_t ScrollableRows() const;
  CtrlSlider* GetScrollBar() const { return m_scrollBar; }

 private:
  uint32_t DataSize() const;
  void RefreshScrollBar();

  CtrlSlider* m_scrollBar;
  uint32_t m_firstRow;
  uint32_t m_cursor;
  SRect m_hexArea;
  SRect m_textArea;
  SRect m_offsetArea;
  bool m_inHexArea;
  bool m_highNibble;
  bool m_blinkPhase;
  VFoundation::VString m_fileName;
};

}  // namespace VCtrl
