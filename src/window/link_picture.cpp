#include "window/link_picture.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace brumvale {

LinkPicture::LinkPicture(QWidget* parent) : PixelPicture(parent) { setFocusPolicy(Qt::TabFocus); }

void LinkPicture::Activate() {
  if (click_) click_();
}

void LinkPicture::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    pressed_ = true;
    event->accept();
  } else {
    QLabel::mousePressEvent(event);
  }
}

void LinkPicture::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QLabel::mouseReleaseEvent(event);
    return;
  }
  const bool click = pressed_ && rect().contains(event->position().toPoint());
  pressed_ = false;
  event->accept();
  if (click) Activate();
}

void LinkPicture::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      event->accept();
      if (!event->isAutoRepeat()) Activate();
      return;
    default:
      PixelPicture::keyPressEvent(event);
  }
}

void LinkPicture::paintEvent(QPaintEvent* event) {
  PixelPicture::paintEvent(event);
  if (!hasFocus()) return;
  QPainter painter(this);
  QStyleOptionFocusRect option;
  option.initFrom(this);
  style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

}  // namespace brumvale
