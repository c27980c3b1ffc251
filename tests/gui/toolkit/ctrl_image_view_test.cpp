/*
 * Checks how an image view draws with and without a style, how it shows part of a larger image,
 * and which input its options let through. The drawing tests place the view at (10, 10) in a root,
 * paint it and read pixels in root coordinates. The others use a view without a parent and call
 * its handlers directly.
 */
#include "gui/toolkit/ctrl_image_view.h"

#include <gtest/gtest.h>

#include "foundation/core/string.h"
#include "foundation/support/xml_test_support.h"
#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/test_root.h"

namespace {

using toolkittest::TestRoot;
using VCtrl::CtrlImageView;
using VCtrl::CtrlImageViewStyle;
using VCtrl::SPoint;
using VCtrl::SRect;
using VFoundation::VOwned;

class ImageViewTest : public toolkittest::ControlTest {
 protected:
  CtrlImageView* Make(TestRoot& root, CtrlImageViewStyle* style) {
    auto* view = new CtrlImageView(style);
    view->Create(0, SRect(10, 10, 20, 20), &root, nullptr);
    view->Release();
    return view;
  }
  uint32_t Rgb(TestRoot& root, int32_t x, int32_t y) {
    return root.Canvas().PixelAt(x, y) & 0xffffff;
  }
};

TEST_F(ImageViewTest, DefaultLooksFollowTheStyle) {
  TestRoot root(40, 40);
  Make(root, nullptr);
  root.Paint(true);
  EXPECT_EQ(Rgb(root, 10, 10), 0u);
  EXPECT_EQ(Rgb(root, 15, 15), 0xffffffu);
  TestRoot named(40, 40);
  // A style made through its class fills the view with grey, while a view without a style fills it
  // with white; both have a black outline.
  auto* style = static_cast<CtrlImageViewStyle*>(CtrlImageViewStyle::GetClass()->CreateInstance());
  style->Release();
  Make(named, style);
  named.Paint(true);
  EXPECT_EQ(Rgb(named, 10, 10), 0u);
  EXPECT_EQ(Rgb(named, 15, 15), 0x808080u);
}

TEST_F(ImageViewTest, NoStretchShowsTheImageFromItsOffsetWithoutABorder) {
  TestRoot root(40, 40);
  auto* style =
      new CtrlImageViewStyle(CtrlImageViewStyle::kOptBorder | CtrlImageViewStyle::kOptNoStretch);
  style->Release();
  CtrlImageView* view = Make(root, style);
  // Red holds a pixel's x and green its y, so a colour on the canvas tells which image pixel was
  // drawn there.
  VOwned<VFoundation::VImage> image(toolkittest::MakeImage(
      64, 64, false, [](int32_t x, int32_t y) { return 0xff000000u | (x << 16) | (y << 8); }));
  view->SetImageAt(image.get(), SPoint(10, 20));
  root.Paint(true);
  // The view's first pixel shows image pixel (10, 20), which is 0x0a and 0x14. The last one lies
  // 19 further each way, at (29, 39), or 0x1d and 0x27. Both are corners, where a border would
  // have shown.
  EXPECT_EQ(Rgb(root, 10, 10), 0x0a1400u);
  EXPECT_EQ(Rgb(root, 29, 29), 0x1d2700u);
}

TEST_F(ImageViewTest, XmlWithoutAnImageClearsIt) {
  VOwned<CtrlImageView> view(new CtrlImageView());
  VOwned<VFoundation::VImage> image(toolkittest::SolidImage(4, 4, 0xff0000ff));
  view->SetImageAt(image.get(), SPoint(3, 3));
  // Reading replaces the whole content: the image set above goes, and the offset returns from (3,
  // 3) to (0, 0).
  ASSERT_TRUE(VFoundation::xmltest::ReadXML("<root><CtrlImageView/></root>", view.get()));
  EXPECT_EQ(view->GetImage(), nullptr);
  EXPECT_EQ(view->GetOffset(), SPoint(0, 0));
}

TEST_F(ImageViewTest, DropsAndClicksNeedTheirOptions) {
  VOwned<CtrlImageView> view(new CtrlImageView());
  VOwned<VFoundation::VString> name(new VFoundation::VString("missing.tga"));
  EXPECT_FALSE(view->OnDropFiles(SPoint(0, 0), 0, name.get(), 0));
  toolkittest::EventRecorder events;
  view->SetListener(&events);
  // The view answers true for the click with or without kOptMouseHandle; the option decides
  // whether the listener hears of it.
  EXPECT_TRUE(view->OnDoubleClick(SPoint(1, 1), 0));
  EXPECT_TRUE(events.m_events.empty());
  auto* style = new CtrlImageViewStyle(CtrlImageViewStyle::kOptDragNDrop |
                                       CtrlImageViewStyle::kOptMouseHandle);
  style->Release();
  view->SetStyle(style);
  EXPECT_TRUE(view->OnDropFiles(SPoint(0, 0), 0, name.get(), 0));  // taken, nothing loads
  EXPECT_EQ(view->GetImage(), nullptr);
  EXPECT_TRUE(view->OnDoubleClick(SPoint(1, 1), 0));
  EXPECT_EQ(events.Types(), std::vector<int32_t>{VCtrl::CtrlEvent::kDoubleClick});
}

}  // namespace
