// The real program run with --no-window and no display at all, on a sound server of the test's
// own: what the sink plays, what a terminal shows, and how the run ends.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "pulse_testkit.h"
#include "record/record_file.h"

namespace brumvale {
namespace {

using namespace std::chrono_literals;

constexpr int kChannels = testkit::kSinkChannels;
constexpr int kTriangle = 3;

// The line the run says on standard error when the server is away.
constexpr char kNoServerLine[] = "No sound server answers; the signal plays as soon as one does.\n";

// The one escape sequence the progress line draws with: it clears what a longer line left.
constexpr char kClearToEnd[] = "\033[K";

// A reader of the terminal's text that waits for `part` in it, from `from` on.
auto Shows(std::string part, std::size_t from = 0) {
  return [part = std::move(part), from](const std::string& text) {
    return text.find(part, from) != std::string::npos;
  };
}

std::vector<std::int16_t> SamplesOf(std::span<const std::uint8_t> bytes) {
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// A pseudo-terminal whose other side the program writes to as its standard output, `columns`
// wide (0: a width it does not tell).
class Terminal {
 public:
  explicit Terminal(unsigned short columns) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    const winsize size{.ws_row = 24, .ws_col = columns, .ws_xpixel = 0, .ws_ypixel = 0};
    if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0 &&
        ::ioctl(master_, TIOCSWINSZ, &size) == 0) {
      name_ = QString::fromLocal8Bit(::ptsname(master_));
    }
  }
  ~Terminal() {
    if (master_ >= 0) ::close(master_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool Open() const { return !name_.isEmpty(); }
  const QString& Name() const { return name_; }

  // Reads what the program wrote until `until` holds for all of it, or `limit` has passed, or
  // no program has the terminal open any more. Everything read so far.
  template <typename Done>
  const std::string& ReadUntil(Done until, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!until(text_)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) break;
      pollfd ready{master_, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[1024];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      // The last writer has closed its side.
      if (n <= 0) break;
      text_.append(buffer, static_cast<std::size_t>(n));
    }
    return text_;
  }

 private:
  int master_ = -1;
  QString name_;
  std::string text_;
};

// "elapsed 0:00:07", `seconds` after the last elapsed time `text` shows.
std::string ElapsedLater(const std::string& text, int seconds) {
  const QRegularExpression elapsed(QStringLiteral("elapsed (\\d+):(\\d\\d):(\\d\\d)"));
  int last = 0;
  for (auto it = elapsed.globalMatch(QString::fromStdString(text)); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    last = match.captured(1).toInt() * 3600 + match.captured(2).toInt() * 60 +
           match.captured(3).toInt();
  }
  const int later = last + seconds;
  return QStringLiteral("elapsed %1:%2:%3")
      .arg(later / 3600)
      .arg(later / 60 % 60, 2, 10, QLatin1Char('0'))
      .arg(later % 60, 2, 10, QLatin1Char('0'))
      .toStdString();
}

class NoWindowRun : public ::testing::Test {
 protected:
  NoWindowRun() = default;
  // On a server with `modules` in place of the one null sink.
  explicit NoWindowRun(std::vector<std::string> modules) : server_(std::move(modules)) {}

  void SetUp() override { ASSERT_TRUE(server_.Start()) << server_.Log(); }

  void TearDown() override {
    if (program_.state() != QProcess::NotRunning) {
      program_.kill();
      program_.waitForFinished(5000);
    }
  }

  // Starts the program in English with `arguments` after --no-window, without a display; its
  // standard output on `terminal`, or read through a pipe. It starts with SIGINT as a program
  // started from an interactive shell has it, or as `interrupt` says; with `environment` added.
  void Start(const QStringList& arguments, const Terminal* terminal = nullptr,
             sighandler_t interrupt = SIG_DFL, const QStringList& environment = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LANG", "LC_ALL",
                             "LC_MESSAGES", "LANGUAGE"}) {
      env.remove(name);
    }
    env.insert("LANG", "C.UTF-8");
    env.insert("LANGUAGE", "en_US");
    env.insert("PULSE_SERVER", QString::fromStdString(server_.Address()));
    env.insert("XDG_STATE_HOME", state_.path());
    for (const QString& variable : environment) {
      env.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    }
    program_.setProcessEnvironment(env);
    program_.setChildProcessModifier([interrupt] { ::signal(SIGINT, interrupt); });
    if (terminal != nullptr) program_.setStandardOutputFile(terminal->Name());
    started_ = std::chrono::steady_clock::now();
    err_.clear();
    program_.start(BRUMVALE_PROGRAM, QStringList{"--no-window"} + arguments);
    ASSERT_TRUE(program_.waitForStarted());
  }

  // Waits until the program plays into the sink, and has set the speaker volume as the window
  // does at every start: a quarter of its range in amplitude, -12 dB.
  void ExpectPlayingAtTheStartVolume() {
    ASSERT_EQ(testkit::WaitForPlaybackStreams(server_.Address(), 1, 10000ms), 1u);
    const std::vector<double> volumes = testkit::WaitForDeviceVolumes(
        server_.Address(), testkit::Device::Sink, "test", kChannels, 0.25, 0.1, 5000ms);
    for (double volume : volumes) EXPECT_NEAR(volume, 0.25, 0.003);
  }

  // Waits for the program's end, which must come within `limit`: a normal exit with status 0
  // that leaves no stream on the server.
  void ExpectCleanExit(std::chrono::milliseconds limit) {
    const bool finished = program_.waitForFinished(static_cast<int>(limit.count()));
    ASSERT_TRUE(finished) << "the program did not end";
    EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program_.exitCode(), 0);
    EXPECT_TRUE(testkit::PlaybackStreams(server_.Address()).empty());
  }

  std::string Out() { return program_.readAllStandardOutput().toStdString(); }
  // What the program has written to its standard error since it started.
  std::string Err() {
    err_ += program_.readAllStandardError().toStdString();
    return err_;
  }

  // Waits at most `limit` until the program has written `part` to its standard error, while it
  // runs; whether it has.
  bool WaitForErr(const std::string& part, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    program_.setReadChannel(QProcess::StandardError);
    while (Err().find(part) == std::string::npos) {
      if (program_.state() != QProcess::Running || std::chrono::steady_clock::now() >= deadline) {
        return false;
      }
      program_.waitForReadyRead(50);
    }
    return true;
  }

  // The description of the null sink `name`, as the server gives it to every client.
  QString SinkDescription(const QString& name = QStringLiteral("test")) {
    QProcess pactl;
    pactl.start("pactl", {"--server", QString::fromStdString(server_.Address()), "list", "sinks"});
    if (!pactl.waitForFinished(10000)) return {};
    const QString listing = QString::fromUtf8(pactl.readAllStandardOutput());
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("Name: %1\\n.*?Description: ([^\\n]*)\\n")
                               .arg(QRegularExpression::escape(name)),
                           QRegularExpression::DotMatchesEverythingOption)
            .match(listing);
    return match.captured(1);
  }

  // The burn-in record's lines, waiting at most `limit` until it holds `count` of them.
  std::vector<RecordLine> Recorded(std::size_t count = 0,
                                   std::chrono::milliseconds limit = 10000ms) {
    const QString path = state_.path() + "/brumvale/burn-in.tsv";
    const auto until = std::chrono::steady_clock::now() + limit;
    std::vector<RecordLine> lines = ReadRecordFile(path).lines;
    while (lines.size() < count && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(50ms);
      lines = ReadRecordFile(path).lines;
    }
    return lines;
  }

  testkit::PrivateServer server_;
  QTemporaryDir state_;
  QProcess program_;
  std::string err_;
  std::chrono::steady_clock::time_point started_;
};

TEST_F(NoWindowRun, OneMinuteTimerPlaysTheLoopExactlyAndThenEndsTheRun) {
  Start({"--waveform", "triangle", "--frequency", "440", "--timer", "1", "--action", "stop"});
  ExpectPlayingAtTheStartVolume();
  // The comparison needs the samples unscaled.
  ASSERT_EQ(QProcess::execute("pactl", {"--server", QString::fromStdString(server_.Address()),
                                        "set-sink-volume", "test", "100%"}),
            0);
  testkit::WaitForDeviceVolumes(server_.Address(), testkit::Device::Sink, "test", kChannels, 1.0,
                                0.01, 5000ms);
  std::this_thread::sleep_for(300ms);

  // The engine's image for these presets, as a Start in the window makes it, looped exactly:
  // from its first whole copy heard, one and a half times, across a seam.
  const std::vector<std::uint8_t> image = testkit::GeneratorImage(kTriangle, 440.0f);
  const std::vector<std::int16_t> loop = SamplesOf(std::span(image).subspan(44));
  const std::size_t loopFrames = loop.size() / kChannels;
  {
    testkit::MonitorRecorder heard(server_.Address());
    ASSERT_TRUE(heard.Recording());
    ASSERT_GE(heard.WaitForSound(5000ms), 0);
    ASSERT_TRUE(heard.WaitForFrames(loopFrames * 5 / 2, 10000ms));
    const std::vector<std::int16_t> samples = heard.Samples();
    const std::ptrdiff_t loopStart = testkit::FindFrames(samples, loop, kChannels, 2000);
    ASSERT_GE(loopStart, 0) << "the loop was not heard";
    const testkit::LoopMatch match =
        testkit::LoopedFramesMatching(samples, static_cast<std::size_t>(loopStart), loop, kChannels,
                                      0, testkit::DropoutFrames(server_.Kind()));
    EXPECT_EQ(static_cast<std::size_t>(loopStart) + match.frames, samples.size() / kChannels)
        << testkit::DescribeDeparture(samples, loopStart + match.frames, loop, kChannels);
  }

  // A minute after the loop began, not much later, the run ends by itself.
  ExpectCleanExit(120000ms);
  const std::chrono::duration<double> lasted = std::chrono::steady_clock::now() - started_;
  EXPECT_GE(lasted.count(), 60.0);
  EXPECT_LE(lasted.count(), 75.0);
  // Not a terminal: the final line and nothing else.
  EXPECT_EQ(Out(), "Triangle 440 Hz | " + SinkDescription().toStdString() +
                       " | elapsed 0:01:00 | ended by the timer\n");
  EXPECT_EQ(Err(), "");

  // The record holds the session: a minute on the sink, ended by the timer, with the signal and
  // the start volume.
  const std::vector<RecordLine> lines = Recorded();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].ended, SessionEnd::Timer);
  EXPECT_EQ(lines[0].device, "test");
  EXPECT_NEAR(lines[0].seconds, 60, 1);
  EXPECT_EQ(lines[0].signal.waveform, Waveform::Triangle);
  EXPECT_EQ(lines[0].signal.frequency, 440);
  ASSERT_TRUE(lines[0].signal.volumeDb.has_value());
  EXPECT_NEAR(*lines[0].signal.volumeDb, -12.0, 0.1);
}

TEST_F(NoWindowRun, StopSignalsEndTheRunCleanly) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(::strsignal(signal));
    Start({"--waveform", "pink"});
    ExpectPlayingAtTheStartVolume();
    // Once the stream has its device, the session's line is in the record, cut off so far.
    const std::size_t sessions = signal == SIGTERM ? 1 : 2;
    ASSERT_EQ(Recorded(sessions).size(), sessions);
    ASSERT_EQ(::kill(static_cast<pid_t>(program_.processId()), signal), 0);
    ExpectCleanExit(10000ms);
    const std::vector<RecordLine> lines = Recorded();
    ASSERT_EQ(lines.size(), sessions);
    EXPECT_EQ(lines.back().ended, SessionEnd::Stop);
    EXPECT_EQ(lines.back().device, "test");
    EXPECT_EQ(lines.back().signal.waveform, Waveform::PinkNoise);
    const QString out = QString::fromStdString(Out());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Pink Noise \\| %1 \\| elapsed 0:00:\\d\\d "
                                                  "\\| stopped\\n$")
                                       .arg(QRegularExpression::escape(SinkDescription())))
                    .match(out)
                    .hasMatch())
        << out.toStdString();
    EXPECT_EQ(Err(), "");
  }
}

TEST_F(NoWindowRun, ProgressOnATerminalIsRewrittenInPlaceEachSecond) {
  // The line as it fits: with the device's whole name where the width is not told; within 59
  // columns of 60, the name cut as it must.
  for (const unsigned short columns : {0, 60}) {
    SCOPED_TRACE(columns);
    Terminal terminal(columns);
    ASSERT_TRUE(terminal.Open());
    Start({"--timer", "5", "--action", "exit"}, &terminal);
    terminal.ReadUntil(
        [](const std::string& text) { return text.find("elapsed 0:00:02") != std::string::npos; },
        20000ms);
    ASSERT_EQ(::kill(static_cast<pid_t>(program_.processId()), SIGINT), 0);
    ExpectCleanExit(10000ms);
    const std::string& text = terminal.ReadUntil([](const std::string&) { return false; }, 2000ms);

    // Each progress line begins at the start of the terminal's line and clears what a longer
    // one left; they come second by second, and what has played and what is left make five
    // minutes.
    const QString device = SinkDescription();
    QString rest = QString::fromStdString(text);
    const QRegularExpression progress(
        QStringLiteral("\r(Sine 1000 Hz \\| ([^\r\033]+) \\| elapsed (\\d+):(\\d\\d):(\\d\\d) \\| "
                       "remaining (\\d+):(\\d\\d):(\\d\\d))\033\\[K"));
    std::vector<int> seconds;
    for (QRegularExpressionMatchIterator it = progress.globalMatch(rest); it.hasNext();) {
      const QRegularExpressionMatch line = it.next();
      const QString shown = line.captured(2);
      if (columns == 0) {
        EXPECT_EQ(shown, device);
      } else {
        EXPECT_LE(line.captured(1).size(), columns - 1) << line.captured(1).toStdString();
        EXPECT_TRUE(shown == device ||
                    (shown.endsWith("...") && device.startsWith(shown.chopped(3))))
            << shown.toStdString();
      }
      const auto at = [&](int first) {
        return line.captured(first).toInt() * 3600 + line.captured(first + 1).toInt() * 60 +
               line.captured(first + 2).toInt();
      };
      EXPECT_EQ(at(3) + at(6), 5 * 60) << line.captured(1).toStdString();
      if (!seconds.empty()) {
        EXPECT_GT(at(3), seconds.back());
      }
      seconds.push_back(at(3));
    }
    ASSERT_FALSE(seconds.empty()) << text;
    EXPECT_EQ(seconds.front(), 0);
    EXPECT_GE(seconds.back(), 2);
    // Then the final line takes the progress line's place, whole: the only line that ends, and
    // nothing else was written. The terminal writes its "\n" as "\r\n".
    rest.remove(progress);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\r\033\\[KSine 1000 Hz \\| %1 \\| elapsed "
                                                  "\\d+:\\d\\d:\\d\\d \\| stopped\r\n$")
                                       .arg(QRegularExpression::escape(device)))
                    .match(rest)
                    .hasMatch())
        << text;
    EXPECT_EQ(Err(), "");
  }
}

TEST_F(NoWindowRun, LostServerIsSaidOnceAndTheLoopComesBackWithIt) {
  Start({});
  ExpectPlayingAtTheStartVolume();
  server_.Stop();
  // Once the run has said so, the sound service tries again a few times while the server is
  // away, and the line is not said again.
  ASSERT_TRUE(WaitForErr(kNoServerLine, 10000ms)) << Err();
  std::this_thread::sleep_for(1000ms);
  ASSERT_TRUE(server_.Start()) << server_.Log();
  ASSERT_EQ(testkit::WaitForPlaybackStreams(server_.Address(), 1, 15000ms), 1u);
  {
    testkit::MonitorRecorder heard(server_.Address());
    ASSERT_TRUE(heard.Recording());
    EXPECT_GE(heard.WaitForSound(5000ms), 0) << "the loop did not come back";
  }
  ASSERT_EQ(::kill(static_cast<pid_t>(program_.processId()), SIGTERM), 0);
  ExpectCleanExit(10000ms);
  EXPECT_EQ(Err(), kNoServerLine);
  const std::string out = Out();
  EXPECT_TRUE(out.ends_with(" | stopped\n")) << out;
  EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
}

// Whether the process `pid` catches `signal`, as its status in /proc says.
bool Catches(qint64 pid, int signal) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return false;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("SigCgt:")) {
      return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1) & 1) != 0;
    }
  }
  return false;
}

TEST_F(NoWindowRun, AStopAtOnceEndsTheRunWhileItsImageIsStillMadeAndLeavesNoStream) {
  // Tones of a minute each: 720 MB of image, heard from its first seconds while the rest is
  // made. A stop as soon as the run reads stop signals comes before the first sound or after it,
  // and ends the run either way, the making of the image with it.
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(::strsignal(signal));
    Start({"--waveform", "tones", "--dwell", "60"});
    while (program_.state() == QProcess::Running && !Catches(program_.processId(), signal)) {
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(::kill(static_cast<pid_t>(program_.processId()), signal), 0);
    ASSERT_TRUE(program_.waitForFinished(60000)) << "the program did not end";
    EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit);
    const std::string out = Out();
    EXPECT_TRUE(out.ends_with(" | stopped\n")) << out;
    if (program_.exitCode() == 0) {
      EXPECT_EQ(Err(), "");
    } else {
      EXPECT_EQ(program_.exitCode(), 1);
      EXPECT_EQ(Err(), "Nothing has played: the signal reached no output device.\n");
      EXPECT_TRUE(Recorded().empty());
    }
    EXPECT_EQ(testkit::WaitForPlaybackStreams(server_.Address(), 0, 5000ms), 0u);
  }
}

TEST_F(NoWindowRun, InterruptIgnoredAtTheStartStaysIgnoredAndSigtermStillEndsTheRun) {
  // A background job of a shell script: Ctrl+C on the script's terminal is not for it.
  Terminal terminal(0);
  ASSERT_TRUE(terminal.Open());
  Start({}, &terminal, SIG_IGN);
  ExpectPlayingAtTheStartVolume();
  terminal.ReadUntil(Shows("elapsed 0:00:01"), 20000ms);
  ASSERT_EQ(::kill(static_cast<pid_t>(program_.processId()), SIGINT), 0);
  // Its progress goes on after the signal, two seconds and more.
  const std::string& text = terminal.ReadUntil(Shows("elapsed 0:00:03"), 20000ms);
  EXPECT_NE(text.find("elapsed 0:00:03"), std::string::npos) << text;
  EXPECT_EQ(program_.state(), QProcess::Running);
  EXPECT_EQ(testkit::PlaybackStreams(server_.Address()).size(), 1u);
  ASSERT_EQ(::kill(static_cast<pid_t>(program_.processId()), SIGTERM), 0);
  ExpectCleanExit(10000ms);
  EXPECT_TRUE(terminal.ReadUntil([](const std::string&) { return false; }, 2000ms)
                  .ends_with(" | stopped\r\n"));
}

// A second sink beside the default one, for a stream told to play there (PULSE_SINK), where the
// server's default sink is not.
constexpr char kOtherSinkModule[] =
    "module-null-sink sink_name=other rate=44100 channels=2 format=s16le "
    "sink_properties=device.description=Other";

class NoWindowRunOnTwoSinks : public NoWindowRun {
 protected:
  NoWindowRunOnTwoSinks() : NoWindowRun({testkit::kStereoSinkModule, kOtherSinkModule}) {}
};

TEST_F(NoWindowRunOnTwoSinks, AfterTheServerCameBackTheLineNamesTheDeviceTheStreamPlaysOn) {
  Terminal terminal(0);
  ASSERT_TRUE(terminal.Open());
  Start({}, &terminal, SIG_DFL, {"PULSE_SINK=other"});
  ASSERT_EQ(testkit::WaitForPlaybackStreams(server_.Address(), 1, 10000ms), 1u);
  const QString defaultSink = SinkDescription();
  ASSERT_FALSE(defaultSink.isEmpty());
  ASSERT_NE(defaultSink, "Other");
  terminal.ReadUntil(Shows(" | Other | elapsed"), 20000ms);

  server_.Stop();
  const std::string waiting = " | waiting for the sound server | ";
  const std::size_t away = terminal.ReadUntil(Shows(waiting), 20000ms).find(waiting);
  ASSERT_NE(away, std::string::npos);
  ASSERT_TRUE(server_.Start()) << server_.Log();
  // The first line the run draws once it has noticed the server's return, and one a second
  // later, by when the stream has long reported where it plays again.
  const QRegularExpression returned(QStringLiteral("\r(Sine 1000 Hz \\| (?!waiting)[^\r\033]*)"));
  const auto lineAfterAway = [&](const std::string& t) {
    return returned.match(QString::fromStdString(t.substr(away)));
  };
  const std::string& drawn = terminal.ReadUntil(
      [&](const std::string& t) { return lineAfterAway(t).hasMatch(); }, 20000ms);
  const QRegularExpressionMatch first = lineAfterAway(drawn);
  ASSERT_TRUE(first.hasMatch()) << drawn.substr(away);
  const std::string later = " | Other | " + ElapsedLater(first.captured(1).toStdString(), 1);
  const std::string& text = terminal.ReadUntil(Shows(later, away), 20000ms);
  ASSERT_NE(text.find(later, away), std::string::npos) << text.substr(away);
  EXPECT_EQ(text.find(defaultSink.toStdString(), away), std::string::npos)
      << "the default sink was named after the server came back:\n"
      << text.substr(away);
  ASSERT_EQ(::kill(static_cast<pid_t>(program_.processId()), SIGTERM), 0);
  ExpectCleanExit(10000ms);
}

// A null sink that names itself with escape sequences, as a Bluetooth device may: one that sets
// the terminal window's title, one that clears the screen.
constexpr char kSelfNamedSinkModule[] =
    "module-null-sink sink_name=test rate=44100 channels=2 format=s16le "
    "sink_properties=device.description=\x1b]0;pwned\x07"
    "Evil\x1b[2JSink";

class NoWindowRunOnASelfNamedSink : public NoWindowRun {
 protected:
  NoWindowRunOnASelfNamedSink() : NoWindowRun({kSelfNamedSinkModule}) {}
};

TEST_F(NoWindowRunOnASelfNamedSink, TheDevicesOwnNameReachesTheTerminalWithoutItsEscapes) {
  ASSERT_TRUE(SinkDescription().contains(QChar(0x1b))) << "the server changed the name itself";
  Terminal terminal(0);
  ASSERT_TRUE(terminal.Open());
  Start({}, &terminal);
  terminal.ReadUntil(Shows("elapsed 0:00:01"), 20000ms);
  ASSERT_EQ(::kill(static_cast<pid_t>(program_.processId()), SIGINT), 0);
  ExpectCleanExit(10000ms);
  QString text =
      QString::fromStdString(terminal.ReadUntil([](const std::string&) { return false; }, 2000ms));

  // The progress lines and the final line name the device by what shows of it, and the line's
  // own drawing is the only escape sequence that reached the terminal.
  EXPECT_TRUE(text.contains("\rSine 1000 Hz | EvilSink | elapsed 0:00:01")) << text.toStdString();
  EXPECT_TRUE(text.contains("Sine 1000 Hz | EvilSink | elapsed ")) << text.toStdString();
  EXPECT_TRUE(text.endsWith(" | stopped\r\n")) << text.toStdString();
  text.remove(kClearToEnd);
  EXPECT_FALSE(text.contains(QChar(0x1b))) << text.toStdString();
  EXPECT_FALSE(text.contains(QChar(0x07))) << text.toStdString();
  EXPECT_FALSE(text.contains("pwned")) << text.toStdString();
}

// The sink volume of every channel of `sink` in percent of full, as pactl shows it; empty where
// pactl does not answer.
std::string SinkVolumeText(const std::string& address, const QString& sink) {
  QProcess pactl;
  pactl.start("pactl", {"--server", QString::fromStdString(address), "get-sink-volume", sink});
  if (!pactl.waitForFinished(10000)) return {};
  QStringList percents;
  const QString text = QString::fromUtf8(pactl.readAllStandardOutput());
  for (auto it = QRegularExpression(QStringLiteral("(\\d+)%")).globalMatch(text); it.hasNext();) {
    percents << it.next().captured(0);
  }
  return percents.join(u' ').toStdString();
}

bool Pactl(const std::string& address, const QStringList& arguments) {
  return QProcess::execute(
             "pactl", QStringList{"--server", QString::fromStdString(address)} + arguments) == 0;
}

// The run's volume on the device it plays on, and on no other: before, while it plays, after.
struct VolumeCase {
  const char* name;
  QStringList arguments;                     // after --no-window
  QStringList environment;                   // added
  const char* playedBefore;                  // the volume the played sink is set to before the run
  double playingLinear;                      // what the run sets it to (or leaves it at)
  std::optional<const char*> changedDuring;  // what the user sets it to during the run
  const char* playedAfter;                   // pactl's percent of every channel after the run
  double recordedDb;                         // the record's volume
};

TEST_F(NoWindowRunOnTwoSinks, VolumeIsSetOnTheDeviceThatPlaysOnlyLoweredAndPutBackAfterwards) {
  const std::string address = server_.Address();
  const std::vector<VolumeCase> cases = {
      // 15 % in pactl's cubic scale is -49.4 dB.
      {"a quiet device is not raised",
       {"--device", "other"},
       {},
       "15%",
       0.003375,
       {},
       "15% 15%",
       -49.4},
      {"a loud device is lowered to -12 dB, then put back",
       {"--device", "other"},
       {},
       "80%",
       0.2512,
       {},
       "80% 80%",
       -12.0},
      {"PULSE_SINK chooses the device as --device does",
       {},
       {"PULSE_SINK=other"},
       "100%",
       0.2512,
       {},
       "100% 100%",
       -12.0},
      {"--volume sets the volume exactly, also raising it",
       {"--device", "other", "--volume", "-6"},
       {},
       "10%",
       0.5012,
       {},
       "10% 10%",
       -6.0},
      {"a volume the user changed during the run stays",
       {"--device", "other"},
       {},
       "100%",
       0.2512,
       "30%",
       "30% 30%",
       -12.0},
  };
  // Percent as pactl takes it: cubic in amplitude.
  const auto linearOf = [](const char* percent) { return std::pow(std::atof(percent) / 100, 3); };
  for (const VolumeCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Pactl(address, {"set-sink-volume", "test", "50%"}));
    ASSERT_TRUE(Pactl(address, {"set-sink-volume", "other", c.playedBefore}));
    const QString record = state_.path() + "/brumvale/burn-in.tsv";
    QFile::remove(record);
    Start(c.arguments, nullptr, SIG_DFL, c.environment);
    ASSERT_EQ(testkit::WaitForPlaybackStreams(address, 1, 10000ms), 1u);
    const std::vector<double> playing = testkit::WaitForDeviceVolumes(
        address, testkit::Device::Sink, "other", kChannels, c.playingLinear, 0.1, 5000ms);
    for (double volume : playing) EXPECT_NEAR(volume, c.playingLinear, c.playingLinear * 0.02);
    ASSERT_EQ(Recorded(1).size(), 1u);
    if (c.changedDuring) {
      ASSERT_TRUE(Pactl(address, {"set-sink-volume", "other", *c.changedDuring}));
      testkit::WaitForDeviceVolumes(address, testkit::Device::Sink, "other", kChannels,
                                    linearOf(*c.changedDuring), 0.1, 5000ms);
    }
    EXPECT_EQ(SinkVolumeText(address, "test"), "50% 50%") << "the default sink was touched";
    ASSERT_EQ(::kill(static_cast<pid_t>(program_.processId()), SIGTERM), 0);
    ExpectCleanExit(10000ms);
    EXPECT_EQ(SinkVolumeText(address, "other"), c.playedAfter);
    EXPECT_EQ(SinkVolumeText(address, "test"), "50% 50%") << "the default sink was touched";
    const std::vector<RecordLine> lines = Recorded();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].device, "other");
    ASSERT_TRUE(lines[0].signal.volumeDb.has_value());
    // The volume the device played at from the start, whatever it was turned to later.
    EXPECT_NEAR(*lines[0].signal.volumeDb, c.recordedDb, 0.2);
    EXPECT_EQ(Err(), "");
  }
}

TEST_F(NoWindowRunOnTwoSinks, TwoRunsOnTwoDevicesAtOnceKeepTheirOwnRecordLines) {
  QProcess second;
  second.setProcessEnvironment(program_.processEnvironment());
  Start({"--device", "test", "--waveform", "square"});
  second.setProcessEnvironment(program_.processEnvironment());
  second.start(BRUMVALE_PROGRAM, {"--no-window", "--device", "other", "--waveform", "triangle"});
  ASSERT_TRUE(second.waitForStarted());
  ASSERT_EQ(testkit::WaitForPlaybackStreams(server_.Address(), 2, 10000ms), 2u);
  ASSERT_EQ(Recorded(2).size(), 2u);
  ASSERT_EQ(::kill(static_cast<pid_t>(second.processId()), SIGTERM), 0);
  ASSERT_TRUE(second.waitForFinished(10000));
  EXPECT_EQ(second.exitCode(), 0);
  ASSERT_EQ(::kill(static_cast<pid_t>(program_.processId()), SIGTERM), 0);
  ExpectCleanExit(10000ms);
  std::map<std::string, Waveform> played;
  for (const RecordLine& line : Recorded()) {
    played[line.device.toStdString()] = line.signal.waveform;
    EXPECT_EQ(line.ended, SessionEnd::Stop);
  }
  EXPECT_EQ(played, (std::map<std::string, Waveform>{{"test", Waveform::Square},
                                                     {"other", Waveform::Triangle}}));
}

TEST_F(NoWindowRunOnTwoSinks, AnUnknownDeviceIsRefusedBeforeAnySoundWithTheNamesThatExist) {
  Start({"--device", "nowhere"});
  ASSERT_TRUE(program_.waitForFinished(10000));
  EXPECT_EQ(program_.exitCode(), 2);
  EXPECT_EQ(Err(),
            "brumvale: --device 'nowhere': no such output device; the server has: test, "
            "other\n");
  EXPECT_EQ(Out(), "");
  EXPECT_TRUE(Recorded().empty());
  EXPECT_EQ(SinkVolumeText(server_.Address(), "test"), "100% 100%");
}

TEST_F(NoWindowRunOnTwoSinks, ListDevicesNamesEachSinkAndTheDefault) {
  const QString description = SinkDescription();
  QProcess list;
  list.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("PULSE_SERVER", QString::fromStdString(server_.Address()));
  env.insert("LANGUAGE", "en_US");
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  list.setProcessEnvironment(env);
  list.start(BRUMVALE_PROGRAM, {"--list-devices"});
  ASSERT_TRUE(list.waitForFinished(10000));
  EXPECT_EQ(list.exitCode(), 0);
  EXPECT_EQ(list.readAllStandardOutput().toStdString(),
            "test   " + description.toStdString() + " (default)\nother  Other\n");
  EXPECT_EQ(list.readAllStandardError().toStdString(), "");

  env.insert("PULSE_SERVER", "unix:/nonexistent");
  list.setProcessEnvironment(env);
  list.start(BRUMVALE_PROGRAM, {"--list-devices"});
  ASSERT_TRUE(list.waitForFinished(10000));
  EXPECT_EQ(list.exitCode(), 1);
  EXPECT_EQ(list.readAllStandardError().toStdString(), "No sound server answers.\n");
}

TEST_F(NoWindowRun, AMutedDeviceIsSaidAndItsMutedTimeIsNotRecorded) {
  const std::string address = server_.Address();
  const std::string muted =
      "The output device is muted: nothing is heard, and the burn-in record counts nothing until "
      "it is unmuted.\n";
  Terminal terminal(0);
  ASSERT_TRUE(terminal.Open());
  ASSERT_TRUE(Pactl(address, {"set-sink-mute", "test", "1"}));
  Start({}, &terminal);
  terminal.ReadUntil(Shows("(muted) | elapsed 0:00:02"), 20000ms);
  EXPECT_TRUE(Recorded().empty()) << "muted time was recorded";
  ASSERT_TRUE(Pactl(address, {"set-sink-mute", "test", "0"}));
  ASSERT_EQ(Recorded(1).size(), 1u);
  // Three seconds unmuted, as the progress line counts them, then muted again until the run
  // has said so a second time.
  const std::string unmuted = terminal.ReadUntil([](const std::string&) { return false; }, 0ms);
  const auto later = Shows(ElapsedLater(unmuted, 3), unmuted.size());
  ASSERT_TRUE(later(terminal.ReadUntil(later, 20000ms))) << "the run's elapsed time stood still";
  ASSERT_TRUE(Pactl(address, {"set-sink-mute", "test", "1"}));
  ASSERT_TRUE(WaitForErr(muted + muted, 10000ms)) << Err();
  ASSERT_EQ(::kill(static_cast<pid_t>(program_.processId()), SIGTERM), 0);
  ExpectCleanExit(10000ms);
  EXPECT_EQ(Err(), muted + muted);
  const std::vector<RecordLine> lines = Recorded();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].ended, SessionEnd::Lost);
  EXPECT_NEAR(lines[0].seconds, 3, 1);
}

// Stops one thread of a child process, the others running on, until destroyed: the program's
// main thread, which its event loop runs on, while its sound server's thread plays.
class HeldThread {
 public:
  explicit HeldThread(pid_t thread) : thread_(thread) {
    if (::ptrace(PTRACE_SEIZE, thread, nullptr, nullptr) != 0) return;
    seized_ = true;
    int status = 0;
    held_ = ::ptrace(PTRACE_INTERRUPT, thread, nullptr, nullptr) == 0 &&
            ::waitpid(thread, &status, __WALL) == thread && WIFSTOPPED(status);
  }
  ~HeldThread() {
    if (seized_) ::ptrace(PTRACE_DETACH, thread_, nullptr, nullptr);
  }
  HeldThread(const HeldThread&) = delete;
  HeldThread& operator=(const HeldThread&) = delete;
  bool Held() const { return held_; }

 private:
  pid_t thread_;
  bool seized_ = false;
  bool held_ = false;
};

// A device that goes and comes back comes back at its own default, here full volume, as a USB
// converter plugged in again often does. The stream that opens on it again plays nothing until
// the device is lowered again, however long the run's own thread takes to come to it (here it is
// held while the device comes back), and at the end the device gets back what the run found on
// it first.
TEST_F(NoWindowRun, ADeviceThatComesBackAtFullVolumeIsLoweredBeforeItSounds) {
  const std::string address = server_.Address();
  const auto plugIn = [&] {
    const std::optional<std::string> module =
        testkit::Pactl(address, {"load-module", "module-null-sink", "sink_name=dev2", "rate=44100",
                                 "channels=2", "format=s16le"});
    // Full volume, whatever the server may have kept of the device's last.
    if (module) Pactl(address, {"set-sink-volume", "dev2", "100%"});
    return module ? QString::fromStdString(*module).trimmed() : QString();
  };
  QString module = plugIn();
  ASSERT_FALSE(module.isEmpty());
  Start({"--device", "dev2"});
  ASSERT_EQ(testkit::WaitForPlaybackStreams(address, 1, 10000ms), 1u);
  testkit::WaitForDeviceVolumes(address, testkit::Device::Sink, "dev2", kChannels, 0.25, 0.1,
                                5000ms);

  std::unique_ptr<testkit::MonitorRecorder> recorder;
  {
    const HeldThread held(static_cast<pid_t>(program_.processId()));
    if (!held.Held()) GTEST_SKIP() << "this machine lets no test stop a thread of its child";
    // A recorder that hears all the stream plays on the device that came back is one that
    // records before the stream is back there.
    for (int attempt = 0; attempt < 5 && !recorder; ++attempt) {
      ASSERT_TRUE(Pactl(address, {"unload-module", module}));
      ASSERT_EQ(testkit::WaitForPlaybackStreams(address, 0, 10000ms), 0u);
      module = plugIn();
      ASSERT_FALSE(module.isEmpty());
      auto started = std::make_unique<testkit::MonitorRecorder>(address, 10ms,
                                                                testkit::kRecordS16At44100, "dev2");
      ASSERT_TRUE(started->Recording());
      if (testkit::PlaybackStreams(address).empty()) recorder = std::move(started);
    }
    ASSERT_TRUE(recorder) << "the stream came back before a recorder could";
    ASSERT_EQ(testkit::WaitForPlaybackStreams(address, 1, 10000ms), 1u);
    // Half a second of the device with the stream back on it, the run's thread still held.
    ASSERT_TRUE(recorder->WaitForFrames(recorder->Frames() + testkit::kSinkRate / 2, 10000ms));
  }
  const std::ptrdiff_t sound = recorder->WaitForSound(10000ms);
  ASSERT_GE(sound, 0) << "the sine never came back";
  ASSERT_TRUE(
      recorder->WaitForFrames(static_cast<std::size_t>(sound) + testkit::kSinkRate, 10000ms));
  const std::vector<std::int16_t> samples = recorder->Samples();
  int peak = 0;
  for (std::int16_t sample : samples) peak = std::max(peak, std::abs(int{sample}));
  // The window's sine reaches full scale; at -12 dB a quarter of it.
  EXPECT_LT(peak, 8400) << "the sine played loud on the device that came back";
  EXPECT_GT(peak, 7800) << "the sine did not play at -12 dB";

  ASSERT_EQ(::kill(static_cast<pid_t>(program_.processId()), SIGTERM), 0);
  ExpectCleanExit(10000ms);
  EXPECT_EQ(SinkVolumeText(address, "dev2"), "100% 100%");
}

TEST_F(NoWindowRun, AMutedDeviceAllTheRunIsNothingPlayed) {
  ASSERT_TRUE(Pactl(server_.Address(), {"set-sink-mute", "test", "1"}));
  Start({});
  ASSERT_EQ(testkit::WaitForPlaybackStreams(server_.Address(), 1, 10000ms), 1u);
  ASSERT_TRUE(WaitForErr("The output device is muted", 10000ms)) << Err();
  ASSERT_EQ(::kill(static_cast<pid_t>(program_.processId()), SIGTERM), 0);
  ASSERT_TRUE(program_.waitForFinished(10000));
  EXPECT_EQ(program_.exitCode(), 1);
  EXPECT_TRUE(QString::fromStdString(Err()).endsWith(
      "Nothing has played: the signal reached no output device.\n"));
  EXPECT_TRUE(Recorded().empty());
}

TEST_F(NoWindowRun, WithoutAServerNothingPlaysAndTheRunFails) {
  struct Case {
    const char* name;
    QStringList arguments;
    bool stopped;  // by SIGTERM, else the wait ends the run
    std::string err;
  };
  const std::string noServer = kNoServerLine;
  const std::string nothing = "Nothing has played: the signal reached no output device.\n";
  for (const Case& c : std::vector<Case>{
           {"--wait ends the wait",
            {"--wait", "1"},
            false,
            noServer + "No sound server answered within 1 s.\n" + nothing},
           {"--wait 0 tries once",
            {"--wait", "0"},
            false,
            noServer + "No sound server answered within 0 s.\n" + nothing},
           {"stopped while waiting", {}, true, noServer + nothing},
       }) {
    SCOPED_TRACE(c.name);
    Start(c.arguments, nullptr, SIG_DFL, {"PULSE_SERVER=unix:/nonexistent"});
    if (c.stopped) {
      ASSERT_TRUE(WaitForErr(kNoServerLine, 10000ms)) << Err();
      ASSERT_EQ(::kill(static_cast<pid_t>(program_.processId()), SIGTERM), 0);
    }
    ASSERT_TRUE(program_.waitForFinished(15000));
    EXPECT_EQ(program_.exitCode(), 1);
    EXPECT_EQ(Err(), c.err);
    EXPECT_TRUE(QString::fromStdString(Out()).endsWith(" | stopped\n"));
    EXPECT_TRUE(Recorded().empty());
  }
}

// The samples of a float WAV file's data chunk, as the program's own reader finds it; none where
// it has none.

// A float sink at the signals' own rate, whose monitor gives back exactly the samples played.
class NoWindowRunOnAFloatSink : public NoWindowRun {
 protected:
  NoWindowRunOnAFloatSink() : NoWindowRun({testkit::kFloatSinkModule}) {}
};

TEST_F(NoWindowRunOnAFloatSink, EachStandardSignalSoundsAsItsWrittenFileFrameForFrame) {
  const struct {
    const char* name;
    QStringList settings;
  } cases[] = {
      // Three tones of 1.1 s with their silences: heard once two seconds are made, the rest
      // made meanwhile.
      {"tones", {"--waveform", "tones", "--from", "1000", "--to", "1600", "--dwell", "0.6"}},
      {"reference-pink", {"--waveform", "reference-pink"}},
      {"programme", {"--waveform", "programme", "--phase", "reversed"}},
      {"band", {"--waveform", "band", "--from", "50", "--to", "500"}},
      {"sweep", {"--waveform", "sweep", "--period", "2", "--level", "-12"}},
      {"polarity", {"--waveform", "polarity", "--channels", "left"}},
  };
  constexpr std::size_t kMatch = 48000 / 2;
  constexpr std::size_t kHeard = 48000 * 5 / 2;  // frames: across a seam for the short loops
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString file = state_.filePath(QString::fromLatin1(c.name) + ".wav");
    ASSERT_EQ(QProcess::execute(BRUMVALE_PROGRAM, c.settings + QStringList{"--write", file}), 0);
    const std::vector<float> loop = testkit::FloatWavSamples(file.toStdString());
    ASSERT_FALSE(loop.empty());

    std::array<std::unique_ptr<testkit::MonitorRecorder>, 2> recorders;
    for (auto& recorder : recorders) {
      recorder = std::make_unique<testkit::MonitorRecorder>(server_.Address(), 10ms,
                                                            testkit::kRecordFloatAt48000);
      ASSERT_TRUE(recorder->Recording());
    }
    // At full volume, where the sink passes the samples on as they are.
    Start(c.settings + QStringList{"--volume", "0"});
    std::array<std::vector<float>, 2> heard;
    std::array<testkit::FloatLoopRecording, 2> compared;
    const std::size_t loopFrames = loop.size() / kChannels;
    std::array<std::size_t, 2> sound{};
    for (std::size_t i = 0; i < 2; ++i) {
      const std::ptrdiff_t first = recorders[i]->WaitForSound(10000ms);
      ASSERT_GE(first, 0) << "nothing sounds";
      sound[i] = static_cast<std::size_t>(first);
      recorders[i]->WaitForFrames(sound[i] + 2 * kMatch + kHeard, 15000ms);
      heard[i] = recorders[i]->FloatSamples();
    }
    // A recorder may begin a moment after the first sound: where in the file the frames it heard
    // lie, the file read on past its end into its start. Half a second of them, so that a steady
    // tone, which repeats every cycle, is placed by where it begins or ends; from the first
    // sound, or where a server that drops out as a stream starts (a sanitizer's slow build) has
    // settled, half a second or a second later, alike in both recordings.
    std::vector<float> wrapped = loop;
    wrapped.insert(wrapped.end(), loop.begin(), loop.begin() + kMatch * kChannels);
    bool placed = false;
    for (std::size_t offset = 0; offset <= 2 * kMatch && !placed; offset += kMatch) {
      placed = true;
      for (std::size_t i = 0; i < 2 && placed; ++i) {
        const std::size_t start = sound[i] + offset;
        if ((start + kMatch) * kChannels > heard[i].size()) {
          placed = false;
          break;
        }
        const std::ptrdiff_t phase = testkit::FindFrames(
            std::span<const float>(wrapped),
            std::span<const float>(heard[i]).subspan(start * kChannels, kMatch * kChannels),
            kChannels, kMatch);
        placed = phase >= 0;
        if (placed) compared[i] = {heard[i], start, static_cast<std::size_t>(phase) % loopFrames};
      }
    }
    ASSERT_TRUE(placed) << "what sounds is not in the file";
    const std::array<testkit::LoopMatch, 2> matches =
        testkit::LoopedFramesMatchingPair(compared[0], compared[1], std::span<const float>(loop),
                                          kChannels, testkit::DropoutFrames(server_.Kind()));
    bool exact = false;
    for (std::size_t i = 0; i < 2; ++i) {
      const std::size_t recorded = heard[i].size() / kChannels - compared[i].start;
      exact = exact || (matches[i].frames == recorded && recorded >= kHeard);
    }
    EXPECT_TRUE(exact) << "neither recording is the written file throughout: "
                       << testkit::DescribeDeparture(std::span<const float>(heard[0]),
                                                     compared[0].start + matches[0].frames,
                                                     std::span<const float>(loop), kChannels);
    ASSERT_EQ(::kill(static_cast<pid_t>(program_.processId()), SIGTERM), 0);
    ExpectCleanExit(10000ms);
    // The record names the signal, with its range where it has one.
    const std::vector<RecordLine> lines = Recorded();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(WaveformWord(lines.back().signal.waveform), std::string(c.name));
    EXPECT_TRUE(QString::fromStdString(Out()).startsWith(
        c.name == std::string("band") ? "Band Noise 50-500 Hz | " : ""));
  }
}

// A 5.1 null sink, the only one on the server, so its default.
class NoWindowRunOnASurroundSink : public NoWindowRun {
 protected:
  NoWindowRunOnASurroundSink() : NoWindowRun({testkit::kSurround51SinkModule}) {}
};

TEST_F(NoWindowRunOnASurroundSink, ChannelTestSoundsEachChannelAloneInTheMapsOrderAndNamesIt) {
  testkit::MonitorRecorder heard(server_.Address(), 10ms, testkit::kRecordSurround51, "surround");
  ASSERT_TRUE(heard.Recording());
  Terminal terminal(0);
  ASSERT_TRUE(terminal.Open());
  Start({"--channel-test"}, &terminal);
  const char* const names[] = {"Front Left", "Front Right", "Front Center",
                               "LFE",        "Rear Left",   "Rear Right"};
  // Each channel named on the progress line as it plays, in the map's order.
  std::size_t from = 0;
  for (int i = 0; i < 6; ++i) {
    const std::string shown = "channel " + std::to_string(i + 1) + " of 6: " + names[i] + " | ";
    const std::string& text = terminal.ReadUntil(Shows(shown, from), 20000ms);
    const std::size_t at = text.find(shown, from);
    ASSERT_NE(at, std::string::npos) << text.substr(from);
    from = at;
  }
  // One round, and the run ends by itself.
  ExpectCleanExit(20000ms);
  const std::string& text = terminal.ReadUntil([](const std::string&) { return false; }, 2000ms);
  EXPECT_TRUE(QString::fromStdString(text).contains(QRegularExpression(
      "Channel Test: Front Left, Front Right, Front Center, LFE, Rear Left, Rear Right \\| "
      "[^|]+ \\| elapsed 0:00:1\\d \\| all rounds played\\r\\n$")))
      << text;

  // In the recording, each channel sounds in one stretch of its own, its slot's four bursts, in
  // the map's order, and none while another does: the stretches are found channel by channel,
  // a burst's quarter-second silences within them. The first may have begun before the
  // recorder did; each of the others lasts from its first burst's start to its last's end, and
  // begins a slot after the one before, give or take what a drop-out of the server's moved.
  constexpr std::size_t kSlot = 96000;
  constexpr std::size_t kBursts = kSlot * 7 / 8;
  const double allowed = double(2 * testkit::DropoutFrames(server_.Kind()) + 48000 / 100);
  const std::vector<float> samples = heard.FloatSamples();
  const std::size_t frames = samples.size() / 6;
  std::vector<testkit::SoundStretch> slots;
  for (std::size_t c = 0; c < 6; ++c) {
    SCOPED_TRACE(names[c]);
    std::vector<float> alone(frames);
    for (std::size_t n = 0; n < frames; ++n) alone[n] = samples[6 * n + c];
    const std::vector<testkit::SoundStretch> stretches =
        testkit::SoundingStretches(alone, 1, kSlot / 4);
    ASSERT_EQ(stretches.size(), 1u) << "not one stretch of sound";
    slots.push_back(stretches[0]);
  }
  EXPECT_LE(double(slots[0].Frames()), kBursts + allowed);
  for (std::size_t c = 1; c < 6; ++c) {
    SCOPED_TRACE(names[c]);
    EXPECT_LE(slots[c - 1].end, slots[c].begin) << "sounds while the channel before does";
    EXPECT_NEAR(double(slots[c].Frames()), double(kBursts), allowed);
    if (c > 1) {
      EXPECT_NEAR(double(slots[c].begin - slots[c - 1].begin), double(kSlot), allowed);
    }
  }
  const std::vector<RecordLine> lines = Recorded();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].signal.waveform, Waveform::ChannelTest);
  EXPECT_EQ(lines[0].ended, SessionEnd::Timer);
}

// Burn-in programmes of seconds-long steps. A recorder keeps the sink running throughout, as a
// sink with a listener is: a null sink woken from its suspend by the first stream of a new
// server may take seconds of it at once, and the programme would race ahead.
class NoWindowProgramme : public NoWindowRun {
 protected:
  QString ProgrammeFile(const QString& text) {
    const QString path = state_.filePath("steps.txt");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
    file.write(text.toUtf8());
    return path;
  }

  // The lines of the record's latest session.
  std::vector<RecordLine> LastSession() {
    const std::vector<RecordLine> lines = Recorded();
    std::vector<RecordLine> session;
    for (const RecordLine& line : lines) {
      if (line.session == lines.back().session) session.push_back(line);
    }
    return session;
  }

  static long long SecondsOf(const std::vector<RecordLine>& lines) {
    long long seconds = 0;
    for (const RecordLine& line : lines) seconds += line.seconds;
    return seconds;
  }

  // Sign changes per second of the left channel inside `stretch`, clear of its edges, where a
  // step fades: the median of tenth-second blocks, so that a drop-out of the server's inside
  // the stretch moves nothing. Twice the frequency of a tone.
  static double CrossingsPerSecond(const std::vector<std::int16_t>& samples,
                                   testkit::SoundStretch stretch) {
    constexpr std::size_t kBlock = testkit::kSinkRate / 10;
    std::vector<int> blocks;
    for (std::size_t from = stretch.begin + kBlock; from + 2 * kBlock <= stretch.end;
         from += kBlock) {
      int crossings = 0;
      for (std::size_t f = from + 1; f < from + kBlock; ++f) {
        if ((samples[2 * f] >= 0) != (samples[2 * (f - 1)] >= 0)) ++crossings;
      }
      blocks.push_back(crossings);
    }
    if (blocks.empty()) return 0;
    std::nth_element(blocks.begin(), blocks.begin() + blocks.size() / 2, blocks.end());
    return blocks[blocks.size() / 2] * 10.0;
  }

  std::unique_ptr<testkit::MonitorRecorder> recorder_;
};

TEST_F(NoWindowProgramme, PlaysItsStepsInOrderWithASilentRestAndTheRecordCountsOnlyTheirSound) {
  recorder_ = std::make_unique<testkit::MonitorRecorder>(server_.Address());
  ASSERT_TRUE(recorder_->Recording());
  const QString file = ProgrammeFile(
      "# two tones with a rest between\n2s sine --frequency 440\n4s rest\n"
      "2s sine --frequency 880\n");
  Start({"--programme", file, "--volume", "0"});
  ASSERT_GE(recorder_->WaitForSound(10000ms), 0);
  ExpectCleanExit(25000ms);
  EXPECT_NE(Out().find("steps.txt, step 3 of 3: Sine 880 Hz | "), std::string::npos);
  // The stream is gone: a second more recorded holds whatever it left on its way to the sink.
  ASSERT_TRUE(recorder_->WaitForFrames(recorder_->Frames() + testkit::kSinkRate, 5000ms));
  const std::vector<std::int16_t> heard = recorder_->Samples();

  // Where the steps sound, as the recording shows them: the two tones and nothing else, parted
  // by a rest that is silent throughout. A quarter of a second of silence parts them; no
  // drop-out of the server's is that long, and the rest is far longer.
  const std::vector<testkit::SoundStretch> tones =
      testkit::SoundingStretches(heard, kChannels, testkit::kSinkRate / 4);
  ASSERT_EQ(tones.size(), 2u) << "not two tones parted by a silent rest";
  const auto seconds = [](std::size_t frames) { return double(frames) / testkit::kSinkRate; };
  // Each lasts its step, give or take a tick of the run at each end; so does the rest.
  for (const testkit::SoundStretch& tone : tones) {
    EXPECT_NEAR(seconds(tone.Frames()), 2.0, 1.0);
  }
  EXPECT_NEAR(seconds(tones[1].begin - tones[0].end), 4.0, 1.0);
  EXPECT_GE(heard.size() / kChannels - tones[1].end, testkit::kSinkRate / 4)
      << "the recording ends in the second tone";
  EXPECT_NEAR(CrossingsPerSecond(heard, tones[0]), 880, 20);
  EXPECT_NEAR(CrossingsPerSecond(heard, tones[1]), 1760, 20);

  // A part a sounding stretch, each with its step and the programme; the rest counts nothing.
  const std::vector<RecordLine> lines = LastSession();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].signal.frequency, 440);
  EXPECT_EQ(lines[0].ended, SessionEnd::Rest);
  EXPECT_EQ(lines[1].signal.frequency, 880);
  EXPECT_EQ(lines[1].ended, SessionEnd::Timer);
  ASSERT_TRUE(lines[1].programme);
  EXPECT_EQ(lines[1].programme->name, file);
  EXPECT_EQ(lines[1].programme->step, 3);
  EXPECT_EQ(lines[1].programme->stepSeconds, 2) << "the last step not played whole";
  // Each part counts the tone heard, in whole seconds: a part's seconds run from the whole
  // second its start shows to the whole second its end does, and the run follows the steps at
  // its ticks, which on a loaded machine come late.
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE("part " + std::to_string(i + 1));
    const double tone = seconds(tones[i].Frames());
    EXPECT_GE(lines[i].seconds, std::floor(tone) - 1);
    EXPECT_LE(lines[i].seconds, std::ceil(tone) + 2);
  }
}

TEST_F(NoWindowProgramme, ATonesStepIsHeardWhileItsImageIsMadeAndPlaysItWhole) {
  // One tone of three seconds and its half second of silence, looped for five seconds: the run
  // begins with two seconds of the image made.
  recorder_ = std::make_unique<testkit::MonitorRecorder>(server_.Address());
  ASSERT_TRUE(recorder_->Recording());
  const QString file = ProgrammeFile("5s tones --from 1000 --to 1100 --dwell 3\n");
  Start({"--programme", file, "--volume", "0"});
  ASSERT_GE(recorder_->WaitForSound(10000ms), 0);
  ExpectCleanExit(25000ms);
  ASSERT_TRUE(recorder_->WaitForFrames(recorder_->Frames() + testkit::kSinkRate, 5000ms));
  const std::vector<std::int16_t> heard = recorder_->Samples();
  const std::vector<testkit::SoundStretch> tones =
      testkit::SoundingStretches(heard, kChannels, testkit::kSinkRate / 4);
  ASSERT_EQ(tones.size(), 2u) << "not the tone, its silence and the tone again";
  const auto seconds = [](std::size_t frames) { return double(frames) / testkit::kSinkRate; };
  EXPECT_NEAR(seconds(tones[0].Frames()), 3.0, 0.05) << "the tone not whole";
  EXPECT_NEAR(seconds(tones[1].begin - tones[0].end), 0.5, 0.05);
  EXPECT_NEAR(CrossingsPerSecond(heard, tones[0]), 2000, 20);
  EXPECT_NEAR(CrossingsPerSecond(heard, tones[1]), 2000, 20);
}

// A measurement step, here from the device's own monitor: the progress line says it measures
// while it does, the measurement is kept, and the programme plays on to its end.
TEST_F(NoWindowProgramme, TheProgressLineSaysAStepMeasuresAndTheProgrammeGoesOnAfterIt) {
  recorder_ = std::make_unique<testkit::MonitorRecorder>(server_.Address());
  ASSERT_TRUE(recorder_->Recording());
  const QString file = ProgrammeFile("1s sine\nmeasure --sweep-length 0.5\n1s sine\n");
  Terminal terminal(200);
  ASSERT_TRUE(terminal.Open());
  Start({"--programme", file, "--input", "test.monitor"}, &terminal);
  const std::string& measuring = terminal.ReadUntil(Shows("step 2 of 3: measuring"), 30000ms);
  EXPECT_NE(measuring.find("steps.txt"), std::string::npos) << measuring;
  EXPECT_NE(measuring.find("step 2 of 3: measuring"), std::string::npos) << measuring;
  ExpectCleanExit(60000ms);
  EXPECT_NE(Err().find("Step 2: the measurement is kept as "), std::string::npos) << Err();
  const std::string& shown = terminal.ReadUntil(Shows("programme played"), 10000ms);
  EXPECT_NE(shown.find("step 3 of 3: Sine 1000 Hz | "), std::string::npos) << shown;
  EXPECT_NE(shown.find("programme played"), std::string::npos) << shown;
}

TEST_F(NoWindowProgramme, ARunKilledMidStepResumesWithTheRestOfItsProgrammeOnly) {
  recorder_ = std::make_unique<testkit::MonitorRecorder>(server_.Address());
  ASSERT_TRUE(recorder_->Recording());
  const QString file =
      ProgrammeFile("3s sine --frequency 440\n4s sine --frequency 660\n3s sine --frequency 880\n");
  // Killed once the record says the second step plays.
  const auto killInStepTwo = [&](const QStringList& more = {}) {
    Start(QStringList{"--programme", file} + more);
    const auto until = std::chrono::steady_clock::now() + 20s;
    bool second = false;
    while (!second && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(100ms);
      const std::vector<RecordLine> lines =
          ReadRecordFile(state_.path() + "/brumvale/burn-in.tsv").lines;
      second = !lines.empty() && lines.back().programme && lines.back().programme->step == 2;
    }
    ASSERT_TRUE(second) << "the record never reached the second step";
    program_.kill();
    ASSERT_TRUE(program_.waitForFinished(5000));
  };
  killInStepTwo();

  Start({"--resume"});
  ExpectCleanExit(20000ms);
  EXPECT_NE(Err().find(QString("Resuming %1 at step 2 of 3").arg(file).toStdString()),
            std::string::npos);
  // The final line gives the programme's time, as the progress line did: all ten seconds of it,
  // the run before included.
  EXPECT_NE(Out().find("| elapsed 0:00:10 | programme played"), std::string::npos) << Out();
  const std::vector<RecordLine> resumed = LastSession();
  ASSERT_GE(resumed.size(), 2u);
  EXPECT_EQ(resumed.front().signal.frequency, 660);
  EXPECT_EQ(resumed.back().signal.frequency, 880);
  EXPECT_EQ(resumed.back().ended, SessionEnd::Timer);
  // The second and third steps' seven seconds (and up to a second a part more, as the record
  // counts them), not the first step's three again.
  EXPECT_GE(SecondsOf(resumed), 6);
  EXPECT_LE(SecondsOf(resumed), 9);

  const struct {
    const char* what;
    std::function<void()> before;
    QStringList resume;
    const char* said;
  } refusals[] = {
      {"a programme that played to its end", [] {}, {}, "played to its end"},
      {"a programme resumed at another level than it played at",
       [&] {
         killInStepTwo({"--level", "-30"});
       },
       {},
       "played at --level -30: go on with it by giving --resume --level -30."},
      {"a programme file changed since",
       [&] {
         killInStepTwo({"--level", "-30"});
         QFile changed(file);
         ASSERT_TRUE(changed.open(QIODevice::Append));
         changed.write("# and another comment\n");
       },
       {"--level", "-30"},
       "has changed since the run --resume would continue"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.what);
    c.before();
    QProcess resume;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LANGUAGE", "en_US");
    env.insert("PULSE_SERVER", QString::fromStdString(server_.Address()));
    env.insert("XDG_STATE_HOME", state_.path());
    resume.setProcessEnvironment(env);
    resume.start(BRUMVALE_PROGRAM, QStringList{"--no-window", "--resume"} + c.resume);
    ASSERT_TRUE(resume.waitForFinished(10000));
    EXPECT_EQ(resume.exitCode(), 2);
    EXPECT_NE(resume.readAllStandardError().toStdString().find(c.said), std::string::npos);
    EXPECT_TRUE(testkit::PlaybackStreams(server_.Address()).empty());
  }
}

TEST_F(NoWindowRunOnTwoSinks, AnUnknownPulseSinkIsRefusedBeforeAnySoundAsAnUnknownDeviceIs) {
  Start({}, nullptr, SIG_DFL, {"PULSE_SINK=nowhere"});
  ASSERT_TRUE(program_.waitForFinished(10000));
  EXPECT_EQ(program_.exitCode(), 2);
  EXPECT_EQ(Err(),
            "brumvale: PULSE_SINK 'nowhere': no such output device; the server has: test, "
            "other\n");
  EXPECT_EQ(Out(), "");
  EXPECT_TRUE(Recorded().empty());
}

// An ssh connection that drops hangs the run up: it ends as SIGTERM ends it, the volume it set
// put back and the record's session ended by a stop.
TEST_F(NoWindowRunOnTwoSinks, AHangUpEndsTheRunAsSigtermDoes) {
  const std::string address = server_.Address();
  ASSERT_TRUE(Pactl(address, {"set-sink-volume", "other", "10%"}));
  Start({"--device", "other", "--volume", "-6"});
  ASSERT_EQ(testkit::WaitForPlaybackStreams(address, 1, 10000ms), 1u);
  const std::vector<double> volumes = testkit::WaitForDeviceVolumes(
      address, testkit::Device::Sink, "other", kChannels, 0.5012, 0.1, 5000ms);
  ASSERT_EQ(volumes.size(), static_cast<std::size_t>(kChannels));
  for (double volume : volumes) EXPECT_NEAR(volume, 0.5012, 0.01);
  ASSERT_EQ(Recorded(1).size(), 1u);
  ASSERT_EQ(::kill(static_cast<pid_t>(program_.processId()), SIGHUP), 0);
  ExpectCleanExit(10000ms);
  EXPECT_EQ(SinkVolumeText(address, "other"), "10% 10%");
  const std::vector<RecordLine> lines = Recorded();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].ended, SessionEnd::Stop);
}

// An idle null sink, with no listener, takes what it is given faster than it could play it:
// the programme's place is the time it has sounded, not the frames the sink took.
TEST_F(NoWindowRun, AProgrammeGoesOnNoFasterThanItsSoundWhereTheSinkRacesAhead) {
  const QString file = state_.filePath("steps.txt");
  {
    QFile steps(file);
    ASSERT_TRUE(steps.open(QIODevice::WriteOnly));
    steps.write("3s sine --frequency 440\n60s sine --frequency 660\n");
  }
  // Played on once before, as a sink the user has used is.
  Start({"--waveform", "sine"});
  ASSERT_EQ(Recorded(1).size(), 1u);
  ASSERT_EQ(::kill(static_cast<pid_t>(program_.processId()), SIGTERM), 0);
  ExpectCleanExit(10000ms);

  Terminal terminal(200);
  ASSERT_TRUE(terminal.Open());
  Start({"--programme", file}, &terminal);
  ASSERT_EQ(testkit::WaitForPlaybackStreams(server_.Address(), 1, 10000ms), 1u);
  ASSERT_EQ(Recorded(2).size(), 2u);
  // Once the programme says it has played for three seconds.
  const QRegularExpression later(QStringLiteral("elapsed 0:0[0-9]:(0[3-9]|[1-5][0-9])"));
  ASSERT_TRUE(later
                  .match(QString::fromStdString(terminal.ReadUntil(
                      [&](const std::string& t) {
                        return later.match(QString::fromStdString(t)).hasMatch();
                      },
                      20000ms)))
                  .hasMatch());
  ASSERT_EQ(::kill(static_cast<pid_t>(program_.processId()), SIGTERM), 0);
  ExpectCleanExit(10000ms);
  const std::vector<RecordLine> lines = Recorded();
  long long sounded = 0;
  std::optional<ProgrammePlace> place;
  for (const RecordLine& line : lines) {
    if (line.session != lines.back().session) continue;
    sounded += line.seconds;
    place = line.programme;
  }
  ASSERT_TRUE(place);
  const long long reached = (place->step - 1) * 3 + place->stepSeconds;
  // The record's seconds run from the whole second its part began, the place from the steps'
  // hand-over: two seconds apart at most.
  EXPECT_LE(reached, sounded + 2) << "step " << place->step << ", " << place->stepSeconds << " s";
}

// --resume goes on where the programme played, the default device elsewhere: on that device
// where it is there, waiting for it, said, where it is not.
TEST_F(NoWindowRunOnTwoSinks, AResumedProgrammePlaysOnTheDeviceItPlayedOn) {
  const QString file = state_.filePath("steps.txt");
  const QByteArray text = "30s sine --frequency 440\n30s sine --frequency 660\n";
  {
    QFile steps(file);
    ASSERT_TRUE(steps.open(QIODevice::WriteOnly));
    steps.write(text);
  }
  const QString record = state_.path() + "/brumvale/burn-in.tsv";
  const struct {
    const char* device;
    bool there;
  } cases[] = {{"other", true}, {"gone", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    // The server lets go of the run before's stream a moment after that run has ended.
    ASSERT_EQ(testkit::WaitForPlaybackStreams(server_.Address(), 0, 10000ms), 0u);
    QFile::remove(record);
    RecordLine killed;
    killed.session = QStringLiteral("00000000000000aa");
    killed.start = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    killed.end = killed.start.addSecs(40);
    killed.seconds = 40;
    killed.device = QString::fromLatin1(c.device);
    killed.description = QStringLiteral("Other");
    killed.programme = ProgrammePlace{
        file,
        QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex()), 2,
        10};
    QString error;
    ASSERT_TRUE(WriteSessionLines(record, killed.session, {killed}, &error)) << error.toStdString();

    Start({"--resume"});
    if (c.there) {
      // Once the stream has said where it plays, which the record's line takes.
      const auto until = std::chrono::steady_clock::now() + 10s;
      std::vector<RecordLine> lines = Recorded();
      while ((lines.size() < 2 || lines[1].description.isEmpty()) &&
             std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(50ms);
        lines = Recorded();
      }
      ASSERT_EQ(lines.size(), 2u);
      ASSERT_FALSE(lines[1].description.isEmpty()) << "the stream never said where it plays";
      EXPECT_EQ(lines[1].device, "other");
      ASSERT_TRUE(lines[1].programme);
      EXPECT_EQ(lines[1].programme->step, 2);
    } else {
      const std::string said = "The output device gone that the programme played on is not there";
      ASSERT_TRUE(WaitForErr(said, 10000ms)) << Err();
      ASSERT_EQ(program_.state(), QProcess::Running) << "the run did not wait for its device";
      EXPECT_TRUE(testkit::PlaybackStreams(server_.Address()).empty());
    }
    ASSERT_EQ(::kill(static_cast<pid_t>(program_.processId()), SIGTERM), 0);
    ASSERT_TRUE(program_.waitForFinished(10000));
    EXPECT_EQ(program_.exitCode(), c.there ? 0 : 1);
  }
}

// A programme killed in its last rest is resumed once, to wait out the rest, and is then
// finished: the resumed run, which never sounds, still leaves its end in the record.
TEST_F(NoWindowProgramme, AProgrammeThatEndsInARestIsFinishedOnceTheRestIsOver) {
  // A rest long enough that the run is killed in it however late the record is read; the
  // resumed run ends with the whole rest heard.
  const QString file = ProgrammeFile("1s sine --frequency 440\n8s rest\n");
  Start({"--programme", file});
  // Killed once the record says the rest has begun.
  const auto until = std::chrono::steady_clock::now() + 20s;
  bool resting = false;
  while (!resting && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(100ms);
    const std::vector<RecordLine> lines = Recorded();
    resting = !lines.empty() && lines.back().ended == SessionEnd::Rest;
  }
  ASSERT_TRUE(resting) << "the record never saw the rest";
  ASSERT_EQ(program_.state(), QProcess::Running) << "the rest was over before the run was killed";
  program_.kill();
  ASSERT_TRUE(program_.waitForFinished(5000));

  Start({"--resume"});
  ExpectCleanExit(20000ms);
  const std::vector<RecordLine> resumed = LastSession();
  ASSERT_EQ(resumed.size(), 1u);
  EXPECT_EQ(resumed[0].ended, SessionEnd::Timer);
  EXPECT_EQ(resumed[0].seconds, 0);
  ASSERT_TRUE(resumed[0].programme);
  EXPECT_EQ(resumed[0].programme->step, 2);
  EXPECT_EQ(resumed[0].programme->stepSeconds, 8);

  Start({"--resume"});
  ASSERT_TRUE(program_.waitForFinished(10000));
  EXPECT_EQ(program_.exitCode(), 2);
  EXPECT_NE(Err().find("played to its end"), std::string::npos);
}

}  // namespace
}  // namespace brumvale
