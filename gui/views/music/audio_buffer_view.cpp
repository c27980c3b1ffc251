/*
 * Shows a sound as one waveform lane per channel between a header line and a time ruler, and lets
 * the user scroll, zoom, select, edit, load and save it. Two values in seconds, the view start and
 * the visible range, define what is on screen; TimeAtX, XOfTime and FrameAtX convert between
 * pixels, seconds and frames, and the lanes call their parent for the same mapping. The lanes
 * cache their lines and rebuild them in Draw, so a change to the view, the zoom or the samples
 * must be followed by MarkChannelsDirty and Invalidate.
 */
#include "gui/views/music/audio_buffer_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/application.h"
#include "foundation/core/string.h"
#include "foundation/core/types.h"
#include "foundation/io/file_manager.h"
#include "foundation/media/colour.h"
#include "foundation/media/sound.h"
#include "foundation/media/sound_file.h"
#include "gui/toolkit/graphics_context.h"
#include "gui/views/view_helpers.h"
#include "platform/atomic_file.h"

namespace VCtrlView {

using VFoundation::VColour;

namespace {

constexpr int32_t kBarHeight = 15;
constexpr double kDefaultRate = 44100.0;
// The shortest range in seconds that a zoom drag asks for; it keeps the divisor in OnMouseMove
// above zero.
constexpr double kMinimumRange = 0.0001;

// Codes of the keys that OnKeyDown handles; letters need no entry, since it compares them with the
// upper-case character.
enum Key : int32_t {
  kEnd = 35,
  kHome = 36,
  kUp = 38,
  kDown = 40,
  kDelete = 46,
  kComma = 188,
  kPeriod = 190,
};

}  // namespace

// --- the channel view ---

VIMPLEMENT_CLASS_GETTER(CtrlAudioBufferView::CtrlAudioBufferChanView, "CtrlAudioBufferChanView",
                        VCtrl::CtrlView, nullptr, nullptr)
VFoundation::VObject* CtrlAudioBufferView::CtrlAudioBufferChanView::Create() {
  return new CtrlAudioBufferChanView();
}

CtrlAudioBufferView::CtrlAudioBufferChanView::CtrlAudioBufferChanView(VFoundation::VClass* cls)
    : CtrlView(cls ? cls : GetClass(), nullptr),
      m_columns(0),
      m_needsRecompute(true),
      m_channel(0) {}

CtrlAudioBufferView::CtrlAudioBufferChanView::~CtrlAudioBufferChanView() = default;

// Only marks the lines as stale. The next Draw rebuilds them, and asking for that redraw is left
// to the caller.
void CtrlAudioBufferView::CtrlAudioBufferChanView::SetBuffer(VAudio::VAudioBuffer* buffer,
                                                             int32_t channel) {
  m_buffer = buffer;
  m_channel = channel;
  m_needsRecompute = true;
}

// A column outside the computed ones gives four zeros. Column 0 is inside the range but carries no
// line, as ComputeColumns starts at 1.
void CtrlAudioBufferView::CtrlAudioBufferChanView::ColumnLine(int32_t column, int32_t* x1,
                                                              int32_t* y1, int32_t* x2,
                                                              int32_t* y2) const {
  if (column < 0 || column >= m_columns) {
    *x1 = *y1 = *x2 = *y2 = 0;
    return;
  }
  *x1 = m_x1[column];
  *y1 = m_y1[column];
  *x2 = m_x2[column];
  *y2 = m_y2[column];
}

// Turns each pixel column into a vertical line from the lowest to the highest sample it covers, so
// short peaks stay visible however far the view is zoomed out.
void CtrlAudioBufferView::CtrlAudioBufferChanView::ComputeColumns() {
  m_needsRecompute = false;
  // A negative width would turn into a huge count in assign.
  const int32_t width = std::max(m_width, 0);
  // Column i is stored at index i, for i = 1 .. width - 1: width entries.
  if (static_cast<int32_t>(m_x1.size()) < width) {
    // The arrays only grow; m_columns tells how many entries count after the lane gets narrower.
    for (auto* array : {&m_x1, &m_y1, &m_x2, &m_y2}) array->assign(width, 0);
  }
  m_columns = width;
  auto* parent = dynamic_cast<CtrlAudioBufferView*>(m_parent);
  VAudio::VAudioBuffer* buffer = m_buffer.Get();
  if (parent == nullptr || buffer == nullptr || width < 2) return;
  // With 48000 Hz, a range of 4 s and a span of 512, a column covers 375 frames. The last frame is
  // included, so column 1 reads 0 to 375 and column 2 reads 375 to 750, and the lines meet without
  // gaps. Zoomed in far enough the count is 0 and a column shows a single frame.
  const double rate = parent->SampleRate();
  const int32_t framesPerColumn =
      std::max(VCtrl::views::TruncToPixel(parent->m_visibleRange / parent->Span() * rate), 0);
  // Screen y grows downwards, hence the subtraction below. In a lane 100 high a sample of 0.5 lies
  // at y 25, and at y 0 with a zoom of 2.
  const double half = m_height / 2.0;
  const double scale = half * parent->m_verticalZoom;
  const int64_t frames = buffer->GetFrames();
  // Plain 32-bit floats are read directly; every other format through the buffer's reader.
  const float* samples = (buffer->GetFormat() == VAudio::VAudioBuffer::kFormatFloat &&
                          buffer->GetBitsPerSample() == 32)
                             ? buffer->GetChannelData(static_cast<uint32_t>(m_channel))
                             : nullptr;
  // Distance between two successive samples of one channel, which is more than 1 when channels are
  // interleaved.
  const int64_t spacing = buffer->GetSampleSpacing();
  for (int32_t i = 1; i < width; ++i) {
    // The lane's column serves as the parent's x, which holds because the wave area starts at x 0.
    const int32_t first = parent->FrameAtX(i);
    double low = 0.0, high = 0.0;
    if (samples != nullptr) {
      // The frames the buffer's GetMinMax examines: first .. first + count, inside the buffer.
      const int64_t begin = std::max<int64_t>(first, 0);
      // The sum is made in 64 bits so that a large first frame cannot overflow. A column past the
      // end, or an empty buffer, gives end below begin, and the line falls on the centre with low
      // and high at 0.
      const int64_t end =
          std::min<int64_t>(std::max<int64_t>(int64_t{first} + framesPerColumn, 0), frames - 1);
      if (begin <= end) {
        float lo = samples[begin * spacing], hi = lo;
        for (int64_t f = begin + 1; f <= end; ++f) {
          const float s = samples[f * spacing];
          lo = std::min(lo, s);
          hi = std::max(hi, s);
        }
        low = lo;
        high = hi;
      }
    } else {
      buffer->GetMinMax(m_channel, first, framesPerColumn, &low, &high);
    }
    m_x1[i] = i;
    m_y1[i] = VCtrl::views::TruncToPixel(half - low * scale);
    m_x2[i] = i;
    m_y2[i] = VCtrl::views::TruncToPixel(half - high * scale);
  }
}

void CtrlAudioBufferView::CtrlAudioBufferChanView::Draw(VCtrl::IGraphicsContext* context) {
  context->Save();
  context->ClipRect(0, 0, m_width, m_height);
  context->DrawLine(1, m_height / 2, m_width - 1 + m_x, m_height / 2, *VColour::RedColour(), 0);
  if (m_buffer.Get() != nullptr) {
    // The costly scan of the samples happens here, at most once per change, however many setters
    // ran before the redraw.
    if (m_needsRecompute || m_columns == 0) ComputeColumns();
    const VColour& blue = *VColour::BlueColour();
    for (int32_t i = 1; i < m_columns; ++i) {
      // A flat column joins the previous one, so a flat stretch draws as one line.
      const bool flat = m_y1[i] == m_y2[i] && i > 1;
      context->DrawLine(flat ? m_x1[i - 1] : m_x1[i], m_y1[i], m_x2[i], m_y2[i], blue, 0);
    }
    DrawChildren(context, 0, kMaxZOrder);
  }
  context->Restore();
}

// --- the buffer view ---

VIMPLEMENT_CLASS(CtrlAudioBufferView, VCtrl::CtrlView)

CtrlAudioBufferView::CtrlAudioBufferView(VFoundation::VClass* cls)
    : CtrlView(cls ? cls : GetClass(), nullptr),
      m_viewStart(0.0),
      m_visibleRange(1.0),
      m_verticalZoom(1.0),
      m_pressX(0),
      m_pressY(0),
      m_pressStart(0.0),
      m_pressRange(0.0),
      m_pressTime(0.0),
      m_rulerDrag(false),
      m_acceptsDrops(true),
      m_selecting(false),
      m_selection(10000, 20000) {}

CtrlAudioBufferView::~CtrlAudioBufferView() = default;

bool CtrlAudioBufferView::Create(int32_t id, const SRect& rect, VCtrl::Ctrl* parent,
                                 VCtrl::ICtrlListener* listener) {
  const bool created = CtrlView::Create(id, rect, parent, listener);
  // A view 200 high gets a header at 0 to 15, waves at 15 to 185 and a ruler at 185 to 200.
  // SetBuffer sizes the lanes from m_wave, so Create has to run before it.
  m_header = SRect(0, 0, rect.width, kBarHeight);
  m_footer = SRect(0, rect.height - kBarHeight, rect.width, kBarHeight);
  m_wave = SRect(0, kBarHeight, rect.width, rect.height - 2 * kBarHeight);
  m_viewStart = 0.0;
  m_visibleRange = 1.0;
  return created;
}

// Pixels across which the visible range is spread, leaving one at each side for the frame. At
// least 1, because the conversions divide by it.
double CtrlAudioBufferView::Span() const { return std::max(m_width - 2, 1); }

// The default rate lets the conversions work before a sound is loaded.
double CtrlAudioBufferView::SampleRate() const {
  return m_buffer.Get() != nullptr ? m_buffer->GetSampleRate() : kDefaultRate;
}

// Length in seconds; 0 without a buffer or with a rate that is not positive.
double CtrlAudioBufferView::Duration() const {
  if (m_buffer.Get() == nullptr) return 0.0;
  const double rate = m_buffer->GetSampleRate();
  return rate > 0.0 ? m_buffer->GetFrames() / rate : 0.0;
}

double CtrlAudioBufferView::TimeAtX(int32_t x) const {
  return (x - 1) * m_visibleRange / Span() + m_viewStart;
}

// The inverse of TimeAtX: in its example 2.0 s gives x 251 again. The negated test also catches a
// range that is not a number.
int32_t CtrlAudioBufferView::XOfTime(double time) const {
  // A zero range shows nothing: every time lies at the first column.
  if (!(m_visibleRange > 0.0)) return 1;
  return VCtrl::views::TruncToPixel((time - m_viewStart) / m_visibleRange * Span() + 1.0);
}

int32_t CtrlAudioBufferView::FrameAtX(int32_t x) const {
  return VCtrl::views::TruncToPixel(TimeAtX(x) * SampleRate());
}

// Shows the whole sound from its start and replaces all lanes. A null buffer leaves no lanes and a
// range of 0.
void CtrlAudioBufferView::SetBuffer(VAudio::VAudioBuffer* buffer) {
  if (buffer != m_buffer.Get()) m_buffer = buffer;
  m_viewStart = 0.0;
  RemoveAllChildren();
  if (m_buffer.Get() == nullptr) {
    m_visibleRange = 0.0;
  } else {
    m_visibleRange = Duration();
    const int32_t channels = static_cast<int32_t>(m_buffer->GetChannels());
    // Whole pixels only: 170 pixels for 4 channels give lanes of 42, and the last 2 rows stay
    // empty.
    const int32_t laneHeight = channels > 0 ? m_wave.height / channels : 0;
    for (int32_t i = 0; i < channels; ++i) {
      auto* lane = new CtrlAudioBufferChanView();
      lane->SetTransient(true);
      lane->Create(100 + i, SRect(m_wave.x, m_wave.y + i * laneHeight, m_wave.width, laneHeight),
                   this, this);
      lane->SetBuffer(m_buffer, i);
      // Create has made the lane a child of this view, so the reference from new is given up.
      lane->Release();
    }
  }
  MarkChannelsDirty();
  Invalidate();
}

// Loads as 32-bit float, the format ComputeColumns reads directly. On failure the current sound
// and file name stay. The VSound goes at the end of the function, so the buffer lives on through
// m_buffer.
bool CtrlAudioBufferView::LoadSoundFile(const VFoundation::VString& path) {
  VFoundation::VOwned<VAudio::VSound> sound(new VAudio::VSound());
  if (!sound->LoadFromFileString(path, VAudio::VAudioBuffer::kFormatFloat, 32, 0)) {
    VApplication::Alert("Error loading sound file");
    return false;
  }
  m_fileName = path;
  SetBuffer(sound->GetBuffer());
  return true;
}

// Keeps the view inside the sound: with 10 s of sound and a range of 4 s, a start of 8 becomes 6.
// The limit at 0 comes last, so a range longer than the sound starts at 0.
void CtrlAudioBufferView::SetViewStart(double start) {
  if (m_buffer.Get() != nullptr) {
    const double duration = Duration();
    if (start + m_visibleRange > duration) start = duration - m_visibleRange;
  }
  start = std::max(start, 0.0);
  if (start == m_viewStart) return;
  m_viewStart = start;
  MarkChannelsDirty();
  Invalidate();
}

// The range is cut to the duration first, so the corrected start cannot be negative. In a 10 s
// sound seen from 6 s, widening the range to 8 s moves the start to 2.
void CtrlAudioBufferView::SetVisibleRange(double range) {
  if (m_buffer.Get() != nullptr) {
    const double duration = Duration();
    range = std::min(range, duration);
    if (m_viewStart + range > duration) m_viewStart = duration - range;
  }
  m_visibleRange = range;
  MarkChannelsDirty();
  Invalidate();
}

// A zoom of 1 makes full scale fill the lane; halving at that point changes nothing.
void CtrlAudioBufferView::SetVerticalZoom(double zoom) {
  zoom = std::max(zoom, 1.0);
  if (zoom == m_verticalZoom) return;
  m_verticalZoom = zoom;
  MarkChannelsDirty();
  Invalidate();
}

void CtrlAudioBufferView::MarkChannelsDirty() {
  for (int32_t i = 0; i < GetChildCount(); ++i) {
    Ctrl* child = GetChildAt(i);
    // The class check must come before the cast, as other controls may be children too.
    if (child != nullptr && child->IsMemberOfClass(CtrlAudioBufferChanView::GetClass())) {
      static_cast<CtrlAudioBufferChanView*>(child)->MarkDirty();
    }
  }
}

bool CtrlAudioBufferView::OnMouseDown(const SPoint& point, uint32_t) {
  if (VCtrl::views::IsInRect(m_footer, point)) {
    // Everything a ruler drag needs is recorded at the press, and OnMouseMove computes from these
    // values rather than from the last move, so rounding does not add up.
    m_pressX = point.x;
    m_pressY = point.y;
    m_pressStart = m_viewStart;
    m_pressRange = m_visibleRange;
    m_pressTime = TimeAtX(point.x);
    m_rulerDrag = true;
    SetCaptureCtrl(this);
  } else if (VCtrl::views::IsInRect(m_wave, point)) {
    m_selecting = true;
    const int32_t frame = FrameAtX(point.x);
    SetSelection(frame, 1);
    // During a selection m_pressStart holds the anchor as a frame number, not a time in seconds.
    m_pressStart = frame;
    SetCaptureCtrl(this);
    Invalidate();
  }
  return true;
}

bool CtrlAudioBufferView::OnMouseMove(const SPoint& point, uint32_t) {
  if (m_rulerDrag) {
    const int32_t dx = m_pressX - point.x;
    const int32_t dy = m_pressY - point.y;
    // The longer direction decides anew at each move: sideways scrolls at the range of the press,
    // up and down zooms.
    if (std::abs(dx) > std::abs(dy)) {
      SetViewStart(m_pressStart + (dx - 1) * m_visibleRange / Span());
      m_visibleRange = m_pressRange;
    } else {
      // 200 pixels up double the range and 100 down halve it; from 200 down on, the minimum
      // applies.
      const double range = std::max(kMinimumRange, (dy / 200.0 + 1.0) * m_pressRange);
      // The column where the pressed time would fall if the view kept its old start. Its distance
      // from the press then shifts the start, so the zoom stays centred on the pointer. Take a 10
      // s sound, span 500, start 0, range 4 and a press at x 251, which is 2 s: halving the range
      // gives column 500 and a start of 0.996, which puts 2 s at x 252.
      const int32_t pressedColumn =
          VCtrl::views::TruncToPixel((m_pressTime - m_pressStart) * Span() / range);
      SetViewStart(m_pressStart - range * (m_pressX - pressedColumn) / Span());
      SetVisibleRange(range);
    }
    MarkChannelsDirty();
    Invalidate();
  } else if (m_selecting) {
    const int32_t frames =
        m_buffer.Get() != nullptr ? static_cast<int32_t>(m_buffer->GetFrames()) : 0;
    // The frame count itself is allowed, because a selection ends before its last position. With
    // the anchor at 500, a drag back to frame 200 selects 300 frames from 200.
    const int32_t frame = std::clamp(FrameAtX(point.x), 0, frames);
    const auto anchor = static_cast<int32_t>(m_pressStart);
    SetSelection(std::min(frame, anchor), std::abs(frame - anchor));
    Invalidate();
  }
  return true;
}

bool CtrlAudioBufferView::OnMouseUp(const SPoint&, uint32_t) {
  if (m_rulerDrag || m_selecting) {
    SetCaptureCtrl(nullptr);
    m_rulerDrag = false;
    m_selecting = false;
  }
  return true;
}

bool CtrlAudioBufferView::OnDoubleClick(const SPoint& point, uint32_t) {
  if (VCtrl::views::IsInRect(m_footer, point)) {
    // Written directly, since a start of 0 with the full duration already keeps the limits of the
    // setters.
    m_viewStart = 0.0;
    m_visibleRange = m_buffer.Get() != nullptr ? Duration() : 1.0;
    MarkChannelsDirty();
    Invalidate();
  }
  return true;
}

bool CtrlAudioBufferView::OnKeyDown(int32_t keyCode, uint32_t modifiers) {
  const bool shift = (modifiers & 1u) != 0;
  const bool control = (modifiers & 2u) != 0;
  switch (keyCode) {
    case kEnd:
      // SetViewStart pulls this back by one range, so the end of the sound lands at the right
      // edge.
      SetViewStart(Duration());
      break;
    case kHome:
      SetViewStart(0.0);
      break;
    case kUp:
      if (!shift) SetVerticalZoom(m_verticalZoom * 2.0);
      break;
    case kDown:
      if (!shift) SetVerticalZoom(m_verticalZoom * 0.5);
      break;
    case kDelete:
      DeleteSelection();
      break;
    case 'A':
      if (control) SelectAll();
      break;
    case 'L':
      if (control) LoadWavFile();
      break;
    case 'S':
      if (control) SaveWavFile();
      break;
    case kComma:
      FadeInSelection();
      break;
    case kPeriod:
      FadeOutSelection();
      break;
    default:
      break;
  }
  return true;
}

void CtrlAudioBufferView::SelectAll() {
  SetSelection(0, m_buffer.Get() != nullptr ? static_cast<int32_t>(m_buffer->GetFrames()) : 0);
  MarkChannelsDirty();
  Invalidate();
}

// The question comes last, so the user is asked only when there is something to edit. After true,
// the callers may use m_buffer without another check.
bool CtrlAudioBufferView::ConfirmSelectionEdit(const char* question) {
  return m_selection.length >= 1 && m_buffer.Get() != nullptr &&
         VApplication::ConfirmOKCancel(question);
}

void CtrlAudioBufferView::DeleteSelection() {
  if (!ConfirmSelectionEdit("Delete selected samples: are you sure?")) return;
  if (!m_buffer->DeleteRange(m_selection)) return;
  // The sound is shorter now, so range and start are fitted again, range first. Viewing 4 to 10 s
  // of a 10 s sound and deleting 5 s gives a range of 5 from 0. The old selection named frames
  // that are gone, so it is cleared.
  SetVisibleRange(m_visibleRange);
  SetViewStart(m_viewStart);
  SetSelection(0, 0);
  MarkChannelsDirty();
  Invalidate();
}

// Changes the samples in place, from silence at the start of the selection to full level at its
// end. The length stays, so the view needs no fitting, but the lanes must read the samples again.
void CtrlAudioBufferView::FadeInSelection() {
  if (!ConfirmSelectionEdit("Fade In selected samples: are you sure?")) return;
  if (!m_buffer->ApplyGainRamp(m_selection, 0.0, 1.0)) return;
  MarkChannelsDirty();
  Invalidate();
}

void CtrlAudioBufferView::FadeOutSelection() {
  if (!ConfirmSelectionEdit("Fade Out selected samples: are you sure?")) return;
  if (!m_buffer->ApplyGainRamp(m_selection, 1.0, 0.0)) return;
  MarkChannelsDirty();
  Invalidate();
}

void CtrlAudioBufferView::LoadWavFile() {
  const VFoundation::VString path = VApplication::OpenFileDialog("Load wav file...", "", "wav");
  if (!path.IsEmpty()) LoadSoundFile(path);
}

void CtrlAudioBufferView::SaveWavFile() {
  const VFoundation::VString path =
      VApplication::SaveFileDialog("Save wav file...", m_fileName.CString(), "wav");
  // An empty path means no file was chosen, which ends quietly, even when there is no sound.
  if (path.IsEmpty()) return;
  if (m_buffer.Get() == nullptr) {
    VApplication::Alert("Error saving sound file: no sound to save");
    return;
  }
  std::string error;
  if (!WriteWavFile(m_buffer, path.CString(), &error)) {
    VApplication::Alert("Error saving sound file: %s", error.c_str());
  }
}

// Writes 32-bit float samples through an atomic file. The path gets the new content only at
// Commit, so each failure after Begin abandons the file and leaves what was there. The reason goes
// to error, which may be null.
bool CtrlAudioBufferView::WriteWavFile(VAudio::VAudioBuffer* buffer, const char* path,
                                       std::string* error) {
  const auto fail = [error](const std::string& why) {
    if (error != nullptr) *error = why;
    return false;
  };
  if (buffer == nullptr || path == nullptr) return fail("nothing to write");
  const int channels = static_cast<int>(buffer->GetChannels());
  const double rate = buffer->GetSampleRate();
  // The channel count must fit the 16 bits it is cast to. The negated range also rejects a rate
  // that is not a number.
  if (channels < 1 || channels > 0xFFFF || !(rate >= 1.0 && rate <= 10.0e6))
    return fail("no channels or no rate");
  platform::AtomicFile out;
  if (!out.Begin(path)) return fail(out.Error());
  // The descriptor stays the atomic file's: the writer does not close it.
  VAudio::VSoundFileWriter file;
  if (!file.OpenDescriptor(out.Descriptor(), false, VAudio::SoundFileType::kWav,
                           VAudio::SampleEncoding::kFloat32, static_cast<uint16_t>(channels),
                           static_cast<uint32_t>(std::lround(rate)))) {
    out.Abandon();
    return fail(std::strerror(file.ErrorNumber()));
  }
  constexpr int32_t kChunkFrames = 4096;
  std::vector<float> chunk(static_cast<size_t>(kChunkFrames) * channels);
  const auto frames = static_cast<int32_t>(buffer->GetFrames());
  bool written = true;
  // 10000 frames go out as 4096, 4096 and 1808, so memory use does not depend on the length of the
  // sound.
  for (int32_t start = 0; start < frames && written; start += kChunkFrames) {
    const int32_t count = std::min(kChunkFrames, frames - start);
    for (int32_t f = 0; f < count; ++f) {
      for (int c = 0; c < channels; ++c) {
        // Interleaved order: in stereo, frame 3 fills entries 6 and 7.
        chunk[static_cast<size_t>(f) * channels + c] =
            static_cast<float>(buffer->GetSampleAsDouble(c, start + f));
      }
    }
    written = file.WriteFloat(chunk.data(), static_cast<uint64_t>(count));
  }
  // Close runs even after a failed write, and its own failure counts too, since data may reach the
  // disk only then.
  if (!file.Close()) written = false;
  if (!written) {
    out.Abandon();
    return fail(file.ErrorNumber() != 0 ? std::strerror(file.ErrorNumber())
                                        : "the file could not be written");
  }
  if (!out.Commit()) return fail(out.Error());
  return true;
}

// Takes a single path with the extension wav. The listener hears of the drop only after the sound
// has loaded.
bool CtrlAudioBufferView::DropObject(int32_t, int32_t data, VFoundation::VObject* object) {
  if (object == nullptr || !object->IsMemberOfClass(VFoundation::VString::GetClass())) return false;
  if (!m_acceptsDrops) return false;
  const auto* path = static_cast<VFoundation::VString*>(object);
  if (!path->HasPathExtension("wav", false)) return false;
  if (!LoadSoundFile(*path)) return false;
  if (VCtrl::CtrlEvent* event = SendEvent(VCtrl::CtrlEvent::kDropFiles, 0)) {
    event->m_index = data;
    event->m_object = object;
    m_listener->OnCtrlEvent(event);
    // The object belongs to the caller, so the event must not keep a pointer to it after the call.
    event->m_object = nullptr;
  }
  return true;
}

void CtrlAudioBufferView::Draw(VCtrl::IGraphicsContext* context) {
  const VColour& white = *VColour::WhiteColour();
  context->FillRect(0, 0, m_width, m_wave.height, white);
  context->FillRect(0, m_wave.y + m_wave.height, m_width, m_height - m_wave.height - m_wave.y,
                    white);
  context->FillRect(m_wave, VColour(220, 240, 240, 255));
  // A buffer may report a rate of 0, and the selection is divided by it below.
  const double rate = SampleRate() > 0.0 ? SampleRate() : kDefaultRate;
  const int32_t x1 = m_selection.location < 0 ? 0 : XOfTime(m_selection.location / rate);
  // Added as double, because location plus length could overflow as integers. With the initial
  // selection at 44100 Hz, frames 10000 to 30000 are 0.227 to 0.680 s, which is x 114 to 341 for a
  // span of 500 and a range of 1 s. The fill comes before the children, so the waveform stays
  // visible on top.
  const int32_t x2 =
      XOfTime((static_cast<double>(m_selection.location) + m_selection.length) / rate);
  context->FillRect(x1, m_wave.y, x2 - x1, m_wave.height, VColour(180, 200, 200, 255));
  DrawHeader(context);
  DrawRuler(context);
  DrawChildren(context, 0, kMaxZOrder);
  context->FrameRect(0, 0, m_width, m_height, *VColour::BlackColour(), 0);
}

void CtrlAudioBufferView::DrawHeader(VCtrl::IGraphicsContext* context) {
  const VColour& black = *VColour::BlackColour();
  const int32_t ox = m_header.x, oy = m_header.y;
  context->FrameRect(m_header, black, 0);
  context->DrawText(ox + 2, oy + 1, "File:", black);
  const char* name = m_fileName.CString();
  // Shows only the name after the last path separator; a path without one is shown whole.
  if (const char* slash = std::strrchr(name, VFoundation::VFileManager::PathSeparator())) {
    name = slash + 1;
  }
  context->DrawText(ox + 30, oy + 1, name, *VColour::RedColour());
  if (m_buffer.Get() == nullptr) return;
  char text[128];
  VFoundation::VSPrintf(text, sizeof(text), "chans: %i  sams: %i  rate:%.1f",
                        static_cast<int>(m_buffer->GetChannels()),
                        static_cast<int>(m_buffer->GetFrames()),
                        m_buffer->GetSampleRate() / 1000.0);
  context->DrawText(ox + 200, oy + 1, text, black);
  VFoundation::VSPrintf(text, sizeof(text), "pos: %.3lfs  visRange: %.3lfs  vZoom: x%.1lf",
                        m_viewStart, m_visibleRange, m_verticalZoom);
  context->DrawText(ox + 390, oy + 1, text, black);
  // Start, length and end of the selection, in frames.
  VFoundation::VSPrintf(text, sizeof(text), "sel[%li:%li:%li]",
                        static_cast<long>(m_selection.location),
                        static_cast<long>(m_selection.length),
                        static_cast<long>(m_selection.location) + m_selection.length);
  context->DrawText(ox + 640, oy + 1, text, black);
}

void CtrlAudioBufferView::DrawRuler(VCtrl::IGraphicsContext* context) {
  // The step goes 1, 2, 10, 20, 100 ms and so on, multiplied by 2 and 5 in turn, until ten steps
  // cover the range. A range of 15 s passes 1 s, as ten of those are too short, and stops at 2 s.
  double step = 0.001;
  if (m_visibleRange > 0.01) {
    bool byTwo = true;
    // A range too large to count in steps ends the search at the largest finite step.
    while (step * 10.0 < m_visibleRange && step < 1.0e12) {
      step *= byTwo ? 2.0 : 5.0;
      byTwo = !byTwo;
    }
  }
  // Finer steps get more decimals, so neighbouring labels differ: a step of 2 shows one decimal,
  // 0.2 two and 0.02 three.
  const int decimals = step >= 10.0 ? 0 : step >= 1.0 ? 1 : step >= 0.1 ? 2 : 3;
  context->Save();
  context->ClipRect(m_footer.x, m_footer.y, m_footer.width, m_footer.height);
  const int32_t ox = m_footer.x, oy = m_footer.y;
  const double end = m_viewStart + m_visibleRange;
  // At most one tick per pixel and a few more: a range that is not a number draws none.
  int32_t ticks = 0;
  // Starts at a multiple of the step at or before the view start, so ticks keep their times while
  // scrolling and a label cut by the left edge is still drawn; the clip trims the rest.
  for (double t = std::floor(m_viewStart / step) * step; t < end && ticks < m_width + 20;
       t += step, ++ticks) {
    const int32_t x = XOfTime(t);
    context->DrawLine(ox + x, oy + 1, ox + x, oy + m_footer.height - 2, *VColour::LightGreyColour(),
                      0);
    char label[64];
    VFoundation::VSPrintf(label, sizeof(label), "%.*lf", decimals, t);
    // The box is 41 wide and begins 20 left of the tick, which centres the label on it.
    context->DrawTextCentred(ox + x - 20, oy + 1, 41, m_footer.height - 2, label,
                             *VColour::DarkGreyColour());
  }
  context->Restore();
  context->FrameRect(m_footer, *VColour::BlackColour(), 0);
}

}  // namespace VCtrlView
