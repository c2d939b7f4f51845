// The burn-in timer, the seven-segment clock and the shutdown countdown, on the real window with
// a desktop whose clock moves only when the test moves it and whose dialogs answer from a script.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

#include <gtest/gtest.h>

#include "cli/burn_in_time.h"
#include "fake_desktop.h"
#include "fake_mixer.h"
#include "modal_dialogs.h"
#include "platform/resources.h"
#include "recording_sound.h"
#include "window/form1.h"
#include "window/option_array.h"

namespace brumvale {
namespace {

using testing::FakeDesktop;
using testing::FakeMixer;
using testing::RecordingSound;
using testing::WhenShown;

constexpr int kStop = 0;
constexpr int kExit = 1;
constexpr int kShutdown = 2;
constexpr int kNone = 3;

void Click(QWidget& widget) { QTest::mouseClick(&widget, Qt::LeftButton); }

QDateTime Berlin(int year, int month, int day, int hour, int minute, int second = 0) {
  return QDateTime(QDate(year, month, day), QTime(hour, minute, second),
                   QTimeZone("Europe/Berlin"));
}

// ---------------------------------------------------------------------------------------------
// The burn-in time as typed.

struct MinutesCase {
  const char* text;
  const char* locale;
  int minutes;
};

TEST(BurnInMinutes, ReadsDecimalNumbersRoundingHalvesToEven) {
  const MinutesCase cases[] = {
      {"20", "en_US", 20},
      {"1.5", "en_US", 2},
      {"2.5", "en_US", 2},
      {"3.5", "en_US", 4},
      {"0.5", "en_US", 0},
      {".5", "en_US", 0},
      {"3.", "en_US", 3},
      {" 30 ", "en_US", 30},
      {"\t+7\t", "en_US", 7},
      {"-5", "en_US", -5},
      {"0", "en_US", 0},
      {"32767", "en_US", 32767},
      {"32767.4", "en_US", 32767},
      {"32767.5", "en_US", 0},
      {"-32768", "en_US", -32768},
      {"-32768.5", "en_US", -32768},
      {"-32769", "en_US", 0},
      {"40000", "en_US", 0},
      {"99999999999999999999999999", "en_US", 0},
      {"", "en_US", 0},
      {"   ", "en_US", 0},
      {"abc", "en_US", 0},
      {"12abc", "en_US", 0},
      {"- 5", "en_US", 0},
      {"1e3", "en_US", 0},
      {"1,000", "en_US", 0},
      {"1,5", "en_US", 0},
      // The locale's own decimal separator, and "." all the same.
      {"1,5", "de_DE", 2},
      {"2,5", "de_DE", 2},
      {"1.5", "de_DE", 2},
      {"1.000,5", "de_DE", 0},
      // Where "." groups thousands, a "." before three digits could mean either: refused.
      {"1.000", "de_DE", 0},
      {"-12.500", "de_DE", 0},
      {"1.0000", "de_DE", 1},
      {"1.00", "de_DE", 1},
      {"1234.000", "de_DE", 1234},
      {"1,000", "de_DE", 1},
      {"1.000", "en_US", 1},
      {"1.000", "fr_FR", 1},
      // What a Chinese input method types in full-width mode.
      {"３０", "zh_CN", 30},
      {"\u3000１．５\u3000", "zh_TW", 2},
      {"－５", "zh_CN", -5},
      // Digits of other scripts are not read as numbers.
      {"\u0663\u0660", "en_US", 0},
  };
  for (const MinutesCase& c : cases) {
    EXPECT_EQ(BurnInMinutes(QString::fromUtf8(c.text), QLocale(QString::fromLatin1(c.locale))),
              c.minutes)
        << '"' << c.text << "\" in " << c.locale;
  }
}

// ---------------------------------------------------------------------------------------------
// Raising Click for an option button selected from code.

TEST(OptionArray, SelectionFromCodeRaisesClickNestedInsideIt) {
  std::array<QPushButton, 4> buttons;
  OptionArray options;
  for (std::int16_t i = 0; i < 4; ++i) options.Add(buttons[i], i);
  std::vector<std::string> trace;
  options.OnClick([&](std::int16_t index) {
    trace.push_back("enter " + std::to_string(index));
    if (index == 0) options.Select(3);
    trace.push_back("leave " + std::to_string(index));
  });

  Click(buttons[0]);
  EXPECT_EQ(trace, (std::vector<std::string>{"enter 0", "enter 3", "leave 3", "leave 0"}));
  EXPECT_TRUE(buttons[3].isChecked());
  EXPECT_FALSE(buttons[0].isChecked());
  EXPECT_EQ(options.Selected(), 3);

  // Selecting the button already selected raises Click too, from code and by a click.
  trace.clear();
  options.Select(3);
  Click(buttons[3]);
  EXPECT_EQ(trace, (std::vector<std::string>{"enter 3", "leave 3", "enter 3", "leave 3"}));
}

// ---------------------------------------------------------------------------------------------
// The window.

QImage Bitmap(const std::string& name) {
  return LoadResPicture(QString::fromStdString(name)).convertToFormat(QImage::Format_RGB32);
}

// Left edges of the clock's image boxes Image2(0) to Image2(7) in the clock, in logical pixels
// (twips / 15); each is the 13 x 23 of its bitmap, at the top.
constexpr int kImage2Left[8] = {72, 56, 24, 8, 40, 120, 104, 88};

QRect Image2Rect(int index) { return {kImage2Left[index], 0, 13, 23}; }

// The clock as it should look: its black box of 145 x 27 logical pixels with hours, minutes and
// seconds `six` ('x' for a blank digit) and `separator` in both separators' boxes, each pixel a
// square of `ratio` x `ratio` device pixels.
QImage ClockPicture(const char* six, const char* separator, qreal ratio) {
  // Which of the six digits each box shows, by index; -1 for a separator.
  constexpr int kDigitOf[8] = {3, 2, 1, 0, -1, 5, 4, -1};
  QImage clock(145, 27, QImage::Format_RGB32);
  clock.fill(Qt::black);
  QPainter painter(&clock);
  for (int i = 0; i < 8; ++i) {
    const std::string name =
        kDigitOf[i] < 0 ? std::string(separator) : std::string("seg") + six[kDigitOf[i]];
    painter.drawImage(Image2Rect(i).topLeft(), Bitmap(name));
  }
  painter.end();
  QImage scaled = clock.scaled(clock.size() * ratio, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  scaled.setDevicePixelRatio(ratio);
  return scaled;
}

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<Form1>(sound, std::make_unique<FakeMixer>(), language, desktop);
    form->Form_Load();
  }

  // Chooses an action with a real click and answers the input box.
  void Arm(int action, const QString& answer) {
    desktop.answers.push_back(answer);
    Click(form->Option3[action]);
  }

  bool Armed() const { return !form->Option3[kNone].isChecked(); }

  // Expects the clock to show `six` digits ('x' a blank one) with both separators `separator`,
  // pixel for pixel at the screen's scale (see ClockPicture).
  void ExpectClockShows(const char* six, const char* separator) const {
    const QImage shown = form->Picture1.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown, ClockPicture(six, separator, form->devicePixelRatioF()))
        << six << " with " << separator << " at scale " << form->devicePixelRatioF();
  }

  RecordingSound sound;
  FakeDesktop desktop;
  int language = kLangEnglish;
  std::unique_ptr<Form1> form;
};

TEST_F(TimerTest, StartsIdleWithADarkClockAndTheTimersSet) {
  EXPECT_TRUE(form->Option3[kNone].isChecked());
  EXPECT_EQ(form->Frame1.title(), "Timer(Pick an action)");
  EXPECT_FALSE(form->EndTime.isValid());
  EXPECT_EQ(form->ShutdownSeconds, 0);
  EXPECT_TRUE(form->Timer1.isActive());
  EXPECT_EQ(form->Timer1.interval(), 500);
  EXPECT_FALSE(form->Timer2.isActive());
  EXPECT_EQ(form->Timer2.interval(), 1000);
  EXPECT_FALSE(form->picOff.isVisible());

  ExpectClockShows("xxxxxx", "segmx");
}

TEST_F(TimerTest, ClockShowsTheTimeOfDayWithSeparatorsLitOnTheFirstTickThenAlternating) {
  desktop.now = Berlin(2026, 12, 13, 14, 5, 9);
  form->Timer1_Timer();
  ExpectClockShows("140509", "segm");

  desktop.Advance(1);
  form->Timer1_Timer();
  ExpectClockShows("140510", "segmx");

  // Past midnight in the user's time zone.
  desktop.now = Berlin(2026, 12, 13, 23, 59, 59).addSecs(1);
  form->Timer1_Timer();
  ExpectClockShows("000000", "segm");
}

// Records the paint events a widget receives.
class PaintRecorder : public QObject {
 public:
  explicit PaintRecorder(QWidget& widget) : widget_(widget) { widget.installEventFilter(this); }
  ~PaintRecorder() override { widget_.removeEventFilter(this); }
  int paints = 0;
  QRegion painted;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++paints;
      painted += static_cast<QPaintEvent*>(event)->region();
    }
    return false;
  }

 private:
  QWidget& widget_;
};

// A tick repaints the image boxes whose bitmap it changes, and nothing else: neither the other
// boxes nor the frame behind the clock. What the window then holds is the last tick's time.
TEST_F(TimerTest, ATickRepaintsOnlyTheImagesWhoseBitmapChanges) {
  form->Timer1.stop();  // the test ticks the clock itself
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  QCoreApplication::processEvents();

  const struct {
    const char* name;
    QTime time;
    std::vector<int> changed;  // Image2 indexes
  } ticks[] = {
      {"the first tick, over the dark clock", QTime(14, 5, 9), {0, 1, 2, 3, 4, 5, 6, 7}},
      {"half a second later: the separators", QTime(14, 5, 9), {4, 7}},
      {"the next second: both of its digits", QTime(14, 5, 10), {4, 5, 6, 7}},
      {"the next second: its units", QTime(14, 5, 11), {4, 5, 7}},
      {"the next minute", QTime(14, 6, 0), {0, 4, 5, 6, 7}},
      {"the next hour", QTime(15, 0, 0), {0, 2, 4, 7}},
  };
  for (const auto& tick : ticks) {
    SCOPED_TRACE(tick.name);
    desktop.now = QDateTime(QDate(2026, 12, 13), tick.time, QTimeZone("Europe/Berlin"));
    PaintRecorder clock(form->Picture1);
    PaintRecorder frame(form->Frame1);
    form->Timer1_Timer();
    QCoreApplication::processEvents();

    EXPECT_GT(clock.paints, 0);
    for (int i = 0; i < 8; ++i) {
      const bool changed =
          std::find(tick.changed.begin(), tick.changed.end(), i) != tick.changed.end();
      if (changed) {
        EXPECT_TRUE((QRegion(Image2Rect(i)) - clock.painted).isEmpty()) << "Image2(" << i << ")";
      } else {
        EXPECT_FALSE(clock.painted.intersects(Image2Rect(i))) << "Image2(" << i << ")";
      }
    }
    EXPECT_EQ(frame.paints, 0);
  }

  // The offscreen platform's grab of a window reads what was painted into it, tick by tick; at
  // scale 1 only, where its places are those of the window.
  ASSERT_EQ(form->devicePixelRatioF(), 1.0);
  const QPoint at = form->Picture1.mapTo(form.get(), QPoint(0, 0));
  const QImage shown = form->screen()
                           ->grabWindow(form->winId(), at.x(), at.y(), 145, 27)
                           .toImage()
                           .convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(shown, ClockPicture("150000", "segmx", 1));
}

struct AnswerCase {
  const char* name;
  const char* answer;  // nullptr: Cancel
  int minutes;         // 0: invalid
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class AnswerTest : public TimerTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(AnswerTest, ArmsForTheMinutesEnteredOrDisarmsWithTheMessage) {
  const AnswerCase& c = GetParam();
  // While the box is open the clock stands still and the chosen action shows pressed.
  desktop.WhileOpen = [&] {
    EXPECT_FALSE(form->Timer1.isActive());
    EXPECT_TRUE(form->Option3[kShutdown].isChecked());
  };
  if (c.answer != nullptr) desktop.answers.push_back(QString::fromUtf8(c.answer));
  Click(form->Option3[kShutdown]);

  ASSERT_EQ(desktop.prompts.size(), 1u);
  EXPECT_EQ(desktop.prompts[0].prompt, "Input the burn-in time (minutes):");
  EXPECT_EQ(desktop.prompts[0].title, "Timer Setup");
  EXPECT_EQ(desktop.prompts[0].defaultText, "20");
  EXPECT_TRUE(form->Timer1.isActive());

  if (c.minutes > 0) {
    EXPECT_TRUE(desktop.messages.empty());
    EXPECT_TRUE(form->Option3[kShutdown].isChecked());
    const QDateTime end = desktop.now.addSecs(c.minutes * 60);
    EXPECT_EQ(form->EndTime.toMSecsSinceEpoch(), end.toMSecsSinceEpoch());
    EXPECT_EQ(form->Frame1.title(),
              QStringLiteral("Timer(%1End)").arg(end.toString(QStringLiteral("HH:mm:ss"))));
  } else {
    ASSERT_EQ(desktop.messages.size(), 1u);
    EXPECT_EQ(desktop.messages[0].text, "Invalid setting!");
    EXPECT_EQ(desktop.messages[0].title, "Timer Setup");
    EXPECT_FALSE(Armed());
    EXPECT_EQ(form->Frame1.title(), "Timer(Pick an action)");
    // Disarmed: no tick, however late, starts a countdown.
    desktop.Advance(40000 * 60);
    form->Timer1_Timer();
    EXPECT_FALSE(form->picOff.isVisible());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AnswerTest,
    ::testing::Values(AnswerCase{"DefaultTwenty", "20", 20},
                      AnswerCase{"OneAndAHalfRoundsToTwo", "1.5", 2},
                      AnswerCase{"TwoAndAHalfRoundsToTwo", "2.5", 2},
                      AnswerCase{"BlanksAround", " 30 ", 30}, AnswerCase{"Largest", "32767", 32767},
                      AnswerCase{"Zero", "0", 0}, AnswerCase{"Negative", "-5", 0},
                      AnswerCase{"NotANumber", "abc", 0}, AnswerCase{"Empty", "", 0},
                      AnswerCase{"TooLarge", "40000", 0}, AnswerCase{"Cancel", nullptr, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TimerTest, LargestTimeShowsOnlyTheTimeOfDayAndFiresAfterTwentyTwoDays) {
  desktop.now = Berlin(2026, 12, 13, 14, 5, 9);
  Arm(kStop, "32767");
  EXPECT_EQ(form->Frame1.title(), "Timer(08:12:09End)");
  desktop.Advance(32767 * 60 - 1);
  form->Timer1_Timer();
  EXPECT_EQ(sound.Sequence(), "");
  desktop.Advance(1);
  form->Timer1_Timer();
  EXPECT_EQ(sound.Sequence(), "S");
  EXPECT_EQ(desktop.now.toString(Qt::ISODate), "2027-01-05T08:12:09+01:00");
}

struct SpanCase {
  const char* name;
  QDateTime armedAt;
  int minutes;
  const char* caption;
};

void PrintTo(const SpanCase& c, std::ostream* os) { *os << c.name; }

class SpanTest : public TimerTest, public ::testing::WithParamInterface<SpanCase> {};

TEST_P(SpanTest, FiresExactlyTheMinutesLaterWhateverTheClockShows) {
  const SpanCase& c = GetParam();
  desktop.now = c.armedAt;
  Arm(kStop, QString::number(c.minutes));
  EXPECT_EQ(form->Frame1.title(), QString::fromLatin1(c.caption));

  // Ticks every half second from a second before the end: the one at the end fires.
  const QDateTime end = c.armedAt.addSecs(c.minutes * 60);
  desktop.now = end.addSecs(-1);
  form->Timer1_Timer();
  desktop.now = end.addMSecs(-500);
  form->Timer1_Timer();
  EXPECT_TRUE(Armed());
  EXPECT_EQ(sound.Sequence(), "");
  desktop.now = end;
  form->Timer1_Timer();
  EXPECT_FALSE(Armed());
  EXPECT_EQ(sound.Sequence(), "S");
  // The clock then reads what the caption said.
  EXPECT_EQ(QStringLiteral("Timer(%1End)").arg(end.toString(QStringLiteral("HH:mm:ss"))),
            QString::fromLatin1(c.caption));
  // Once only.
  desktop.Advance(3600);
  form->Timer1_Timer();
  EXPECT_EQ(sound.Sequence(), "S");
}

INSTANTIATE_TEST_SUITE_P(
    Spans, SpanTest,
    ::testing::Values(
        SpanCase{"PastMidnight", Berlin(2026, 12, 13, 23, 50), 20, "Timer(00:10:00End)"},
        // 02:00 becomes 03:00: an hour of burn-in ends at 03:30 by the clock.
        SpanCase{"IntoSummerTime", Berlin(2027, 3, 28, 1, 30), 60, "Timer(03:30:00End)"},
        // 03:00 becomes 02:00 again: ninety minutes from 01:45 end at 02:15 the second time.
        SpanCase{"IntoWinterTime", Berlin(2027, 10, 31, 1, 45), 90, "Timer(02:15:00End)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The date and time set while armed, by hand or by NTP after boot: the burn-in still lasts its
// minutes of real time, and the caption keeps the end as it was armed.
TEST_F(TimerTest, AJumpOfTheWallClockNeitherFiresNorDelaysTheTimer) {
  const struct {
    const char* name;
    qint64 jumpSeconds;
  } cases[] = {
      {"forward three hours", 3 * 3600},
      {"forward past the end by a day", 24 * 3600},
      {"back two hours", -2 * 3600},
      {"back a minute", -60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sound.calls.clear();
    desktop.now = Berlin(2026, 12, 13, 14, 5, 9);
    Arm(kStop, "20");
    ASSERT_EQ(form->Frame1.title(), "Timer(14:25:09End)");

    desktop.Advance(5 * 60);
    desktop.JumpWallClock(c.jumpSeconds);
    form->Timer1_Timer();
    EXPECT_TRUE(Armed());
    EXPECT_EQ(form->Frame1.title(), "Timer(14:25:09End)");

    // Twenty minutes of real time after arming, and not a second before, it fires.
    desktop.Advance(15 * 60 - 1);
    form->Timer1_Timer();
    EXPECT_TRUE(Armed());
    EXPECT_EQ(sound.Sequence(), "");
    desktop.Advance(1);
    form->Timer1_Timer();
    EXPECT_FALSE(Armed());
    EXPECT_EQ(sound.Sequence(), "S");
  }
}

TEST_F(TimerTest, ChoosingAgainReplacesTheTimeAndNoneDisarmsWithoutAsking) {
  Arm(kStop, "10");
  Arm(kExit, "30");
  EXPECT_TRUE(form->Option3[kExit].isChecked());
  EXPECT_EQ(form->EndTime.toMSecsSinceEpoch(), desktop.now.addSecs(30 * 60).toMSecsSinceEpoch());

  // An invalid answer while armed disarms.
  Arm(kShutdown, "abc");
  EXPECT_FALSE(Armed());
  EXPECT_EQ(desktop.messages.size(), 1u);

  Arm(kStop, "5");
  Click(form->Option3[kNone]);
  EXPECT_FALSE(Armed());
  EXPECT_EQ(form->Frame1.title(), "Timer(Pick an action)");
  EXPECT_EQ(desktop.prompts.size(), 4u);
  EXPECT_EQ(desktop.messages.size(), 1u);
  EXPECT_TRUE(form->Timer1.isActive());
}

TEST_F(TimerTest, StopActionRunsTheStopHandlerWhetherOrNotASignalPlays) {
  // Disarmed before the action: the Stop handler already sees the timer idle.
  sound.OnPurge = [&] {
    EXPECT_FALSE(Armed());
    EXPECT_EQ(form->Frame1.title(), "Timer(Pick an action)");
  };
  Arm(kStop, "1");
  desktop.Advance(60);
  form->Timer1_Timer();
  EXPECT_EQ(sound.Sequence(), "S");
  EXPECT_TRUE(form->cmdRepStop[0].isEnabled());

  Click(form->cmdRepStop[0]);
  Arm(kStop, "1");
  desktop.Advance(60);
  form->Timer1_Timer();
  EXPECT_EQ(sound.Sequence(), "SPS");
  EXPECT_EQ(form->Playing, kFalse);
  EXPECT_TRUE(form->cmdRepStop[0].isEnabled());
  EXPECT_FALSE(form->cmdRepStop[1].isEnabled());
}

// Notes what a closing window shows as it closes.
class CloseWatcher : public QObject {
 public:
  explicit CloseWatcher(std::function<void()> onClose) : onClose_(std::move(onClose)) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Close) onClose_();
    return false;
  }

 private:
  std::function<void()> onClose_;
};

TEST_F(TimerTest, ExitActionClosesTheWindowLikeItsCloseBoxSoTheSoundAndProgramEnd) {
  Click(form->cmdRepStop[0]);
  bool disarmedAtClose = false;
  CloseWatcher watcher([&] { disarmedAtClose = !Armed(); });
  form->installEventFilter(&watcher);

  Arm(kExit, "1");
  // Fired inside the program's event loop, which ends with the window, with status 0.
  QTimer::singleShot(0, form.get(), [&] {
    desktop.Advance(60);
    form->Timer1_Timer();
  });
  QTimer giveUp;
  giveUp.setSingleShot(true);
  QObject::connect(&giveUp, &QTimer::timeout, [] { QApplication::exit(1); });
  giveUp.start(10000);
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_TRUE(disarmedAtClose);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(sound.Sequence(), "PS");
}

TEST_F(TimerTest, ShutdownActionStartsTheCountdownAfterDisarming) {
  Arm(kShutdown, "1");
  desktop.Advance(59);
  form->Timer1_Timer();
  EXPECT_FALSE(form->picOff.isVisible());
  desktop.Advance(1);
  form->Timer1_Timer();
  EXPECT_FALSE(Armed());
  EXPECT_TRUE(form->picOff.isVisible());
  EXPECT_TRUE(form->Timer2.isActive());
  EXPECT_EQ(form->ShutdownSeconds, 60);
  EXPECT_EQ(form->lblOff.text(), "Your PC will shutdown in\n60seconds.");
  EXPECT_TRUE(desktop.started.empty());
  EXPECT_EQ(desktop.alerted, std::vector<QWidget*>{form.get()});
  // The timer may be armed again while the countdown runs.
  Arm(kStop, "20");
  EXPECT_TRUE(form->Option3[kStop].isChecked());
  EXPECT_TRUE(form->picOff.isVisible());
}

// ---------------------------------------------------------------------------------------------
// The shutdown countdown.

TEST_F(TimerTest, CountdownBringsAMinimizedWindowBackAndAsksForAttention) {
  Arm(kShutdown, "1");
  form->showMinimized();
  ASSERT_TRUE(form->isMinimized());
  desktop.Advance(60);
  form->Timer1_Timer();
  EXPECT_TRUE(form->picOff.isVisible());
  EXPECT_FALSE(form->isMinimized());
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(desktop.alerted, std::vector<QWidget*>{form.get()});
}

int BarWidthFor(const Form1& form, int seconds) {
  return static_cast<int>(std::nearbyint(seconds * form.Picture3.width() / 61.25));
}

TEST_F(TimerTest, CountdownCountsDownAndStartsTheCommandOnTheSixtiethTickOnce) {
  form->StartShutdownCountdown();
  EXPECT_TRUE(form->picOff.isVisible());
  EXPECT_EQ(form->picOff.geometry(), form->PIC.geometry());
  EXPECT_EQ(form->tmrP.width(), BarWidthFor(*form, 60));
  for (int tick = 1; tick <= 60; ++tick) {
    form->Timer2_Timer();
    const int left = 60 - tick;
    ASSERT_EQ(form->ShutdownSeconds, left);
    ASSERT_EQ(form->lblOff.text(),
              QStringLiteral("Your PC will shutdown in\n%1seconds.").arg(left, 2, 10, QChar('0')));
    ASSERT_EQ(form->tmrP.width(), BarWidthFor(*form, left));
    ASSERT_EQ(desktop.started.size(), tick == 60 ? 1u : 0u) << tick;
  }
  EXPECT_EQ(form->tmrP.width(), 0);
  EXPECT_EQ(desktop.started[0].program, "systemctl");
  EXPECT_EQ(desktop.started[0].arguments, QStringList{"poweroff"});
  EXPECT_TRUE(form->Timer2.isActive());

  // The next tick finds zero and stops the timer; the panel stays at 00.
  form->Timer2_Timer();
  EXPECT_FALSE(form->Timer2.isActive());
  EXPECT_EQ(desktop.started.size(), 1u);
  EXPECT_TRUE(form->picOff.isVisible());
  EXPECT_EQ(form->lblOff.text(), "Your PC will shutdown in\n00seconds.");
}

TEST_F(TimerTest, CancelAtAnyMomentHidesThePanelAndRunsNothingMore) {
  for (int ticks : {0, 1, 30, 59, 60}) {
    SCOPED_TRACE(ticks);
    desktop.started.clear();
    form->StartShutdownCountdown();
    for (int tick = 0; tick < ticks; ++tick) form->Timer2_Timer();
    Click(form->Command1);
    EXPECT_FALSE(form->picOff.isVisible());
    EXPECT_FALSE(form->Timer2.isActive());
    EXPECT_EQ(form->ShutdownSeconds, 60);
    // A command already started stays started; none starts after the cancel.
    EXPECT_EQ(desktop.started.size(), ticks == 60 ? 1u : 0u);
  }
  // A new countdown counts from 60 with a full bar.
  form->StartShutdownCountdown();
  EXPECT_EQ(form->lblOff.text(), "Your PC will shutdown in\n60seconds.");
  EXPECT_EQ(form->tmrP.width(), BarWidthFor(*form, 60));
}

// The machine goes down when the command succeeds; when the system refuses (or the command
// crashes), the panel says so with the command's own last word, until a cancel closes it.
TEST_F(TimerTest, CountdownShowsAShutdownTheSystemRefusedUntilCancelled) {
  const struct {
    const char* name;
    ProgramEnd end;
    const char* panel;
  } cases[] = {
      {"succeeds, with a warning",
       {false, 0, "Warning: something\n"},
       "Your PC will shutdown in\n00seconds."},
      {"refused, with a few lines of error output",
       {false, 1,
        "\nOperation inhibited by \"Backup\" (PID 812 \"backupd\", user root), reason is "
        "\"Copying\".\nPlease retry operation after closing inhibitors and logging out other "
        "users.\nAlternatively, ignore inhibitors and users with 'systemctl poweroff -i'.\n  \n"},
       "The shutdown command failed:\nOperation inhibited by \"Backup\" (PID 812 \"backupd\", "
       "user root), reason is \"Copying\"."},
      {"fails without a word",
       {false, 1, "\n"},
       "The shutdown command failed:\nsystemctl poweroff"},
      {"crashes", {true, 0, {}}, "The shutdown command failed:\nsystemctl poweroff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    desktop.started.clear();
    form->StartShutdownCountdown();
    for (int tick = 0; tick < 60; ++tick) form->Timer2_Timer();
    ASSERT_EQ(desktop.started.size(), 1u);
    desktop.Finish(c.end);
    EXPECT_EQ(form->lblOff.text(), c.panel);
    // The tick after the command's start stops the countdown and leaves the text.
    form->Timer2_Timer();
    EXPECT_FALSE(form->Timer2.isActive());
    EXPECT_TRUE(form->picOff.isVisible());
    EXPECT_EQ(form->lblOff.text(), c.panel);

    Click(form->Command1);
    EXPECT_FALSE(form->picOff.isVisible());
  }
}

// A refusal that comes after a cancel leaves a new countdown as it is.
TEST_F(TimerTest, ARefusalAfterACancelLeavesANewCountdownCounting) {
  form->StartShutdownCountdown();
  for (int tick = 0; tick < 60; ++tick) form->Timer2_Timer();
  Click(form->Command1);
  form->StartShutdownCountdown();
  form->Timer2_Timer();
  desktop.Finish({false, 1, "Failed to power off system: Access denied\n"});
  EXPECT_TRUE(form->picOff.isVisible());
  EXPECT_EQ(form->lblOff.text(), "Your PC will shutdown in\n59seconds.");
  EXPECT_TRUE(form->Timer2.isActive());
}

struct LanguageCase {
  const char* name;
  int language;
  const char* armed;       // the caption after arming at 13:45:09 for 20 minutes
  const char* counting;    // the countdown panel at its start
  const char* notStarted;  // the panel when the shutdown command cannot start
  const char* refused;     // the panel when the system refuses to shut down
};

void PrintTo(const LanguageCase& c, std::ostream* os) { *os << c.name; }

class TimerInLanguage : public TimerTest, public ::testing::WithParamInterface<LanguageCase> {
 protected:
  void SetUp() override {
    language = GetParam().language;
    TimerTest::SetUp();
  }

  void ExpectTextFits() {
    const QRect needed = QFontMetrics(form->lblOff.font())
                             .boundingRect(form->lblOff.contentsRect(),
                                           Qt::AlignCenter | Qt::TextWordWrap, form->lblOff.text());
    EXPECT_LE(needed.width(), form->lblOff.width());
    EXPECT_LE(needed.height(), form->lblOff.height());
  }
};

TEST_P(TimerInLanguage, ArmedTimerShowsTheEndTimeInTheUsersLanguage) {
  desktop.now = Berlin(2026, 12, 13, 13, 45, 9);
  Arm(kStop, "20");
  EXPECT_EQ(form->Frame1.title(), QString::fromUtf8(GetParam().armed));
  EXPECT_EQ(desktop.prompts[0].prompt, LoadResString(103, GetParam().language));
  EXPECT_EQ(desktop.prompts[0].title, LoadResString(104, GetParam().language));
}

TEST_P(TimerInLanguage, CountdownShowsTheCountAndACommandThatCannotStart) {
  const LanguageCase& c = GetParam();
  desktop.canStart = false;
  form->StartShutdownCountdown();
  EXPECT_EQ(form->lblOff.text(), QString::fromUtf8(c.counting));
  EXPECT_EQ(form->Command1.text(), LoadResString(117, c.language));
  ExpectTextFits();

  for (int tick = 0; tick < 60; ++tick) form->Timer2_Timer();
  ASSERT_EQ(desktop.started.size(), 1u);
  EXPECT_EQ(form->lblOff.text(), QString::fromUtf8(c.notStarted));
  ExpectTextFits();
  form->Timer2_Timer();
  EXPECT_EQ(form->lblOff.text(), QString::fromUtf8(c.notStarted));
  EXPECT_FALSE(form->Timer2.isActive());
}

TEST_P(TimerInLanguage, CountdownShowsAShutdownTheSystemRefused) {
  form->StartShutdownCountdown();
  for (int tick = 0; tick < 60; ++tick) form->Timer2_Timer();
  desktop.Finish({false, 1, "Failed to power off system: Access denied\n"});
  EXPECT_EQ(form->lblOff.text(), QString::fromUtf8(GetParam().refused));
  ExpectTextFits();
}

INSTANTIATE_TEST_SUITE_P(
    Languages, TimerInLanguage,
    ::testing::Values(
        LanguageCase{"English", kLangEnglish, "Timer(14:05:09End)",
                     "Your PC will shutdown in\n60seconds.",
                     "The shutdown command could not be started:\nsystemctl poweroff",
                     "The shutdown command failed:\nFailed to power off system: Access denied"},
        LanguageCase{"SimplifiedChinese", kLangSimplifiedChinese, "定时器(14:05:09到时)",
                     "您的计算机将在\n60秒后自动关闭", "无法启动关机命令：\nsystemctl poweroff",
                     "关机命令执行失败：\nFailed to power off system: Access denied"},
        LanguageCase{"TraditionalChinese", kLangTraditionalChinese, "定時器(14:05:09到時)",
                     "您的計算機將在\n60秒後自動關閉", "無法啟動關機指令：\nsystemctl poweroff",
                     "關機指令執行失敗：\nFailed to power off system: Access denied"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The real desktop's dialogs and program start.

TEST(SystemDesktop, InputBoxSelectsItsDefaultSoTypingReplacesIt) {
  QWidget owner;
  owner.show();
  SystemDesktop& desktop = SystemDesktop::Instance();
  QString shownTitle;
  QString shownPrompt;
  WhenShown<QInputDialog>([&](QInputDialog& dialog) {
    shownTitle = dialog.windowTitle();
    shownPrompt = dialog.labelText();
    EXPECT_TRUE(dialog.isModal());
    auto* edit = dialog.findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->selectedText(), "20");
    QTest::keyClicks(edit, "45");
    QTest::keyClick(edit, Qt::Key_Return);
  });
  EXPECT_EQ(desktop.InputBox(&owner, "Input the burn-in time (minutes):", "Timer Setup", "20"),
            "45");
  EXPECT_EQ(shownTitle, "Timer Setup");
  EXPECT_EQ(shownPrompt, "Input the burn-in time (minutes):");

  WhenShown<QInputDialog>([](QInputDialog& dialog) { dialog.reject(); });
  EXPECT_EQ(desktop.InputBox(&owner, "prompt", "title", "20"), "");
}

TEST(SystemDesktop, CriticalMessageIsModalWithTheStopIconAndOK) {
  QWidget owner;
  owner.show();
  bool shown = false;
  WhenShown<QMessageBox>([&](QMessageBox& box) {
    shown = true;
    EXPECT_EQ(box.icon(), QMessageBox::Critical);
    EXPECT_EQ(box.windowTitle(), "Timer Setup");
    EXPECT_EQ(box.text(), "Invalid setting!");
    EXPECT_EQ(box.standardButtons(), QMessageBox::Ok);
    box.button(QMessageBox::Ok)->click();
  });
  SystemDesktop::Instance().MsgBoxCritical(&owner, "Invalid setting!", "Timer Setup");
  EXPECT_TRUE(shown);
}

TEST(SystemDesktop, StartsProgramsFromPathAndSaysWhenOneCannotStart) {
  SystemDesktop& desktop = SystemDesktop::Instance();
  QObject context;
  const auto ignore = [](const ProgramEnd&) {};
  EXPECT_TRUE(desktop.Run("true", {}, context, ignore));
  EXPECT_FALSE(desktop.Run("brumvale-no-such-program", {"poweroff"}, context, ignore));
  // An argument is one argument, never a shell line.
  EXPECT_FALSE(desktop.Run("true; false", {}, context, ignore));
}

// An executable shell script at `path`, with `body` after its first line.
void WriteScript(const QString& path, const char* body) {
  QFile script(path);
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  script.write(QByteArray("#!/bin/sh\n") + body + '\n');
  script.close();
  ASSERT_TRUE(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
}

// Scripts stand in for systemctl, here and in the system's directory, and never the real one
// runs. A relative or empty entry of PATH names the current directory, where any program could
// lie under the command's name: only PATH's absolute directories count. What a program that ran
// wrote to its error output comes back with how it ended.
TEST(SystemDesktop, RunsProgramsFromThePathsAbsoluteDirectoriesAndHearsHowTheyEnd) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkpath("here") && QDir(dir.path()).mkpath("system"));
  const QString system = dir.filePath("system");
  WriteScript(dir.filePath("here/systemctl"), "echo 'the current directory' >&2");
  WriteScript(system + "/systemctl",
              "echo 'Powering off'\n"
              "echo 'Failed to power off system: Access denied' >&2\n"
              "exit 1");
  WriteScript(system + "/crashes", "kill -KILL $$");
  const auto restoreCurrent =
      qScopeGuard([saved = QDir::currentPath()] { QDir::setCurrent(saved); });
  ASSERT_TRUE(QDir::setCurrent(dir.filePath("here")));

  const struct {
    const char* name;
    QString path;
    const char* program;
    std::optional<ProgramEnd> end;  // none: not started
  } cases[] = {
      {"relative and empty entries only", ":.:../here:", "systemctl", std::nullopt},
      {"a relative entry first", "../here:" + system, "systemctl",
       ProgramEnd{false, 1, "Failed to power off system: Access denied\n"}},
      {"an empty entry first", ":" + system, "systemctl",
       ProgramEnd{false, 1, "Failed to power off system: Access denied\n"}},
      {"a program that crashes", system, "crashes", ProgramEnd{true, 0, {}}},
      {"a program that is not there", system, "brumvale-no-such-program", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SystemDesktop desktop(c.path);
    QObject context;
    std::optional<ProgramEnd> ended;
    const bool started = desktop.Run(QString::fromLatin1(c.program), {"poweroff"}, context,
                                     [&](const ProgramEnd& end) { ended = end; });
    ASSERT_EQ(started, c.end.has_value());
    if (!started) continue;
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.has_value(); }, 10000));
    EXPECT_EQ(ended->crashed, c.end->crashed);
    if (!c.end->crashed) {
      EXPECT_EQ(ended->exitCode, c.end->exitCode);
    }
    EXPECT_EQ(ended->errorOutput, c.end->errorOutput);
  }
}

// The window's process goes with the window: it is ended, and its end is heard by nobody.
TEST(SystemDesktop, AProgramStillRunningEndsWithItsContextUnheard) {
  QTemporaryDir dir;
  WriteScript(dir.filePath("waits"), "echo $$ >\"$0.pid\"\nexec sleep 60");
  SystemDesktop desktop(dir.path());
  auto context = std::make_unique<QObject>();
  bool heard = false;
  ASSERT_TRUE(desktop.Run("waits", {}, *context, [&](const ProgramEnd&) { heard = true; }));
  QFile pidFile(dir.filePath("waits.pid"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return pidFile.size() > 0; }, 10000));
  ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
  const QString pid = QString::fromLatin1(pidFile.readAll().trimmed());

  context.reset();
  EXPECT_FALSE(QFile::exists("/proc/" + pid));
  QCoreApplication::processEvents();
  EXPECT_FALSE(heard);
}

// The clock's time of day is the C library's local time, whatever the zone: named, with odd
// offsets, a bare POSIX rule, a zone file Qt cannot name or a name the system does not know; and
// a moment half a year away gets that zone's offset for it, so the burn-in's end shows as the
// clock will read it then.
TEST(SystemDesktop, NowIsTheLocalTimeOfTheSystemsZone) {
  const QByteArray savedTz = qgetenv("TZ");
  const bool hadTz = qEnvironmentVariableIsSet("TZ");
  QTemporaryDir dir;
  const QString copied = dir.filePath("localtime");
  ASSERT_TRUE(QFile::copy("/usr/share/zoneinfo/Asia/Kolkata", copied));
  const QByteArray copiedZone = ":" + copied.toLocal8Bit();
  for (const char* zone : {"Europe/Berlin", "America/St_Johns", "Australia/Lord_Howe", "UTC",
                           "XYZ-5:30", copiedZone.constData(), "Nowhere/Invalid"}) {
    SCOPED_TRACE(zone);
    qputenv("TZ", zone);
    tzset();
    const SystemDesktop desktop;  // a new one looks the zone up now
    const QDateTime now = desktop.Now();
    const QDateTime local = QDateTime::currentDateTime();
    EXPECT_EQ(now.offsetFromUtc(), local.offsetFromUtc());
    // The same moment and offset: the same time of day on the clock.
    EXPECT_LE(std::abs(now.msecsTo(local)), 1000);
    EXPECT_EQ(now.addDays(182).offsetFromUtc(), local.addDays(182).offsetFromUtc());
  }
  if (hadTz) {
    qputenv("TZ", savedTz);
  } else {
    qunsetenv("TZ");
  }
  tzset();
}

}  // namespace
}  // namespace brumvale
