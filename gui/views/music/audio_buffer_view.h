// CtrlAudioBufferView: shows an audio buffer as one waveform lane per channel, with a header
// line of facts about the sound, a time ruler that scrolls (drag sideways) and zooms (drag up
// or down), a selection of frames and a few edits (select all, delete, fade in and out). It
// loads a sound file from a dialog or a dropped file name and saves the buffer as a 32-bit
// float WAV file, replacing the chosen file in one step. Each channel is drawn by a child
// CtrlAudioBufferChanView that caches one min/max line per pixel column.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/core/object.h"
#include "foundation/core/range.h"
#include "foundation/core/string.h"
#include "foundation/media/audio_buffer.h"
#include "gui/toolkit/ctrl.h"
#include "gui/toolkit/ctrl_panel.h"

namespace VCtrlView {

using VFoundation::SPoint;
using VFoundation::SRect;

class CtrlAudioBufferView : public VCtrl::CtrlView, public VCtrl::ICtrlListener {
  VDECLARE_CLASS(CtrlAudioBufferView)
  using CtrlView::Create;
  using CtrlView::SerializeAsXML;

  class CtrlAudioBufferChanView : public VCtrl::CtrlView {
    VDECLARE_CLASS(CtrlAudioBufferChanView)
    using CtrlView::Create;
    explicit CtrlAudioBufferChanView(VFoundation::VClass* cls = nullptr);
    ~CtrlAudioBufferChanView() override;

    void Draw(VCtrl::IGraphicsContext* context) override;
    // Holds its own reference to the buffer; marks itself for recompute.
    void SetBuffer(VAudio::VAudioBuffer* buffer, int32_t channel);
    // One line per column 1 .. width - 1 from the parent's view start, range and zoom.
    void ComputeColumns();
    void MarkDirty() { m_needsRecompute = true; }
    bool NeedsRecompute() const { return m_needsRecompute; }
    int32_t ColumnCount() const { return m_columns; }
    // The line of a column (x1, y1, x2, y2).
    void ColumnLine(int32_t column, int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2) const;

   private:
    std::vector<int32_t> m_x1, m_y1, m_x2, m_y2;
    int32_t m_columns;
    bool m_needsRecompute;
    int32_t m_channel;
    VFoundation::VObjectRef<VAudio::VAudioBuffer> m_buffer;
  };

  explicit CtrlAudioBufferView(VFoundation::VClass* cls = nullptr);
  ~CtrlAudioBufferView() override;

  bool OnMouseDown(const SPoint& point, uint32_t modifiers) override;
  bool OnMouseUp(const SPoint& point, uint32_t modifiers) override;
  bool OnRightMouseDown(const SPoint&, uint32_t) override { return true; }
  bool OnRightMouseUp(const SPoint&, uint32_t) override { return true; }
  bool OnMouseMove(const SPoint& point, uint32_t modifiers) override;
  bool OnDoubleClick(const SPoint& point, uint32_t modifiers) override;
  bool OnMouseWheel(const SPoint&, float, uint32_t) override { return true; }
  bool OnKeyDown(int32_t keyCode, uint32_t modifiers) override;
  void Draw(VCtrl::IGraphicsContext* context) override;
  bool Create(int32_t id, const SRect& rect, VCtrl::Ctrl* parent,
              VCtrl::ICtrlListener* listener) override;
  void OnCtrlEvent(VCtrl::CtrlEvent*) override {}
  // A dropped lower-case ".wav" path (a string object) that loads; the listener then hears a
  // drop event (type 16) whose data is `data` and whose object is the path.
  virtual bool DropObject(int32_t unused, int32_t data, VFoundation::VObject* object);

  void SetBuffer(VAudio::VAudioBuffer* buffer);
  // Loads the file as 32-bit floats; alerts "Error loading sound file" and changes nothing
  // when it does not read.
  bool LoadSoundFile(const VFoundation::VString& path);
  void SetViewStart(double start);
  void SetVisibleRange(double range);
  void SetVerticalZoom(double zoom);
  void MarkChannelsDirty();
  void SelectAll();
  void DeleteSelection();
  void FadeInSelection();
  void FadeOutSelection();
  void LoadWavFile();
  // Asks for a file and writes the buffer there as a 32-bit float WAV file, replacing the
  // file in one step; alerts and leaves the file as it was when the write fails.
  void SaveWavFile();
  // Writes the buffer to the path as a 32-bit float WAV file through a temporary file; false,
  // with the reason in *error, when nothing was replaced.
  static bool WriteWavFile(VAudio::VAudioBuffer* buffer, const char* path, std::string* error);

  // Time and pixels (w the view's width).
  double TimeAtX(int32_t x) const;
  int32_t XOfTime(double time) const;
  int32_t FrameAtX(int32_t x) const;
  double SampleRate() const;
  double Duration() const;

  VAudio::VAudioBuffer* GetBuffer() const { return m_buffer; }
  const VFoundation::VString& GetFileName() const { return m_fileName; }
  double GetViewStart() const { return m_viewStart; }
  double GetVisibleRange() const { return m_visibleRange; }
  double GetVerticalZoom() const { return m_verticalZoom; }
  const VFoundation::VRange& GetSelection() const { return m_selection; }
  void SetSelection(int32_t location, int32_t length) {
    m_selection.location = location;
    m_selection.length = length;
  }
  void SetAcceptsDrops(bool accepts) { m_acceptsDrops = accepts; }
  SRect GetHeaderRect() const { return m_header; }
  SRect GetFooterRect() const { return m_footer; }
  SRect GetWaveRect() const { return m_wave; }

 private:
  void DrawHeader(VCtrl::IGraphicsContext* context);
  void DrawRuler(VCtrl::IGraphicsContext* context);
  // Runs an edit of the selection after the confirmation; true when it was applied.
  bool ConfirmSelectionEdit(const char* question);
  // Pixels between the first and last column, never below 1.
  double Span() const;

  VFoundation::VString m_fileName;
  VFoundation::VObjectRef<VAudio::VAudioBuffer> m_buffer;
  SRect m_header, m_footer, m_wave;
  double m_viewStart;
  double m_visibleRange;
  double m_verticalZoom;
  int32_t m_pressX, m_pressY;
  double m_pressStart, m_pressRange, m_pressTime;
  bool m_rulerDrag;
  bool m_acceptsDrops;
  bool m_selecting;
  VFoundation::VRange m_selection;
};

}  // namespace VCtrlView
