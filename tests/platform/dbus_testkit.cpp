#include "dbus_testkit.h"

#include <fcntl.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QProcessEnvironment>

namespace brumvale::testkit {
namespace {

using namespace std::chrono_literals;

constexpr char kLogindService[] = "org.freedesktop.login1";
constexpr char kLogindPath[] = "/org/freedesktop/login1";

// A bus that lets everyone talk to everyone and own any name, like a session bus, but listens
// only where it is told and activates nothing.
constexpr char kBusConfig[] = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// What each descriptor of a process (a pid, or "self") refers to, such as "pipe:[1234]", by
// descriptor number.
std::map<int, std::string> DescriptorTargets(const std::string& process) {
  std::map<int, std::string> targets;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + process + "/fd", error)) {
    const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
    if (!error) targets[std::stoi(entry.path().filename().string())] = target.string();
  }
  return targets;
}

// Whether a descriptor of a process was opened for reading only: the read end of a pipe.
bool OpenForReadingOnly(const std::string& process, int descriptor) {
  std::ifstream info("/proc/" + process + "/fdinfo/" + std::to_string(descriptor));
  std::string key;
  std::string flags;
  while (info >> key >> flags) {
    if (key == "flags:") return (std::stoi(flags, nullptr, 8) & O_ACCMODE) == O_RDONLY;
  }
  return false;
}

void EndProcess(QProcess& process) {
  if (process.state() == QProcess::NotRunning) return;
  ::kill(static_cast<pid_t>(process.processId()), SIGCONT);
  process.terminate();
  if (!process.waitForFinished(5000)) {
    process.kill();
    process.waitForFinished(5000);
  }
}

}  // namespace

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    QCoreApplication::processEvents();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
}

HangGuard::HangGuard(std::string what, std::chrono::seconds limit)
    : watch_([this, what = std::move(what), limit] {
        std::unique_lock lock(mutex_);
        if (over_.wait_for(lock, limit, [&] { return done_; })) return;
        std::fprintf(stderr, "%s: still waiting after %lld s\n", what.c_str(),
                     static_cast<long long>(limit.count()));
        std::abort();
      }) {}

HangGuard::~HangGuard() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  over_.notify_one();
  watch_.join();
}

PrivateBus::PrivateBus() = default;

PrivateBus::~PrivateBus() { Stop(); }

bool PrivateBus::Start() {
  if (!dir_.isValid()) {
    log_ = QStringLiteral("no temporary directory");
    return false;
  }
  QFile config(dir_.filePath(QStringLiteral("bus.conf")));
  if (!config.open(QIODevice::WriteOnly)) {
    log_ = config.errorString();
    return false;
  }
  config.write(QString::fromLatin1(kBusConfig).arg(dir_.filePath(QStringLiteral("bus"))).toUtf8());
  config.close();

  daemon_.start(QStringLiteral(DBUS_DAEMON),
                {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                 QStringLiteral("--print-address")});
  // The daemon prints its address once it listens.
  while (!daemon_.canReadLine()) {
    if (!daemon_.waitForReadyRead(10000)) {
      log_ = QString::fromLocal8Bit(daemon_.readAllStandardError()) + daemon_.errorString();
      return false;
    }
  }
  return true;
}

void PrivateBus::Stop() { EndProcess(daemon_); }

void PrivateBus::Pause() { ::kill(static_cast<pid_t>(daemon_.processId()), SIGSTOP); }

void PrivateBus::Resume() { ::kill(static_cast<pid_t>(daemon_.processId()), SIGCONT); }

QString PrivateBus::Address() const {
  return QStringLiteral("unix:path=") + dir_.filePath(QStringLiteral("bus"));
}

QString PrivateBus::Log() const { return log_; }

MockLogind::MockLogind(const PrivateBus& bus)
    : busAddress_(bus.Address()),
      connectionName_(QStringLiteral("brumvale-test-logind-probe-%1")
                          .arg(reinterpret_cast<quintptr>(this), 0, 16)) {}

MockLogind::~MockLogind() {
  Stop();
  QDBusConnection::disconnectFromBus(connectionName_);
}

bool MockLogind::Start() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The template puts its objects on the system bus.
  env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), busAddress_);
  mock_.setProcessEnvironment(env);
  mock_.setProcessChannelMode(QProcess::MergedChannels);
  mock_.start(QStringLiteral(DBUSMOCK_PYTHON),
              {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
               QStringLiteral("logind")});
  if (!mock_.waitForStarted(10000)) return false;
  QDBusConnection bus = QDBusConnection::connectToBus(busAddress_, connectionName_);
  return WaitUntil([&] {
    return mock_.state() == QProcess::NotRunning ||
           (bus.isConnected() &&
            bus.interface()->isServiceRegistered(QString::fromLatin1(kLogindService)).value());
  }, 20s) && mock_.state() == QProcess::Running;
}

void MockLogind::Stop() { EndProcess(mock_); }

void MockLogind::Pause() { ::kill(static_cast<pid_t>(mock_.processId()), SIGSTOP); }

void MockLogind::Resume() { ::kill(static_cast<pid_t>(mock_.processId()), SIGCONT); }

bool MockLogind::RefuseInhibit(const QStringList& what) {
  QStringList refused;
  for (const QString& lock : what) refused << u'\'' + lock + u'\'';
  // The template's own Inhibit does the rest; the mock logs the call as its own.
  const QString code = QStringLiteral(
                           "if args[0] in [%1]:\n"
                           "    raise dbus.exceptions.DBusException('Permission denied',\n"
                           "        name='org.freedesktop.DBus.Error.AccessDenied')\n"
                           "from dbusmock.templates import logind\n"
                           "ret = logind.Inhibit(self, *args)\n")
                           .arg(refused.join(u','));
  QDBusMessage addMethod = QDBusMessage::createMethodCall(
      QString::fromLatin1(kLogindService), QString::fromLatin1(kLogindPath),
      QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("AddMethod"));
  addMethod << QStringLiteral("org.freedesktop.login1.Manager") << QStringLiteral("Inhibit")
            << QStringLiteral("ssss") << QStringLiteral("h") << code;
  return QDBusConnection::connectToBus(busAddress_, connectionName_)
             .call(addMethod, QDBus::Block, 10000)
             .type() == QDBusMessage::ReplyMessage;
}

std::optional<std::vector<MockLogind::Inhibitor>> MockLogind::Inhibitors() {
  const QDBusMessage reply = QDBusConnection::connectToBus(busAddress_, connectionName_)
                                 .call(QDBusMessage::createMethodCall(
                                           QString::fromLatin1(kLogindService),
                                           QString::fromLatin1(kLogindPath),
                                           QStringLiteral("org.freedesktop.login1.Manager"),
                                           QStringLiteral("ListInhibitors")),
                                       QDBus::Block, 10000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return {};
  // a(ssssuu): what, who, why, mode, user, process.
  const auto list = reply.arguments().at(0).value<QDBusArgument>();
  std::vector<Inhibitor> inhibitors;
  list.beginArray();
  while (!list.atEnd()) {
    Inhibitor inhibitor;
    uint user = 0;
    uint process = 0;
    list.beginStructure();
    list >> inhibitor.what >> inhibitor.who >> inhibitor.why >> inhibitor.mode >> user >> process;
    list.endStructure();
    inhibitors.push_back(inhibitor);
  }
  list.endArray();
  return inhibitors;
}

int MockLogind::InhibitCalls() {
  const QDBusMessage reply =
      QDBusConnection::connectToBus(busAddress_, connectionName_)
          .call(QDBusMessage::createMethodCall(QString::fromLatin1(kLogindService),
                                               QString::fromLatin1(kLogindPath),
                                               QStringLiteral("org.freedesktop.DBus.Mock"),
                                               QStringLiteral("GetCalls")),
                QDBus::Block, 10000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return -1;
  // a(tsav): when, method, arguments.
  const auto list = reply.arguments().at(0).value<QDBusArgument>();
  int calls = 0;
  list.beginArray();
  while (!list.atEnd()) {
    qulonglong when = 0;
    QString method;
    QVariantList arguments;
    list.beginStructure();
    list >> when >> method >> arguments;
    list.endStructure();
    if (method == QLatin1String("Inhibit")) ++calls;
  }
  list.endArray();
  return calls;
}

int MockLogind::LocksHeldHere() {
  if (mock_.state() == QProcess::NotRunning) return 0;
  // The read ends of pipes that the mock holds past its standard streams are those of its
  // locks; whatever else it holds it inherited, as write ends.
  const std::string mock = std::to_string(mock_.processId());
  std::set<std::string> lockPipes;
  for (const auto& [descriptor, target] : DescriptorTargets(mock)) {
    if (descriptor > 2 && target.starts_with("pipe:") && OpenForReadingOnly(mock, descriptor)) {
      lockPipes.insert(target);
    }
  }
  int held = 0;
  for (const auto& [descriptor, target] : DescriptorTargets("self")) {
    if (lockPipes.contains(target)) ++held;
  }
  return held;
}

QString MockLogind::Log() { return QString::fromLocal8Bit(mock_.readAll()); }

}  // namespace brumvale::testkit
