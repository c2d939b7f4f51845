#include "record/burn_in_record.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <numeric>
#include <set>
#include <thread>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "fake_clocks.h"
#include "record_testing.h"

namespace brumvale {
namespace {

using namespace std::chrono_literals;

using testing::Contents;
using testing::WriteFile;

QDateTime ThisSecond() {
  return QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
}

class RecordSessionTest : public ::testing::Test {
 protected:
  // The record file's lines; a test that expects a line that is no record says so itself.
  std::vector<RecordLine> Lines() {
    const RecordContents contents = ReadRecordFile(path);
    EXPECT_TRUE(contents.skipped.empty());
    return contents.lines;
  }

  // Hands the device reports on to the record, as the program's event loop does, and waits for
  // the record's thread to write what they changed.
  static void Settle(const BurnInRecord& record) {
    QCoreApplication::processEvents();
    EXPECT_TRUE(record.WaitUntilWritten(kDiskLimit)) << "the record's thread hangs";
  }

  static constexpr std::chrono::milliseconds kDiskLimit{30'000};

  QTemporaryDir dir;
  QString path = dir.filePath("burn-in.tsv");
};

TEST_F(RecordSessionTest, ASessionIsWrittenOnceItsDeviceIsKnownAndEndsAsItWasEnded) {
  for (const SessionEnd how :
       {SessionEnd::Stop, SessionEnd::Timer, SessionEnd::Exit, SessionEnd::Shutdown}) {
    SCOPED_TRACE(static_cast<int>(how));
    QFile::remove(path);
    BurnInRecord record(path);
    const SessionSignal signal{Waveform::Triangle, 440, true, false, false, -12.0};
    const QDateTime before = ThisSecond();
    record.Begin(signal);
    EXPECT_TRUE(record.Running());
    Settle(record);
    EXPECT_FALSE(QFile::exists(path)) << "a line for a signal that plays nowhere";

    record.Device("alsa_output.usb", "USB Headphones");
    Settle(record);
    std::vector<RecordLine> lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].ended, SessionEnd::CutOff);
    EXPECT_EQ(lines[0].part, 1);
    EXPECT_EQ(lines[0].device, "alsa_output.usb");
    EXPECT_EQ(lines[0].description, "USB Headphones");
    EXPECT_EQ(lines[0].signal, signal);
    EXPECT_GE(lines[0].start, before);
    EXPECT_LE(lines[0].start, ThisSecond());

    record.End(how);
    EXPECT_FALSE(record.Running());
    const QDateTime after = ThisSecond();
    Settle(record);
    lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].ended, how);
    EXPECT_LE(lines[0].end, after);
    EXPECT_EQ(lines[0].seconds, lines[0].start.secsTo(lines[0].end));

    const QByteArray ended = Contents(path);
    record.End(SessionEnd::Stop);
    record.Update();
    Settle(record);
    EXPECT_EQ(Contents(path), ended) << "a session written after its end";
  }
}

TEST_F(RecordSessionTest, AMoveEndsThePartAndTheSessionGoesOnOnTheNextDevice) {
  BurnInRecord record(path);
  // The stream made ready when Start was pressed is placed before the session begins.
  record.Device("a", "A");
  Settle(record);
  record.Begin({});
  Settle(record);
  ASSERT_EQ(Lines().size(), 1u);

  record.Device("b", "B");
  Settle(record);
  record.Device("b", "B renamed");
  Settle(record);
  record.Device("a", "A");
  Settle(record);
  record.End(SessionEnd::Stop);
  Settle(record);

  std::vector<RecordLine> lines = Lines();
  ASSERT_EQ(lines.size(), 3u);
  const std::pair<const char*, const char*> devices[] = {
      {"a", "A"}, {"b", "B renamed"}, {"a", "A"}};
  const SessionEnd ends[] = {SessionEnd::Moved, SessionEnd::Moved, SessionEnd::Stop};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i].session, lines[0].session);
    EXPECT_EQ(lines[i].part, i + 1);
    EXPECT_EQ(lines[i].device, devices[i].first);
    EXPECT_EQ(lines[i].description, devices[i].second);
    EXPECT_EQ(lines[i].ended, ends[i]);
    if (i > 0) {
      EXPECT_EQ(lines[i].start, lines[i - 1].end) << "time lost or counted twice";
    }
  }

  // The stream closed at Stop; the next session has no device until its stream is placed.
  record.Device("", "");
  Settle(record);
  record.Begin({});
  Settle(record);
  EXPECT_EQ(Lines().size(), 3u);
  record.Device("c", "C");
  Settle(record);
  lines = Lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[3].session, lines[0].session);
  EXPECT_EQ(lines[3].device, "c");
  EXPECT_EQ(lines[3].part, 1);
}

TEST_F(RecordSessionTest, AFileThatCannotBeWrittenIsReportedOnceAndTheSessionGoesOn) {
  // A file stands where the record's directory would be made.
  WriteFile(dir.filePath("state"), "");
  BurnInRecord record(dir.filePath("state/brumvale/burn-in.tsv"));
  ::testing::internal::CaptureStderr();
  record.Begin({});
  record.Device("a", "A");
  Settle(record);
  record.Update();
  EXPECT_TRUE(record.Running());
  record.End(SessionEnd::Stop);
  Settle(record);
  const std::string warnings = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 1) << warnings;
  EXPECT_NE(warnings.find("burn-in record cannot be written"), std::string::npos) << warnings;
}

TEST_F(RecordSessionTest, ALineThatIsNoRecordIsSkippedWithOneWarningAndKept) {
  const RecordLine a =
      testing::Line("0000000000000001", 1, testing::Utc(1, 10, 0), testing::Utc(1, 10, 1, 30),
                    SessionEnd::Stop, "a", "");
  RecordLine b = a;
  b.session = "0000000000000002";
  const QByteArray damaged = "0000000000000003\t1\t2026-12-01T10:00:00Z\t2026-12";
  WriteFile(path, FormatRecordLine(a) + "\n" + damaged + "\n" + FormatRecordLine(b) + "\n");

  ::testing::internal::CaptureStderr();
  BurnInRecord record(path);
  Settle(record);
  EXPECT_EQ(record.SecondsPlayedOn("a"), 180);
  EXPECT_EQ(record.SecondsPlayedOn("z"), std::nullopt);
  record.Begin({});
  record.Device("a", "A");
  Settle(record);
  record.End(SessionEnd::Stop);
  Settle(record);
  EXPECT_GE(record.SecondsPlayedOn("a"), 180);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), SkippedLinesWarning(path, {2}).toStdString());

  const QList<QByteArray> lines = Contents(path).split('\n');
  ASSERT_EQ(lines.size(), 5);
  EXPECT_EQ(lines[1], damaged);
}

// What a part of a session should show: its device, how it ended, the seconds it played and
// the seconds from its start to its end.
struct PartShown {
  const char* device;
  SessionEnd ended;
  qint64 seconds;
  qint64 shown;
};

TEST_F(RecordSessionTest, OnlyTheTimeSoundReachedADeviceCounts) {
  using Play = std::function<void(BurnInRecord&, testing::FakeClocks&)>;
  const auto device = [](const char* name) {
    return [name](BurnInRecord& record, testing::FakeClocks&) {
      record.Device(name, QString::fromLatin1(name).toUpper());
      Settle(record);
    };
  };
  const auto lost = device("");
  const auto muted = [](bool on) {
    return [on](BurnInRecord& record, testing::FakeClocks&) {
      record.Muted(on);
      Settle(record);
    };
  };
  const auto advance = [](qint64 seconds) {
    return [seconds](BurnInRecord&, testing::FakeClocks& clocks) { clocks.Advance(seconds); };
  };
  const auto sleep = [](qint64 seconds) {
    return [seconds](BurnInRecord&, testing::FakeClocks& clocks) { clocks.Sleep(seconds); };
  };
  const auto jump = [](qint64 seconds) {
    return [seconds](BurnInRecord&, testing::FakeClocks& clocks) {
      clocks.JumpWallClock(seconds);
    };
  };
  const struct {
    const char* name;
    std::vector<Play> play;  // after Begin, before End
    std::vector<PartShown> parts;
  } cases[] = {
      {"a part lost and resumed",
       {device("a"), advance(100), lost, advance(30), device("a"), advance(50)},
       {{"a", SessionEnd::Lost, 100, 100}, {"a", SessionEnd::Stop, 50, 50}}},
      {"sound lost to the end",
       {device("a"), advance(100), lost, advance(300)},
       {{"a", SessionEnd::Lost, 100, 100}}},
      {"resumed on another device",
       {device("a"), advance(10), lost, advance(5), device("b"), advance(20), device("a"),
        advance(40)},
       {{"a", SessionEnd::Lost, 10, 10},
        {"b", SessionEnd::Moved, 20, 20},
        {"a", SessionEnd::Stop, 40, 40}}},
      {"no device until a minute after the start",
       {advance(60), device("a"), advance(30)},
       {{"a", SessionEnd::Stop, 30, 30}}},
      {"a stream that closed before it reached a device", {lost, advance(60)}, {}},
      {"a machine that slept during a part",
       {device("a"), advance(100), sleep(3600), advance(50)},
       {{"a", SessionEnd::Stop, 150, 3750}}},
      {"a machine that slept while the sound was lost",
       {device("a"), advance(10), lost, sleep(3600), device("a"), advance(20)},
       {{"a", SessionEnd::Lost, 10, 10}, {"a", SessionEnd::Stop, 20, 20}}},
      {"the clock set forward",
       {device("a"), advance(100), jump(7200), advance(50)},
       {{"a", SessionEnd::Stop, 150, 7350}}},
      {"the clock set back before the start",
       {device("a"), advance(100), jump(-7200), advance(50)},
       {{"a", SessionEnd::Stop, 150, 0}}},
      {"the clock set back and forward again",
       {device("a"), advance(100), jump(-30), advance(20), jump(30), advance(50)},
       {{"a", SessionEnd::Stop, 170, 170}}},
      {"a device muted and unmuted",
       {device("a"), advance(100), muted(true), advance(30), muted(false), advance(50)},
       {{"a", SessionEnd::Lost, 100, 100}, {"a", SessionEnd::Stop, 50, 50}}},
      {"muted before the device was known, and moved while muted",
       {muted(true), device("a"), advance(30), device("b"), advance(10), muted(false), advance(20)},
       {{"b", SessionEnd::Stop, 20, 20}}},
      {"a move after the clock was set back",
       {device("a"), advance(100), jump(-200), advance(10), device("b"), advance(50)},
       {{"a", SessionEnd::Moved, 110, 0}, {"b", SessionEnd::Stop, 50, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(path);
    testing::FakeClocks clocks;
    BurnInRecord record(path, BurnInRecord::kUpdatePeriod, clocks);
    record.Begin({});
    for (const Play& step : c.play) step(record, clocks);
    // The window's tooltip while it plays, and after.
    std::map<QString, qint64> played;
    for (const PartShown& part : c.parts) played[part.device] += part.seconds;
    for (const auto& [device, seconds] : played) {
      EXPECT_EQ(record.SecondsPlayedOn(device), seconds) << device.toStdString();
    }
    record.End(SessionEnd::Stop);
    Settle(record);
    for (const auto& [device, seconds] : played) {
      EXPECT_EQ(record.SecondsPlayedOn(device), seconds) << device.toStdString();
    }

    const std::vector<RecordLine> lines = Lines();
    ASSERT_EQ(lines.size(), c.parts.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(lines[i].session, lines[0].session);
      EXPECT_EQ(lines[i].part, static_cast<int>(i) + 1);
      EXPECT_EQ(lines[i].device, c.parts[i].device);
      EXPECT_EQ(lines[i].ended, c.parts[i].ended);
      EXPECT_EQ(lines[i].seconds, c.parts[i].seconds);
      EXPECT_EQ(lines[i].start.secsTo(lines[i].end), c.parts[i].shown);
    }
  }
}

// Where a test's programme stands.
ProgrammePlace At(int step, qint64 seconds) {
  return {"/home/ana/pads.txt",
          "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08", step, seconds};
}

// What a part of a programme's session should show: how it ended, the seconds it played, and
// where the programme stood when it was last written.
struct ProgrammePartShown {
  SessionEnd ended;
  qint64 seconds;
  ProgrammePlace place;
};

TEST_F(RecordSessionTest, AProgrammesRestsDoNotCountAndEachPartSaysWhereTheProgrammeGot) {
  using Play = std::function<void(BurnInRecord&, testing::FakeClocks&)>;
  const auto at = [](int step, qint64 seconds) {
    return [step, seconds](BurnInRecord& record, testing::FakeClocks&) {
      record.Programme(At(step, seconds));
      Settle(record);
    };
  };
  const auto resting = [](bool on) {
    return [on](BurnInRecord& record, testing::FakeClocks&) {
      record.Resting(on);
      Settle(record);
    };
  };
  const auto lost = [](BurnInRecord& record, testing::FakeClocks&) {
    record.Device("", "");
    Settle(record);
  };
  const auto advance = [](qint64 seconds) {
    return [seconds](BurnInRecord&, testing::FakeClocks& clocks) { clocks.Advance(seconds); };
  };
  const struct {
    const char* name;
    std::vector<Play> play;  // after Begin on device "a", before End
    SessionEnd end;
    std::vector<ProgrammePartShown> parts;
  } cases[] = {
      {"play 3 s, rest 2 s, play 4 s",
       {at(1, 0), advance(3), at(1, 3), resting(true), at(2, 0), advance(2), at(2, 2), at(3, 0),
        resting(false), advance(4), at(3, 4)},
       SessionEnd::Stop,
       {{SessionEnd::Rest, 3, At(3, 0)}, {SessionEnd::Stop, 4, At(3, 4)}}},
      {"ended by the timer in a rest",
       {at(1, 0), advance(5), at(1, 5), resting(true), at(2, 0), advance(10), at(2, 10)},
       SessionEnd::Timer,
       {{SessionEnd::Timer, 5, At(2, 10)}}},
      {"ended by the timer in a rest that began while the sound was lost",
       {at(1, 0), advance(5), lost, resting(true), advance(10)},
       SessionEnd::Timer,
       {{SessionEnd::Lost, 5, At(1, 0)}}},
      {"a rest while muted, unmuted during it",
       {at(1, 0), advance(5), [](BurnInRecord& record, testing::FakeClocks&) {
          record.Muted(true);
          Settle(record);
        }, resting(true), [](BurnInRecord& record, testing::FakeClocks&) {
          record.Muted(false);
          Settle(record);
        }, advance(10), resting(false), advance(7)},
       SessionEnd::Stop,
       {{SessionEnd::Lost, 5, At(1, 0)}, {SessionEnd::Stop, 7, At(1, 0)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(path);
    testing::FakeClocks clocks;
    BurnInRecord record(path, BurnInRecord::kUpdatePeriod, clocks);
    record.Device("a", "A");
    Settle(record);
    record.Begin({});
    for (const Play& step : c.play) step(record, clocks);
    record.End(c.end);
    Settle(record);

    const std::vector<RecordLine> lines = Lines();
    ASSERT_EQ(lines.size(), c.parts.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(lines[i].part, static_cast<int>(i) + 1);
      EXPECT_EQ(lines[i].ended, c.parts[i].ended);
      EXPECT_EQ(lines[i].seconds, c.parts[i].seconds);
      EXPECT_EQ(lines[i].programme, c.parts[i].place);
    }
    EXPECT_EQ(record.SecondsPlayedOn("a"), std::accumulate(c.parts.begin(), c.parts.end(), qint64{0},
        [](qint64 sum, const ProgrammePartShown& part) { return sum + part.seconds; }));
  }
}

// A run cut off resumes where the record's last line says: a new step is written at once, the
// seconds of a step with the updates, also during a rest.
TEST_F(RecordSessionTest, AProgrammesPlaceIsWrittenAtANewStepAndOtherwiseWithTheUpdates) {
  testing::FakeClocks clocks;
  BurnInRecord record(path, BurnInRecord::kUpdatePeriod, clocks);
  record.Device("a", "A");
  record.Begin({});
  Settle(record);
  const auto lastPlace = [this] {
    const std::vector<RecordLine> lines = Lines();
    return lines.empty() ? std::nullopt : lines.back().programme;
  };
  EXPECT_EQ(lastPlace(), std::nullopt) << "a place before any was given";

  const struct {
    const char* name;
    std::function<void()> act;
    std::optional<ProgrammePlace> written;
  } steps[] = {
      {"the first place", [&] { record.Programme(At(1, 0)); }, At(1, 0)},
      {"a second of the same step", [&] { clocks.Advance(1); record.Programme(At(1, 1)); },
       At(1, 0)},
      {"an update", [&] { record.Update(); }, At(1, 1)},
      {"the next step", [&] { clocks.Advance(1); record.Programme(At(2, 0)); }, At(2, 0)},
      {"a rest, as its step begins",
       [&] {
         clocks.Advance(1);
         record.Programme(At(3, 0));
         record.Resting(true);
       },
       At(3, 0)},
      {"a second of the rest", [&] { clocks.Advance(1); record.Programme(At(3, 1)); }, At(3, 0)},
      {"the rest's next step", [&] { record.Programme(At(4, 0)); }, At(4, 0)},
      {"a second of that", [&] { clocks.Advance(1); record.Programme(At(4, 1)); }, At(4, 0)},
      {"an update during the rest", [&] { record.Update(); }, At(4, 1)},
  };
  for (const auto& step : steps) {
    step.act();
    Settle(record);
    EXPECT_EQ(lastPlace(), step.written) << step.name;
  }
}

TEST_F(RecordSessionTest, ARecordDestroyedInARestWritesWhereTheRestGot) {
  {
    testing::FakeClocks clocks;
    BurnInRecord record(path, BurnInRecord::kUpdatePeriod, clocks);
    record.Device("a", "A");
    record.Begin({});
    record.Programme(At(1, 0));
    Settle(record);
    clocks.Advance(5);
    record.Resting(true);
    record.Programme(At(2, 0));
    Settle(record);
    clocks.Advance(30);
    record.Programme(At(2, 30));
    QCoreApplication::processEvents();
  }
  const std::vector<RecordLine> lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].ended, SessionEnd::Rest);
  EXPECT_EQ(lines[0].seconds, 5);
  EXPECT_EQ(lines[0].programme, At(2, 30));
}

TEST_F(RecordSessionTest, AWriteProblemIsToldUntilAWriteSucceeds) {
  // A file stands where the record's directory would be made.
  const QString state = dir.filePath("state");
  WriteFile(state, "");
  const QString recordPath = state + "/brumvale/burn-in.tsv";
  ::testing::internal::CaptureStderr();
  BurnInRecord record(recordPath);
  Settle(record);
  EXPECT_EQ(record.WriteProblem(), "") << "a problem before any write";

  record.Begin({});
  record.Device("a", "A");
  Settle(record);
  EXPECT_NE(record.WriteProblem(), "");
  // Ended while the file cannot be written: its end is written once it can.
  record.End(SessionEnd::Timer);
  Settle(record);
  EXPECT_NE(record.WriteProblem(), "");
  ::testing::internal::GetCapturedStderr();

  ASSERT_TRUE(QFile::remove(state));
  ASSERT_TRUE(QDir(dir.path()).mkpath("state/brumvale"));
  record.Update();
  Settle(record);
  EXPECT_EQ(record.WriteProblem(), "");
  const std::vector<RecordLine> lines = ReadRecordFile(recordPath).lines;
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].ended, SessionEnd::Timer);
  EXPECT_EQ(lines[0].device, "a");
}

TEST_F(RecordSessionTest, AFileThatCannotBeReadIsReportedOnce) {
  ASSERT_TRUE(QDir(dir.path()).mkpath("burn-in.tsv"));
  ::testing::internal::CaptureStderr();
  {
    testing::FakeClocks clocks;
    BurnInRecord record(path, BurnInRecord::kUpdatePeriod, clocks);
    record.Begin({});
    record.Device("a", "A");
    Settle(record);
    clocks.Advance(30);
    EXPECT_EQ(record.SecondsPlayedOn("a"), 30);
    record.Update();
    record.End(SessionEnd::Stop);
    Settle(record);
  }
  const std::string warnings = ::testing::internal::GetCapturedStderr();
  std::size_t count = 0;
  for (std::size_t at = warnings.find("cannot be read"); at != std::string::npos;
       at = warnings.find("cannot be read", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 1u) << warnings;
}

// A real process of the record's, killed or writing beside another.
class RecordProcessTest : public RecordSessionTest {
 protected:
  void Start(QProcess& writer, const QStringList& arguments) {
    writer.setProgram(QStringLiteral(RECORD_WRITER));
    writer.setArguments(QStringList{path} + arguments);
    writer.start();
    ASSERT_TRUE(writer.waitForStarted()) << writer.errorString().toStdString();
  }
};

TEST_F(RecordProcessTest, ASessionCutOffBySigkillLosesAtMostAnUpdatePeriod) {
  const QByteArray earlier = "# an earlier note\n";
  WriteFile(path, earlier);
  constexpr auto kPeriod = 1s;
  // Played long enough for several updates: a line written at the start only would lose all of
  // it.
  constexpr auto kPlayed = 8s;
  // The end is written to the second below the update, and a loaded machine may run the
  // update late.
  constexpr auto kMargin = 3s;

  QProcess writer;
  Start(writer, {QString::number(std::chrono::milliseconds(kPeriod).count()), "play", "sink",
                 QString::fromUtf8("Kopfhörer")});
  ASSERT_TRUE(writer.waitForReadyRead(30000));
  ASSERT_EQ(writer.readLine(), "playing\n");
  std::this_thread::sleep_for(kPlayed);
  const QDateTime killed = QDateTime::currentDateTimeUtc();
  ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
  ASSERT_TRUE(writer.waitForFinished(30000));
  ASSERT_EQ(writer.exitStatus(), QProcess::CrashExit);

  const std::vector<RecordLine> lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].ended, SessionEnd::CutOff);
  EXPECT_EQ(lines[0].description, QString::fromUtf8("Kopfhörer"));
  const auto lost = std::chrono::milliseconds(lines[0].end.msecsTo(killed));
  EXPECT_LE(lost, kPeriod + kMargin);
  EXPECT_GE(lost, 0ms);
  EXPECT_TRUE(Contents(path).startsWith(earlier));
}

// Holds the lock on the record file that every writer takes, from another process, until
// Release; a guard ends the hold after `limit`, so that a caller that waits for the lock fails
// the test rather than hanging it.
class LockHolder {
 public:
  LockHolder(const QString& path, std::chrono::seconds limit) {
    // flock alone holds the lock (its command does not inherit it), so that killing it frees
    // the lock.
    process_.start("flock", {"--close", path + ".lock", "sh", "-c", "echo held; exec cat"});
    if (process_.waitForReadyRead(30000)) held_ = process_.readLine() == "held\n";
    const auto pid = static_cast<pid_t>(process_.processId());
    guard_ = std::thread([this, limit, pid] {
      std::unique_lock lock(mutex_);
      if (!released_.wait_for(lock, limit, [this] { return done_; })) {
        broken_ = true;
        ::kill(pid, SIGKILL);
      }
    });
  }
  ~LockHolder() { Release(); }

  bool Held() const { return held_; }
  // Whether the guard had to end the hold.
  bool Broken() {
    const std::lock_guard lock(mutex_);
    return broken_;
  }
  void Release() {
    {
      const std::lock_guard lock(mutex_);
      done_ = true;
    }
    released_.notify_one();
    if (guard_.joinable()) guard_.join();
    process_.closeWriteChannel();
    process_.waitForFinished(30000);
  }

 private:
  QProcess process_;
  bool held_ = false;
  std::mutex mutex_;
  std::condition_variable released_;
  bool done_ = false;
  bool broken_ = false;
  std::thread guard_;
};

TEST_F(RecordProcessTest, NoCallWaitsForTheLockAnotherProgramHolds) {
  LockHolder holder(path, 20s);
  ASSERT_TRUE(holder.Held());
  testing::FakeClocks clocks;
  BurnInRecord record(path, BurnInRecord::kUpdatePeriod, clocks);
  record.Begin({});
  record.Device("a", "A");
  QCoreApplication::processEvents();
  clocks.Advance(90);
  record.Update();
  EXPECT_EQ(record.SecondsPlayedOn("a"), 90);
  record.End(SessionEnd::Stop);
  {
    // One more at exit, with a session still running.
    BurnInRecord other(path);
    other.Begin({});
    other.Device("b", "B");
    QCoreApplication::processEvents();
  }
  EXPECT_FALSE(holder.Broken()) << "a call waited for the lock";
  holder.Release();

  // The file layer may have given up waiting for the lock: the next update tries again.
  std::vector<RecordLine> lines;
  for (int attempt = 0; attempt < 10; ++attempt) {
    record.Update();
    Settle(record);
    lines = ReadRecordFile(path).lines;
    std::erase_if(lines, [](const RecordLine& line) { return line.device != "a"; });
    if (!lines.empty()) break;
  }
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].ended, SessionEnd::Stop);
  EXPECT_EQ(lines[0].seconds, 90);
}

TEST_F(RecordProcessTest, TwoProgramsWritingAtOnceKeepEachOthersLines) {
  constexpr int kSessions = 60;
  QProcess one;
  QProcess two;
  Start(one, {"60000", "sessions", QString::number(kSessions), "one"});
  Start(two, {"60000", "sessions", QString::number(kSessions), "two"});
  for (QProcess* writer : {&one, &two}) {
    ASSERT_TRUE(writer->waitForFinished(120000));
    EXPECT_EQ(writer->exitCode(), 0) << writer->readAllStandardError().toStdString();
  }

  // Every session of each, ended, and on its writer's device.
  std::map<QString, std::set<int>> frequencies;
  std::set<QString> sessions;
  for (const RecordLine& line : Lines()) {
    EXPECT_EQ(line.ended, SessionEnd::Stop);
    EXPECT_EQ(line.description, line.device.toUpper());
    frequencies[line.device].insert(line.signal.frequency);
    sessions.insert(line.session);
  }
  std::set<int> all;
  for (int n = 0; n < kSessions; ++n) all.insert(20 + n);
  EXPECT_EQ(frequencies["one"], all);
  EXPECT_EQ(frequencies["two"], all);
  EXPECT_EQ(sessions.size(), 2u * kSessions);
}

}  // namespace
}  // namespace brumvale
