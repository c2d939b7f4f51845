// One QCoreApplication for the whole run of a test program whose code needs Qt's event loop but
// no display: D-Bus connections, timers, queued calls.
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
