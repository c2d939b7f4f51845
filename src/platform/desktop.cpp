#include "platform/desktop.h"

#include <QApplication>
#include <QDesktopServices>
#include <QInputDialog>
#include <QMessageBox>
#include <QProcess>

namespace brumvale {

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

bool SystemDesktop::StartDetached(const QString& program, const QStringList& arguments) {
  return QProcess::startDetached(program, arguments);
}

void SystemDesktop::OpenUrl(const QUrl& url) { QDesktopServices::openUrl(url); }

void SystemDesktop::Alert(QWidget* window) { QApplication::alert(window); }

SystemDesktop& SystemDesktop::Instance() {
  static SystemDesktop desktop;
  return desktop;
}

}  // namespace brumvale
