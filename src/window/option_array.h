#pragma once

#include <cstdint>
#include <functional>

#include <QAbstractButton>
#include <QButtonGroup>

namespace brumvale {

// A control array of option buttons, one of them selected, whose handler receives the
// element's index. Click is raised the one way the window's event rules ask for, whoever
// selects: by a user's click (also on the button already selected), and by a selection from
// code, at once and nested inside it, before Select returns.
class OptionArray {
 public:
  OptionArray();
  OptionArray(const OptionArray&) = delete;
  OptionArray& operator=(const OptionArray&) = delete;

  // Adds `button` as element `index`; the button becomes checkable.
  void Add(QAbstractButton& button, std::int16_t index);
  void OnClick(std::function<void(std::int16_t)> handler) { click_ = std::move(handler); }

  // Value = True from code: selects element `index` and raises Click.
  void Select(std::int16_t index);
  // The selected element's index, or -1.
  std::int16_t Selected() const { return static_cast<std::int16_t>(group_.checkedId()); }

 private:
  void RaiseClick(std::int16_t index);

  QButtonGroup group_;
  std::function<void(std::int16_t)> click_;
};

}  // namespace brumvale
