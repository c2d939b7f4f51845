#pragma once

// A private message bus and a mock logind on it, for the tests of the sleep inhibitor. Needs a
// QCoreApplication.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace brumvale::testkit {

// Runs the application's events until `done` is true, at most `limit`; the last `done`.
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::milliseconds(10000));

// Ends the test program, saying what hung, when it is still alive `limit` after this was made
// and this has not gone yet: around steps that must not wait for the bus, where waiting would
// mean waiting for good.
class HangGuard {
 public:
  explicit HangGuard(std::string what, std::chrono::seconds limit = std::chrono::seconds(10));
  ~HangGuard();
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable over_;
  bool done_ = false;
  std::thread watch_;
};

// A message bus of its own (dbus-daemon) in a directory of its own: anyone may own any name on
// it, and it starts no services.
class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // Starts the bus and waits until it accepts clients; false (and the log) when it did not.
  bool Start();
  void Stop();
  // Freezes the bus, so that it takes connections (the system does) and never answers them, as
  // a hung bus does; and lets it go on.
  void Pause();
  void Resume();

  // The address to connect to, as D-Bus writes it.
  QString Address() const;
  QString Log() const;

 private:
  QTemporaryDir dir_;
  QProcess daemon_;
  QString log_;
};

// logind as python3-dbusmock's template plays it. Its Inhibit hands out the write end of a pipe
// and lists the lock until every copy of that end is closed, as logind does.
class MockLogind {
 public:
  struct Inhibitor {
    QString what;
    QString who;
    QString why;
    QString mode;
    bool operator==(const Inhibitor&) const = default;
  };

  explicit MockLogind(const PrivateBus& bus);
  ~MockLogind();
  MockLogind(const MockLogind&) = delete;
  MockLogind& operator=(const MockLogind&) = delete;

  // Starts the mock and waits until it owns logind's name on the bus; false (and the log) when
  // it did not.
  bool Start();
  void Stop();
  // Freezes the mock, so that calls to it wait unanswered, and lets it go on.
  void Pause();
  void Resume();
  // From now on Inhibit answers a call for any of `what` with logind's refusal (access denied),
  // as where logind does not let the session take such a lock; false when the mock did not
  // take it.
  bool RefuseInhibit(const QStringList& what);

  // The locks the mock lists now; nothing when it does not answer.
  std::optional<std::vector<Inhibitor>> Inhibitors();
  // How many times Inhibit has been called so far; -1 when the mock does not answer.
  int InhibitCalls();
  // How many descriptors of this process keep one of the mock's locks open: the write ends of
  // the pipes whose read ends the mock watches. Unlike the list, which changes only once the mock
  // has noticed, this changes the moment the last of them is closed.
  int LocksHeldHere();
  // What the mock printed so far.
  QString Log();

 private:
  QString busAddress_;
  QString connectionName_;
  QProcess mock_;
};

inline void PrintTo(const MockLogind::Inhibitor& lock, std::ostream* out) {
  *out << '{' << lock.what.toStdString() << ", " << lock.who.toStdString() << ", "
       << lock.why.toStdString() << ", " << lock.mode.toStdString() << '}';
}

}  // namespace brumvale::testkit
