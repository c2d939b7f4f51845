#include "platform/desktop.h"

#include <time.h>

#include <memory>

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QInputDialog>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>

namespace brumvale {
namespace {

// A process whose end is heard only while it lives. QProcess ends a program still running when
// it is destroyed, and reports that end from its destructor, when whoever listens (a window
// being destroyed, which owns it) may be half gone already; this one is silent by then.
class WatchedProcess final : public QProcess {
 public:
  ~WatchedProcess() override { disconnect(this, &QProcess::finished, nullptr, nullptr); }
};

}  // namespace

SystemDesktop::SystemDesktop(const QString& searchPath) {
  for (const QString& dir : searchPath.split(QDir::listSeparator())) {
    if (QDir::isAbsolutePath(dir)) searchDirs_.push_back(dir);
  }
}

QDateTime SystemDesktop::Now() const {
  // The clock asks twice a second. QDateTime::currentDateTime() looks at /etc/localtime each
  // time, a file system call, and a costly one on a virtual machine; the system's zone is looked
  // up once a minute instead, so a change to it shows within a minute. Daylight saving changes
  // need no look-up: the zone knows them.
  constexpr qint64 kZoneLookupMs = 60'000;
  if (!zoneAge_.isValid() || zoneAge_.hasExpired(kZoneLookupMs)) {
    zoneAge_.start();
    zone_ = QTimeZone::systemTimeZone();
    // Where Qt cannot name the zone the C library uses (a copied /etc/localtime, an unusual TZ),
    // the C library's local time is the one to show.
    const QDateTime local = QDateTime::currentDateTime();
    if (zone_.isValid() && zone_.offsetFromUtc(local) != local.offsetFromUtc()) zone_ = {};
  }
  if (!zone_.isValid()) return QDateTime::currentDateTime();
  return QDateTime::currentDateTimeUtc().toTimeZone(zone_);
}

std::chrono::milliseconds SystemDesktop::BootClock() const {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
}

QString SystemDesktop::InputBox(QWidget* owner, const QString& prompt, const QString& title,
                                const QString& defaultText) {
  // QInputDialog selects its text when it is shown.
  bool ok = false;
  const QString text =
      QInputDialog::getText(owner, title, prompt, QLineEdit::Normal, defaultText, &ok);
  return ok ? text : QString();
}

void SystemDesktop::MsgBoxCritical(QWidget* owner, const QString& text, const QString& title) {
  QMessageBox::critical(owner, title, text, QMessageBox::Ok);
}

bool SystemDesktop::Run(const QString& program, const QStringList& arguments, QObject& context,
                        std::function<void(const ProgramEnd&)> onEnd) {
  // QStandardPaths would search the whole PATH, relative entries and all, if it were handed no
  // directory at all.
  if (searchDirs_.isEmpty() && !QDir::isAbsolutePath(program)) return false;
  const QString path = QStandardPaths::findExecutable(program, searchDirs_);
  if (path.isEmpty()) return false;

  auto process = std::make_unique<WatchedProcess>();
  QProcess* const running = process.get();
  running->setProgram(path);
  running->setArguments(arguments);
  running->setStandardInputFile(QProcess::nullDevice());
  running->setStandardOutputFile(QProcess::nullDevice());
  QObject::connect(running, &QProcess::finished, running,
                   [running, onEnd = std::move(onEnd)](int exitCode, QProcess::ExitStatus status) {
                     ProgramEnd end;
                     end.crashed = status == QProcess::CrashExit;
                     end.exitCode = exitCode;
                     end.errorOutput = QString::fromLocal8Bit(running->readAllStandardError());
                     running->deleteLater();
                     onEnd(end);
                   });
  running->start();
  // Returns as soon as the program has been executed or has failed to be.
  if (!running->waitForStarted()) return false;
  // From here on a child of `context`: it goes with it, and its connection to `onEnd` with it.
  process.release()->setParent(&context);
  return true;
}

void SystemDesktop::OpenUrl(const QUrl& url) { QDesktopServices::openUrl(url); }

void SystemDesktop::Alert(QWidget* window) { QApplication::alert(window); }

SystemDesktop& SystemDesktop::Instance() {
  static SystemDesktop desktop;
  return desktop;
}

}  // namespace brumvale
