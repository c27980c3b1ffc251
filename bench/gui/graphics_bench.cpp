// Drawing costs of the graphics context on an off-screen 800 x 600 back buffer: a full redraw
// of a panel of 50 controls (background frame, knob strip blits, fills, frames and labels) and
// the redraw of one 40 x 40 knob frame, as an animation tick repaints it.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "foundation/media/colour.h"
#include "foundation/media/image.h"
#include "gui/toolkit/graphics_context.h"
#include "platform/gui/canvas.h"

namespace {

using VFoundation::SRect;
using VFoundation::VColour;
using VFoundation::VImage;

// Both sizes fix the strip's geometry: the frames are stacked vertically, so the strip is 40
// pixels wide and 40 * 64 = 2560 high, and frame f starts at row f * 40.
constexpr int kKnobFrames = 64;
constexpr int kKnobSide = 40;

// Fills a bitmap row by row with a cheap pattern, four bytes a pixel with alpha and three without;
// the casts wrap values above 255. Alpha follows x * y, so a blit meets clear, partial and nearly
// opaque pixels. The caller holds the returned reference, which Scene gives back in its
// destructor.
VImage* MakeImage(int width, int height, bool alpha) {
  auto* image = new VImage();
  VFoundation::VBitmap* bitmap = VFoundation::VBitmap::Create(width, height, alpha ? 32 : 24);
  const int step = alpha ? 4 : 3;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bitmap->GetRow(y);
    for (int x = 0; x < width; ++x) {
      row[x * step + 0] = static_cast<uint8_t>(x * 7);
      row[x * step + 1] = static_cast<uint8_t>(y * 3);
      row[x * step + 2] = static_cast<uint8_t>(x + y);
      if (alpha) row[x * step + 3] = static_cast<uint8_t>((x * y) & 0xff);
    }
  }
  image->SetBitmap(bitmap);
  image->SetHasAlpha(alpha);
  return image;
}

struct Scene {
  Scene()
      : canvas(platform::gui::Canvas::CreateImage(800, 600, false)),
        background(MakeImage(64, 64, false)),
        knobStrip(MakeImage(kKnobSide, kKnobSide * kKnobFrames, true)),
        button(MakeImage(30, 20, false)) {
    context.SetDC(0, canvas.get());
  }
  ~Scene() {
    context.ReleaseDC();
    background->Release();
    knobStrip->Release();
    button->Release();
  }

  // 20 knobs (strip frames), 15 buttons (blits and frames), 15 labels (fills and text).
  void DrawPanel(int frame) {
    context.SetOrigin({0, 0});
    context.SetLocalDirtyRect(SRect(0, 0, 800, 600));
    context.DrawImageFrame(background, VColour(40, 40, 48), SRect(0, 0, 800, 600), 8);
    for (int i = 0; i < 50; ++i) {
      // A grid of ten columns and five rows: control 23 lands at x = 20 + 3 * 76 = 248, y = 20 + 2
      // * 110 = 240. The last one ends at 774 x 560, inside the canvas.
      const int x = 20 + (i % 10) * 76;
      const int y = 20 + (i / 10) * 110;
      context.Translate(x, y);
      context.SetLocalDirtyRect(SRect(0, 0, 70, 100));
      if (i < 20) {
        // Neighbouring knobs show different frames, and each knob moves on by one per redraw. With
        // frame 60, knob 10 takes 70 % 64 = 6, which starts at strip row 240.
        const int f = (frame + i) % kKnobFrames;
        context.DrawImage(knobStrip, 0, 0, kKnobSide, kKnobSide, 0, f * kKnobSide, kKnobSide,
                          kKnobSide);
        context.DrawTextCentred(0, 44, kKnobSide, 14, "Cutoff", VColour(220, 220, 220));
      } else if (i < 35) {
        context.DrawImage(button, 0, 0);
        context.FrameRect(0, 0, 30, 20, VColour(0, 0, 0), 0);
      } else {
        context.FillRect(0, 0, 70, 18, VColour(20, 20, 20));
        context.FrameRect(0, 0, 70, 18, VColour(90, 90, 90), 0);
        context.DrawText(2, 2, "Resonance 0.75", VColour(255, 255, 255));
      }
      // Translations add up, so each control's offset is undone before the next one is applied.
      context.Translate(-x, -y);
    }
  }

  void DrawKnob(int frame) {
    context.SetOrigin({100, 100});
    context.SetLocalDirtyRect(SRect(0, 0, kKnobSide, kKnobSide));
    // The clip set below lasts only until Restore, so repeated calls do not pile up clips on the
    // shared context.
    context.Save();
    context.ClipRect(0, 0, kKnobSide, kKnobSide);
    context.DrawImageFrame(background, VColour(40, 40, 48), SRect(0, 0, kKnobSide, kKnobSide), 8);
    context.DrawImage(knobStrip, 0, 0, kKnobSide, kKnobSide, 0, (frame % kKnobFrames) * kKnobSide,
                      kKnobSide, kKnobSide);
    context.Restore();
  }

  // Declared before the context that draws on it, so it is created first and destroyed last.
  std::unique_ptr<platform::gui::Canvas> canvas;
  VCtrl::GraphicsContext context;
  VImage* background;
  VImage* knobStrip;
  VImage* button;
};

void BM_FullRedrawOf50Controls(benchmark::State& state) {
  Scene scene;
  int frame = 0;
  scene.DrawPanel(frame);  // converts the images once, as the first paint does
  for (auto _ : state) {
    scene.DrawPanel(++frame);
    benchmark::DoNotOptimize(scene.canvas->PixelAt(400, 300));
  }
}
BENCHMARK(BM_FullRedrawOf50Controls)->Unit(benchmark::kMillisecond);

void BM_RedrawOneKnobFrame(benchmark::State& state) {
  Scene scene;
  int frame = 0;
  // An untimed first draw, so that one-time image work stays out of the measured loop.
  scene.DrawKnob(frame);
  for (auto _ : state) {
    scene.DrawKnob(++frame);
    benchmark::DoNotOptimize(scene.canvas->PixelAt(110, 110));
  }
}
BENCHMARK(BM_RedrawOneKnobFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
