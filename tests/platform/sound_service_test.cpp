#include "platform/sound_service.h"

#include <gtest/gtest.h>
#include <pulse/proplist.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/app_identity.h"
#include "platform/sound_server.h"
#include "pulse_testkit.h"
#include "signals/channel_test.h"

namespace brumvale {
namespace {

using namespace std::chrono_literals;
using testkit::Clock;
using testkit::FindFrames;
using testkit::FirstSoundFrame;
using testkit::kSinkChannels;
using testkit::kSinkRate;
using testkit::MonitorRecorder;
using testkit::WavBuilder;
using Samples = std::vector<std::int16_t>;

// Frames of the image's start that must match to find it in a recording.
constexpr std::size_t kMatchFrames = 64;

// How far behind the sink the recorder may lag at a given moment: sound that was on its way when
// a purge came can arrive this much later. The purge itself is quicker (bench/ measures it); the
// margin keeps a loaded machine from failing the tests.
constexpr std::chrono::milliseconds kInFlight{200};

constexpr std::size_t Frames(std::chrono::milliseconds t) {
  return static_cast<std::size_t>(t.count()) * kSinkRate / 1000;
}

// Two recordings of the sink's monitor, taken at once, each compared with the loop from its own
// start.
using Recordings = std::array<Samples, 2>;
using Marks = std::array<std::size_t, 2>;

// Whether the stream played `loop` throughout, from each recording's start on: the drop-outs
// `server` makes on its own are passed over, and periods one recorder lost that the other heard
// (see testkit::LoopedFramesMatchingPair); then one recording that follows the loop to its end,
// at least `atLeast` frames, is enough. A recorder late on a loaded machine loses frames of its
// own, but no recorder makes up the loop, so an exact recording is what the sink played.
// A test that passed drop-outs over says how many, and one that departed says where and how.
// Recordings and loop are of `channels` channels.
template <typename Sample>
void ExpectLoopHeard(const testkit::PrivateServer& server,
                     const std::array<testkit::LoopRecordingOf<Sample>, 2>& recordings,
                     const std::vector<Sample>& loop, std::size_t atLeast,
                     int channels = kSinkChannels) {
  const std::array<testkit::LoopMatch, 2> matches =
      testkit::LoopedFramesMatchingPair(recordings[0], recordings[1], std::span<const Sample>(loop),
                                        channels, testkit::DropoutFrames(server.Kind()));
  std::string departures;
  for (std::size_t i = 0; i < 2; ++i) {
    const testkit::LoopRecordingOf<Sample>& r = recordings[i];
    const std::size_t recorded = r.samples.size() / static_cast<std::size_t>(channels) - r.start;
    if (matches[i].frames == recorded && recorded >= atLeast) {
      if (!matches[i].dropouts.empty()) {
        testing::Test::RecordProperty("server_dropouts",
                                      static_cast<int>(matches[i].dropouts.size()));
      }
      return;
    }
    departures += "\n recording " + std::to_string(i + 1) + " of " + std::to_string(recorded) +
                  " frames from its start: " +
                  (matches[i].frames == recorded
                       ? std::string("exact, but shorter than ") + std::to_string(atLeast)
                       : "departs from the loop " +
                             testkit::DescribeDeparture(r.samples, r.start + matches[i].frames,
                                                        std::span<const Sample>(loop), channels));
  }
  ADD_FAILURE() << "neither recording is the loop throughout:" << departures;
}

Samples DataOf(const std::vector<std::uint8_t>& image, std::size_t offset) {
  Samples samples((image.size() - offset) / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(image[offset + 2 * i] | image[offset + 2 * i + 1] << 8);
  }
  return samples;
}

Samples Noise(std::chrono::milliseconds length, std::uint32_t seed) {
  return testkit::NoiseSamples(Frames(length), seed);
}

std::vector<std::uint8_t> Image(const Samples& stereo) {
  return WavBuilder().Format(2, 44100).Data(stereo).Build();
}

// Waits until each recording holds `length` more after its first sound; the samples, or none.
Recordings RecordEachAfterSound(MonitorRecorder& first, MonitorRecorder& second,
                                std::chrono::milliseconds length) {
  for (MonitorRecorder* recorder : {&first, &second}) {
    const std::ptrdiff_t sound = recorder->WaitForSound(5s);
    if (sound < 0) return {};
    recorder->WaitForFrames(static_cast<std::size_t>(sound) + Frames(length), length + 5s);
  }
  return {first.Samples(), second.Samples()};
}

// Checks that the recordings, from the first frame of `loop` found at or after `from` to
// their end, are `loop` repeated exactly, for at least `atLeast` frames.
void ExpectLoopToTheEnd(const testkit::PrivateServer& server, const Recordings& recordings,
                        const Samples& loop, std::size_t atLeast, Marks from = {}) {
  std::array<testkit::LoopRecording, 2> compared;
  for (std::size_t i = 0; i < 2; ++i) {
    const std::ptrdiff_t start =
        FindFrames(recordings[i], loop, kSinkChannels, kMatchFrames, from[i]);
    ASSERT_GE(start, 0) << "the image's first frames never sound in recording " << i + 1;
    compared[i] = {recordings[i], static_cast<std::size_t>(start), 0};
  }
  ExpectLoopHeard(server, compared, loop, atLeast);
}

// The same from the first sound at or after `from`, which may fall inside the first copy of
// `loop`: a sink that is already running rewinds to mix a new stream in at once, and its
// monitor has passed on that stretch already, so a recording can miss a few milliseconds of
// any new stream's start (pacat's too).
template <typename Sample>
void ExpectOnlyLoopFromFirstSound(const testkit::PrivateServer& server,
                                  const std::array<std::vector<Sample>, 2>& recordings,
                                  const std::vector<Sample>& loop, std::size_t atLeast,
                                  Marks from = {}, int channels = kSinkChannels) {
  std::array<testkit::LoopRecordingOf<Sample>, 2> compared;
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE("recording " + std::to_string(i + 1));
    const std::span<const Sample> recording(recordings[i]);
    const std::ptrdiff_t sound = FirstSoundFrame(recording, channels, from[i]);
    const std::ptrdiff_t start =
        FindFrames(recording, std::span<const Sample>(loop), channels, kMatchFrames, from[i]);
    ASSERT_GE(sound, 0) << "nothing sounds";
    ASSERT_GE(start, 0) << "the image's first frames never sound";
    const std::size_t loopFrames = loop.size() / static_cast<std::size_t>(channels);
    ASSERT_LE(static_cast<std::size_t>(start - sound), loopFrames) << "something else sounded";
    const std::size_t phase = (loopFrames - static_cast<std::size_t>(start - sound)) % loopFrames;
    compared[i] = {recording, static_cast<std::size_t>(sound), phase};
  }
  ExpectLoopHeard(server, compared, loop, atLeast, channels);
}

class SoundServiceTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start()) << server_.Log();
    sound_ = std::make_unique<PulseSoundService>(SoundServer::Create(server_.Address()));
    ASSERT_NO_FATAL_FAILURE(StartRecording());
  }

  // Two recorders of the sink's monitor, started together; recorder_ also serves the tests'
  // waits and checks of silence.
  void StartRecording() {
    recorder_ = std::make_unique<MonitorRecorder>(server_.Address());
    secondRecorder_ = std::make_unique<MonitorRecorder>(server_.Address());
    ASSERT_TRUE(recorder_->Recording());
    ASSERT_TRUE(secondRecorder_->Recording());
  }
  void StopRecording() {
    recorder_.reset();
    secondRecorder_.reset();
  }

  Recordings Heard() const { return {recorder_->Samples(), secondRecorder_->Samples()}; }
  Marks FramesHeard() const { return {recorder_->Frames(), secondRecorder_->Frames()}; }

  // Waits until each recording holds `length` of `loop` after its first frames, found at or
  // after `from`: on a loaded machine a new stream can take a few hundred milliseconds to start,
  // so a fixed time after the call may not be enough.
  void WaitForLoop(const Samples& loop, Marks from, std::chrono::milliseconds length) {
    for (std::size_t i = 0; i < 2; ++i) {
      MonitorRecorder& recorder = i == 0 ? *recorder_ : *secondRecorder_;
      std::ptrdiff_t start = -1;
      for (int tries = 0; start < 0 && tries < 50; ++tries) {
        recorder.WaitForFrames(recorder.Frames() + Frames(100ms), 1s);
        start = FindFrames(recorder.Samples(), loop, kSinkChannels, kMatchFrames, from[i]);
      }
      if (start >= 0) recorder.WaitForFrames(static_cast<std::size_t>(start) + Frames(length), 5s);
    }
  }

  Recordings RecordAfterSound(std::chrono::milliseconds length) {
    return RecordEachAfterSound(*recorder_, *secondRecorder_, length);
  }

  testkit::PrivateServer server_;
  std::unique_ptr<PulseSoundService> sound_;
  std::unique_ptr<MonitorRecorder> recorder_;
  std::unique_ptr<MonitorRecorder> secondRecorder_;
};

TEST_F(SoundServiceTest, GeneratorImageSoundsFrameForFrameAcrossSeams) {
  // One second of white noise, as the generator makes it: no two stretches alike, so the
  // recording can be aligned with it exactly.
  const std::vector<std::uint8_t> image = testkit::GeneratorImage(4, 1000.0f);
  const Samples data = DataOf(image, 44);
  sound_->PlayLooped(image);

  ExpectOnlyLoopFromFirstSound(server_, RecordAfterSound(3200ms), data, 3 * Frames(1000ms));
}

TEST_F(SoundServiceTest, PinkNoiseLayoutPlaysItsDataOnly) {
  // The layout of the pink-noise recording: an 18-byte format chunk, a "fact" chunk, and two
  // bytes after the RIFF chunk (non-zero here, so that playing them would be heard). An odd
  // frame count puts the seam where a misaligned loop would show.
  const Samples data = testkit::NoiseSamples(Frames(100ms) + 7, 3);
  const std::uint32_t frames = static_cast<std::uint32_t>(data.size() / 2);
  const std::vector<std::uint8_t> fact = {static_cast<std::uint8_t>(frames),
                                          static_cast<std::uint8_t>(frames >> 8), 0, 0};
  const std::vector<std::uint8_t> trailing = {0x7F, 0x7F};
  const auto image =
      WavBuilder().Format(2, 44100, 16, 18).Chunk("fact", fact).Data(data).Build(trailing);
  sound_->PlayLooped(image);

  ExpectOnlyLoopFromFirstSound(server_, RecordAfterSound(600ms), data, Frames(500ms));
}

TEST_F(SoundServiceTest, MonoImageSoundsOnBothChannels) {
  const Samples mono = testkit::NoiseSamples(Frames(50ms) + 1, 4, 1);
  Samples asStereo;
  for (std::int16_t s : mono) asStereo.insert(asStereo.end(), {s, s});
  sound_->PlayLooped(WavBuilder().Format(1, 44100).Data(mono).Build());

  ExpectOnlyLoopFromFirstSound(server_, RecordAfterSound(300ms), asStereo, Frames(250ms));
}

TEST_F(SoundServiceTest, PurgeSilencesTheLoopAndPurgingAgainChangesNothing) {
  sound_->Purge();
  sound_->PlayLooped(Image(Noise(200ms, 5)));
  const std::ptrdiff_t sound = recorder_->WaitForSound(5s);
  ASSERT_GE(sound, 0);
  ASSERT_TRUE(recorder_->WaitForFrames(static_cast<std::size_t>(sound) + Frames(300ms), 5s));

  const std::size_t purged = recorder_->Frames();
  sound_->Purge();
  sound_->Purge();
  recorder_->WaitForFrames(purged + Frames(700ms), 5s);

  // What was on its way to the recorder when the purge came may still arrive; nothing later.
  const std::size_t cut = purged + Frames(kInFlight);
  const Samples recording = recorder_->Samples();
  EXPECT_EQ(FirstSoundFrame(recording, kSinkChannels, cut), -1);
  EXPECT_GE(recording.size() / kSinkChannels - cut, Frames(300ms));
}

TEST_F(SoundServiceTest, PlayWhilePlayingSoundsOnlyTheNewImage) {
  const Samples first = Noise(200ms, 6);
  const Samples second = Noise(150ms, 7);
  sound_->PlayLooped(Image(first));
  const std::ptrdiff_t sound = recorder_->WaitForSound(5s);
  ASSERT_GE(sound, 0);
  ASSERT_TRUE(recorder_->WaitForFrames(static_cast<std::size_t>(sound) + Frames(300ms), 5s));

  sound_->PlayLooped(Image(second));
  const Marks replaced = FramesHeard();
  recorder_->WaitForFrames(replaced[0] + Frames(700ms), 5s);
  secondRecorder_->WaitForFrames(replaced[1] + Frames(700ms), 5s);

  Marks firstStarts;
  for (std::size_t i = 0; i < 2; ++i) {
    const std::ptrdiff_t start = FindFrames(Heard()[i], first, kSinkChannels, kMatchFrames);
    ASSERT_GE(start, 0) << "recording " << i + 1;
    firstStarts[i] = static_cast<std::size_t>(start);
  }
  WaitForLoop(second, firstStarts, 600ms);
  ExpectLoopToTheEnd(server_, Heard(), second, Frames(500ms), firstStarts);
}

TEST_F(SoundServiceTest, ImagesThatAreNotPcm16PlayNothingAndTheNextImagePlays) {
  const Samples data = Noise(100ms, 8);
  std::vector<std::uint8_t> truncated = Image(data);
  truncated.resize(truncated.size() / 2);
  const std::vector<std::vector<std::uint8_t>> unplayable = {
      truncated,
      WavBuilder().Format(2, 44100, 8).Data(data).Build(),
      WavBuilder().Format(2, 44100, 16, 16, 3).Data(data).Build(),
      {},
  };
  for (const auto& image : unplayable) {
    sound_->PlayLooped(Image(data));
    ASSERT_GE(recorder_->WaitForSound(5s), 0);
    const std::size_t replaced = recorder_->Frames();
    sound_->PlayLooped(image);
    recorder_->WaitForFrames(replaced + Frames(kInFlight + 200ms), 5s);
    const std::size_t cut = replaced + Frames(kInFlight);
    EXPECT_EQ(FirstSoundFrame(recorder_->Samples(), kSinkChannels, cut), -1);
  }

  const Samples last = Noise(100ms, 9);
  const Marks from = FramesHeard();
  sound_->PlayLooped(Image(last));
  WaitForLoop(last, from, 400ms);
  ExpectOnlyLoopFromFirstSound(server_, Heard(), last, Frames(300ms), from);
}

TEST_F(SoundServiceTest, LoopComesBackByItselfAfterTheServerRestarts) {
  const Samples data = Noise(150ms, 10);
  sound_->PlayLooped(Image(data));
  ASSERT_GE(recorder_->WaitForSound(5s), 0);

  StopRecording();
  server_.Stop();
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(server_.Start()) << server_.Log();
  ASSERT_NO_FATAL_FAILURE(StartRecording());

  ExpectOnlyLoopFromFirstSound(server_, RecordAfterSound(500ms), data, Frames(400ms));
}

// What a holder of streams is told: each held stream's number and device, in order.
class HeldStreams {
 public:
  void Held(std::uint64_t stream, const std::string& device) {
    const std::lock_guard lock(mutex_);
    held_.emplace_back(stream, device);
    changed_.notify_all();
  }
  // Waits for the `count`th report; it, or none.
  std::optional<std::pair<std::uint64_t, std::string>> Wait(std::size_t count) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, 10s, [&] { return held_.size() >= count; })) return std::nullopt;
    return held_[count - 1];
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::uint64_t, std::string>> held_;
};

// Every stream opened while held, the first and the one made anew after a restart, is silent
// until its own release, and then plays the loop from its first frame.
TEST_F(SoundServiceTest, HeldStreamsSoundOnlyOnceReleasedAlsoAfterTheServerRestarts) {
  HeldStreams held;
  sound_->HoldStreams(
      [&held](std::uint64_t stream, const std::string& device) { held.Held(stream, device); });
  const Samples data = Noise(150ms, 40);
  sound_->PlayLooped(Image(data));
  for (std::size_t opened = 1; opened <= 2; ++opened) {
    SCOPED_TRACE(opened == 1 ? "the first stream" : "the stream after the restart");
    const auto stream = held.Wait(opened);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->second, "test");
    // Another number is no release of this stream.
    sound_->ReleaseStream(stream->first + 1);
    const std::size_t from = recorder_->Frames();
    ASSERT_TRUE(recorder_->WaitForFrames(from + Frames(300ms), 5s));
    EXPECT_EQ(FirstSoundFrame(recorder_->Samples(), kSinkChannels), -1) << "it sounded held";
    sound_->ReleaseStream(stream->first);
    ExpectOnlyLoopFromFirstSound(server_, RecordAfterSound(500ms), data, Frames(400ms));
    if (opened == 2) break;

    StopRecording();
    server_.Stop();
    ASSERT_TRUE(server_.Start()) << server_.Log();
    ASSERT_NO_FATAL_FAILURE(StartRecording());
  }
  sound_->HoldStreams({});
}

// The playback streams on the server.
std::size_t SinkInputs(const testkit::PrivateServer& server) {
  return testkit::PlaybackStreams(server.Address()).size();
}

std::size_t WaitForSinkInputs(const testkit::PrivateServer& server, std::size_t count,
                              std::chrono::milliseconds limit) {
  return testkit::WaitForPlaybackStreams(server.Address(), count, limit);
}

TEST_F(SoundServiceTest, StreamsStoppedWhileTheServerCreatesThemLeaveNothingBehind) {
  sound_->PlayLooped(Image(Noise(100ms, 14)));
  ASSERT_GE(recorder_->WaitForSound(5s), 0);
  StopRecording();
  sound_->Purge();
  for (int round = 0; round < 3; ++round) {
    // Start and Stop reach a server that is busy elsewhere for half a second.
    server_.Pause();
    sound_->PlayLooped(Image(Noise(100ms, 15 + round)));
    sound_->Purge();
    std::this_thread::sleep_for(500ms);
    server_.Resume();
  }
  // The server has answered every request by the time it answers pactl; what it created for
  // the stopped streams is gone soon after.
  EXPECT_EQ(WaitForSinkInputs(server_, 0, 2s), 0u);

  // And the next loop plays, once the server has made its stream.
  sound_->PlayLooped(Image(Noise(100ms, 20)));
  EXPECT_EQ(WaitForSinkInputs(server_, 1, 2s), 1u);
}

// A press on Start has the stream made before the click: the loop that follows plays from its
// first frame in the stream made for it, whether the server has finished making it or not, and
// in a stream of its own where the format differs.
TEST_F(SoundServiceTest, PreparedStreamPlaysTheLoopThatFollowsAndNothingBefore) {
  const std::shared_ptr<SoundServer> connection = SoundServer::Create(server_.Address());
  ASSERT_TRUE(connection->WaitForConnection(5s));
  PulseSoundService sound(connection);
  // A server busy elsewhere answers only after the loop has come.
  const struct {
    const char* name;
    std::uint32_t preparedRate;
    bool serverBusy;
  } cases[] = {
      {"ready", 44100, false},
      {"still being made", 44100, true},
      {"another rate", 48000, false},
  };
  std::uint32_t seed = 30;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(StartRecording());
    if (c.serverBusy) server_.Pause();
    sound.Prepare(c.preparedRate, 2);
    std::uint32_t prepared = 0;
    if (!c.serverBusy) {
      ASSERT_EQ(WaitForSinkInputs(server_, 1, 5s), 1u);
      prepared = testkit::PlaybackStreams(server_.Address()).at(0).index;
      std::this_thread::sleep_for(300ms);
      EXPECT_EQ(FirstSoundFrame(recorder_->Samples(), kSinkChannels), -1)
          << "the prepared stream sounds";
    }
    const Samples data = Noise(100ms, seed++);
    sound.PlayLooped(Image(data));
    if (c.serverBusy) server_.Resume();
    ExpectOnlyLoopFromFirstSound(server_, RecordAfterSound(400ms), data, Frames(300ms));
    const auto streams = testkit::PlaybackStreams(server_.Address());
    EXPECT_EQ(streams.size(), 1u);
    if (c.preparedRate == kSinkRate && !c.serverBusy && !streams.empty()) {
      EXPECT_EQ(streams[0].index, prepared) << "the loop did not take up the prepared stream";
    }
    sound.Purge();
    EXPECT_EQ(WaitForSinkInputs(server_, 0, 2s), 0u);
  }
}

// A press that ends in no click: the stream goes again, silent all the while, at a purge or by
// itself a moment later.
TEST_F(SoundServiceTest, PreparedStreamThatNoLoopTakesUpGoesAgain) {
  const std::shared_ptr<SoundServer> connection = SoundServer::Create(server_.Address());
  ASSERT_TRUE(connection->WaitForConnection(5s));
  PulseSoundService sound(connection);

  sound.Prepare(44100, 2);
  ASSERT_EQ(WaitForSinkInputs(server_, 1, 5s), 1u);
  sound.Purge();
  EXPECT_EQ(WaitForSinkInputs(server_, 0, 2s), 0u);

  sound.Prepare(44100, 2);
  sound.Prepare(44100, 2);
  ASSERT_EQ(WaitForSinkInputs(server_, 1, 5s), 1u);
  EXPECT_EQ(WaitForSinkInputs(server_, 0, 5s), 0u);
  EXPECT_EQ(FirstSoundFrame(recorder_->Samples(), kSinkChannels), -1);

  // Nothing is prepared while a loop plays, and the loop plays on.
  const Samples data = Noise(100ms, 40);
  sound.PlayLooped(Image(data));
  ASSERT_GE(recorder_->WaitForSound(5s), 0);
  sound.Prepare(44100, 2);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(SinkInputs(server_), 1u);
  ExpectOnlyLoopFromFirstSound(server_, RecordAfterSound(600ms), data, Frames(500ms));
}

// What a volume mixer shows of the loop: the program's name and icon on the stream and on its
// client, the stream's role and its name; the same again on the connection that follows a
// restart of the server.
TEST_F(SoundServiceTest, StreamNamesTheProgramToTheServerAlsoAfterARestart) {
  const struct {
    bool onClient;
    const char* key;
    std::string value;
  } cases[] = {
      {false, PA_PROP_APPLICATION_NAME, kApplicationName},
      {false, PA_PROP_APPLICATION_ID, kApplicationId},
      {false, PA_PROP_APPLICATION_ICON_NAME, kApplicationId},
      {false, PA_PROP_MEDIA_ROLE, "test"},
      {false, PA_PROP_MEDIA_NAME, "Test signal"},
      {true, PA_PROP_APPLICATION_NAME, kApplicationName},
      {true, PA_PROP_APPLICATION_ID, kApplicationId},
      {true, PA_PROP_APPLICATION_ICON_NAME, kApplicationId},
  };
  auto expectNamed = [&] {
    ASSERT_GE(recorder_->WaitForSound(5s), 0);
    const std::vector<testkit::PlaybackStream> streams =
        testkit::PlaybackStreams(server_.Address());
    ASSERT_EQ(streams.size(), 1u);
    for (const auto& c : cases) {
      const testkit::Properties& properties = c.onClient ? streams[0].client : streams[0].stream;
      const auto found = properties.find(c.key);
      ASSERT_NE(found, properties.end()) << (c.onClient ? "client " : "stream ") << c.key;
      EXPECT_EQ(found->second, c.value) << (c.onClient ? "client " : "stream ") << c.key;
    }
  };
  sound_->PlayLooped(Image(Noise(150ms, 14)));
  {
    SCOPED_TRACE("first connection");
    expectNamed();
  }

  StopRecording();
  server_.Stop();
  ASSERT_TRUE(server_.Start()) << server_.Log();
  ASSERT_NO_FATAL_FAILURE(StartRecording());
  SCOPED_TRACE("after a restart");
  expectNamed();
}

// A loop played on the sink "second" by name, recorded on that sink's monitor, while the
// server's default sink "test" is recorded to stay silent. The test loads "second" itself, so
// that it can take it away and bring it back.
class NamedSinkTest : public SoundServiceTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start()) << server_.Log();
    ASSERT_NO_FATAL_FAILURE(LoadSink());
    sound_ = std::make_unique<PulseSoundService>(connection_);
    sound_->SetOutputDevice("second");
    defaultSink_ = std::make_unique<MonitorRecorder>(server_.Address());
    ASSERT_TRUE(defaultSink_->Recording());
    ASSERT_NO_FATAL_FAILURE(StartRecordingOnTheSink());
  }

  void LoadSink() {
    const std::optional<std::string> module =
        testkit::Pactl(server_.Address(), {"load-module", "module-null-sink", "sink_name=second",
                                           "rate=44100", "channels=2", "format=s16le"});
    ASSERT_TRUE(module);
    module_ = *module;
  }
  void UnloadSink() { ASSERT_TRUE(testkit::Pactl(server_.Address(), {"unload-module", module_})); }

  void StartRecordingOnTheSink() {
    recorder_ = std::make_unique<MonitorRecorder>(server_.Address(), 10ms,
                                                  testkit::kRecordS16At44100, "second");
    secondRecorder_ = std::make_unique<MonitorRecorder>(server_.Address(), 10ms,
                                                        testkit::kRecordS16At44100, "second");
    ASSERT_TRUE(recorder_->Recording());
    ASSERT_TRUE(secondRecorder_->Recording());
  }

  void ExpectTheDefaultSinkSilent() const {
    ASSERT_GT(defaultSink_->Frames(), 0u);
    EXPECT_EQ(FirstSoundFrame(defaultSink_->Samples(), kSinkChannels), -1);
  }

  std::shared_ptr<SoundServer> connection_ = SoundServer::Create(server_.Address());
  std::string module_;
  std::unique_ptr<MonitorRecorder> defaultSink_;
};

TEST_F(NamedSinkTest, LoopSoundsFrameForFrameOnTheNamedSinkAndNotOnTheDefault) {
  const Samples data = Noise(150ms, 30);
  sound_->PlayLooped(Image(data));
  ExpectOnlyLoopFromFirstSound(server_, RecordAfterSound(500ms), data, Frames(400ms));
  ExpectTheDefaultSinkSilent();
}

TEST_F(NamedSinkTest, StreamPreparedOnTheDefaultSinkLeavesTheLoopToTheNamedOne) {
  // Prepared and ready: the server has placed it.
  std::promise<void> placed;
  sound_->WatchOutputDevice([&placed, once = true](const OutputDevice& device) mutable {
    if (device.name == "test" && std::exchange(once, false)) placed.set_value();
  });
  ASSERT_TRUE(connection_->WaitForConnection(5s));
  sound_->SetOutputDevice("");
  sound_->Prepare(kSinkRate, kSinkChannels);
  ASSERT_EQ(placed.get_future().wait_for(5s), std::future_status::ready);
  sound_->WatchOutputDevice({});
  sound_->SetOutputDevice("second");
  const Samples data = Noise(150ms, 32);
  sound_->PlayLooped(Image(data));
  ExpectOnlyLoopFromFirstSound(server_, RecordAfterSound(500ms), data, Frames(400ms));
  ExpectTheDefaultSinkSilent();
}

TEST_F(NamedSinkTest, LoopComesBackFromItsFirstFrameWhenTheSinkIsLoadedAgain) {
  const Samples data = Noise(150ms, 31);
  sound_->PlayLooped(Image(data));
  ASSERT_GE(recorder_->WaitForSound(5s), 0);

  StopRecording();
  ASSERT_NO_FATAL_FAILURE(UnloadSink());
  // Long enough for the loop to be tried again while the sink is away.
  std::this_thread::sleep_for(1500ms);
  ASSERT_NO_FATAL_FAILURE(LoadSink());
  ASSERT_NO_FATAL_FAILURE(StartRecordingOnTheSink());

  ExpectOnlyLoopFromFirstSound(server_, RecordAfterSound(500ms), data, Frames(400ms));
  ExpectTheDefaultSinkSilent();
}

TEST(SoundServiceWithoutServer, ReturnsAtOnceAndPlaysNothing) {
  const auto before = Clock::now();
  {
    PulseSoundService sound(SoundServer::Create("unix:/nonexistent/brumvale/native"));
    sound.PlayLooped(Image(Noise(100ms, 11)));
    sound.Purge();
    sound.PlayLooped(Image(Noise(100ms, 12)));
    std::this_thread::sleep_for(700ms);  // long enough for a retry or two
  }
  // Generous: the point is that nothing waits for a server that is not there.
  EXPECT_LT(Clock::now() - before, 700ms + 500ms);
}

TEST(SoundServiceWithSilentServer, ReturnsAtOnceAndPlaysOnceTheServerAnswers) {
  testkit::PrivateServer server;
  ASSERT_TRUE(server.Start()) << server.Log();
  // Recording from before the stream's first sound, so that both recordings hear it begin.
  MonitorRecorder first(server.Address());
  MonitorRecorder second(server.Address());
  ASSERT_TRUE(first.Recording() && second.Recording());
  server.Pause();

  PulseSoundService sound(SoundServer::Create(server.Address()));
  const Samples data = Noise(100ms, 13);
  const auto before = Clock::now();
  sound.PlayLooped(Image(data));
  EXPECT_LT(Clock::now() - before, 500ms);

  // The first attempt times out unanswered; a later one finds the server awake again.
  std::this_thread::sleep_for(SoundServer::kConnectTimeLimit + 200ms);
  server.Resume();
  ExpectOnlyLoopFromFirstSound(server, RecordEachAfterSound(first, second, 300ms), data,
                               Frames(250ms));
}

// libpulse stops waiting for a stream 30 s after asking for it, but a server that was frozen
// for longer makes it all the same once it wakes. On one connection, Start, Stop and Start again
// before the server froze answered; on another, a Start stopped only after libpulse gave up on
// its stream. Once the server is awake, the loop asked for last plays, nothing of the others
// ever sounds, and nothing else of either connection is left on the server.
TEST(SoundServiceWithFrozenServer, StreamsAskedForPastTheReplyTimeoutLeaveOnlyTheLoopThatPlays) {
  testkit::PrivateServer server;
  ASSERT_TRUE(server.Start()) << server.Log();
  MonitorRecorder first(server.Address());
  MonitorRecorder second(server.Address());
  ASSERT_TRUE(first.Recording() && second.Recording());
  const std::shared_ptr<SoundServer> restartedConnection = SoundServer::Create(server.Address());
  const std::shared_ptr<SoundServer> stoppedConnection = SoundServer::Create(server.Address());
  ASSERT_TRUE(restartedConnection->WaitForConnection(5s));
  ASSERT_TRUE(stoppedConnection->WaitForConnection(5s));
  PulseSoundService restarted(restartedConnection);
  PulseSoundService stopped(stoppedConnection);

  server.Pause();
  const Samples firstAsked = Noise(100ms, 60);
  restarted.PlayLooped(Image(firstAsked));
  restarted.Purge();
  const Samples data = Noise(100ms, 61);
  restarted.PlayLooped(Image(data));
  const Samples stoppedLoop = Noise(100ms, 62);
  stopped.PlayLooped(Image(stoppedLoop));
  std::this_thread::sleep_for(35s);
  stopped.Purge();
  server.Resume();

  // Woken, the sink renders the time it was frozen as fast as it can, and streams and monitors
  // under- and overrun in the rush: the sound is judged from where the recordings grow at the
  // clock's pace again.
  Marks from{};
  for (int tries = 0;; ++tries) {
    ASSERT_LT(tries, 40) << "the sink never went back to its own pace";
    const std::size_t before = first.Frames();
    const auto since = Clock::now();
    std::this_thread::sleep_for(250ms);
    const std::size_t grown = first.Frames() - before;
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since);
    if (grown + Frames(100ms) >= Frames(took) && grown <= Frames(took + 50ms)) {
      from = {first.Frames(), second.Frames()};
      break;
    }
  }
  for (std::size_t i = 0; i < 2; ++i) {
    const MonitorRecorder& recorder = i == 0 ? first : second;
    std::ptrdiff_t start = -1;
    for (int tries = 0; start < 0 && tries < 50; ++tries) {
      recorder.WaitForFrames(recorder.Frames() + Frames(100ms), 1s);
      start = FindFrames(recorder.Samples(), data, kSinkChannels, kMatchFrames, from[i]);
    }
    ASSERT_GE(start, 0) << "the loop never sounds in recording " << i + 1;
    ASSERT_TRUE(recorder.WaitForFrames(static_cast<std::size_t>(start) + Frames(300ms), 5s));
  }
  const Recordings heard{first.Samples(), second.Samples()};
  ExpectLoopToTheEnd(server, heard, data, Frames(250ms), from);
  for (const Samples& other : {firstAsked, stoppedLoop}) {
    for (const auto& recording : heard) {
      EXPECT_LT(FindFrames(recording, other, kSinkChannels, kMatchFrames, 0), 0)
          << "a loop that was stopped sounded";
    }
  }
  EXPECT_EQ(WaitForSinkInputs(server, 1, 5s), 1u);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(SinkInputs(server), 1u);
}

// The float images of the test signals: a sink that runs in float at 48,000 Hz, so that the
// recorders, taking the monitor in the same format, hear exactly the samples played.
class FloatSoundServiceTest : public testing::Test {
 protected:
  static constexpr std::uint32_t kRate = 48000;
  using FloatSamples = std::vector<float>;
  using FloatRecordings = std::array<FloatSamples, 2>;

  static constexpr std::size_t FloatFrames(std::chrono::milliseconds t) {
    return static_cast<std::size_t>(t.count()) * kRate / 1000;
  }

  // Two sweeps in opposite directions, left and right: no two stretches of the loop alike, so a
  // frame lost, repeated or out of place at the seam shows. Half of full scale, and no frame
  // silent.
  static FloatSamples Sweeps(std::size_t frames) {
    FloatSamples samples(2 * frames);
    const double seconds = static_cast<double>(frames) / kRate;
    const auto phase = [&](double t, double from, double to) {
      return 2 * std::numbers::pi * (from * t + (to - from) * t * t / (2 * seconds));
    };
    for (std::size_t i = 0; i < frames; ++i) {
      const double t = static_cast<double>(i) / kRate;
      samples[2 * i] = static_cast<float>(0.5 * std::sin(phase(t, 200, 2000) + 0.3));
      samples[2 * i + 1] = static_cast<float>(0.5 * std::sin(phase(t, 3000, 300) + 1.1));
    }
    return samples;
  }

  static std::vector<std::uint8_t> FloatImage(const FloatSamples& stereo) {
    return WavBuilder().Format(2, kRate, 32, 18, 3).FloatData(stereo).Build();
  }

  void SetUp() override {
    ASSERT_TRUE(server_.Start()) << server_.Log();
    sound_ = std::make_unique<PulseSoundService>(SoundServer::Create(server_.Address()));
    for (auto& recorder : recorders_) {
      recorder =
          std::make_unique<MonitorRecorder>(server_.Address(), 10ms, testkit::kRecordFloatAt48000);
      ASSERT_TRUE(recorder->Recording());
    }
  }

  // Waits until each recording holds `length` more after its first sound; the samples, or none.
  FloatRecordings RecordAfterSound(std::chrono::milliseconds length) {
    for (const auto& recorder : recorders_) {
      const std::ptrdiff_t sound = recorder->WaitForSound(5s);
      if (sound < 0) return {};
      recorder->WaitForFrames(static_cast<std::size_t>(sound) + FloatFrames(length), length + 5s);
    }
    return {recorders_[0]->FloatSamples(), recorders_[1]->FloatSamples()};
  }

  testkit::PrivateServer server_{{testkit::kFloatSinkModule}};
  std::unique_ptr<PulseSoundService> sound_;
  std::array<std::unique_ptr<MonitorRecorder>, 2> recorders_;
};

TEST_F(FloatSoundServiceTest, FloatImageSoundsFrameForFrameAcrossSeams) {
  // An odd frame count puts the seam where a loop misaligned by a sample would show.
  const FloatSamples data = Sweeps(FloatFrames(2000ms) + 7);
  sound_->PlayLooped(FloatImage(data));

  ExpectOnlyLoopFromFirstSound(server_, RecordAfterSound(5000ms), data, FloatFrames(4500ms));
}

TEST_F(FloatSoundServiceTest, ExtensibleFloatImageSoundsLikeThePlainOne) {
  const FloatSamples data = Sweeps(FloatFrames(300ms));
  sound_->PlayLooped(WavBuilder().Extensible(2, kRate, 32, 3).FloatData(data).Build());

  ExpectOnlyLoopFromFirstSound(server_, RecordAfterSound(800ms), data, FloatFrames(700ms));
}

TEST_F(FloatSoundServiceTest, TwoMinuteLoopStartsAtItsFirstFrame) {
  // 46 MB: two minutes of stereo float at 48 kHz, the longest loop of the test signals.
  const FloatSamples data = Sweeps(FloatFrames(120s));
  const std::vector<std::uint8_t> image = FloatImage(data);
  const auto called = Clock::now();
  sound_->PlayLooped(image);
  testing::Test::RecordProperty(
      "play_looped_ms",
      static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - called).count()));

  const FloatRecordings heard = RecordAfterSound(1500ms);
  std::array<testkit::FloatLoopRecording, 2> compared;
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE("recording " + std::to_string(i + 1));
    const std::span<const float> recording(heard[i]);
    const std::ptrdiff_t sound = FirstSoundFrame(recording, kSinkChannels);
    ASSERT_GE(sound, 0) << "nothing sounds";
    // Where in the loop the first sound lies: its first frame, but for what a running sink can
    // mix in before the monitor's recording passes (see ExpectOnlyLoopFromFirstSound).
    const std::ptrdiff_t phase =
        FindFrames(std::span<const float>(data), recording.subspan(sound * kSinkChannels),
                   kSinkChannels, kMatchFrames);
    ASSERT_GE(phase, 0) << "the first sound is not the loop's";
    EXPECT_LE(static_cast<std::size_t>(phase), FloatFrames(kInFlight)) << "began inside the loop";
    compared[i] = {recording, static_cast<std::size_t>(sound), static_cast<std::size_t>(phase)};
  }
  ExpectLoopHeard(server_, compared, data, FloatFrames(1000ms));
}

// An image that is heard while it is made, and whose maker falls behind on purpose: half a
// second is made, then the rest once the stream has run out of it for half a second. The stream
// waits at the end of what is made, then goes on from the frame after the last it played.
class GrowingImageTest : public FloatSoundServiceTest {
 protected:
  // How the image is played, the image's first `faded` frames faded in, and how far past where
  // it waited both recordings follow the image at least.
  struct Played {
    std::function<void(std::shared_ptr<const GrowingImage>)> play;
    std::size_t faded = 0;
    std::size_t followedFor = 0;
  };

  void ExpectHeardAsMadeAfterAWait(const FloatSamples& data, const Played& played) {
    const std::vector<std::uint8_t> whole = FloatImage(data);
    const std::size_t header = whole.size() - data.size() * sizeof(float);
    const std::size_t madeFrames = FloatFrames(500ms);
    auto image = std::make_shared<GrowingImage>(whole.size());
    const auto makeUpTo = [&](std::size_t bytes) {
      std::copy(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(bytes), image->Data());
      image->SetReady(bytes);
    };
    makeUpTo(header + madeFrames * 2 * sizeof(float));
    played.play(image);

    std::array<std::size_t, 2> sound{};
    for (std::size_t i = 0; i < 2; ++i) {
      const std::ptrdiff_t first = recorders_[i]->WaitForSound(5s);
      ASSERT_GE(first, 0) << "nothing sounds";
      sound[i] = static_cast<std::size_t>(first);
      ASSERT_TRUE(recorders_[i]->WaitForFrames(sound[i] + madeFrames + FloatFrames(500ms), 5s));
    }
    makeUpTo(whole.size());
    const std::size_t wanted = madeFrames + FloatFrames(500ms) + played.followedFor;
    for (std::size_t i = 0; i < 2; ++i) {
      ASSERT_TRUE(recorders_[i]->WaitForFrames(sound[i] + wanted + FloatFrames(500ms), 10s));
    }
    const FloatRecordings heard = {recorders_[0]->FloatSamples(), recorders_[1]->FloatSamples()};
    const std::span<const float> image0(data);

    // What was made, from the first sound (past its fade) up to its last frame and no further.
    // Where in the image the first sound lies: its first frame, but for what a running sink can
    // mix in before the monitor's recording passes (see ExpectOnlyLoopFromFirstSound).
    std::array<testkit::FloatLoopRecording, 2> before;
    for (std::size_t i = 0; i < 2; ++i) {
      const std::span<const float> recording(heard[i]);
      const std::size_t from = sound[i] + played.faded;
      const std::ptrdiff_t phase =
          FindFrames(image0, recording.subspan(from * kSinkChannels), kSinkChannels, kMatchFrames);
      ASSERT_GE(phase, static_cast<std::ptrdiff_t>(played.faded)) << "the image does not sound";
      ASSERT_LE(static_cast<std::size_t>(phase), played.faded + FloatFrames(kInFlight))
          << "began inside the image";
      before[i] = {recording, from, static_cast<std::size_t>(phase)};
    }
    const std::array<testkit::LoopMatch, 2> made = testkit::LoopedFramesMatchingPair(
        before[0], before[1], image0, kSinkChannels, testkit::DropoutFrames(server_.Kind()));
    // Then the rest from the frame after it.
    std::array<testkit::FloatLoopRecording, 2> after;
    for (std::size_t i = 0; i < 2; ++i) {
      SCOPED_TRACE("recording " + std::to_string(i + 1));
      // PipeWire holds back the last part of a period it cannot fill, and plays it with the rest.
      const std::size_t heardMade = before[i].phase + made[i].frames;
      EXPECT_LE(heardMade, madeFrames) << "heard past what was made";
      EXPECT_GE(heardMade, madeFrames - FloatFrames(kInFlight)) << "stopped short of it";
      const std::size_t waited = before[i].start + made[i].frames;
      const std::ptrdiff_t resumed = FirstSoundFrame(heard[i], kSinkChannels, waited);
      ASSERT_GE(resumed, 0) << "the rest never sounds";
      EXPECT_GE(static_cast<std::size_t>(resumed) - waited, FloatFrames(400ms))
          << "did not wait for the rest";
      // The sink mixes the stream in again at once, as it does a new stream, so the recording
      // may miss the first few milliseconds of the rest.
      const std::ptrdiff_t phase =
          FindFrames(image0,
                     std::span<const float>(heard[i]).subspan(static_cast<std::size_t>(resumed) *
                                                              kSinkChannels),
                     kSinkChannels, kMatchFrames);
      ASSERT_GE(phase, static_cast<std::ptrdiff_t>(heardMade)) << "went back";
      ASSERT_LE(static_cast<std::size_t>(phase), heardMade + FloatFrames(kInFlight))
          << "went on past the frame after what was heard";
      after[i] = {std::span<const float>(heard[i]), static_cast<std::size_t>(resumed),
                  static_cast<std::size_t>(phase)};
    }
    const std::array<testkit::LoopMatch, 2> rest = testkit::LoopedFramesMatchingPair(
        after[0], after[1], image0, kSinkChannels, testkit::DropoutFrames(server_.Kind()));
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_GE(after[i].phase + rest[i].frames, madeFrames + played.followedFor)
          << "recording " << i + 1 << " departs from the image "
          << testkit::DescribeDeparture(heard[i], after[i].start + rest[i].frames, image0,
                                        kSinkChannels);
    }
  }
};

TEST_F(GrowingImageTest, LoopSoundsAsFarAsItIsMadeAndGoesOnWhereItWaitedRoundItsSeam) {
  const FloatSamples data = Sweeps(FloatFrames(3000ms) + 7);
  ExpectHeardAsMadeAfterAWait(
      data, {[&](std::shared_ptr<const GrowingImage> image) { sound_->PlayGrowing(image); }, 0,
             // Round the seam and a second on.
             data.size() / kSinkChannels + FloatFrames(1000ms) - FloatFrames(500ms)});
}

TEST_F(GrowingImageTest, ProgrammeStepSoundsAsFarAsItIsMadeAndGoesOnWhereItWaited) {
  // A step as long as its image, on a stream whose first 50 ms fade in; the step's last 50 ms
  // fade out.
  const FloatSamples data = Sweeps(FloatFrames(3000ms) + 7);
  const std::size_t frames = data.size() / kSinkChannels;
  const std::size_t fade = FloatFrames(std::chrono::milliseconds(kStepFadeMs));
  ExpectHeardAsMadeAfterAWait(data, {[&](std::shared_ptr<const GrowingImage> image) {
                                       sound_->PlaySteps({{nullptr, frames, std::move(image)}}, 0);
                                     },
                                     fade, frames - fade - FloatFrames(500ms)});
}

// A sequence of steps on one stream, as a burn-in programme plays it: three loops with a rest
// between the first two, the middle one in 16 bits, each step longer than its loop.
class SequenceTest : public FloatSoundServiceTest {
 protected:
  struct Played {
    FloatSamples loop;  // stereo; none for a rest
    std::size_t frames;
  };

  SequenceTest() {
    FloatSamples noise;
    for (const std::int16_t s : testkit::NoiseSamples(FloatFrames(400ms), 7)) {
      noise.push_back(static_cast<float>(s) / 32768.0f);
    }
    played_ = {{Sweeps(FloatFrames(700ms) + 3), FloatFrames(1500ms)},
               {{}, FloatFrames(500ms)},
               {noise, FloatFrames(1000ms)},
               {Reversed(Sweeps(FloatFrames(900ms))), FloatFrames(800ms)}};
    steps_ = {{std::make_shared<const std::vector<std::uint8_t>>(FloatImage(played_[0].loop)),
               played_[0].frames},
              {nullptr, played_[1].frames},
              {std::make_shared<const std::vector<std::uint8_t>>(
                   WavBuilder()
                       .Format(2, kRate)
                       .Data(testkit::NoiseSamples(FloatFrames(400ms), 7))
                       .Build()),
               played_[2].frames},
              {std::make_shared<const std::vector<std::uint8_t>>(FloatImage(played_[3].loop)),
               played_[3].frames}};
  }

  static FloatSamples Reversed(FloatSamples samples) {
    std::reverse(samples.begin(), samples.end());
    return samples;
  }

  // What the steps play from `from` on before any fade: each loop from its first frame.
  FloatSamples Unfaded(std::size_t from) const {
    FloatSamples out;
    for (const Played& step : played_) {
      for (std::size_t f = 0; f < step.frames; ++f) {
        for (std::size_t c = 0; c < 2; ++c) {
          const std::size_t frames = step.loop.size() / 2;
          out.push_back(step.loop.empty() ? 0.0f : step.loop[(f % frames) * 2 + c]);
        }
      }
    }
    return FloatSamples(out.begin() + static_cast<std::ptrdiff_t>(2 * from), out.end());
  }

  // The frames where a step begins or ends, counted from `from`, and where the sound begins.
  std::vector<std::size_t> Edges(std::size_t from) const {
    std::vector<std::size_t> edges{0};
    std::size_t at = 0;
    for (const Played& step : played_) {
      at += step.frames;
      if (at > from) edges.push_back(at - from);
    }
    return edges;
  }

  // Where `recording` departs from the steps played from `from` as a listener should hear them;
  // empty where it does not. The loops' own samples away from the edges; within 50 ms of an edge,
  // the unfaded sound scaled by a gain that rises from silence at the edge to a half at 25 ms and
  // to the whole at 50 ms; silence after the last step.
  std::string Departure(const FloatSamples& recording, std::size_t from) const {
    const FloatSamples expected = Unfaded(from);
    const std::size_t fade = FloatFrames(50ms);
    // Placed by the noise after the rest, which sounds nowhere before it: by its frames after
    // the fade in.
    const std::size_t noiseStart = played_[0].frames + played_[1].frames - from + fade;
    const std::ptrdiff_t found =
        FindFrames(std::span<const float>(recording),
                   std::span<const float>(expected).subspan(2 * noiseStart, 2 * fade), 2, fade);
    if (found < 0) return "the third step's loop never sounds";
    const std::ptrdiff_t origin = found - static_cast<std::ptrdiff_t>(noiseStart);
    // A sink already running mixes a new stream in at once, where its monitor may have passed:
    // a recording can miss the first milliseconds of the fade in, no more.
    if (origin < -static_cast<std::ptrdiff_t>(fade)) return "the recording began late";
    const std::size_t frames = expected.size() / 2;
    if (static_cast<std::ptrdiff_t>(recording.size() / 2) <
        origin + static_cast<std::ptrdiff_t>(frames + FloatFrames(200ms))) {
      return "too short";
    }
    const std::vector<std::size_t> edges = Edges(from);
    // The gains heard at 0 to 1 ms, 24 to 26 ms and 49 to 50 ms from an edge.
    std::array<std::pair<double, double>, 3> gains{};
    for (std::size_t f = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, -origin)); f < frames;
         ++f) {
      std::size_t nearest = frames;
      for (const std::size_t edge : edges) {
        nearest = std::min(nearest, f < edge ? edge - 1 - f : f - edge);
      }
      for (std::size_t c = 0; c < 2; ++c) {
        const float want = expected[2 * f + c];
        const float heard = recording[2 * (static_cast<std::size_t>(origin) + f) + c];
        if (nearest >= fade) {
          // Within what a float sink's own pass of the samples may round (PulseAudio's, rarely,
          // by a last bit as the stream settles), far below anything heard.
          if (std::abs(heard - want) > 1e-6f) {
            return "frame " + std::to_string(f) +
                   " differs from the step's loop: " + std::to_string(heard) + " for " +
                   std::to_string(want) + ", next " +
                   std::to_string(recording[2 * (static_cast<std::size_t>(origin) + f + 1) + c]) +
                   " for " + std::to_string(expected[2 * (f + 1) + c]);
          }
        } else if (std::abs(heard) > std::abs(want) + 1e-6f) {
          return "frame " + std::to_string(f) + " is louder than its step within a fade";
        } else if (std::abs(want) > 0.1f) {
          const std::size_t band = nearest <= FloatFrames(1ms) ? 0
                                   : nearest >= FloatFrames(24ms) && nearest <= FloatFrames(26ms)
                                       ? 1
                                   : nearest >= FloatFrames(49ms) ? 2
                                                                  : 3;
          if (band < 3) {
            gains[band].first += heard / want;
            gains[band].second += 1;
          }
        }
      }
    }
    const auto mean = [](const std::pair<double, double>& sum) { return sum.first / sum.second; };
    if (mean(gains[0]) > 0.01 || std::abs(mean(gains[1]) - 0.5) > 0.1 || mean(gains[2]) < 0.99) {
      return "the fades' gains are " + std::to_string(mean(gains[0])) + ", " +
             std::to_string(mean(gains[1])) + " and " + std::to_string(mean(gains[2]));
    }
    for (std::size_t f = frames; f < frames + FloatFrames(200ms); ++f) {
      const std::size_t at = 2 * (static_cast<std::size_t>(origin) + f);
      if (recording[at] != 0.0f || recording[at + 1] != 0.0f) {
        return "sound after the last step";
      }
    }
    return {};
  }

  std::vector<Played> played_;
  std::vector<LoopStep> steps_;
};

TEST_F(SequenceTest, StepsSoundInOrderWithoutAGapFadingAtEachChangeAndRestsSilent) {
  const struct {
    const char* what;
    std::size_t from;
  } cases[] = {
      {"from the start", 0},
      {"from within the first step, as a resumed programme", FloatFrames(1100ms)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (auto& recorder : recorders_) {
      recorder =
          std::make_unique<MonitorRecorder>(server_.Address(), 10ms, testkit::kRecordFloatAt48000);
      ASSERT_TRUE(recorder->Recording());
      ASSERT_TRUE(recorder->WaitForFrames(FloatFrames(100ms), 5s));
    }
    sound_->PlaySteps(steps_, c.from);
    const std::size_t total = FloatFrames(3800ms) - c.from;
    // With room for a recorder that hears a stray sample as the stream starts.
    const FloatRecordings recordings =
        RecordAfterSound(std::chrono::milliseconds(total * 1000 / kRate) + 1500ms);
    // The server's own drop-outs at a stream's start (PipeWire's) may spoil one recording.
    const std::string first = Departure(recordings[0], c.from);
    const std::string second = first.empty() ? first : Departure(recordings[1], c.from);
    EXPECT_TRUE(first.empty() || second.empty()) << first << "; " << second;
    sound_->Purge();
  }
}

TEST_F(SequenceTest, PositionCountsTheFramesHeardFromWhereTheStepsBegan) {
  EXPECT_EQ(sound_->StepsPosition(), std::nullopt);
  sound_->PlaySteps(steps_, FloatFrames(1000ms));
  const std::ptrdiff_t sound = recorders_[0]->WaitForSound(5s);
  ASSERT_GE(sound, 0);
  ASSERT_TRUE(
      recorders_[0]->WaitForFrames(static_cast<std::size_t>(sound) + FloatFrames(1000ms), 5s));
  const std::size_t heard = recorders_[0]->Frames() - static_cast<std::size_t>(sound);
  const std::optional<std::uint64_t> position = sound_->StepsPosition();
  ASSERT_TRUE(position);
  // Where the steps began, a second in, and the frames recorded since the first sound, within
  // what the latencies of a null sink and of its monitor allow.
  EXPECT_NEAR(static_cast<double>(*position), static_cast<double>(FloatFrames(1000ms) + heard),
              static_cast<double>(FloatFrames(150ms)));
  // A plain loop has no position in a sequence.
  sound_->PlayLooped(FloatImage(played_[0].loop));
  EXPECT_EQ(sound_->StepsPosition(), std::nullopt);
}

// Images of many channels on null sinks of as many, each channel standing where the image's
// channel mask says; the recorder takes the monitor in the sink's own channel map, so each of its
// channels is one of the sink's.
class SurroundSoundServiceTest : public testing::Test {
 protected:
  static constexpr std::uint32_t kRate = signals::kSampleRate;

  void Start(const char* sinkModule, const testkit::RecordFormat& format) {
    channels_ = format.channels;
    server_ = std::make_unique<testkit::PrivateServer>(std::vector<std::string>{sinkModule});
    ASSERT_TRUE(server_->Start()) << server_->Log();
    sound_ = std::make_unique<PulseSoundService>(SoundServer::Create(server_->Address()));
    recorder_ = std::make_unique<MonitorRecorder>(server_->Address(), 10ms, format, "surround");
    ASSERT_TRUE(recorder_->Recording());
  }

  // The first frame at or after `from` in which channel `channel` of the monitor sounds; -1 if
  // none has yet.
  std::ptrdiff_t FirstSoundOn(std::size_t channel, std::size_t from = 0) const {
    const std::vector<float> samples = recorder_->FloatSamples();
    for (std::size_t at = from * channels_ + channel; at < samples.size(); at += channels_) {
      if (samples[at] != 0) return static_cast<std::ptrdiff_t>(at / channels_);
    }
    return -1;
  }

  // Waits at most `limit` until channel `channel` of the monitor sounds; its first sound, or -1.
  std::ptrdiff_t WaitForSoundOn(std::size_t channel, std::chrono::milliseconds limit) const {
    const auto deadline = Clock::now() + limit;
    std::ptrdiff_t sound = FirstSoundOn(channel);
    while (sound < 0 && Clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
      sound = FirstSoundOn(channel);
    }
    return sound;
  }

  // Plays the channel test's round for `layout` as the run without a window does: its channels'
  // slots in turn.
  void PlayChannelTest(const ChannelLayout& layout) {
    sound_->PlayChannelsInTurn(
        signals::MultichannelFloatWavImage(signals::ChannelTestTurns(layout), layout),
        signals::WavChannelsOf(layout));
  }

  std::size_t channels_ = 0;
  std::unique_ptr<testkit::PrivateServer> server_;
  std::unique_ptr<PulseSoundService> sound_;
  std::unique_ptr<MonitorRecorder> recorder_;
};

constexpr std::size_t kSlot = kChannelSlotFrames;

// Six channels in turn, in an order of their own, each its own sweep throughout its turn, whose
// length is no multiple of anything the writes are made in: the sink hears, frame for frame and
// across the round's seam, the whole round that PlayLooped would play.
TEST_F(SurroundSoundServiceTest, ChannelsInTurnSoundFrameForFrameAsTheWholeRound) {
  Start(testkit::kSurround51SinkModule, testkit::kRecordSurround51);
  MonitorRecorder second(server_->Address(), 10ms, testkit::kRecordSurround51, "surround");
  ASSERT_TRUE(second.Recording());
  constexpr std::size_t kChannels = 6;
  constexpr std::size_t kTurn = kRate / 4 + 7;
  const std::vector<std::size_t> order = {4, 1, 5, 0, 3, 2};
  std::vector<float> turns(kChannels * kTurn);
  for (std::size_t n = 0; n < kTurn; ++n) {
    const double t = static_cast<double>(n) / kRate;
    for (std::size_t c = 0; c < kChannels; ++c) {
      const double from = 300.0 + 250.0 * static_cast<double>(c);
      turns[n * kChannels + c] =
          static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * (from * t + 900 * t * t) + 0.3 +
                                            static_cast<double>(c)));
    }
  }
  std::vector<float> round(kChannels * kChannels * kTurn, 0.0f);
  for (std::size_t k = 0; k < kChannels; ++k) {
    for (std::size_t n = 0; n < kTurn; ++n) {
      round[(k * kTurn + n) * kChannels + order[k]] = turns[n * kChannels + order[k]];
    }
  }
  sound_->PlayChannelsInTurn(
      WavBuilder().Extensible(6, kRate, 32, 3, 0x3F).FloatData(turns).Build(), order);

  // Two rounds and a half.
  const std::size_t length = 5 * kChannels * kTurn / 2;
  std::array<std::vector<float>, 2> heard;
  for (MonitorRecorder* recorder : {recorder_.get(), &second}) {
    const std::ptrdiff_t sound = recorder->WaitForSound(5s);
    ASSERT_GE(sound, 0) << "nothing sounds";
    ASSERT_TRUE(recorder->WaitForFrames(static_cast<std::size_t>(sound) + length, 20s));
  }
  heard = {recorder_->FloatSamples(), second.FloatSamples()};
  ExpectOnlyLoopFromFirstSound(*server_, heard, round, length - kRate / 2, {},
                               static_cast<int>(kChannels));
}

TEST_F(SurroundSoundServiceTest, ChannelTestRoundSoundsEachChannelOfAFivePointOneSinkAloneInOrder) {
  Start(testkit::kSurround51SinkModule, testkit::kRecordSurround51);
  PlayChannelTest(*StandardLayout("5.1"));

  const std::ptrdiff_t sound = recorder_->WaitForSound(5s);
  ASSERT_GE(sound, 0) << "nothing sounds";
  // Into the last channel's slot: the first burst of each has been heard.
  const std::size_t heard = static_cast<std::size_t>(sound) + 5 * kSlot + kSlot / 4;
  ASSERT_TRUE(recorder_->WaitForFrames(heard, 20s)) << server_->Log();
  const std::vector<float> samples = recorder_->FloatSamples();

  std::size_t together = 0;
  for (std::size_t frame = static_cast<std::size_t>(sound); frame < heard; ++frame) {
    const auto at = samples.begin() + static_cast<std::ptrdiff_t>(frame * channels_);
    if (std::count_if(at, at + 6, [](float s) { return s != 0; }) > 1) ++together;
  }
  EXPECT_EQ(together, 0u) << "frames in which more than one channel sounds";

  // Each channel after the first sounds from the start of its slot, a slot after the one before;
  // the servers' own drop-outs may move it by a little. The first channel may have been heard
  // from a later burst: a recorder late on a busy machine can miss the stream's first moments.
  const std::size_t spare = kRate / 5;
  std::ptrdiff_t previous = -1;
  for (std::size_t channel = 0; channel < 6; ++channel) {
    const std::ptrdiff_t first = FirstSoundOn(channel, static_cast<std::size_t>(sound));
    ASSERT_GE(first, 0) << "channel " << channel << " never sounds";
    EXPECT_GT(first, previous) << "channel " << channel << " before the one before it";
    if (channel > 1) {
      EXPECT_NEAR(static_cast<double>(first - previous), static_cast<double>(kSlot),
                  static_cast<double>(spare))
          << "channel " << channel;
    } else if (channel == 1) {
      EXPECT_LE(static_cast<std::size_t>(first - previous), kSlot + spare);
    }
    previous = first;
  }
}

TEST_F(SurroundSoundServiceTest, LoopPositionFollowsTheChannelsHeard) {
  Start(testkit::kSurround51SinkModule, testkit::kRecordSurround51);
  EXPECT_EQ(sound_->LoopPosition(), std::nullopt) << "before anything plays";
  PlayChannelTest(*StandardLayout("5.1"));

  // Where the position is as each channel is first heard. The monitor hears what the sink mixes,
  // which may be up to the sink's latency ahead of what the position says the device plays, and
  // a recorder on a busy machine may miss a burst: the position names the channel heard or the
  // one before it.
  std::vector<std::size_t> positions;
  for (const std::size_t channel : {1, 3}) {
    ASSERT_GE(WaitForSoundOn(channel, 20s), 0) << "channel " << channel << " never sounds\n"
                                               << server_->Log();
    const std::optional<std::size_t> position = sound_->LoopPosition();
    ASSERT_TRUE(position.has_value()) << "as channel " << channel << " sounds";
    EXPECT_GE(*position + kSlot, channel * kSlot) << "as channel " << channel << " sounds";
    EXPECT_LT(*position, (channel + 1) * kSlot) << "as channel " << channel << " sounds";
    positions.push_back(*position);
  }
  EXPECT_GT(positions[1], positions[0]);

  sound_->Purge();
  EXPECT_EQ(sound_->LoopPosition(), std::nullopt) << "once purged";
}

// A 7.1 image's last two channels are its side speakers, which a WAV file without a mask would
// have in front, between the centre and the front left and right.
TEST_F(SurroundSoundServiceTest, SevenPointOneImagePlaysEachChannelOnTheSinksOwn) {
  Start(testkit::kSurround71SinkModule, testkit::kRecordSurround71);
  constexpr std::size_t kFrames = kRate / 5;
  std::vector<float> frames(8 * kFrames);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // Each channel its own level, its sign changing every frame.
    frames[i] = static_cast<float>(i % 8 + 1) / 16 * ((i / 8) % 2 == 0 ? 1 : -1);
  }
  sound_->PlayLooped(signals::MultichannelFloatWavImage(frames, *StandardLayout("7.1")));

  const std::ptrdiff_t sound = recorder_->WaitForSound(5s);
  ASSERT_GE(sound, 0) << "nothing sounds";
  ASSERT_TRUE(recorder_->WaitForFrames(static_cast<std::size_t>(sound) + 2 * kFrames, 5s));
  const std::vector<float> samples = recorder_->FloatSamples();
  std::size_t whole = 0;
  for (std::size_t frame = static_cast<std::size_t>(sound); frame * 8 < samples.size(); ++frame) {
    bool all = true;
    for (std::size_t channel = 0; channel < 8; ++channel) {
      const float s = samples[frame * 8 + channel];
      // Silence where a server dropped a period (see testkit::DropoutFrames).
      all = all && s != 0;
      ASSERT_TRUE(s == 0 || std::abs(s) == static_cast<float>(channel + 1) / 16)
          << "channel " << channel << " of frame " << frame << " is " << s;
    }
    if (all) ++whole;
  }
  EXPECT_GE(whole, kFrames) << "frames in which every channel sounds";
}

// What the service keeps for a channel test's round grows with the channels, one slot each, where
// the whole round grows with their square; an order that does not name each channel once plays
// nothing. No server is needed: the loop is kept while it waits for one.
TEST(SoundServiceMemory, KeepsOneSlotPerChannelForARoundInTurn) {
  using enum ChannelPosition;
  ChannelLayout many(std::size_t{18});
  for (std::size_t c = 0; c < many.size(); ++c) many[c] = static_cast<ChannelPosition>(c);
  many.resize(32, Other);
  const struct {
    const char* name;
    ChannelLayout layout;
    std::vector<std::size_t> order;  // none: the layout's own
    std::size_t bytes;
  } rows[] = {
      {"stereo", *StandardLayout("stereo"), {}, 2 * kChannelSlotFrames * 4},
      {"7.1", *StandardLayout("7.1"), {}, 8 * kChannelSlotFrames * 4},
      {"32 channels", many, {}, 32 * kChannelSlotFrames * 4},
      {"an order naming a channel twice", *StandardLayout("stereo"), {0, 0}, 0},
      {"an order naming a channel not there", *StandardLayout("stereo"), {0, 2}, 0},
      {"an order too short", *StandardLayout("stereo"), {1}, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    PulseSoundService sound(SoundServer::Create("unix:/nonexistent/brumvale/native"));
    sound.PlayChannelsInTurn(
        signals::MultichannelFloatWavImage(signals::ChannelTestTurns(row.layout), row.layout),
        row.order.empty() ? signals::WavChannelsOf(row.layout) : row.order);
    EXPECT_EQ(sound.LoopBytes(), row.bytes);
  }
}

}  // namespace
}  // namespace brumvale
