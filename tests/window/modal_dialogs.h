#pragma once

#include <functional>

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

namespace brumvale::testing {

// Runs `act` on the modal dialog of type Dialog that is about to open, as soon as the dialog's
// own event loop runs: the way a user answers it.
template <typename Dialog>
void WhenShown(std::function<void(Dialog&)> act) {
  QTimer::singleShot(0, [act] {
    auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    act(*dialog);
  });
}

}  // namespace brumvale::testing
