// cMixer on a PulseAudio server of each test's own; what it set is read back from the server.

#include "mixer/cmixer.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include "platform/sound_server.h"
#include "platform/sound_service.h"
#include "pulse_testkit.h"

namespace brumvale {
namespace {

using namespace std::chrono_literals;
using testkit::Device;
using testkit::PrivateServer;

constexpr char kMicModule[] = "module-null-source source_name=mic channels=2";

std::string SinkModule(const std::string& name, int channels) {
  return "module-null-sink sink_name=" + name + " rate=44100 channels=" + std::to_string(channels) +
         " format=s16le";
}

double LinearOf(cMixer::Long value) { return value / 65535.0; }
double Db(double linear) { return 20 * std::log10(linear); }

// The messages a mixer showed, as the window's message box would have shown them.
struct Messages {
  std::vector<std::pair<std::string, std::string>> shown;  // text, title

  cMixer::CriticalMessage Recorder() {
    return [this](const std::string& text, const std::string& title) {
      shown.emplace_back(text, title);
    };
  }
};

// A started server with `modules`, a connection to it and a mixer on that connection.
// Tests call Open through ASSERT_NO_FATAL_FAILURE: a server that did not start ends the test
// there, with the server's log, rather than in a mixer that was never made.
class MixerTest : public ::testing::Test {
 protected:
  void Open(std::vector<std::string> modules = {testkit::kStereoSinkModule, kMicModule}) {
    server_ = std::make_unique<PrivateServer>(std::move(modules));
    ASSERT_TRUE(server_->Start()) << server_->Log();
    connection_ = SoundServer::Create(server_->Address());
    mixer_ = std::make_unique<cMixer>(connection_, messages_.Recorder());
    EXPECT_EQ(mixer_->meOpenMixer(), 0);
  }

  std::vector<double> Volumes(Device kind, const std::string& name) const {
    return testkit::DeviceVolumes(server_->Address(), kind, name);
  }

  // Waits until every one of the device's `channels` is at the linear volume of `value`.
  void ExpectVolumeArrives(Device kind, const std::string& name, std::size_t channels,
                           cMixer::Long value) {
    const std::vector<double> volumes = testkit::WaitForDeviceVolumes(
        server_->Address(), kind, name, channels, LinearOf(value), 0.01, 5000ms);
    ASSERT_EQ(volumes.size(), channels) << name;
    for (double v : volumes) EXPECT_NEAR(Db(v), Db(LinearOf(value)), 0.01) << name;
  }

  // Lets whatever the mixer might still send reach the server.
  static void Settle() { std::this_thread::sleep_for(300ms); }

  Messages messages_;
  std::unique_ptr<PrivateServer> server_;
  std::shared_ptr<SoundServer> connection_;  // the mixer's
  std::unique_ptr<cMixer> mixer_;
};

TEST_F(MixerTest, OpensTheDefaultSinkAndSourceAsZeroTo65535WithoutAMessage) {
  ASSERT_NO_FATAL_FAILURE(Open());
  EXPECT_EQ(mixer_->prMixerErr(), 0);
  EXPECT_EQ(mixer_->prSpeakerMinVolume(), 0);
  EXPECT_EQ(mixer_->prSpeakerMaxVolume(), 65535);
  EXPECT_EQ(mixer_->prMicMinVolume(), 0);
  EXPECT_EQ(mixer_->prMicMaxVolume(), 65535);
  EXPECT_EQ(mixer_->prSpeakerVolume(), 0);
  EXPECT_EQ(mixer_->prMicVolume(), 0);
  EXPECT_TRUE(messages_.shown.empty());
  // Opening alone changes no volume.
  Settle();
  EXPECT_EQ(Volumes(Device::Sink, "test"), (std::vector<double>{1.0, 1.0}));
}

class SpeakerChannelsTest : public MixerTest, public ::testing::WithParamInterface<int> {};

TEST_P(SpeakerChannelsTest, WriteSetsEveryChannelOfTheDefaultSinkToTheLinearValue) {
  const int channels = GetParam();
  ASSERT_NO_FATAL_FAILURE(Open({SinkModule("test", channels)}));
  // A quarter is -12 dB; the lowest and highest values the volume slider writes.
  for (cMixer::Long value : {16385, 1, 65535}) {
    SCOPED_TRACE(value);
    mixer_->prSpeakerVolume(value);
    EXPECT_EQ(mixer_->prSpeakerVolume(), value);
    ExpectVolumeArrives(Device::Sink, "test", channels, value);
  }
  // The full value is the device's own 100 %, not more.
  EXPECT_EQ(Volumes(Device::Sink, "test"), std::vector<double>(channels, 1.0));
}

INSTANTIATE_TEST_SUITE_P(Stereo, SpeakerChannelsTest, ::testing::Values(2));
INSTANTIATE_TEST_SUITE_P(FivePointOne, SpeakerChannelsTest, ::testing::Values(6));

TEST_F(MixerTest, QuarterOfTheRangeIsMinus12Decibels) {
  ASSERT_NO_FATAL_FAILURE(Open());
  mixer_->prSpeakerVolume(16385);
  ExpectVolumeArrives(Device::Sink, "test", 2, 16385);
  for (double v : Volumes(Device::Sink, "test")) EXPECT_NEAR(Db(v), -12.0, 0.1);
}

TEST_F(MixerTest, ValuesBeyondTheRangeSetItsNearestBound) {
  ASSERT_NO_FATAL_FAILURE(Open());
  mixer_->prSpeakerVolume(65535 * 4);
  EXPECT_EQ(mixer_->prSpeakerVolume(), 65535 * 4);
  mixer_->prSpeakerVolume(16385);
  ExpectVolumeArrives(Device::Sink, "test", 2, 16385);
  mixer_->prSpeakerVolume(200000);
  ExpectVolumeArrives(Device::Sink, "test", 2, 65535);
  mixer_->prSpeakerVolume(-5);
  const std::vector<double> volumes =
      testkit::WaitForDeviceVolumes(server_->Address(), Device::Sink, "test", 2, 0.0, 0, 5000ms);
  EXPECT_EQ(volumes, (std::vector<double>{0.0, 0.0}));
}

TEST_F(MixerTest, LastOfManyQuickWritesWins) {
  ASSERT_NO_FATAL_FAILURE(Open());
  // What a drag of the slider does: a value at every step, faster than the server answers.
  for (cMixer::Long value = 65535; value > 20000; value -= 97) mixer_->prSpeakerVolume(value);
  mixer_->prSpeakerVolume(16385);
  ExpectVolumeArrives(Device::Sink, "test", 2, 16385);
  Settle();
  ExpectVolumeArrives(Device::Sink, "test", 2, 16385);
}

TEST_F(MixerTest, WritesToAFrozenServerReturnAndTheLastArrivesWhenItWakes) {
  ASSERT_NO_FATAL_FAILURE(Open());
  server_->Pause();
  for (cMixer::Long value = 1; value < 30000; value += 1001) mixer_->prSpeakerVolume(value);
  mixer_->prSpeakerVolume(32767);
  EXPECT_EQ(mixer_->prSpeakerVolume(), 32767);
  server_->Resume();
  ExpectVolumeArrives(Device::Sink, "test", 2, 32767);
  Settle();
  ExpectVolumeArrives(Device::Sink, "test", 2, 32767);
}

// libpulse stops waiting for an answer 30 s after a request; a server frozen for longer still
// gets the value written meanwhile once it wakes, and nothing older after it.
TEST_F(MixerTest, WriteToAServerFrozenPastTheReplyTimeoutArrivesWhenItWakes) {
  ASSERT_NO_FATAL_FAILURE(Open());
  mixer_->prSpeakerVolume(16385);
  ExpectVolumeArrives(Device::Sink, "test", 2, 16385);
  server_->Pause();
  for (cMixer::Long value = 30000; value > 8193; value -= 2003) mixer_->prSpeakerVolume(value);
  mixer_->prSpeakerVolume(8193);
  std::this_thread::sleep_for(35s);
  server_->Resume();
  ExpectVolumeArrives(Device::Sink, "test", 2, 8193);
  Settle();
  ExpectVolumeArrives(Device::Sink, "test", 2, 8193);
  EXPECT_EQ(mixer_->prSpeakerVolume(), 8193);
}

TEST_F(MixerTest, WritesFollowTheDefaultSinkToADeviceWithOtherChannels) {
  ASSERT_NO_FATAL_FAILURE(Open({SinkModule("stereo", 2), SinkModule("surround", 6)}));
  // What the user does in the desktop's sound settings; the slider is moved once the server
  // has switched (on PipeWire, that is a moment after pactl returns).
  const auto chooseDefaultSink = [this](const char* name) {
    // PipeWire's pulse layer tells each connection of the new default in its own time, which on
    // a machine busy with a whole test run has taken over five seconds: the user's slider moves
    // once the mixer's own connection has heard of it.
    PulseSoundService lookUp(connection_);
    ASSERT_TRUE(testkit::ChooseDefaultSink(
        server_->Address(), name, [&] { return lookUp.DefaultOutputDevice().name == name; },
        20000ms))
        << "the mixer's connection hears " << lookUp.DefaultOutputDevice().name << ", a new one "
        << testkit::WaitForDefaultSink(server_->Address(), name, 0ms);
  };
  chooseDefaultSink("stereo");
  mixer_->prSpeakerVolume(16385);
  ExpectVolumeArrives(Device::Sink, "stereo", 2, 16385);

  chooseDefaultSink("surround");
  mixer_->prSpeakerVolume(8193);
  ExpectVolumeArrives(Device::Sink, "surround", 6, 8193);
  ExpectVolumeArrives(Device::Sink, "stereo", 2, 16385);
}

TEST_F(MixerTest, MicrophoneMembersChangeOnlyTheDefaultSource) {
  ASSERT_NO_FATAL_FAILURE(Open());
  mixer_->prMicVolume(16385);
  EXPECT_EQ(mixer_->prMicVolume(), 16385);
  ExpectVolumeArrives(Device::Source, "mic", 2, 16385);
  // Both went over the same connection: had the sink been touched, it would be by now.
  EXPECT_EQ(Volumes(Device::Sink, "test"), (std::vector<double>{1.0, 1.0}));
  EXPECT_EQ(mixer_->prSpeakerVolume(), 0);
  EXPECT_EQ(mixer_->prSpeakerMinVolume(), 0);
  EXPECT_EQ(mixer_->prSpeakerMaxVolume(), 65535);

  // And the speaker members leave the microphone alone.
  mixer_->prSpeakerVolume(65535 / 2);
  ExpectVolumeArrives(Device::Sink, "test", 2, 65535 / 2);
  ExpectVolumeArrives(Device::Source, "mic", 2, 16385);
  EXPECT_EQ(mixer_->prMicVolume(), 16385);
}

TEST_F(MixerTest, WriteAfterTheServerRestartedReachesTheNewServer) {
  ASSERT_NO_FATAL_FAILURE(Open());
  mixer_->prSpeakerVolume(16385);
  ExpectVolumeArrives(Device::Sink, "test", 2, 16385);
  server_->Stop();
  ASSERT_TRUE(server_->Start()) << server_->Log();
  ASSERT_EQ(Volumes(Device::Sink, "test"), (std::vector<double>{1.0, 1.0}));

  mixer_->prSpeakerVolume(8193);
  ExpectVolumeArrives(Device::Sink, "test", 2, 8193);
}

TEST_F(MixerTest, WriteWhileTheServerIsAwayArrivesWhenItComesBack) {
  ASSERT_NO_FATAL_FAILURE(Open());
  mixer_->prSpeakerVolume(16385);
  ExpectVolumeArrives(Device::Sink, "test", 2, 16385);
  server_->Stop();
  // The connection is seen gone before the value is written, and nothing else holds it.
  Settle();
  mixer_->prSpeakerVolume(8193);
  // Longer away than the first attempts to reach it again.
  std::this_thread::sleep_for(1500ms);
  ASSERT_TRUE(server_->Start()) << server_->Log();
  ExpectVolumeArrives(Device::Sink, "test", 2, 8193);
  EXPECT_EQ(mixer_->prSpeakerVolume(), 8193);
}

TEST_F(MixerTest, WithoutServerShowsTheMessageOnceAndNeverWrites) {
  server_ = std::make_unique<PrivateServer>();  // not started: nothing answers at its address
  mixer_ = std::make_unique<cMixer>(SoundServer::Create(server_->Address()), messages_.Recorder());
  EXPECT_EQ(mixer_->meOpenMixer(), 0);

  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].first, "Could   not   open   the   mixer.");
  EXPECT_EQ(messages_.shown[0].second, "Volume   Control");
  EXPECT_NE(mixer_->prMixerErr(), 0);
  for (cMixer::Long bound : {mixer_->prSpeakerMinVolume(), mixer_->prSpeakerMaxVolume(),
                             mixer_->prMicMinVolume(), mixer_->prMicMaxVolume()}) {
    EXPECT_EQ(bound, 0);
  }

  // A server that comes later is left alone; the values written are kept all the same.
  ASSERT_TRUE(server_->Start()) << server_->Log();
  mixer_->prSpeakerVolume(16385);
  mixer_->prMicVolume(16385);
  EXPECT_EQ(mixer_->prSpeakerVolume(), 16385);
  EXPECT_EQ(mixer_->prMicVolume(), 16385);
  Settle();
  EXPECT_EQ(Volumes(Device::Sink, "test"), (std::vector<double>{1.0, 1.0}));
  EXPECT_EQ(messages_.shown.size(), 1u);
}

struct MissingDeviceCase {
  const char* name;
  std::vector<std::string> modules;
  cMixer::Long speakerMax;
  cMixer::Long micMax;
};

void PrintTo(const MissingDeviceCase& c, std::ostream* os) { *os << c.name; }

class MissingDeviceTest : public MixerTest,
                          public ::testing::WithParamInterface<MissingDeviceCase> {};

TEST_P(MissingDeviceTest, LineWithoutDeviceKeepsZeroBoundsWithoutAMessage) {
  const MissingDeviceCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Open(c.modules));
  EXPECT_EQ(mixer_->prMixerErr(), 0);
  EXPECT_TRUE(messages_.shown.empty());
  EXPECT_EQ(mixer_->prSpeakerMinVolume(), 0);
  EXPECT_EQ(mixer_->prSpeakerMaxVolume(), c.speakerMax);
  EXPECT_EQ(mixer_->prMicMinVolume(), 0);
  EXPECT_EQ(mixer_->prMicMaxVolume(), c.micMax);

  // Writes to a line without a device are kept and go nowhere, also once a device turns up.
  ASSERT_EQ(QProcess::execute("pactl", {"--server", QString::fromStdString(server_->Address()),
                                        "load-module", "module-null-sink", "sink_name=late"}),
            0);
  mixer_->prSpeakerVolume(16385);
  EXPECT_EQ(mixer_->prSpeakerVolume(), 16385);
  Settle();
  EXPECT_EQ(Volumes(Device::Sink, "late"), (std::vector<double>{1.0, 1.0}));
}

INSTANTIATE_TEST_SUITE_P(Devices, MissingDeviceTest,
                         ::testing::Values(MissingDeviceCase{"NoDevicesAtAll", {}, 0, 0},
                                           MissingDeviceCase{
                                               "MicrophoneOnly", {kMicModule}, 0, 65535}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brumvale
