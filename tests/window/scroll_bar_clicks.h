#pragma once

#include <QRect>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

namespace brumvale::testing {

// Clicks the middle of one part of a scroll bar (an arrow, the trough on either side of the
// thumb) as the bar's style lays it out.
inline void ClickScrollBarPart(QScrollBar& bar, QStyle::SubControl part) {
  QStyleOptionSlider option;
  option.initFrom(&bar);
  option.subControls = QStyle::SC_All;
  option.orientation = bar.orientation();
  option.minimum = bar.minimum();
  option.maximum = bar.maximum();
  option.sliderPosition = bar.sliderPosition();
  option.sliderValue = bar.value();
  option.singleStep = bar.singleStep();
  option.pageStep = bar.pageStep();
  const QRect rect = bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, part, &bar);
  QTest::mouseClick(&bar, Qt::LeftButton, Qt::NoModifier, rect.center());
}

}  // namespace brumvale::testing
