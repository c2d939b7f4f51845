#include "window/desktop.h"

#include <QDesktopServices>
#include <QInputDialog>
#include <QMessageBox>
#include <QProcess>

namespace brumvale {

QDateTime SystemDesktop::Now() const { return QDateTime::currentDateTime(); }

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

SystemDesktop& SystemDesktop::Instance() {
  static SystemDesktop desktop;
  return desktop;
}

}  // namespace brumvale
