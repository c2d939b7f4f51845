#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUrl>

class QWidget;

namespace brumvale {

// What the window asks of the desktop besides sound and volume: the time of day, the modal
// dialogs, starting a program and opening an address. Tests put a fake in its place, so that
// they can move the clock, answer the dialogs and see what would have been started or opened.
class Desktop {
 public:
  virtual ~Desktop() = default;

  // The current moment, in the time zone whose time of day the clock shows.
  virtual QDateTime Now() const = 0;

  // A modal input box over `owner` with `defaultText` selected, so that typing replaces it. The
  // text entered, or an empty text on Cancel.
  virtual QString InputBox(QWidget* owner, const QString& prompt, const QString& title,
                           const QString& defaultText) = 0;

  // A modal message over `owner` with the critical-stop icon and an OK button.
  virtual void MsgBoxCritical(QWidget* owner, const QString& text, const QString& title) = 0;

  // Starts `program`, looked up on PATH, with `arguments`: never through a shell, and without
  // waiting for it. False when it could not be started.
  virtual bool StartDetached(const QString& program, const QStringList& arguments) = 0;

  // Hands `url` to the desktop's opener for its kind (browser, mail program) and returns
  // without waiting; whether it opens is not reported.
  virtual void OpenUrl(const QUrl& url) = 0;

  // Asks the desktop to mark `window` as wanting the user's attention (its task bar entry
  // flashes or is flagged) until the user turns to it.
  virtual void Alert(QWidget* window) = 0;
};

// The real desktop: the system clock in local time, Qt's dialogs, QProcess and
// QDesktopServices.
class SystemDesktop final : public Desktop {
 public:
  QDateTime Now() const override;
  QString InputBox(QWidget* owner, const QString& prompt, const QString& title,
                   const QString& defaultText) override;
  void MsgBoxCritical(QWidget* owner, const QString& text, const QString& title) override;
  bool StartDetached(const QString& program, const QStringList& arguments) override;
  void OpenUrl(const QUrl& url) override;
  void Alert(QWidget* window) override;

  // The one instance the program uses.
  static SystemDesktop& Instance();

 private:
  mutable QTimeZone zone_;
  mutable QElapsedTimer zoneAge_;
};

}  // namespace brumvale
