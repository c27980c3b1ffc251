// CStageDisplayPanel: the narrow column at the installer window's left edge that lists the
// titles of the wizard pages (the stages) from top to bottom and marks each as done, current
// or still to come: with three small images from the installer's resources when they are
// there ("StageDone.tga", "StageNotDone.tga", "StageCurrent.tga"), else with coloured dots.
// The window appends one stage per page and moves the current stage with Next and Back. A
// stage that failed (the install's, when the install failed) keeps its failed mark whatever
// the current stage: "StageFailed.tga" when it is there, else a red dot with a white cross,
// and its title in red.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/core/string.h"
#include "gui/toolkit/ctrl.h"

namespace VFoundation {
class VImage;
}

class CStageDisplayPanel : public VCtrl::Ctrl {
  VDECLARE_CLASS(CStageDisplayPanel)
  using Ctrl::Create;

  // Space between the image column and the text column, and the image column's left edge.
  static constexpr int32_t kImageX = 5;
  static constexpr int32_t kTextGap = 7;
  // Extra space between the rows of image mode, and the rows' offset from the top.
  static constexpr int32_t kImageRowGap = 5;
  static constexpr int32_t kImageRowOffset = 11;
  // Dot mode: the dots' size and position, and the text column.
  static constexpr int32_t kDotSize = 10;
  static constexpr int32_t kDotX = 2;
  static constexpr int32_t kDotTop = 2;
  static constexpr int32_t kDotTextX = 16;

  explicit CStageDisplayPanel(VFoundation::VClass* cls = nullptr);
  ~CStageDisplayPanel() override;

  // Appends a copy of the title.
  void AddStage(const VFoundation::VString& title);
  // Moves the current stage one down (at most to the last stage) or up (at least to the
  // first) and redraws.
  void NextStage();
  void PreviousStage();
  // Marks the stage as failed (nothing for an index outside the stages) and redraws.
  void SetStageFailed(int32_t index);
  bool IsStageFailed(int32_t index) const;
  // Loads the three stage images from "Installer/Resources" below the folder. A missing file
  // leaves that image empty; three images of unequal widths are all dropped (dot mode).
  void LoadImages(const VFoundation::VString& folder);

  void Draw(VCtrl::IGraphicsContext* context) override;

  int32_t GetStageCount() const { return static_cast<int32_t>(m_stages.size()); }
  int32_t GetCurrentStage() const { return m_current; }
  const VFoundation::VString& GetStage(int32_t index) const { return m_stages.at(index); }
  // Whether the stages are drawn with images (the done and not-done images are there).
  bool IsImageMode() const { return m_doneImage != nullptr && m_notDoneImage != nullptr; }
  // The top of stage i's row: its image (image mode) or its dot (dot mode).
  int32_t RowStep() const;
  int32_t RowTop(int32_t index) const;

 private:
  void ReleaseImages();
  void DrawWithImages(VCtrl::IGraphicsContext* context);
  void DrawWithDots(VCtrl::IGraphicsContext* context);
  // The failed mark without its image: a red dot with a white cross in the square.
  static void DrawFailedMark(VCtrl::IGraphicsContext* context, int32_t x, int32_t y, int32_t size);

  std::vector<VFoundation::VString> m_stages;
  VFoundation::VImage* m_doneImage;
  VFoundation::VImage* m_notDoneImage;
  VFoundation::VImage* m_currentImage;
  VFoundation::VImage* m_failedImage;
  std::vector<bool> m_failed;  // per stage
  int32_t m_current;
};
