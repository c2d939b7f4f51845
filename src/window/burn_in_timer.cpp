// The burn-in timer and the seven-segment clock beside it.
//
// The burn-in is measured on the boot clock, which counts suspended time and which no change of
// the date or time moves: it lasts the minutes asked for whether the wall clock is corrected by
// NTP, set by hand or moved to or from daylight saving time meanwhile. The end time by the wall
// clock, in UTC, is only for the caption, which shows the end as the clock will read it then
// (unless the clock is set meanwhile).

#include <QTimeZone>

#include "cli/burn_in_time.h"
#include "platform/resources.h"
#include "platform/text_ids.h"
#include "window/form1.h"

namespace brumvale {
namespace {

constexpr std::int16_t kActionStop = 0;
constexpr std::int16_t kActionExit = 1;
constexpr std::int16_t kActionShutdown = 2;
constexpr std::int16_t kActionNone = 3;

// `moment` in the time zone of `now`, the zone the clock shows.
QDateTime OnTheClock(const QDateTime& moment, const QDateTime& now) {
  switch (now.timeSpec()) {
    case Qt::TimeZone:
      return moment.toTimeZone(now.timeZone());
    case Qt::OffsetFromUTC:
      return moment.toOffsetFromUtc(now.offsetFromUtc());
    default:
      return moment.toTimeSpec(now.timeSpec());
  }
}

}  // namespace

void Form1::Option3_Click(std::int16_t Index) {
  Timer1.stop();
  if (Index == kActionNone) {
    Frame1.setTitle(LoadResString(108, language_));
  } else {
    const QString answer = desktop_.InputBox(this, LoadResString(103, language_),
                                             LoadResString(104, language_), QStringLiteral("20"));
    const std::int16_t minutes = BurnInMinutes(answer);
    if (minutes >= 1) {
      ArmBurnInTimer(Index, minutes);
    } else {
      desktop_.MsgBoxCritical(this, LoadResString(105, language_), LoadResString(104, language_));
      Option3Array.Select(kActionNone);
    }
  }
  Timer1.start();
}

void Form1::ArmBurnInTimer(std::int16_t action, std::int16_t minutes) {
  if (action < kActionStop || action > kActionShutdown || minutes < 1) return;
  // A click has already checked it; the command line checks it here, raising nothing.
  Option3[action].setChecked(true);
  session_.ArmTimer(std::chrono::minutes(minutes));
  const QDateTime now = desktop_.Now();
  EndTime = now.toUTC().addSecs(qint64{minutes} * 60);
  Frame1.setTitle(LoadResString(106, language_) + QLatin1Char('(') +
                  OnTheClock(EndTime, now).toString(QStringLiteral("HH:mm:ss")) +
                  LoadResString(107, language_) + QLatin1Char(')'));
}

void Form1::Timer1_Timer() {
  const QDateTime now = desktop_.Now();
  ShowClock(now.time());

  if (Option3[kActionNone].isChecked()) return;
  if (!session_.TimerDue()) return;

  std::int16_t action = kActionNone;
  for (std::int16_t i = kActionStop; i <= kActionShutdown; ++i) {
    if (Option3[i].isChecked()) {
      action = i;
      break;
    }
  }
  // Disarmed before the action runs, so that it runs once.
  Option3Array.Select(kActionNone);
  switch (action) {
    case kActionStop:
      stopEnd_ = SessionEnd::Timer;
      cmdRepStop_Click(1);
      break;
    case kActionExit:
      stopEnd_ = SessionEnd::Timer;
      close();
      break;
    case kActionShutdown:
      StartShutdownCountdown();
      break;
    default:
      break;
  }
}

void Form1::ShowClock(const QTime& time) {
  // Only the images whose bitmap changes repaint: most ticks change one digit and the
  // separators. Hour, minute and second, tens then units, and the images that show them:
  const int digits[6] = {time.hour() / 10,   time.hour() % 10,   time.minute() / 10,
                         time.minute() % 10, time.second() / 10, time.second() % 10};
  constexpr int kDigitImage[6] = {3, 2, 1, 0, 6, 5};
  for (int k = 0; k < 6; ++k) Image2(kDigitImage[k]).Show(SegDigit(digits[k]));
  const SegmentBitmap separator = ColonBlink != kFalse ? SegmentBitmap::SegMX : SegmentBitmap::SegM;
  Image2(4).Show(separator);
  Image2(7).Show(separator);
  ColonBlink = ColonBlink != kFalse ? kFalse : kTrue;
  // A screen reader hears the time by the minute: the name changes, and says so, only when the
  // minute does, not at every tick.
  const QString name =
      LoadResString(text::kClockTimeName, language_).arg(time.toString(QStringLiteral("HH:mm")));
  if (Picture1.accessibleName() != name) Picture1.setAccessibleName(name);
}

}  // namespace brumvale
