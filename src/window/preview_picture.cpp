#include "window/preview_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <QPainter>

namespace brumvale {
namespace {

constexpr QRgb kBackground = qRgb(0, 0, 0);

int Nearest(double v) { return static_cast<int>(std::nearbyint(v)); }

}  // namespace

PreviewPicture::PreviewPicture(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
}

void PreviewPicture::Clear() {
  if (image_.size() != size()) image_ = QImage(size(), QImage::Format_RGB32);
  image_.fill(kBackground);
}

void PreviewPicture::Line(double x1, double y1, double x2, double y2, Colour colour) {
  // The same rasterisation as the engine's memory canvas, so that the window shows exactly the
  // picture the developer tools write: end points rounded, both included.
  const QRgb rgb = qRgb(RedOf(colour), GreenOf(colour), BlueOf(colour));
  const int ax = Nearest(x1);
  const int ay = Nearest(y1);
  const int bx = Nearest(x2);
  const int by = Nearest(y2);
  const int steps = std::max(std::abs(bx - ax), std::abs(by - ay));
  for (int i = 0; i <= steps; ++i) {
    const double f = steps == 0 ? 0.0 : static_cast<double>(i) / steps;
    const int x = Nearest(ax + f * (bx - ax));
    const int y = Nearest(ay + f * (by - ay));
    if (image_.rect().contains(x, y)) image_.setPixel(x, y, rgb);
  }
}

void PreviewPicture::Refresh() {
  ++refreshCount_;
  update();
}

void PreviewPicture::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (image_.isNull()) {
    painter.fillRect(rect(), QColor::fromRgb(kBackground));
  } else {
    painter.drawImage(0, 0, image_);
  }
}

}  // namespace brumvale
