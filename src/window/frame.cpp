#include "window/frame.h"

#include <cmath>

#include <QPainter>

namespace brumvale {

void Frame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QFontMetrics metrics = fontMetrics();
  // The glyphs' own height: capitals and CJK characters fill about one em.
  const int glyphHeight = static_cast<int>(std::ceil(font().pixelSize() > 0
                                                         ? font().pixelSize()
                                                         : font().pointSizeF() * logicalDpiY() / 72.0));
  const int lineY = glyphHeight / 2;
  const QColor shadow = palette().color(QPalette::Dark);
  const QColor light = palette().color(QPalette::Light);
  const QRect box(0, lineY, width() - 1, height() - lineY - 1);
  painter.setPen(shadow);
  painter.drawRect(box.adjusted(0, 0, -1, -1));
  painter.setPen(light);
  painter.drawRect(box.adjusted(1, 1, 0, 0));

  const QString caption = title();
  if (caption.isEmpty()) return;
  const int left = 6;
  const QRect captionRect(left, 0, metrics.horizontalAdvance(caption) + 4, glyphHeight + 2);
  painter.fillRect(captionRect, palette().color(QPalette::Window));
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                 QPalette::WindowText));
  // Centre the glyphs, not the line box, on the caption's height.
  const int baseline = (glyphHeight + metrics.capHeight()) / 2 + 1;
  painter.drawText(left + 2, baseline, caption);
}

}  // namespace brumvale
