// Test support for the views: a graphics context that records the lines, rectangles, ellipses,
// texts and images drawn (in the coordinates given, without clipping), so tests check
// geometry exactly. A text drawn in a rectangle is recorded where it lands, with the rectangle.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/media/colour.h"
#include "gui/toolkit/graphics_context.h"

namespace viewtest {

class DrawingRecorder : public VCtrl::IGraphicsContext {
 public:
  enum class Kind {
    kLine,
    kFill,
    kFrame,
    kText,
    kFillEllipse,
    kFrameEllipse,
    kImage,
    kFillRound,
    kFrameRound,
  };
  struct Op {
    Kind kind;
    int32_t x, y, w, h;  // a line: x, y to w, h
    VFoundation::VColour colour;
    std::string text;
    // A text of the rectangle form: the rectangle it is clipped to (its position above is
    // the offset added to the rectangle's corner, where the text lands).
    VCtrl::SRect clip = VCtrl::SRect();
    bool clipped = false;
  };

  void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const VFoundation::VColour& colour,
                int32_t) override;
  void FrameRect(int32_t x, int32_t y, int32_t w, int32_t h, const VFoundation::VColour& colour,
                 int32_t) override;
  void FrameRect(const VCtrl::SRect& r, const VFoundation::VColour& colour, int32_t) override;
  void FillRect(int32_t x, int32_t y, int32_t w, int32_t h,
                const VFoundation::VColour& colour) override;
  void FillRect(const VCtrl::SRect& r, const VFoundation::VColour& colour) override;
  using VCtrl::IGraphicsContext::FillRoundRect;
  using VCtrl::IGraphicsContext::FrameRoundRect;
  void DrawText(int32_t x, int32_t y, const char* text,
                const VFoundation::VColour& colour) override;
  void DrawText(int32_t x, int32_t y, const char* text, const VFoundation::VColour& colour,
                const VCtrl::SRect&) override;
  void DrawTextCentred(int32_t x, int32_t y, int32_t w, int32_t h, const char* text,
                       const VFoundation::VColour& colour) override;
  void FillEllipse(int32_t x, int32_t y, int32_t w, int32_t h,
                   const VFoundation::VColour& colour) override;
  // Round rectangles, without their radius.
  void FillRoundRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t,
                     const VFoundation::VColour& colour) override;
  void FrameRoundRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t,
                      const VFoundation::VColour& colour, int32_t) override;
  void FrameEllipse(int32_t x, int32_t y, int32_t w, int32_t h, const VFoundation::VColour& colour,
                    int32_t) override;
  void DrawImage(VFoundation::VImage*, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t,
                 int32_t, int32_t, int32_t) override;
  void DrawImageAlpha(VFoundation::VImage*, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t,
                      int32_t, int32_t, int32_t, float) override;
  State* GetState() override { return &m_state; }
  VCtrl::SSize& GetTextExtent(const char*, VCtrl::SSize& size) override { return size; }
  VCtrl::SSize& GetTextExtent(const VFoundation::VString&, VCtrl::SSize& size) override {
    return size;
  }
  VFoundation::VString* AbbreviateText(const VFoundation::VString&, int32_t) override {
    return new VFoundation::VString();
  }

  std::vector<Op> Of(Kind kind) const;
  // The texts drawn, in order.
  std::vector<std::string> Texts() const;
  // The first text op with that text, or null.
  const Op* FindText(const std::string& text) const;
  void Clear() { m_ops.clear(); }

  std::vector<Op> m_ops;
  State m_state;
};

}  // namespace viewtest
