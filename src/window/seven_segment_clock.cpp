#include "window/seven_segment_clock.h"

#include <iterator>
#include <tuple>

#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QString>

#include "platform/resources.h"
#include "window/pixel_picture.h"

namespace brumvale {
namespace {

// The resource names of the bitmaps, in the order of SegmentBitmap.
constexpr const char* kBitmapNames[] = {"seg0", "seg1", "seg2", "seg3", "seg4",  "seg5", "seg6",
                                        "seg7", "seg8", "seg9", "segx", "segm", "segmx"};

}  // namespace

SegmentBitmap SegDigit(int digit) {
  return static_cast<SegmentBitmap>(static_cast<int>(SegmentBitmap::Seg0) + digit);
}

void SevenSegmentClock::Cell::Show(SegmentBitmap bitmap) {
  if (shown_ == bitmap) return;
  const QRect before = Rect();
  shown_ = bitmap;
  clock_->update(QRegion(before).united(Rect()));
}

QRect SevenSegmentClock::Cell::Rect() const {
  if (!shown_) return {};
  return {place_, clock_->Bitmap(*shown_).deviceIndependentSize().toSize()};
}

SevenSegmentClock::SevenSegmentClock(QWidget* parent) : QWidget(parent) {
  static_assert(std::size(kBitmapNames) == std::tuple_size_v<decltype(bitmaps_)>);
  for (std::size_t i = 0; i < bitmaps_.size(); ++i) {
    bitmaps_[i] = QPixmap::fromImage(LoadResPicture(QString::fromLatin1(kBitmapNames[i])));
  }
  for (Cell& cell : cells_) cell.clock_ = this;
  // paintEvent paints every pixel it is asked for, so Qt fills nothing in before it.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void SevenSegmentClock::PlaceCell(int index, QPoint place) {
  Cell& cell = (*this)[index];
  const QRect before = cell.Rect();
  cell.place_ = place;
  update(QRegion(before).united(cell.Rect()));
}

void SevenSegmentClock::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  // As PixelPicture draws: on a screen scaled by a whole factor each bitmap pixel becomes a
  // square of whole device pixels, not a smoothed blur.
  if (IsWholeRatio(devicePixelRatioF())) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  }
  QRegion background = event->region();
  for (const Cell& cell : cells_) {
    const QRect place = cell.Rect();
    if (place.isEmpty() || !event->region().intersects(place)) continue;
    painter.drawPixmap(place.topLeft(), Bitmap(*cell.shown_));
    background -= place;
  }
  for (const QRect& rect : background) painter.fillRect(rect, palette().color(backgroundRole()));
}

}  // namespace brumvale
