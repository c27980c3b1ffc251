/*
 * Keeps a list of titles with a failed flag for each and one current index, and derives each row's
 * look from them at drawing time: rows before the index are done, rows after it are still to come.
 * LoadImages decides between image and dot drawing by which images it keeps, and RowStep, RowTop
 * and Draw all follow that choice through IsImageMode. Changes to the current stage, the failed
 * flags or the images ask for a redraw, but AddStage does not.
 */
#include "installer/ui/pages/stage_display.h"

#include <algorithm>

#include "foundation/media/colour.h"
#include "foundation/media/image.h"
#include "gui/toolkit/font.h"
#include "gui/toolkit/graphics_context.h"

using VFoundation::VColour;
using VFoundation::VImage;
using VFoundation::VString;

namespace {

const VColour kBlack(0, 0, 0, 255);
const VColour kGrey(128, 128, 128, 255);
const VColour kRed(255, 0, 0, 255);
const VColour kBlue(0, 0, 255, 255);
const VColour kWhite(255, 255, 255, 255);

// The smallest size a title shrinks to so that it fits the column, and the space it keeps
// from the column's right edge.
constexpr int32_t kSmallestTitleSize = 10;
constexpr int32_t kTitleMargin = 4;

// Draws a stage's title from x; a title wider than the room left of the column's right edge
// is drawn in a smaller size of the font (down to kSmallestTitleSize), so it is not cut.
void DrawTitle(VCtrl::IGraphicsContext* context, int32_t x, int32_t y, int32_t room,
               const VString& title, const VColour& colour) {
  VFoundation::SSize size;
  context->GetTextExtent(title, size);
  if (size.width <= room) {
    context->DrawText(x, y, title.CString(), colour);
    return;
  }
  // The font in use is read through the concrete context class; with another kind of context, or
  // no font set, the default font stands in for it.
  auto* full = dynamic_cast<VCtrl::GraphicsContext*>(context);
  VApplication::VFont* previous = full != nullptr && full->GetFont() != nullptr
                                      ? full->GetFont()
                                      : VApplication::VFont::GetDefaultFont();
  // Keeps the earlier font alive while the context is switched to the smaller one, since it is set
  // again at the end.
  VFoundation::VObjectRef<VApplication::VFont> hold(previous);
  VFoundation::VOwned<VApplication::VFont> smaller(new VApplication::VFont());
  int32_t points = VApplication::VFont::kDefaultSize;
  // Goes down one size at a time and measures again, stopping at the first size that fits. A title
  // still too wide at size 10 is drawn at 10 all the same.
  while (size.width > room && points > kSmallestTitleSize) {
    --points;
    smaller->SetFont(previous->GetFace(), points, 0, previous->GetWeight());
    context->SetFont(smaller.get());
    context->GetTextExtent(title, size);
  }
  // Kept on the row's middle line.
  context->DrawText(x, y + (VApplication::VFont::kDefaultSize - points) / 2, title.CString(),
                    colour);
  // Puts the font back so that the next title is measured at its normal size again.
  context->SetFont(previous);
}

VImage* LoadStageImage(const VString& folder, const char* name) {
  VString path(folder);
  path.AppendPathComponent("Installer");
  path.AppendPathComponent("Resources");
  path.AppendPathComponent(name);
  return VImage::LoadImageFromFile(path.CString());
}

// Clears the pointer as well, because the images can be released several times: on each load,
// after a width mismatch and in the destructor.
void ReleaseImage(VImage** image) {
  if (*image != nullptr) (*image)->Release();
  *image = nullptr;
}

}  // namespace

VIMPLEMENT_CLASS(CStageDisplayPanel, VCtrl::Ctrl)

CStageDisplayPanel::CStageDisplayPanel(VFoundation::VClass* cls)
    : Ctrl(cls ? cls : GetClass()),
      m_doneImage(nullptr),
      m_notDoneImage(nullptr),
      m_currentImage(nullptr),
      m_failedImage(nullptr),
      m_current(0) {}

CStageDisplayPanel::~CStageDisplayPanel() { ReleaseImages(); }

void CStageDisplayPanel::ReleaseImages() {
  ReleaseImage(&m_doneImage);
  ReleaseImage(&m_notDoneImage);
  ReleaseImage(&m_currentImage);
  ReleaseImage(&m_failedImage);
}

// Both vectors grow together; IsStageFailed and the drawing code use one index for the two.
void CStageDisplayPanel::AddStage(const VString& title) {
  m_stages.push_back(title);
  m_failed.push_back(false);
}

void CStageDisplayPanel::SetStageFailed(int32_t index) {
  if (index < 0 || index >= GetStageCount()) return;
  // Nothing in this class resets the flag, so moving the current stage leaves the mark in place.
  m_failed[static_cast<size_t>(index)] = true;
  Invalidate();
}

bool CStageDisplayPanel::IsStageFailed(int32_t index) const {
  return index >= 0 && index < GetStageCount() && m_failed[static_cast<size_t>(index)];
}

void CStageDisplayPanel::DrawFailedMark(VCtrl::IGraphicsContext* context, int32_t x, int32_t y,
                                        int32_t size) {
  context->FillEllipse(x, y, size, size, kRed);
  context->FrameEllipse(x, y, size, size, kBlack, 0);
  // Keeps the cross inside the circle. For size 10 the inset is 2 and the last point 10 - 1 - 2 =
  // 7, so the strokes run between offsets 2 and 7; the minimum of 2 takes effect below size 8.
  const int32_t inset = std::max(size / 4, 2);
  const int32_t last = size - 1 - inset;
  context->DrawLine(x + inset, y + inset, x + last, y + last, kWhite, 0);
  context->DrawLine(x + inset, y + last, x + last, y + inset, kWhite, 0);
}

void CStageDisplayPanel::NextStage() {
  // The outer max covers an empty list: min(1, -1) gives -1, which becomes 0. With three stages,
  // index 2 stays at 2.
  m_current = std::max(std::min(m_current + 1, GetStageCount() - 1), 0);
  Invalidate();
}

void CStageDisplayPanel::PreviousStage() {
  m_current = std::max(m_current - 1, 0);
  Invalidate();
}

void CStageDisplayPanel::LoadImages(const VString& folder) {
  // All three are released first: a second load does not keep the old current image.
  ReleaseImages();
  m_doneImage = LoadStageImage(folder, "StageDone.tga");
  m_notDoneImage = LoadStageImage(folder, "StageNotDone.tga");
  m_currentImage = LoadStageImage(folder, "StageCurrent.tga");
  // Widths are compared only when all three images loaded. The text column is placed from the done
  // image's width, so unequal widths would not line up with it.
  if (m_doneImage != nullptr && m_notDoneImage != nullptr && m_currentImage != nullptr &&
      (m_doneImage->GetWidth() != m_notDoneImage->GetWidth() ||
       m_doneImage->GetWidth() != m_currentImage->GetWidth())) {
    ReleaseImages();
  }
  // The failed mark's image is used only at the others' width (else the mark is drawn).
  m_failedImage = LoadStageImage(folder, "StageFailed.tga");
  // IsImageMode is tested first because it guarantees that m_doneImage is not null when its width
  // is read.
  if (m_failedImage != nullptr &&
      (!IsImageMode() || m_failedImage->GetWidth() != m_doneImage->GetWidth())) {
    ReleaseImage(&m_failedImage);
  }
  Invalidate();
}

int32_t CStageDisplayPanel::RowStep() const {
  // A done image 20 high gives rows 25 apart, however many stages there are.
  if (IsImageMode()) return m_doneImage->GetHeight() + kImageRowGap;
  // Dot mode shares the control's height among the stages, rounding down: a height of 340 with 7
  // stages gives 48. The empty test avoids a division by zero.
  return m_stages.empty() ? 0 : m_height / GetStageCount();
}

int32_t CStageDisplayPanel::RowTop(int32_t index) const {
  if (!IsImageMode()) return kDotTop + index * RowStep();
  // Picks the image by the same rule as DrawWithImages, so the row is centred for the image of its
  // state.
  const VImage* image = index == m_current  ? m_currentImage
                        : index < m_current ? m_doneImage
                                            : m_notDoneImage;
  // The current image may be missing even in image mode; the done image's height then stands in.
  const int32_t height = image != nullptr ? image->GetHeight() : m_doneImage->GetHeight();
  // Centres the image in its row. With a done image 20 high the step is 25, so a current image 16
  // high at index 1 gets 25 + (25 - 16) / 2 + 11 = 40, the half being rounded down to 4.
  return index * RowStep() + (RowStep() - height) / 2 + kImageRowOffset;
}

void CStageDisplayPanel::Draw(VCtrl::IGraphicsContext* context) {
  if (m_stages.empty()) return;
  if (IsImageMode()) {
    DrawWithImages(context);
  } else {
    DrawWithDots(context);
  }
}

void CStageDisplayPanel::DrawWithImages(VCtrl::IGraphicsContext* context) {
  const int32_t step = RowStep();
  // An image width of 16 puts the titles at x = 23.
  const int32_t textX = m_doneImage->GetWidth() + kTextGap;
  for (int32_t i = 0; i < GetStageCount(); ++i) {
    VImage* image = m_notDoneImage;
    const VColour* colour = &kGrey;
    if (i == m_current) {
      image = m_currentImage;
      colour = &kRed;
    } else if (i < m_current) {
      image = m_doneImage;
      colour = &kBlack;
    }
    // Checked after the current and done cases so that a failure overrides the colour and, when
    // there is a failed image, the picture as well.
    if (IsStageFailed(i)) {
      colour = &kRed;
      if (m_failedImage != nullptr) image = m_failedImage;
    }
    if (image == nullptr) continue;  // no current image: the row stays blank
    const int32_t height = image->GetHeight();
    const int32_t top = RowTop(i);
    if (IsStageFailed(i) && m_failedImage == nullptr) {
      // The mark takes the smallest of image width, row step and image height as its side, so it
      // stays round and within one row.
      DrawFailedMark(context, kImageX, top, std::min(image->GetWidth(), std::min(step, height)));
    } else {
      // The target height is limited to the row step while the source is the whole image: an image
      // 30 high in rows of 25 is drawn into a height of 25.
      context->DrawImage(image, kImageX, top, image->GetWidth(), std::min(step, height), 0, 0,
                         image->GetWidth(), height);
    }
    // The title starts an eighth of the image height below its top, 2 for a height of 20.
    DrawTitle(context, textX, top + height / 8, m_width - textX - kTitleMargin, m_stages[i],
              *colour);
  }
}

void CStageDisplayPanel::DrawWithDots(VCtrl::IGraphicsContext* context) {
  for (int32_t i = 0; i < GetStageCount(); ++i) {
    const int32_t y = RowTop(i);
    if (IsStageFailed(i)) {
      // Titles start 2 above the dot's top, so the first row's text begins at y = 0. In a column
      // 120 wide a title has 120 - 16 - 4 = 100 of room.
      DrawTitle(context, kDotTextX, y - 2, m_width - kDotTextX - kTitleMargin, m_stages[i], kRed);
      DrawFailedMark(context, kDotX, y, kDotSize);
      continue;
    }
    DrawTitle(context, kDotTextX, y - 2, m_width - kDotTextX - kTitleMargin, m_stages[i],
              i <= m_current ? kBlack : kGrey);
    const VColour& fill = i == m_current ? kRed : i < m_current ? kBlue : kGrey;
    context->FrameEllipse(kDotX, y, kDotSize, kDotSize, kBlack, 0);
    context->FillEllipse(kDotX, y, kDotSize, kDotSize, fill);
  }
}
