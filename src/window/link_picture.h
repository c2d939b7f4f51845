#pragma once

#include <functional>

#include "window/pixel_picture.h"

class QMouseEvent;

namespace brumvale {

// A picture that raises Click like a link: a left-button press and a release over the picture.
// A release outside it, as when the user changes their mind, raises nothing.
class LinkPicture : public PixelPicture {
 public:
  using PixelPicture::PixelPicture;

  void OnClick(std::function<void()> handler) { click_ = std::move(handler); }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::function<void()> click_;
  bool pressed_ = false;
};

}  // namespace brumvale
