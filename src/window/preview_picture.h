#pragma once

#include <QImage>
#include <QWidget>

#include "engine/interfaces.h"

namespace brumvale {

// The picture box the waveform preview is drawn into. It keeps its drawing in a QImage (the
// persistent picture), so a repaint shows the last drawing without asking the engine again.
class PreviewPicture : public QWidget, public PreviewCanvas {
 public:
  explicit PreviewPicture(QWidget* parent = nullptr);

  double ScaleWidth() const override { return width(); }
  double ScaleHeight() const override { return height(); }
  void Clear() override;
  void Line(double x1, double y1, double x2, double y2, Colour colour) override;
  void Refresh() override;

  const QImage& Image() const { return image_; }
  // How often a drawing was finished: once per rendering pass.
  int RefreshCount() const { return refreshCount_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage image_;
  int refreshCount_ = 0;
};

}  // namespace brumvale
