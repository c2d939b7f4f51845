#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QWidget>

class QPaintEvent;

namespace brumvale {

// The clock's bitmaps, each named as the resource it is loaded from: "seg0" to "seg9", the blank
// digit "segx", the lit separator "segm" and the unlit one "segmx".
enum class SegmentBitmap : std::uint8_t {
  Seg0, Seg1, Seg2, Seg3, Seg4, Seg5, Seg6, Seg7, Seg8, Seg9,
  SegX,
  SegM,
  SegMX,
};

// The bitmap "seg" followed by `digit`, which is 0 to 9.
SegmentBitmap SegDigit(int digit);

// The seven-segment clock: the black picture box Picture1 and its eight image boxes Image2(0) to
// Image2(7), the clock's cells, drawn as one widget. A cell shows one of the thirteen bitmaps
// at its place and takes the bitmap's size (13 x 23 pixels); until it is given one it shows the
// box's black.
//
// The clock changes twice a second all day, so a new bitmap repaints its cell alone: most ticks
// change one digit and the two separators, and Qt then paints those three cells and nothing
// around or behind them. Everything goes through Qt's own painting, so an expose, a minimize or
// a scaled screen shows what the cells hold.
class SevenSegmentClock : public QWidget {
 public:
  static constexpr int kCells = 8;

  // One image box of the clock.
  class Cell {
   public:
    // Shows `bitmap`, repainting the cell if it showed another.
    void Show(SegmentBitmap bitmap);
    // Where the cell draws in the clock, in logical pixels: at its place, of its bitmap's size;
    // empty while it shows none.
    QRect Rect() const;

   private:
    friend class SevenSegmentClock;
    SevenSegmentClock* clock_ = nullptr;
    QPoint place_;
    std::optional<SegmentBitmap> shown_;
  };

  // Loads the bitmaps; every cell starts at the top-left corner, showing none.
  explicit SevenSegmentClock(QWidget* parent = nullptr);

  // Puts the top-left corner of cell `index` (0 to 7) at `place`, in logical pixels.
  void PlaceCell(int index, QPoint place);

  // Cell `index`, 0 to 7.
  Cell& operator[](int index) { return cells_.at(static_cast<std::size_t>(index)); }
  const Cell& operator[](int index) const { return cells_.at(static_cast<std::size_t>(index)); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const QPixmap& Bitmap(SegmentBitmap bitmap) const {
    return bitmaps_[static_cast<std::size_t>(bitmap)];
  }

  std::array<QPixmap, 13> bitmaps_;
  std::array<Cell, kCells> cells_;
};

}  // namespace brumvale
