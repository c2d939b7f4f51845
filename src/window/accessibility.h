#pragma once

#include <QWidget>

namespace brumvale {

// The shutdown countdown's panel: a plain widget that a screen reader knows as an alert, so that
// it speaks the panel as soon as it shows.
class AlertPanel : public QWidget {
 public:
  using QWidget::QWidget;
};

// Makes the window's self-drawn widgets known to Qt's accessibility with the role of what they
// show: the seven-segment clock as text, the preview as a picture, the link pictures as links
// that can be pressed, the countdown's panel as an alert. Their names and descriptions are the
// widgets' own (setAccessibleName, setAccessibleDescription). Safe to call more than once.
void InstallAccessibleFactory();

}  // namespace brumvale
