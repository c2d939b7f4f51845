#include "platform/sleep_inhibitor.h"

#include <optional>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QObject>

#include "platform/app_identity.h"

namespace brumvale {
namespace {

constexpr char kLogindService[] = "org.freedesktop.login1";
constexpr char kLogindPath[] = "/org/freedesktop/login1";
constexpr char kLogindManager[] = "org.freedesktop.login1.Manager";

// Neither a suspend (asked for by a user, a key or the lid) nor the idle action may cut a
// burn-in short, and "block" holds them off until the lock is released instead of only delaying
// them. Shutting down stays possible: the burn-in timer's last action is one. Where logind lets
// the session block only the idle action, that much is still worth having.
constexpr char kWhat[] = "sleep:idle";
constexpr char kWhatIfRefused[] = "idle";
constexpr char kMode[] = "block";

// Where every D-Bus client looks for the system bus: the address in the environment, else the
// standard socket.
constexpr char kSystemBusVariable[] = "DBUS_SYSTEM_BUS_ADDRESS";
constexpr char kSystemBusDefault[] = "unix:path=/var/run/dbus/system_bus_socket";

// Whether logind itself answered the call with an error, as it does where it does not let the
// session take the lock: the error comes from its unique name on the bus. Errors from the bus
// (no logind there) or from D-Bus itself (no answer in time, no connection) do not.
bool RefusedByLogind(const QDBusPendingCall& call) {
  const QDBusMessage answer = call.reply();
  return answer.type() == QDBusMessage::ErrorMessage && answer.service().startsWith(u':');
}

}  // namespace

// Qt D-Bus makes every connection on its one D-Bus thread, and the caller waits for it there. A
// connection to a bus waits there for the bus's answer to its Hello, without a time limit where
// the bus takes the connection and never answers: that would hold up the caller, every other
// connection of the process and, at the end, the program's exit. So the connection is made as
// one to a peer, which only opens the socket, and the Hello that makes it a client of the bus
// goes out as a call like any other, ahead of the Inhibit calls: the bus takes them in that
// order whenever it answers.
struct SleepInhibitor::Impl {
  explicit Impl(const QString& busAddress)
      : address(busAddress),
        connectionName(QStringLiteral("brumvale-sleep-inhibitor-%1")
                           .arg(reinterpret_cast<quintptr>(this), 0, 16)) {}

  ~Impl() {
    call.reset();
    Disconnect();
  }

  // The connection, made at the first need and again once it is lost or once its bus has failed
  // to answer the Hello in time: a bus that hung for good may have had its socket taken over by
  // a new one since. nullptr without one.
  QDBusConnection* Bus() {
    if (bus && bus->isConnected() && !hello->isError()) return &*bus;
    Disconnect();
    QString busAddress = address;
    if (busAddress.isEmpty()) busAddress = qEnvironmentVariable(kSystemBusVariable);
    if (busAddress.isEmpty()) busAddress = QString::fromLatin1(kSystemBusDefault);
    bus = QDBusConnection::connectToPeer(busAddress, connectionName);
    if (!bus->isConnected()) return nullptr;
    hello = bus->asyncCall(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("Hello")));
    return &*bus;
  }

  void Disconnect() {
    if (!bus) return;
    hello.reset();
    bus.reset();
    QDBusConnection::disconnectFromPeer(connectionName);
  }

  // Asks logind for a lock on `what`, in place of the call before, which is gone; if logind
  // refuses and `ifRefused` names a lock, asks for that one in turn.
  void Ask(const char* what, const char* ifRefused) {
    QDBusConnection* connection = Bus();
    if (connection == nullptr) return;
    QDBusMessage inhibit = QDBusMessage::createMethodCall(
        QString::fromLatin1(kLogindService), QString::fromLatin1(kLogindPath),
        QString::fromLatin1(kLogindManager), QStringLiteral("Inhibit"));
    inhibit << QString::fromLatin1(what) << QString::fromLatin1(kApplicationName) << reason
            << QString::fromLatin1(kMode);
    call = std::make_unique<QDBusPendingCallWatcher>(connection->asyncCall(inhibit));
    if (ifRefused == nullptr) return;
    QObject::connect(call.get(), &QDBusPendingCallWatcher::finished, call.get(),
                     [this, ifRefused](QDBusPendingCallWatcher* answer) {
                       if (answer != call.get() || !RefusedByLogind(*answer)) return;
                       // The signal comes from the call, which is done with.
                       call.release()->deleteLater();
                       Ask(ifRefused, nullptr);
                     });
  }

  bool Held() const {
    if (!call || !call->isFinished()) return false;
    const QDBusPendingReply<QDBusUnixFileDescriptor> reply(*call);
    return reply.isValid() && reply.value().isValid();
  }

  const QString address;
  const QString connectionName;
  QString reason;
  std::optional<QDBusConnection> bus;
  // The Hello that makes the connection a client of the bus. Nothing waits for its answer; an
  // error instead (none in time) has the next call go out on a new connection.
  std::optional<QDBusPendingCall> hello;
  // The last Inhibit call, on its way or answered. Its answer carries the lock's descriptor, and
  // nothing else keeps a copy: dropping the call closes the descriptor, which releases the lock,
  // at once if the answer is in and as soon as it comes otherwise. Dropping it also drops what
  // would follow a refusal.
  std::unique_ptr<QDBusPendingCallWatcher> call;
};

SleepInhibitor::SleepInhibitor(const QString& busAddress)
    : impl_(std::make_unique<Impl>(busAddress)) {}

SleepInhibitor::~SleepInhibitor() = default;

void SleepInhibitor::Hold(const QString& why) {
  if (impl_->call && (!impl_->call->isFinished() || impl_->Held())) return;
  impl_->call.reset();
  impl_->reason = why;
  impl_->Ask(kWhat, kWhatIfRefused);
}

void SleepInhibitor::Release() { impl_->call.reset(); }

bool SleepInhibitor::Held() const { return impl_->Held(); }

}  // namespace brumvale
