#pragma once

#include <QLabel>

class QPaintEvent;

namespace brumvale {

// Whether `ratio`, a device pixel ratio, is a whole factor: there a picture drawn without
// smoothing shows each of its pixels as a square of whole device pixels.
bool IsWholeRatio(qreal ratio);

// A label that shows its picture pixel for pixel. On a screen scaled by a whole factor (2 for
// QT_SCALE_FACTOR=2 or a Wayland output of scale 2) each pixel of the picture becomes a square
// of whole device pixels, where QLabel would smooth the enlarged picture into a blur; the clock's
// bitmaps and the link pictures are drawn for exactly their pixels. At other factors it draws as
// QLabel does.
class PixelPicture : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace brumvale
