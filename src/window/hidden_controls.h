#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include <QString>

namespace brumvale {

// Controls that are never shown but whose values the handlers read. Each keeps the event rule
// of its visible kind: assigning a different value raises the handler at once, nested inside
// the assignment; assigning the value it already holds raises nothing (but see the list box).

// A scroll bar's Value as a 16-bit integer, raising Change.
class HiddenScrollBar {
 public:
  explicit HiddenScrollBar(std::int16_t value) : value_(value) {}

  void OnChange(std::function<void()> handler) { change_ = std::move(handler); }

  std::int16_t Value() const { return value_; }
  void SetValue(std::int16_t value) {
    if (value == value_) return;
    value_ = value;
    if (change_) change_();
  }

 private:
  std::int16_t value_;
  std::function<void()> change_;
};

// A list box's entries and ListIndex (-1 while nothing is selected), raising Click.
class HiddenListBox {
 public:
  void OnClick(std::function<void()> handler) { click_ = std::move(handler); }

  // The entries are kept as the list holds them; only the index is ever read.
  void AddItem(const QString& item) { items_.push_back(item); }

  std::int16_t ListIndex() const { return listIndex_; }
  // Unlike the other controls, a list box raises Click for every assignment of ListIndex, also
  // of the index it already holds.
  void SetListIndex(std::int16_t index) {
    listIndex_ = index;
    if (click_) click_();
  }

 private:
  std::vector<QString> items_;
  std::int16_t listIndex_ = -1;
  std::function<void()> click_;
};

// A group of option buttons of which one is selected; selecting another raises Click with its
// index.
class HiddenOptionGroup {
 public:
  explicit HiddenOptionGroup(std::int16_t selected) : selected_(selected) {}

  void OnClick(std::function<void(std::int16_t)> handler) { click_ = std::move(handler); }

  void Select(std::int16_t index) {
    if (index == selected_) return;
    selected_ = index;
    if (click_) click_(index);
  }

 private:
  std::int16_t selected_;
  std::function<void(std::int16_t)> click_;
};

}  // namespace brumvale
