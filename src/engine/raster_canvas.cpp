#include "engine/raster_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace brumvale {

RasterCanvas::RasterCanvas(int width, int height)
    : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height, 0) {}

void RasterCanvas::Clear() { std::fill(pixels_.begin(), pixels_.end(), 0); }

void RasterCanvas::Line(double x1, double y1, double x2, double y2, Colour colour) {
  const int ax = static_cast<int>(std::nearbyint(x1));
  const int ay = static_cast<int>(std::nearbyint(y1));
  const int bx = static_cast<int>(std::nearbyint(x2));
  const int by = static_cast<int>(std::nearbyint(y2));
  const int steps = std::max(std::abs(bx - ax), std::abs(by - ay));
  for (int i = 0; i <= steps; ++i) {
    const double f = steps == 0 ? 0.0 : static_cast<double>(i) / steps;
    Plot(static_cast<int>(std::nearbyint(ax + f * (bx - ax))),
         static_cast<int>(std::nearbyint(ay + f * (by - ay))), colour);
  }
}

void RasterCanvas::Plot(int x, int y, Colour colour) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  pixels_[static_cast<std::size_t>(y) * width_ + x] = colour;
}

}  // namespace brumvale
