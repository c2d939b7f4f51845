#pragma once

#include <memory>

#include <QString>

namespace brumvale {

// Keeps the machine from suspending or going idle while the program needs it awake: a logind
// inhibitor lock on "sleep:idle" in mode "block", taken over the system bus; where logind
// refuses that (as it may for a session without a seat, or a remote one), a lock on "idle"
// alone. logind hands out the lock as a file descriptor and keeps it until that is closed, so
// the lock also ends with the process. Nothing waits for the bus or for logind, not even a bus
// that takes the connection and never answers: Qt D-Bus talks to it on a thread of its own.
// Without a bus or without logind, or where logind refuses both, nothing is kept awake and
// nothing is reported.
class SleepInhibitor {
 public:
  // `busAddress` names the bus as D-Bus does ("unix:path=/run/dbus/system_bus_socket"); empty
  // means the system bus, found as every other client finds it (DBUS_SYSTEM_BUS_ADDRESS, the
  // standard socket). Connects at the first Hold.
  explicit SleepInhibitor(const QString& busAddress = {});
  // Releases the lock.
  ~SleepInhibitor();
  SleepInhibitor(const SleepInhibitor&) = delete;
  SleepInhibitor& operator=(const SleepInhibitor&) = delete;

  // Asks logind for the lock, with `why` as the reason it shows to the user; returns at once.
  // While the lock is held or asked for, does nothing. The second ask after a refusal goes out
  // from the calling thread's event loop.
  void Hold(const QString& why);
  // Gives the lock back at once; an answer still on its way is dropped when it comes.
  void Release();
  // Whether logind has answered with the lock and it has not been released since.
  bool Held() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brumvale
