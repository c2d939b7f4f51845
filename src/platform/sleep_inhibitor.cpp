#include "platform/sleep_inhibitor.h"

#include <optional>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

#include "platform/app_identity.h"

namespace brumvale {
namespace {

constexpr char kLogindService[] = "org.freedesktop.login1";
constexpr char kLogindPath[] = "/org/freedesktop/login1";
constexpr char kLogindManager[] = "org.freedesktop.login1.Manager";

// Neither a suspend (asked for by a user, a key or the lid) nor the idle action may cut a
// burn-in short, and "block" holds them off until the lock is released instead of only delaying
// them. Shutting down stays possible: the burn-in timer's last action is one.
constexpr char kWhat[] = "sleep:idle";
constexpr char kMode[] = "block";

}  // namespace

struct SleepInhibitor::Impl {
  explicit Impl(const QString& busAddress)
      : address(busAddress),
        connectionName(QStringLiteral("brumvale-sleep-inhibitor-%1")
                           .arg(reinterpret_cast<quintptr>(this), 0, 16)) {}

  ~Impl() {
    call.reset();
    if (bus) QDBusConnection::disconnectFromBus(connectionName);
  }

  // The connection, made at the first need and again after a failed attempt; nullptr without one.
  QDBusConnection* Bus() {
    if (bus && bus->isConnected()) return &*bus;
    if (bus) {
      bus.reset();
      QDBusConnection::disconnectFromBus(connectionName);
    }
    bus = address.isEmpty()
              ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, connectionName)
              : QDBusConnection::connectToBus(address, connectionName);
    return bus->isConnected() ? &*bus : nullptr;
  }

  bool Held() const {
    if (!call || !call->isFinished()) return false;
    const QDBusPendingReply<QDBusUnixFileDescriptor> reply(*call);
    return reply.isValid() && reply.value().isValid();
  }

  const QString address;
  const QString connectionName;
  std::optional<QDBusConnection> bus;
  // The last Inhibit call, on its way or answered. Its answer carries the lock's descriptor, and
  // nothing else keeps a copy: dropping the call closes the descriptor, which releases the lock,
  // at once if the answer is in and as soon as it comes otherwise.
  std::optional<QDBusPendingCall> call;
};

SleepInhibitor::SleepInhibitor(const QString& busAddress)
    : impl_(std::make_unique<Impl>(busAddress)) {}

SleepInhibitor::~SleepInhibitor() = default;

void SleepInhibitor::Hold(const QString& why) {
  if (impl_->call && (!impl_->call->isFinished() || impl_->Held())) return;
  impl_->call.reset();
  QDBusConnection* bus = impl_->Bus();
  if (bus == nullptr) return;
  QDBusMessage inhibit = QDBusMessage::createMethodCall(
      QString::fromLatin1(kLogindService), QString::fromLatin1(kLogindPath),
      QString::fromLatin1(kLogindManager), QStringLiteral("Inhibit"));
  inhibit << QString::fromLatin1(kWhat) << QString::fromLatin1(kApplicationName) << why
          << QString::fromLatin1(kMode);
  impl_->call = bus->asyncCall(inhibit);
}

void SleepInhibitor::Release() { impl_->call.reset(); }

bool SleepInhibitor::Held() const { return impl_->Held(); }

}  // namespace brumvale
