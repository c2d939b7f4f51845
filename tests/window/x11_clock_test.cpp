// The seven-segment clock on a real X server: what the window shows, read back from the server,
// after ticks, an expose and a minimize. Run by x11_window_test.sh under Xvfb, at scale 1 (the
// server copies the bitmaps) and at scale 2 (Qt paints them).

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "fake_desktop.h"
#include "fake_mixer.h"
#include "platform/resources.h"
#include "recording_sound.h"
#include "window/form1.h"

namespace brumvale {
namespace {

using testing::FakeDesktop;
using testing::RecordingSound;

// Counts the paint events of the objects it watches.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return QObject::eventFilter(watched, event);
  }
};

xcb_connection_t* Connection() {
  return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

// The pixels of `rect` of X window `window` as the server holds them, colour only.
QImage ServerPixels(xcb_window_t window, const QRect& rect) {
  xcb_connection_t* c = Connection();
  xcb_get_image_reply_t* reply = xcb_get_image_reply(
      c,
      xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<std::int16_t>(rect.x()),
                    static_cast<std::int16_t>(rect.y()), static_cast<std::uint16_t>(rect.width()),
                    static_cast<std::uint16_t>(rect.height()), ~0u),
      nullptr);
  if (reply == nullptr) return {};
  const QImage image(xcb_get_image_data(reply), rect.width(), rect.height(), rect.width() * 4,
                     QImage::Format_RGB32);
  QImage copy = image.copy();
  std::free(reply);
  return copy;
}

QImage Bitmap(const std::string& name) {
  return LoadResPicture(QString::fromStdString(name)).convertToFormat(QImage::Format_RGB32);
}

class X11ClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    form = std::make_unique<Form1>(sound, std::make_unique<testing::FakeMixer>(), kLangEnglish,
                                   desktop);
    form->Form_Load();
    // The test ticks the clock itself.
    form->Timer1.stop();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QTest::qWait(100);
    for (QLabel& image : form->Image2) image.installEventFilter(&painted);
  }

  // What the window shows of the clock, left to right: `six` digits with both separators lit
  // or unlit, each compared with its bitmap at the screen's scale.
  void ExpectClockShows(const char* six, bool lit, const char* when) {
    SCOPED_TRACE(when);
    const std::string names[8] = {std::string("SEG") + six[0], std::string("SEG") + six[1],
                                  lit ? "SEGM" : "SEGMX",      std::string("SEG") + six[2],
                                  std::string("SEG") + six[3], lit ? "SEGM" : "SEGMX",
                                  std::string("SEG") + six[4], std::string("SEG") + six[5]};
    const int order[8] = {3, 2, 4, 1, 0, 7, 6, 5};
    const qreal scale = form->devicePixelRatioF();
    for (int k = 0; k < 8; ++k) {
      const QLabel& image = form->Image2[order[k]];
      const QImage bitmap = Bitmap(names[k]);
      const QImage expected = bitmap.scaled(bitmap.size() * scale);
      const QPoint at = image.mapTo(form.get(), QPoint(0, 0)) * scale;
      const QImage shown = ServerPixels(static_cast<xcb_window_t>(form->winId()),
                                        QRect(at, expected.size()));
      EXPECT_EQ(shown, expected) << "image " << k << " should show " << names[k];
    }
  }

  // Lets Qt paint what it has to and the X server carry out every request sent so far.
  static void Settle() {
    QTest::qWait(150);
    xcb_connection_t* c = Connection();
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  }

  RecordingSound sound;
  FakeDesktop desktop;
  std::unique_ptr<Form1> form;
  PaintCounter painted;
};

QDateTime Berlin(int hour, int minute, int second) {
  return QDateTime(QDate(2026, 12, 13), QTime(hour, minute, second), QTimeZone("Europe/Berlin"));
}

TEST_F(X11ClockTest, EachTickShowsTheTimeAndTheServerCopiesItWhereTheScaleIsOne) {
  ExpectClockShows("xxxxxx", false, "before the first tick");

  desktop.now = Berlin(14, 5, 9);
  form->Timer1_Timer();
  Settle();
  ExpectClockShows("140509", true, "first tick");

  desktop.now = Berlin(14, 5, 10);
  form->Timer1_Timer();
  Settle();
  ExpectClockShows("140510", false, "second tick");

  desktop.now = Berlin(23, 59, 59).addSecs(1);
  form->Timer1_Timer();
  Settle();
  ExpectClockShows("000000", true, "past midnight");

  // At scale 1 no tick had Qt paint an image: the X server copied each bitmap.
  if (form->devicePixelRatioF() == 1.0) {
    EXPECT_EQ(painted.paints, 0);
  } else {
    EXPECT_GT(painted.paints, 0);
  }
}

TEST_F(X11ClockTest, AfterAnExposeAndAnUnmapTheWindowShowsTheLastTick) {
  desktop.now = Berlin(14, 5, 9);
  form->Timer1_Timer();
  desktop.now = Berlin(14, 7, 38);
  form->Timer1_Timer();
  Settle();
  ExpectClockShows("140738", false, "ticked");

  // Another window over the clock and away again: the X server asks the window to draw what was
  // under it, and Qt draws it from its backing store.
  xcb_connection_t* c = Connection();
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t cover = xcb_generate_id(c);
  const std::uint32_t values[] = {screen->black_pixel, 1};
  const qreal scale = form->devicePixelRatioF();
  const QRect area(form->mapToGlobal(QPoint(0, 0)) * scale, form->size() * scale);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, cover, screen->root,
                    static_cast<std::int16_t>(area.x()), static_cast<std::int16_t>(area.y()),
                    static_cast<std::uint16_t>(area.width()),
                    static_cast<std::uint16_t>(area.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(c, cover);
  Settle();
  xcb_destroy_window(c, cover);
  Settle();
  ExpectClockShows("140738", false, "after an expose");

  // Unmapped, as a window manager does with a minimized window, the window is not drawn; mapped
  // again, it shows the time of the last tick.
  form->hide();
  QTest::qWait(100);
  desktop.now = Berlin(14, 7, 39);
  form->Timer1_Timer();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  Settle();
  ExpectClockShows("140739", true, "mapped again");
}

}  // namespace
}  // namespace brumvale
