#pragma once

#include <QGroupBox>

namespace brumvale {

// A frame: an etched rectangle with its caption in the top border. The caption sits in the
// first 12 pixels, as the window's layout expects, whatever the line spacing of the font (the
// CJK fonts' is half as large again as their glyphs).
class Frame : public QGroupBox {
 public:
  using QGroupBox::QGroupBox;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace brumvale
