// The shutdown countdown: a minute in which the user can still cancel, then the system's
// shutdown command.

#include <cmath>

#include <QAccessible>
#include <QFontMetrics>

#include "platform/resources.h"
#include "platform/text_ids.h"
#include "window/form1.h"

namespace brumvale {
namespace {

using namespace text;

// Started as a program with its argument, looked up in PATH's absolute directories; never a
// shell line.
constexpr char kShutdownProgram[] = "systemctl";
constexpr char kShutdownArgument[] = "poweroff";

// The width of Picture3 in the user units that the bar's width counts seconds in.
constexpr double kBarScaleWidth = 61.25;

// The warning with the seconds left, on two lines.
QString CountdownText(int seconds, int language) {
  return LoadResString(kShutdownWarningBefore, language) + QLatin1Char('\n') +
         QStringLiteral("%1").arg(seconds, 2, 10, QLatin1Char('0')) +
         LoadResString(kShutdownWarningAfter, language);
}

// The line of a failed command's error output that says why: its first one with text. systemctl
// names the cause first ("Operation inhibited by ...", "Call to PowerOff failed: ...") and
// follows it with advice.
QString ErrorLine(const QString& errorOutput) {
  for (const QString& line : errorOutput.split(QLatin1Char('\n'))) {
    const QString text = line.trimmed();
    if (!text.isEmpty()) return text;
  }
  return {};
}

}  // namespace

void Form1::StartShutdownCountdown() {
  ShutdownSeconds = 60;
  // A new countdown starts with a full bar, not with the one a cancelled countdown left.
  SetShutdownBar();
  picOff.show();
  picOff.raise();
  // Named before its text is set, so that the label does not speak the text itself.
  AnnounceCountdown();
  SetShutdownPanelText(CountdownText(ShutdownSeconds, language_));
  Timer2.start();
  // A countdown nobody sees cannot be cancelled: a minimized window comes back, the window comes
  // up in front, and the desktop flags it until the user turns to it.
  if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
  desktop_.Alert(this);
  QAccessibleEvent alert(&picOff, QAccessible::Alert);
  QAccessible::updateAccessibility(&alert);
}

void Form1::Timer2_Timer() {
  if (ShutdownSeconds == 0) {
    Timer2.stop();
    return;
  }
  --ShutdownSeconds;
  SetShutdownBar();
  SetShutdownPanelText(CountdownText(ShutdownSeconds, language_));
  AnnounceCountdown();
  if (ShutdownSeconds == 0) {
    const QString program = QString::fromLatin1(kShutdownProgram);
    const QString argument = QString::fromLatin1(kShutdownArgument);
    const QString commandLine = program + QLatin1Char(' ') + argument;
    // The burn-in ends here: the machine is let go before the command starts, not when the
    // shutdown ends this process.
    AllowSleep();
    EndRecord(SessionEnd::Shutdown);
    const bool started =
        desktop_.Run(program, {argument}, *this, [this, commandLine](const ProgramEnd& end) {
          // Success needs nothing more: the machine is going down.
          if (!end.Failed()) return;
          const QString why = ErrorLine(end.errorOutput);
          ShutdownRefused(kShutdownFailed, why.isEmpty() ? commandLine : why);
        });
    if (!started) ShutdownRefused(kShutdownNotStarted, commandLine);
  }
}

void Form1::AnnounceCountdown() {
  if (ShutdownSeconds == 0) return;
  if (ShutdownSeconds > 10 && ShutdownSeconds % 10 != 0) return;
  lblOff.setAccessibleName(LoadResString(kCountdownSecondsName, language_).arg(ShutdownSeconds));
}

void Form1::ShutdownRefused(int text, const QString& detail) {
  // The machine stays up, and the signal plays on: kept awake, and counted in a new session.
  if (Playing != kFalse) {
    KeepAwake();
    BeginRecord();
  }
  // The panel says so rather than stand at 00 as if the machine were about to go down; unless
  // the user has cancelled since, or a new countdown runs.
  if (ShutdownSeconds != 0) return;
  const QString message = LoadResString(text, language_) + QLatin1Char('\n') + detail;
  SetShutdownPanelText(message);
  lblOff.setAccessibleName(message);
}

void Form1::Command1_Click() {
  ShutdownSeconds = 60;
  Timer2.stop();
  picOff.hide();
}

void Form1::SetShutdownBar() {
  const double width = ShutdownSeconds * Picture3.width() / kBarScaleWidth;
  tmrP.resize(static_cast<int>(std::nearbyint(width)), tmrP.height());
}

void Form1::SetShutdownPanelText(const QString& text) {
  // The largest size at which the whole text fits the label: the warning takes two lines, and
  // some languages' lines are wider than others.
  lblOff.setText(text);
  QFont font = lblOff.font();
  font.setPointSizeF(kShutdownTextPoints);
  const int flags = static_cast<int>(lblOff.alignment()) | Qt::TextWordWrap;
  while (font.pointSizeF() > 9) {
    const QRect needed = QFontMetrics(font).boundingRect(lblOff.contentsRect(), flags, text);
    if (needed.width() <= lblOff.width() && needed.height() <= lblOff.height()) break;
    font.setPointSizeF(font.pointSizeF() - 0.75);
  }
  lblOff.setFont(font);
}

}  // namespace brumvale
