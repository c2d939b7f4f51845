#include "window/pixel_picture.h"

#include <cmath>

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace brumvale {

bool IsWholeRatio(qreal ratio) { return ratio == std::floor(ratio); }

void PixelPicture::paintEvent(QPaintEvent* event) {
  QPixmap picture = pixmap();
  if (picture.isNull() || !IsWholeRatio(devicePixelRatioF())) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter painter(this);
  if (frameShape() != QFrame::NoFrame) drawFrame(&painter);
  if (!isEnabled()) {
    QStyleOption option;
    option.initFrom(this);
    picture = style()->generatedIconPixmap(QIcon::Disabled, picture, &option);
  }
  const QRect place = QStyle::alignedRect(layoutDirection(), alignment(),
                                          picture.deviceIndependentSize().toSize(), contentsRect());
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.drawPixmap(place.topLeft(), picture);
}

}  // namespace brumvale
