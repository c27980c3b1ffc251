// What the image tools share for drawing with cairo: a colour, a vertical gradient fill and the
// turn of a drawn surface into a picture of straight colours.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <functional>

#include "tools/skingen/images.h"

namespace skingen {

struct Rgb {
  double r;
  double g;
  double b;
};

void SetColour(cairo_t* cr, const Rgb& c, double alpha = 1.0);

// The colour a fraction t of the way from a to b.
Rgb Mix(const Rgb& a, const Rgb& b, double t);

// Fills the current path, keeping it, with a vertical gradient between two colours over
// [y0, y1].
void FillGradient(cairo_t* cr, double y0, double y1, const Rgb& top, const Rgb& bottom);

// The picture of an ARGB image surface: cairo keeps premultiplied colours, the files hold
// straight ones. Without alpha every pixel ends opaque.
Picture ToPicture(const char* name, cairo_surface_t* surface, bool alpha);

// Draws into a new ARGB surface of that size and turns it into a picture. Without alpha the
// drawing must cover the whole image.
Picture Draw(const char* name, int32_t width, int32_t height, bool alpha,
             const std::function<void(cairo_t*)>& draw);

}  // namespace skingen
