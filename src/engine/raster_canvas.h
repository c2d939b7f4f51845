#pragma once

#include <cstdint>
#include <vector>

#include "engine/interfaces.h"

namespace brumvale {

// A preview canvas in plain memory: width × height pixels of 0x00BBGGRR, black when clear.
// Used by the developer tools and the tests; the window draws into a QImage instead.
class RasterCanvas : public PreviewCanvas {
 public:
  RasterCanvas(int width, int height);

  double ScaleWidth() const override { return width_; }
  double ScaleHeight() const override { return height_; }
  void Clear() override;
  void Line(double x1, double y1, double x2, double y2, Colour colour) override;
  void Refresh() override { ++refreshCount_; }

  int Width() const { return width_; }
  int Height() const { return height_; }
  Colour Pixel(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }
  int RefreshCount() const { return refreshCount_; }

 private:
  void Plot(int x, int y, Colour colour);

  int width_;
  int height_;
  std::vector<Colour> pixels_;
  int refreshCount_ = 0;
};

}  // namespace brumvale
