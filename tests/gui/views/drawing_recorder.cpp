/*
 * Stands in for a drawing context in tests: instead of painting, each drawing call appends one
 * entry to m_ops, in call order. The overloads that take a rectangle for frames and fills pass on
 * to the coordinate forms, so both leave the same entry. Tests then read the list back by kind or
 * by text. Arguments without a name are not kept, so tests cannot check them.
 */
#include "gui/views/drawing_recorder.h"

namespace viewtest {

using VFoundation::VColour;

// The entry holds both end points, so its third and fourth numbers are a position here, not a
// size: a line from (5, 8) to (25, 8) is stored as 5, 8, 25, 8.
void DrawingRecorder::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                               const VColour& colour, int32_t) {
  m_ops.push_back({Kind::kLine, x1, y1, x2, y2, colour, {}});
}

void DrawingRecorder::FrameRect(int32_t x, int32_t y, int32_t w, int32_t h, const VColour& colour,
                                int32_t) {
  m_ops.push_back({Kind::kFrame, x, y, w, h, colour, {}});
}

// The dash value is handed on but dropped by the other overload, so dashed and plain frames look
// alike in the list.
void DrawingRecorder::FrameRect(const VCtrl::SRect& r, const VColour& colour, int32_t dash) {
  FrameRect(r.x, r.y, r.width, r.height, colour, dash);
}

void DrawingRecorder::FillRect(int32_t x, int32_t y, int32_t w, int32_t h, const VColour& colour) {
  m_ops.push_back({Kind::kFill, x, y, w, h, colour, {}});
}

void DrawingRecorder::FillRect(const VCtrl::SRect& r, const VColour& colour) {
  FillRect(r.x, r.y, r.width, r.height, colour);
}

void DrawingRecorder::FillRoundRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t,
                                    const VColour& colour) {
  m_ops.push_back({Kind::kFillRound, x, y, w, h, colour, {}});
}

void DrawingRecorder::FrameRoundRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t,
                                     const VColour& colour, int32_t) {
  m_ops.push_back({Kind::kFrameRound, x, y, w, h, colour, {}});
}

void DrawingRecorder::DrawText(int32_t x, int32_t y, const char* text, const VColour& colour) {
  // A null text is stored as an empty string, since building a std::string from null is undefined.
  // The size stays 0 because the text is not measured.
  m_ops.push_back({Kind::kText, x, y, 0, 0, colour, text ? text : ""});
}

void DrawingRecorder::DrawText(int32_t x, int32_t y, const char* text, const VColour& colour,
                               const VCtrl::SRect& rect) {
  // The position is an offset into the rectangle, as the context draws it.
  Op op{Kind::kText, x + rect.x, y + rect.y, 0, 0, colour, text ? text : ""};
  // An offset of (4, 2) in a rectangle at (10, 20) is recorded at (14, 22), while the clip keeps
  // the rectangle itself. The flag tells this entry from unclipped text.
  op.clip = rect;
  op.clipped = true;
  m_ops.push_back(op);
}

// Stores the box that the text is centred in, not the place where the letters would fall. The kind
// is the same as for other text, so Texts and FindText see it too.
void DrawingRecorder::DrawTextCentred(int32_t x, int32_t y, int32_t w, int32_t h, const char* text,
                                      const VColour& colour) {
  m_ops.push_back({Kind::kText, x, y, w, h, colour, text ? text : ""});
}

void DrawingRecorder::FillEllipse(int32_t x, int32_t y, int32_t w, int32_t h,
                                  const VColour& colour) {
  m_ops.push_back({Kind::kFillEllipse, x, y, w, h, colour, {}});
}

void DrawingRecorder::FrameEllipse(int32_t x, int32_t y, int32_t w, int32_t h,
                                   const VColour& colour, int32_t) {
  m_ops.push_back({Kind::kFrameEllipse, x, y, w, h, colour, {}});
}

// Keeps just the target rectangle. The image and the remaining numbers are dropped, and the colour
// is a default one.
void DrawingRecorder::DrawImage(VFoundation::VImage*, int32_t dx, int32_t dy, int32_t dw,
                                int32_t dh, int32_t, int32_t, int32_t, int32_t) {
  m_ops.push_back({Kind::kImage, dx, dy, dw, dh, VColour(), {}});
}

void DrawingRecorder::DrawImageAlpha(VFoundation::VImage*, int32_t dx, int32_t dy, int32_t dw,
                                     int32_t dh, int32_t, int32_t, int32_t, int32_t, float) {
  // Recorded as the same kind as DrawImage, so the two calls cannot be told apart afterwards.
  m_ops.push_back({Kind::kImage, dx, dy, dw, dh, VColour(), {}});
}

// Returns copies in call order, which stay valid when more drawing is recorded.
std::vector<DrawingRecorder::Op> DrawingRecorder::Of(Kind kind) const {
  std::vector<Op> found;
  for (const Op& op : m_ops) {
    if (op.kind == kind) found.push_back(op);
  }
  return found;
}

// Repeated and empty texts are kept, so the result has one string for each text call.
std::vector<std::string> DrawingRecorder::Texts() const {
  std::vector<std::string> texts;
  for (const Op& op : m_ops) {
    if (op.kind == Kind::kText) texts.push_back(op.text);
  }
  return texts;
}

// Gives the first exact match, or null if there is none. The pointer leads into m_ops, so a
// further drawing call can make it invalid by growing the vector.
const DrawingRecorder::Op* DrawingRecorder::FindText(const std::string& text) const {
  for (const Op& op : m_ops) {
    if (op.kind == Kind::kText && op.text == text) return &op;
  }
  return nullptr;
}

}  // namespace viewtest
