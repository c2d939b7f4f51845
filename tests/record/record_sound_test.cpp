// The record of a real sound server's output devices: the sound service reports the sink its
// stream is on, where the user moves it, and when the sound reaches none, and the record counts
// each stretch to its device.

#include <chrono>
#include <functional>
#include <thread>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/sound_server.h"
#include "platform/sound_service.h"
#include "pulse_testkit.h"
#include "record/burn_in_record.h"

namespace brumvale {
namespace {

using namespace std::chrono_literals;

// Two outputs, described as the server shows them to the user.
const char* const kFirstSink =
    "module-null-sink sink_name=first rate=44100 channels=2 format=s16le "
    "sink_properties=device.description=Kopfhörer";
const char* const kSecondSink =
    "module-null-sink sink_name=second rate=44100 channels=2 format=s16le "
    "sink_properties=device.description=書房音箱";

// Runs the event loop, which hands the sound service's reports to the record, until `done`
// holds or `limit` has passed; whether it holds.
bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  const auto deadline = testkit::Clock::now() + limit;
  while (!done()) {
    if (testkit::Clock::now() >= deadline) return false;
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

TEST(RecordOnServer, ASessionMovedHalfWayIsCountedToEachDevice) {
  testkit::PrivateServer server({kFirstSink, kSecondSink});
  ASSERT_TRUE(server.Start()) << server.Log();
  QTemporaryDir dir;
  const QString path = dir.filePath("burn-in.tsv");
  const auto lines = [&path] { return ReadRecordFile(path).lines; };

  // What the window gets for Start's tooltip.
  const auto connection = SoundServer::Create(server.Address());
  ASSERT_TRUE(connection->WaitForConnection());
  PulseSoundService sound(connection);
  EXPECT_EQ(sound.DefaultOutputDevice(), (OutputDevice{"first", "Kopfhörer"}));

  BurnInRecord record(path);
  sound.WatchOutputDevice([&record](const OutputDevice& device) {
    record.Device(QString::fromStdString(device.name), QString::fromStdString(device.description));
  });
  const SessionSignal signal{Waveform::PinkNoise, 1000, true, true, true, -12.0};
  record.Begin(signal);
  sound.PlayLooped(testkit::GeneratorImage(1, 1000.0f));
  ASSERT_TRUE(RunUntil([&] { return lines().size() == 1; })) << "the stream was never placed";
  EXPECT_EQ(lines()[0].device, "first");

  const std::vector<testkit::PlaybackStream> streams = testkit::PlaybackStreams(server.Address());
  ASSERT_EQ(streams.size(), 1u);
  // As a mixer moves it.
  ASSERT_TRUE(testkit::MovePlaybackStream(server.Address(), streams[0].index, "second", 10s))
      << "the server did not move the stream";
  // PipeWire's pulse layer tells each connection in its own time, which on a machine busy with a
  // whole test run has once taken over ten seconds (as it has for a new default).
  ASSERT_TRUE(RunUntil([&] { return lines().size() == 2; }, 30s)) << "the move was not heard";
  record.End(SessionEnd::Stop);
  sound.WatchOutputDevice({});
  sound.Purge();
  ASSERT_TRUE(record.WaitUntilWritten(10s));

  const std::vector<RecordLine> parts = lines();
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].session, parts[1].session);
  EXPECT_EQ(parts[0].device, "first");
  EXPECT_EQ(parts[0].description, "Kopfhörer");
  EXPECT_EQ(parts[0].ended, SessionEnd::Moved);
  EXPECT_EQ(parts[0].part, 1);
  EXPECT_EQ(parts[1].device, "second");
  EXPECT_EQ(parts[1].description, "書房音箱");
  EXPECT_EQ(parts[1].ended, SessionEnd::Stop);
  EXPECT_EQ(parts[1].part, 2);
  EXPECT_EQ(parts[1].start, parts[0].end);
  EXPECT_EQ(parts[0].signal, signal);
  EXPECT_EQ(parts[1].signal, signal);
}

TEST(RecordOnServer, ASessionWhoseServerWentAwayGoesOnInANewPartWhenItIsBack) {
  testkit::PrivateServer server({kFirstSink});
  ASSERT_TRUE(server.Start()) << server.Log();
  QTemporaryDir dir;
  const QString path = dir.filePath("burn-in.tsv");
  const auto lines = [&path] { return ReadRecordFile(path).lines; };

  const auto connection = SoundServer::Create(server.Address());
  ASSERT_TRUE(connection->WaitForConnection());
  PulseSoundService sound(connection);
  BurnInRecord record(path);
  sound.WatchOutputDevice([&record](const OutputDevice& device) {
    record.Device(QString::fromStdString(device.name), QString::fromStdString(device.description));
  });
  record.Begin({});
  sound.PlayLooped(testkit::GeneratorImage(1, 1000.0f));
  ASSERT_TRUE(RunUntil([&] { return lines().size() == 1; })) << "the stream was never placed";

  server.Stop();
  ASSERT_TRUE(RunUntil([&] {
    const std::vector<RecordLine> now = lines();
    return now.size() == 1 && now[0].ended == SessionEnd::Lost;
  })) << "the loss was not heard";
  ASSERT_TRUE(server.Start()) << server.Log();
  // The loop comes back by itself once the server is there again.
  ASSERT_TRUE(RunUntil([&] { return lines().size() == 2; }, 30s)) << "the return was not heard";
  record.End(SessionEnd::Stop);
  sound.WatchOutputDevice({});
  sound.Purge();
  ASSERT_TRUE(record.WaitUntilWritten(10s));

  const std::vector<RecordLine> parts = lines();
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].session, parts[1].session);
  EXPECT_EQ(parts[0].part, 1);
  EXPECT_EQ(parts[0].device, "first");
  EXPECT_EQ(parts[0].ended, SessionEnd::Lost);
  EXPECT_EQ(parts[1].part, 2);
  EXPECT_EQ(parts[1].device, "first");
  EXPECT_EQ(parts[1].description, "Kopfhörer");
  EXPECT_EQ(parts[1].ended, SessionEnd::Stop);
  EXPECT_GE(parts[1].start, parts[0].end);
}

}  // namespace
}  // namespace brumvale
