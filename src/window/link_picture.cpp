#include "window/link_picture.h"

#include <QMouseEvent>

namespace brumvale {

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
  if (click && click_) click_();
}

}  // namespace brumvale
