#include "window/option_array.h"

namespace brumvale {

OptionArray::OptionArray() {
  QObject::connect(&group_, &QButtonGroup::idClicked, &group_,
                   [this](int id) { RaiseClick(static_cast<std::int16_t>(id)); });
}

void OptionArray::Add(QAbstractButton& button, std::int16_t index) {
  button.setCheckable(true);
  group_.addButton(&button, index);
}

void OptionArray::Select(std::int16_t index) {
  QAbstractButton* button = group_.button(index);
  if (button == nullptr) return;
  button->setChecked(true);
  RaiseClick(index);
}

void OptionArray::RaiseClick(std::int16_t index) {
  if (click_) click_(index);
}

}  // namespace brumvale
