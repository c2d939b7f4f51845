#pragma once

#include <functional>

#include "window/pixel_picture.h"

class QKeyEvent;
class QMouseEvent;

namespace brumvale {

// A picture that raises Click like a link: a left-button press and a release over the picture.
// A release outside it, as when the user changes their mind, raises nothing. Tab reaches it, and
// Enter or Space raise Click too; a click of the mouse does not take the focus, so the dotted
// frame that shows the focus appears only for the keyboard's user.
class LinkPicture : public PixelPicture {
 public:
  explicit LinkPicture(QWidget* parent = nullptr);

  void OnClick(std::function<void()> handler) { click_ = std::move(handler); }
  // Raises Click, as the keyboard and a screen reader's press do.
  void Activate();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  std::function<void()> click_;
  bool pressed_ = false;
};

}  // namespace brumvale
