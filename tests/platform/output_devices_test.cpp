// OutputDevices on a sound server of each test's own, with null sinks of two and six channels;
// what it reads is set from outside with pactl, and what it sets is read back from the server.

#include "platform/output_devices.h"

#include <gtest/gtest.h>
#include <pulse/volume.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sound_server.h"
#include "pulse_testkit.h"

namespace brumvale {

void PrintTo(const DeviceLevel& level, std::ostream* out) {
  *out << "{";
  for (std::uint32_t channel : level.channels) *out << " " << channel;
  *out << (level.muted ? " } muted" : " }");
}

void PrintTo(const DeviceChannel& channel, std::ostream* out) {
  *out << ChannelName(channel.position) << " \"" << channel.name << "\"";
}

void PrintTo(const ListedDevice& device, std::ostream* out) {
  *out << device.name << " \"" << device.description << "\""
       << (device.isDefault ? " default" : "");
}

namespace {

using namespace std::chrono_literals;
using testkit::Clock;
using Channels = std::vector<std::uint32_t>;

constexpr std::uint32_t kFull = 65536;  // 0 dB

std::string SinkModule(const std::string& name, int channels, const std::string& description) {
  return "module-null-sink sink_name=" + name + " rate=44100 channels=" + std::to_string(channels) +
         " format=s16le sink_properties=device.description=" + description;
}

class OutputDevicesTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start()) << server_.Log();
    ASSERT_TRUE(connection_->WaitForConnection(5s));
  }

  bool Pactl(const std::vector<std::string>& args) const {
    return testkit::Pactl(server_.Address(), args).has_value();
  }

  // The level of `sink` as the connection reads it, once it is `level` or after 20 s. PulseAudio
  // has made a change from outside when pactl returns; PipeWire's pulse layer makes it a moment
  // later and tells each connection in its own time, which a loaded run once had not by the
  // first reading.
  std::optional<DeviceLevel> LevelOnceItIs(const std::string& sink, const DeviceLevel& level) {
    const auto deadline = Clock::now() + 20s;
    std::optional<DeviceLevel> read = devices_.Level(sink);
    while (read != level && Clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
      read = devices_.Level(sink);
    }
    return read;
  }

  testkit::PrivateServer server_{
      {SinkModule("t", 2, "First"), SinkModule("t2", 2, "Second"), SinkModule("t6", 6, "Third")}};
  std::shared_ptr<SoundServer> connection_ = SoundServer::Create(server_.Address());
  OutputDevices devices_{connection_};
};

TEST_F(OutputDevicesTest, ListNamesEverySinkWithItsDescriptionAndMarksTheDefault) {
  EXPECT_EQ(devices_.List(),
            (std::vector<ListedDevice>{
                {"t", "First", true}, {"t2", "Second", false}, {"t6", "Third", false}}));

  std::optional<std::vector<ListedDevice>> listed;
  testkit::ChooseDefaultSink(
      server_.Address(), "t6",
      [&] {
        listed = devices_.List();
        return listed && listed->size() == 3 && (*listed)[2].isDefault;
      },
      20s);
  EXPECT_EQ(listed, (std::vector<ListedDevice>{
                        {"t", "First", false}, {"t2", "Second", false}, {"t6", "Third", true}}))
      << "the server's default, to a new connection: "
      << testkit::WaitForDefaultSink(server_.Address(), "t6", 0ms);
}

TEST_F(OutputDevicesTest, LevelReadsTheVolumeOfEveryChannelAndTheMuteTheServerHolds) {
  const struct {
    const char* what;
    std::vector<std::string> pactl;
    const char* sink;
    DeviceLevel level;
  } cases[] = {
      {"as the server starts it", {}, "t6", {Channels(6, kFull), false}},
      {"a volume per channel set from outside",
       {"set-sink-volume", "t2", "30000", "40000"},
       "t2",
       {{30000, 40000}, false}},
      {"a mute set from outside", {"set-sink-mute", "t", "1"}, "t", {{kFull, kFull}, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.pactl.empty()) {
      ASSERT_TRUE(Pactl(c.pactl));
    }
    EXPECT_EQ(LevelOnceItIs(c.sink, c.level), c.level);
  }
}

// What a run sets is what it reads back afterwards, exactly and every time, so that it can tell
// whether anyone changed the volume since; an outside reader sees the same.
TEST_F(OutputDevicesTest, SetLevelSetsEveryChannelAndReadsBackTheSameEveryTime) {
  const struct {
    const char* what;
    const char* sink;
    DeviceLevel level;
  } cases[] = {
      {"stereo, unbalanced", "t2", {{20000, 40001}, false}},
      {"six channels, from silent to above 0 dB",
       "t6",
       {{0, 1, 12345, 41333, kFull, 98304}, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(devices_.SetLevel(c.sink, c.level));
    EXPECT_EQ(devices_.Level(c.sink), c.level);
    EXPECT_EQ(devices_.Level(c.sink), c.level);
    const std::vector<double> outside =
        testkit::DeviceVolumes(server_.Address(), testkit::Device::Sink, c.sink);
    ASSERT_EQ(outside.size(), c.level.channels.size());
    for (std::size_t i = 0; i < outside.size(); ++i) {
      EXPECT_DOUBLE_EQ(outside[i], pa_sw_volume_to_linear(c.level.channels[i])) << i;
    }
  }
}

TEST_F(OutputDevicesTest, SetLevelLeavesTheMuteAsItIs) {
  ASSERT_TRUE(Pactl({"set-sink-mute", "t2", "1"}));
  ASSERT_EQ(LevelOnceItIs("t2", {{kFull, kFull}, true}), (DeviceLevel{{kFull, kFull}, true}));
  ASSERT_TRUE(devices_.SetLevel("t2", {{20000, 20000}, false}));
  EXPECT_EQ(devices_.Level("t2"), (DeviceLevel{{20000, 20000}, true}));
}

TEST_F(OutputDevicesTest, UnknownSinksAndLevelsOfAnotherChannelCountAreRefused) {
  const struct {
    const char* what;
    const char* sink;
    DeviceLevel level;
  } cases[] = {
      {"an unknown sink", "nowhere", {{20000, 20000}, false}},
      {"no name", "", {{20000, 20000}, false}},
      {"six channels for a stereo sink", "t2", {Channels(6, 20000), false}},
      {"one channel for a stereo sink", "t2", {{20000}, false}},
      {"no channels", "t2", {{}, false}},
      {"beyond the server's range", "t2", {{20000, 0xFFFFFFFF}, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(devices_.SetLevel(c.sink, c.level));
  }
  EXPECT_EQ(devices_.Level("t2"), (DeviceLevel{{kFull, kFull}, false}));
  EXPECT_EQ(devices_.Level("nowhere"), std::nullopt);
  EXPECT_EQ(devices_.Level(""), std::nullopt);
}

// The names Watch reported, for a test to wait for.
class Reports {
 public:
  std::function<void(const std::string&)> Recorder() {
    return [this](const std::string& name) {
      {
        std::lock_guard guard(mutex_);
        names_.push_back(name);
      }
      changed_.notify_all();
    };
  }

  bool WaitFor(const std::string& name, std::chrono::milliseconds limit) {
    std::unique_lock guard(mutex_);
    return changed_.wait_for(guard, limit, [&] {
      return std::find(names_.begin(), names_.end(), name) != names_.end();
    });
  }

  void Clear() {
    std::lock_guard guard(mutex_);
    names_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> names_;
};

TEST_F(OutputDevicesTest, WatchReportsChangesMadeFromOutsideByTheSinksName) {
  const struct {
    const char* what;
    std::vector<std::string> pactl;
    const char* sink;
  } cases[] = {
      {"a volume", {"set-sink-volume", "t2", "30000"}, "t2"},
      {"a mute", {"set-sink-mute", "t2", "1"}, "t2"},
      {"a volume of six channels", {"set-sink-volume", "t6", "20000"}, "t6"},
  };
  Reports reports;
  devices_.Watch(reports.Recorder());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reports.Clear();
    ASSERT_TRUE(Pactl(c.pactl));
    EXPECT_TRUE(reports.WaitFor(c.sink, 5s));
  }
  devices_.Watch({});
}

TEST_F(OutputDevicesTest, WatchGoesOnAfterTheServerRestarts) {
  Reports reports;
  devices_.Watch(reports.Recorder());
  server_.Stop();
  ASSERT_TRUE(server_.Start()) << server_.Log();
  // The watch subscribes again once its connection is back, which the test cannot see: the
  // volume is changed until a change is reported.
  bool reported = false;
  for (int round = 0; !reported && round < 50; ++round) {
    ASSERT_TRUE(Pactl({"set-sink-volume", "t2", std::to_string(20000 + round)}));
    reported = reports.WaitFor("t2", 200ms);
  }
  EXPECT_TRUE(reported);
  devices_.Watch({});
}

// Sinks whose channel maps are named: a 5.1 one in the order of WAV files, and one of PulseAudio's
// own surround-51 order, centre and LFE last; the stereo sink "t" is the default.
TEST(OutputDeviceChannels, AreTheSinksMapInItsOwnOrder) {
  testkit::PrivateServer server({SinkModule("t", 2, "Stereo"), testkit::kSurround51SinkModule,
                                 "module-null-sink sink_name=alsa51 channels=6 "
                                 "channel_map=front-left,front-right,rear-left,rear-right,"
                                 "front-center,lfe"});
  ASSERT_TRUE(server.Start()) << server.Log();
  const std::shared_ptr<SoundServer> connection = SoundServer::Create(server.Address());
  ASSERT_TRUE(connection->WaitForConnection(5s));
  OutputDevices devices(connection);

  using enum ChannelPosition;
  const DeviceChannel fl{FrontLeft, "Front Left"};
  const DeviceChannel fr{FrontRight, "Front Right"};
  const DeviceChannel fc{FrontCenter, "Front Center"};
  const DeviceChannel lfe{Lfe, "Subwoofer"};
  const DeviceChannel rl{RearLeft, "Rear Left"};
  const DeviceChannel rr{RearRight, "Rear Right"};
  const struct {
    const char* sink;
    std::optional<std::vector<DeviceChannel>> channels;
  } rows[] = {
      {"surround", std::vector{fl, fr, fc, lfe, rl, rr}},
      {"alsa51", std::vector{fl, fr, rl, rr, fc, lfe}},
      {"@DEFAULT_SINK@", std::vector{fl, fr}},
      {"absent", std::nullopt},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(devices.Channels(row.sink), row.channels) << row.sink;
  }
}

TEST(OutputDevicesWithoutServer, AnswerNothing) {
  OutputDevices devices(SoundServer::Create("unix:/nonexistent/brumvale/native"));
  EXPECT_EQ(devices.List(), std::nullopt);
  EXPECT_EQ(devices.Level("t"), std::nullopt);
  EXPECT_EQ(devices.Channels("t"), std::nullopt);
  EXPECT_FALSE(devices.SetLevel("t", {{20000, 20000}, false}));
}

TEST(DeviceLevelArithmetic, LoudestDbIsTheLoudestChannelsVolume) {
  EXPECT_EQ(DeviceLevel{}.LoudestDb(), std::nullopt);
  EXPECT_EQ((DeviceLevel{{0, 0}}.LoudestDb()), -std::numeric_limits<double>::infinity());
  EXPECT_EQ((DeviceLevel{{1000, kFull, 2000}}.LoudestDb()), 0.0);
}

TEST(DeviceLevelArithmetic, AllAtPutsEveryChannelAtTheVolumeAndKeepsTheMute) {
  for (const DeviceLevel& level :
       {DeviceLevel{{0, kFull}, true}, DeviceLevel{Channels(6, 7), false}}) {
    const DeviceLevel at = level.AllAt(-12);
    EXPECT_EQ(at.muted, level.muted);
    ASSERT_EQ(at.channels.size(), level.channels.size());
    EXPECT_EQ(at.channels, Channels(level.channels.size(), at.channels[0]));
    EXPECT_NEAR(*at.LoudestDb(), -12, 0.001);
    EXPECT_EQ(level.AllAt(0).channels, Channels(level.channels.size(), kFull));
  }
}

TEST(DeviceLevelArithmetic, LoweredToLowersOnlyWhatIsLouderAndKeepsTheBalance) {
  const DeviceLevel atMinus12 = DeviceLevel{{0, 0}, false}.AllAt(-12);
  const struct {
    const char* what;
    DeviceLevel level;
  } cases[] = {
      {"a louder stereo level, half as loud on the right", {{kFull, kFull / 2}, false}},
      {"a louder six-channel level, loudest above 0 dB",
       {{0, 1, 20000, 98304, kFull, 49152}, false}},
      {"a louder muted level", {{kFull, kFull}, true}},
      {"a quieter level", {{30000, 20000}, false}},
      {"a level at exactly -12 dB", atMinus12},
      {"a silent level", {{0, 0}, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const DeviceLevel lowered = c.level.LoweredTo(-12);
    EXPECT_EQ(lowered.muted, c.level.muted);
    ASSERT_EQ(lowered.channels.size(), c.level.channels.size());
    if (*c.level.LoudestDb() <= *atMinus12.LoudestDb()) {
      EXPECT_EQ(lowered, c.level);
      continue;
    }
    EXPECT_NEAR(*lowered.LoudestDb(), -12, 0.001);
    // Every channel keeps its share of the loudest, to the unit.
    const double before = *std::max_element(c.level.channels.begin(), c.level.channels.end());
    const double after = *std::max_element(lowered.channels.begin(), lowered.channels.end());
    for (std::size_t i = 0; i < lowered.channels.size(); ++i) {
      EXPECT_NEAR(lowered.channels[i], c.level.channels[i] * after / before, 1.0) << i;
    }
  }
}

}  // namespace
}  // namespace brumvale
