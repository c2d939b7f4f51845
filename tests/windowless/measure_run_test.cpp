// The real program's measurement (brumvale --measure) on a sound server of the test's own: the
// sweep played on one null sink, whose monitor the test hears, passes through a filter of known
// response and is played into a second null sink, whose monitor the program records: a
// loudspeaker and its microphone with a known response between them.

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "pulse_testkit.h"
#include "record/measurements.h"
#include "record/record_file.h"
#include "simulated.h"

namespace brumvale {
namespace {

using namespace std::chrono_literals;
namespace test = measure::test;

constexpr char kOutput[] = "out";
constexpr char kMicrophone[] = "mic";
// A stereo input whose right channel hears the sound card's loopback.
constexpr char kStereoInput[] = "stereo";

std::vector<std::string> Modules() {
  return {"module-null-sink sink_name=out rate=48000 channels=2 format=float32le",
          "module-null-sink sink_name=mic rate=48000 channels=1 format=float32le",
          "module-null-sink sink_name=stereo rate=48000 channels=2 format=float32le"};
}

// The filter run sample by sample, its state kept from one piece to the next, with white noise
// added after it.
class RunningChain {
 public:
  RunningChain(test::Chain chain, double noiseDb)
      : chain_(std::move(chain)), state_(chain_.size()), noise_(0.0, std::pow(10, noiseDb / 20)) {}

  void Run(float* samples, std::size_t count) {
    for (std::size_t n = 0; n < count; ++n) {
      double x = samples[n];
      for (std::size_t i = 0; i < chain_.size(); ++i) {
        const test::Biquad& f = chain_[i];
        State& s = state_[i];
        const double y = (f.b0 * x + f.b1 * s.x1 + f.b2 * s.x2 - f.a1 * s.y1 - f.a2 * s.y2) / f.a0;
        s.x2 = s.x1, s.x1 = x, s.y2 = s.y1, s.y1 = y;
        x = y;
      }
      samples[n] = static_cast<float>(x + noise_(random_));
    }
  }

 private:
  struct State {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  };
  test::Chain chain_;
  std::vector<State> state_;
  std::mt19937 random_{38};
  std::normal_distribution<double> noise_;
};

// The bridge's name to the server, by which its own stream is told apart from the program's.
constexpr char kBridgeName[] = "measure test bridge";

// Records the output's monitor, runs it through the chain and plays it into the microphone's
// sink, piece by piece as the pieces come, from construction until destruction. The playback
// keeps a cushion of a quarter to half a second queued, so that it never runs dry between two
// pieces, even where a loaded machine hands the bridge its pieces late (the sweep's silence
// after it holds well more than that delay). With a `card`,
// what is heard runs through the card's filter first and plays into the stereo input's sink: on
// the left through the chain too, on the right as the card's loopback.
class Bridge {
 public:
  Bridge(const std::string& address, test::Chain chain, double noiseDb,
         std::optional<test::Chain> card = std::nullopt)
      : chain_(std::move(chain), noiseDb),
        card_(card.value_or(test::Chain{}), -300),
        loopback_(card.has_value()) {
    loop_ = pa_threaded_mainloop_new();
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), kBridgeName);
    pa_context_set_state_callback(
        context_, [](pa_context*, void* self) { static_cast<Bridge*>(self)->Signal(); }, this);
    pa_threaded_mainloop_lock(loop_);
    pa_threaded_mainloop_start(loop_);
    if (pa_context_connect(context_, address.c_str(), PA_CONTEXT_NOFLAGS, nullptr) >= 0) {
      while (pa_context_get_state(context_) != PA_CONTEXT_READY &&
             PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
        pa_threaded_mainloop_wait(loop_);
      }
    }
    if (pa_context_get_state(context_) == PA_CONTEXT_READY) Open();
    pa_threaded_mainloop_unlock(loop_);
  }

  ~Bridge() {
    pa_threaded_mainloop_lock(loop_);
    for (pa_stream* s : {record_, play_}) {
      if (s == nullptr) continue;
      pa_stream_set_read_callback(s, nullptr, nullptr);
      pa_stream_set_state_callback(s, nullptr, nullptr);
      pa_stream_disconnect(s);
      pa_stream_unref(s);
    }
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
  }

  // Both streams are ready and the first pieces have passed.
  bool Running() const { return running_; }

 private:
  void Signal() { pa_threaded_mainloop_signal(loop_, 0); }

  void Open() {
    // The output's left channel is heard: a stereo monitor recorded as mono is mixed down, by
    // PipeWire 3 dB louder than by PulseAudio.
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 1};
    const pa_sample_spec stereo{PA_SAMPLE_FLOAT32LE, 48000, 2};
    const std::uint32_t frame = sizeof(float);
    play_ = pa_stream_new(context_, "filtered", loopback_ ? &stereo : &spec, nullptr);
    record_ = pa_stream_new(context_, "heard", &stereo, nullptr);
    for (pa_stream* s : {record_, play_}) {
      pa_stream_set_state_callback(
          s, [](pa_stream*, void* self) { static_cast<Bridge*>(self)->Signal(); }, this);
    }
    pa_buffer_attr playAttr{};
    playAttr.maxlength = static_cast<std::uint32_t>(-1);
    const std::uint32_t channels = loopback_ ? 2 : 1;
    playAttr.tlength = 48000 / 2 * frame * channels;
    playAttr.prebuf = 48000 / 4 * frame * channels;
    playAttr.minreq = static_cast<std::uint32_t>(-1);
    playAttr.fragsize = static_cast<std::uint32_t>(-1);
    pa_stream_connect_playback(play_, loopback_ ? kStereoInput : kMicrophone, &playAttr,
                               PA_STREAM_ADJUST_LATENCY, nullptr, nullptr);
    pa_buffer_attr recordAttr{};
    recordAttr.maxlength = static_cast<std::uint32_t>(-1);
    recordAttr.fragsize = 48000 / 100 * 2 * frame;
    pa_stream_set_read_callback(
        record_, [](pa_stream*, std::size_t, void* self) { static_cast<Bridge*>(self)->Pass(); },
        this);
    const std::string monitor = std::string(kOutput) + ".monitor";
    pa_stream_connect_record(record_, monitor.c_str(), &recordAttr, PA_STREAM_ADJUST_LATENCY);
    while (pa_stream_get_state(play_) == PA_STREAM_CREATING ||
           pa_stream_get_state(record_) == PA_STREAM_CREATING) {
      pa_threaded_mainloop_wait(loop_);
    }
  }

  void Pass() {
    for (;;) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(record_, &data, &bytes) < 0 || bytes == 0) return;
      piece_.assign(bytes / sizeof(float) / 2, 0.0f);
      if (data != nullptr) {
        const auto* frames = static_cast<const float*>(data);
        for (std::size_t n = 0; n < piece_.size(); ++n) piece_[n] = frames[2 * n];
      }
      pa_stream_drop(record_);
      card_.Run(piece_.data(), piece_.size());
      std::vector<float> out = piece_;
      chain_.Run(out.data(), out.size());
      if (loopback_) {
        out.resize(2 * piece_.size());
        for (std::size_t n = piece_.size(); n-- > 0;) {
          out[2 * n] = out[n];
          out[2 * n + 1] = piece_[n];
        }
      }
      if (pa_stream_get_state(play_) == PA_STREAM_READY) {
        pa_stream_write(play_, out.data(), out.size() * sizeof(float), nullptr, 0,
                        PA_SEEK_RELATIVE);
        passed_ += piece_.size();
        // Once the cushion is queued the microphone's sink plays.
        if (passed_ >= 48000 / 2) running_ = true;
      }
    }
  }

  RunningChain chain_;
  RunningChain card_;
  const bool loopback_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* record_ = nullptr;
  pa_stream* play_ = nullptr;
  std::vector<float> piece_;
  std::size_t passed_ = 0;
  std::atomic<bool> running_{false};
};

// The program's outcome: its exit status and what it wrote.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class MeasureRun : public testing::Test {
 protected:
  MeasureRun() : server_(Modules()) {}

  void SetUp() override { ASSERT_TRUE(server_.Start()) << server_.Log(); }

  // Runs the program in English with --measure and `arguments` to its end.
  Outcome Measure(const QStringList& arguments) {
    return Run(QStringList{"--measure"} + arguments);
  }

  // Runs the program in English with `arguments` to its end.
  Outcome Run(const QStringList& arguments) {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "LANG", "LC_ALL", "LC_MESSAGES"}) {
      env.remove(name);
    }
    env.insert("LANG", "C.UTF-8");
    env.insert("LANGUAGE", "en_US");
    env.insert("PULSE_SERVER", QString::fromStdString(server_.Address()));
    env.insert("XDG_STATE_HOME", dir_.path());
    program.setProcessEnvironment(env);
    program.start(BRUMVALE_PROGRAM, arguments);
    Outcome outcome;
    if (!program.waitForStarted() || !program.waitForFinished(120000)) {
      program.kill();
      program.waitForFinished();
      return outcome;
    }
    outcome.status = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    outcome.out = program.readAllStandardOutput().toStdString();
    outcome.err = program.readAllStandardError().toStdString();
    return outcome;
  }

  std::string Path(const char* name) const { return dir_.filePath(name).toStdString(); }

  // The playback streams of other clients than the bridge, once the server has let go of the
  // program's (a server may keep a stream a moment after its client has gone), or after 10 s.
  std::size_t StreamsBesideTheBridge() const {
    const auto others = [this] {
      const std::vector<testkit::PlaybackStream> streams =
          testkit::PlaybackStreams(server_.Address());
      return static_cast<std::size_t>(
          std::count_if(streams.begin(), streams.end(), [](const testkit::PlaybackStream& s) {
            const auto name = s.client.find(PA_PROP_APPLICATION_NAME);
            return name == s.client.end() || name->second != kBridgeName;
          }));
    };
    const auto deadline = testkit::Clock::now() + std::chrono::seconds(10);
    std::size_t left = others();
    while (left != 0 && testkit::Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      left = others();
    }
    return left;
  }

  QString MeasurementsDirectory() const { return dir_.filePath("brumvale/measurements"); }

  // Seconds played on `device` in the burn-in record, as one session.
  void Played(const QString& device, qint64 seconds) const {
    const QString record = dir_.filePath("brumvale/burn-in.tsv");
    QDir().mkpath(QFileInfo(record).path());
    RecordLine line;
    line.session = QStringLiteral("00000000000000a1");
    line.start = QDateTime(QDate(2027, 1, 1), QTime(8, 0), Qt::UTC);
    line.end = line.start.addSecs(seconds);
    line.seconds = seconds;
    line.ended = SessionEnd::Stop;
    line.device = device;
    line.description = device;
    QString error;
    ASSERT_TRUE(WriteSessionLines(record, line.session, {line}, &error)) << error.toStdString();
  }

  testkit::PrivateServer server_;
  QTemporaryDir dir_;
};

// The response file's lines: frequency, magnitude in dB.
std::vector<std::pair<double, double>> ReadResponse(const std::string& path) {
  QFile file(QString::fromStdString(path));
  std::vector<std::pair<double, double>> points;
  if (!file.open(QIODevice::ReadOnly)) return points;
  std::istringstream lines(file.readAll().toStdString());
  double frequency = 0, db = 0, phase = 0;
  while (lines >> frequency >> db >> phase) points.emplace_back(frequency, db);
  return points;
}

test::Chain KnownFilter() {
  return {test::HighPass(80, 0.7), test::Peak(2500, 1.4, 6), test::LowPass(12000, 0.7)};
}

// The sweep through the known filter, measured live: the response within 0.5 dB of the filter's
// from 40 Hz to 16 kHz in the repeats' mean, its third octaves within 1 dB of the filter's bands,
// the scatter between repeats small, and the output's volume, set to 0 dB for the run, put back.
TEST_F(MeasureRun, TheResponseBetweenASinkAndASourceIsTheFiltersOwn) {
  Bridge bridge(server_.Address(), KnownFilter(), -110);
  ASSERT_TRUE(testkit::Pactl(server_.Address(), {"set-sink-volume", kOutput, "50%"}));
  const std::vector<double> before =
      testkit::DeviceVolumes(server_.Address(), testkit::Device::Sink, kOutput);
  ASSERT_FALSE(before.empty());
  Played(QString::fromLatin1(kOutput), 7200);

  const QDateTime started = QDateTime::currentDateTimeUtc().addSecs(-1);
  const Outcome outcome = Measure({"--device", kOutput, "--input", "mic.monitor", "--volume", "0",
                                   "--sweep-length", "2", "--repeats", "2", "--write-response",
                                   QString::fromStdString(Path("response.txt"))});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_TRUE(bridge.Running());

  EXPECT_NE(outcome.out.find("Repeat 1 of 2: delay "), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("Repeat 2 of 2: delay "), std::string::npos) << outcome.out;
  // The third octaves, each with its scatter: the two repeats heard the same filter.
  std::istringstream lines(outcome.out);
  std::string line;
  int bands = 0;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    double nominal = 0, mean = 0, deviation = 0, range = 0;
    if (!(fields >> nominal >> mean >> deviation >> range)) continue;
    ++bands;
    if (nominal < 40 || nominal > 16000) continue;
    const double edge = std::pow(10.0, 0.05);
    EXPECT_NEAR(mean, test::BandDbOf(KnownFilter(), nominal / edge, nominal * edge), 1.0)
        << nominal << " Hz";
    EXPECT_LT(range, 0.5) << nominal << " Hz";
  }
  EXPECT_EQ(bands, 31) << outcome.out;

  const auto response = ReadResponse(Path("response.txt"));
  ASSERT_FALSE(response.empty());
  double worst = 0;
  for (const auto& [frequency, db] : response) {
    if (frequency < 40 || frequency > 16000) continue;
    const double error = db - test::DbOf(KnownFilter(), frequency);
    worst = std::max(worst, std::abs(error));
    EXPECT_NEAR(error, 0, 0.5) << frequency << " Hz";
  }
  RecordProperty("worst_error_db", std::to_string(worst));
  std::printf("worst deviation from the filter, 40 Hz to 16 kHz: %.3f dB\n", worst);

  // Kept as the offline measurement keeps one, under the id it printed, and read back whole.
  const QRegularExpressionMatch kept =
      QRegularExpression(QStringLiteral("^Kept as (\\S+)$"), QRegularExpression::MultilineOption)
          .match(QString::fromStdString(outcome.out));
  ASSERT_TRUE(kept.hasMatch()) << outcome.out;
  const MeasurementsRead read = ReadMeasurements(MeasurementsDirectory());
  EXPECT_TRUE(read.skipped.empty());
  ASSERT_EQ(read.measurements.size(), 1u);
  const StoredMeasurement& m = read.measurements.front();
  EXPECT_EQ(m.id, kept.captured(1));
  EXPECT_EQ(m.kind, MeasurementKind::kResponse);
  EXPECT_EQ(m.device, QString::fromLatin1(kOutput));
  EXPECT_EQ(m.input, QStringLiteral("mic.monitor"));
  EXPECT_GE(m.time, started);
  EXPECT_LE(m.time, QDateTime::currentDateTimeUtc());
  EXPECT_EQ(m.seconds_played, 7200);
  EXPECT_EQ(m.settings, (MeasurementSettings{20, 20000, 2, 2, -12}));
  EXPECT_TRUE(m.calibration.isEmpty());
  ASSERT_EQ(m.repeats.size(), 2u);
  for (const std::vector<measure::BandLevel>& bands : m.repeats) EXPECT_EQ(bands.size(), 31u);
  // The mean response kept is the one written, and the filter's.
  ASSERT_EQ(m.response.frequency.size(), response.size());
  for (std::size_t i = 0; i < response.size(); ++i) {
    const double frequency = m.response.frequency[i];
    if (frequency < 40 || frequency > 16000) continue;
    EXPECT_NEAR(m.response.magnitude_db[i], test::DbOf(KnownFilter(), frequency), 0.5)
        << frequency << " Hz";
  }
  EXPECT_FALSE(m.distortion.empty());
  EXPECT_GT(m.snr_db, 20);
  EXPECT_GT(m.delay_seconds, 0);

  const std::vector<double> after =
      testkit::DeviceVolumes(server_.Address(), testkit::Device::Sink, kOutput);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t c = 0; c < after.size(); ++c) EXPECT_NEAR(after[c], before[c], 1e-3);
}

// The microphone's deviation its calibration file gives: a tilt of 2 dB a decade, -3 dB at
// 20 Hz to +3 dB at 20 kHz, and the end points' beyond.
double MicrophoneTiltDb(double frequency) {
  return std::clamp(-3 + 2 * std::log10(frequency / 20), -3.0, 3.0);
}

// A stereo input whose right channel hears the card's loopback: the card's own roll-off, heard
// on both channels, is taken off, and what is left is the filter's; with the microphone's
// calibration file, the filter's less the microphone's tilt, and the file named in the
// measurement kept.
TEST_F(MeasureRun, TheReferenceChannelAndTheCalibrationAreTakenOff) {
  const test::Chain card = {test::LowPass(9000, 0.6), test::HighPass(50, 0.6)};
  const QString calibration = QString::fromStdString(Path("mic.cal"));
  {
    QFile f(calibration);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("* the measurement microphone, a tilt\n\"Sens Factor =-38.2dB\"\n20\t-3\n20000\t3\n");
  }
  const struct {
    const char* name;
    QStringList arguments;
    double (*taken)(double);
  } cases[] = {
      {"reference alone", {}, [](double) { return 0.0; }},
      {"with the calibration", {"--calibration", calibration}, MicrophoneTiltDb},
  };
  // One bridge for both cases: on PipeWire, a bridge made anew on the same sinks disturbed the
  // low end of the measurement that followed it.
  Bridge bridge(server_.Address(), KnownFilter(), -110, card);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(MeasurementsDirectory()).removeRecursively();
    const Outcome outcome =
        Measure(QStringList{"--device", kOutput, "--input", "stereo.monitor", "--volume", "0",
                            "--reference-channel", "right", "--sweep-length", "2", "--repeats", "1",
                            "--write-response", QString::fromStdString(Path("response.txt"))} +
                c.arguments);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const auto response = ReadResponse(Path("response.txt"));
    ASSERT_FALSE(response.empty());
    double worst = 0;
    for (const auto& [frequency, db] : response) {
      if (frequency < 40 || frequency > 16000) continue;
      const double error = db - (test::DbOf(KnownFilter(), frequency) - c.taken(frequency));
      worst = std::max(worst, std::abs(error));
      EXPECT_NEAR(error, 0, 0.5) << frequency << " Hz";
    }
    std::printf("%s: worst deviation from the filter behind the reference: %.3f dB\n", c.name,
                worst);
    const MeasurementsRead read = ReadMeasurements(MeasurementsDirectory());
    ASSERT_EQ(read.measurements.size(), 1u);
    EXPECT_EQ(read.measurements.front().calibration,
              c.arguments.isEmpty() ? QString() : QFileInfo(calibration).absoluteFilePath());
  }
}

// What the measurement refuses, each with exit status 1 and its reason: an input that clips (the
// filter's peak lifts the sweep past full scale), a ratio of signal to noise too poor (noise
// louder than a quiet sweep), and an input the server does not have.
TEST_F(MeasureRun, ClippingPoorRatiosAndMissingInputsAreRefused) {
  struct Case {
    const char* name;
    double gainDb;
    double noiseDb;
    QStringList arguments;
    const char* reason;
  };
  const Case cases[] = {
      {"clipping",
       12,
       -110,
       {"--level", "-3", "--volume", "0", "--input", "mic.monitor"},
       "The input clipped"},
      {"noise", 0, -20, {"--level", "-50", "--input", "mic.monitor"}, "signal-to-noise ratio"},
      {"no input", 0, -110, {"--input", "nowhere"}, "The input records nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bridge bridge(server_.Address(), {test::Peak(1000, 0.3, c.gainDb)}, c.noiseDb);
    const Outcome outcome = Measure(
        QStringList{"--device", kOutput, "--sweep-length", "1", "--repeats", "1"} + c.arguments);
    EXPECT_EQ(outcome.status, 1) << outcome.out << outcome.err;
    EXPECT_NE(outcome.err.find(c.reason), std::string::npos) << outcome.err;
    EXPECT_EQ(StreamsBesideTheBridge(), 0u) << "the program left a stream";
  }
}

// SIGTERM while the sweep plays stops the measurement: exit status 1, the reason said, the
// output's volume put back and no stream left.
TEST_F(MeasureRun, AStopWhileTheSweepPlaysPutsTheVolumeBack) {
  ASSERT_TRUE(testkit::Pactl(server_.Address(), {"set-sink-volume", kOutput, "80%"}));
  const std::vector<double> before =
      testkit::DeviceVolumes(server_.Address(), testkit::Device::Sink, kOutput);
  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("LANGUAGE", "en_US");
  env.insert("PULSE_SERVER", QString::fromStdString(server_.Address()));
  program.setProcessEnvironment(env);
  program.start(BRUMVALE_PROGRAM, {"--measure", "--device", kOutput, "--input", "out.monitor",
                                   "--sweep-length", "30"});
  ASSERT_TRUE(program.waitForStarted());
  // Playing once the device has the safe volume: a quarter in amplitude, -12 dB.
  ASSERT_EQ(testkit::WaitForPlaybackStreams(server_.Address(), 1, 30000ms), 1u);
  const std::vector<double> playing = testkit::WaitForDeviceVolumes(
      server_.Address(), testkit::Device::Sink, kOutput, 2, 0.25, 0.1, 30000ms);
  ASSERT_EQ(playing.size(), 2u);
  for (double volume : playing) EXPECT_NEAR(volume, 0.25, 0.003);
  program.terminate();
  ASSERT_TRUE(program.waitForFinished(60000));
  EXPECT_EQ(program.exitCode(), 1);
  EXPECT_NE(program.readAllStandardError().toStdString().find("The measurement was stopped."),
            std::string::npos);
  EXPECT_EQ(testkit::DeviceVolumes(server_.Address(), testkit::Device::Sink, kOutput), before);
  EXPECT_TRUE(testkit::PlaybackStreams(server_.Address()).empty());
}

// A programme that measures between two tones: it plays the first, stops, measures once from
// the input given or the server's default and keeps the measurement, and goes on with the
// second to its end. An input that records nothing is said, and the programme goes on all the
// same. Either way the record counts the two tones alone, the measurement a rest between them,
// and the programme's place at its end is its last step played whole.
TEST_F(MeasureRun, AProgrammeMeasuresBetweenItsStepsAndGoesOnWhateverTheMeasurementFound) {
  const QString file = dir_.filePath("measured.txt");
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("2s sine\nmeasure --sweep-length 1\n2s sine\n");
  }
  ASSERT_TRUE(testkit::Pactl(server_.Address(), {"set-default-source", "mic.monitor"}));
  const struct {
    const char* name;
    QStringList arguments;
    const char* said;
    std::size_t kept;
  } cases[] = {
      {"from the default input", {}, "Step 2: the measurement is kept as ", 1},
      {"from no input",
       {"--input", "nowhere"},
       "Step 2: the measurement failed: The input records nothing",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(dir_.filePath("brumvale")).removeRecursively();
    Bridge bridge(server_.Address(), KnownFilter(), -110);
    const Outcome outcome =
        Run(QStringList{"--no-window", "--programme", file, "--device", kOutput, "--volume", "0"} +
            c.arguments);
    ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
    EXPECT_NE(outcome.err.find(c.said), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.out.find("measured.txt, step 3 of 3: Sine 1000 Hz | "), std::string::npos)
        << outcome.out;
    EXPECT_NE(outcome.out.find("| elapsed 0:00:04 | programme played"), std::string::npos)
        << outcome.out;

    const MeasurementsRead read = ReadMeasurements(MeasurementsDirectory());
    ASSERT_EQ(read.measurements.size(), c.kept);
    if (c.kept == 1) {
      const StoredMeasurement& m = read.measurements.front();
      EXPECT_NE(outcome.err.find(m.id.toStdString()), std::string::npos) << outcome.err;
      EXPECT_EQ(m.device, QString::fromLatin1(kOutput));
      EXPECT_EQ(m.input, QStringLiteral("mic.monitor"));
      EXPECT_EQ(m.settings.length, 1);
      EXPECT_EQ(m.repeats.size(), 3u);
      // The first tone had played by then, and the record had counted it.
      ASSERT_TRUE(m.seconds_played);
      EXPECT_GE(*m.seconds_played, 1);
      EXPECT_LE(*m.seconds_played, 4);
      for (std::size_t i = 0; i < m.response.frequency.size(); ++i) {
        const double frequency = m.response.frequency[i];
        if (frequency < 40 || frequency > 16000) continue;
        EXPECT_NEAR(m.response.magnitude_db[i], test::DbOf(KnownFilter(), frequency), 0.5)
            << frequency << " Hz";
      }
    }

    // Two parts, one for each tone; the measurement between them counts nothing. A part's
    // seconds run from the whole second its start shows to the whole second its end does, and
    // the run follows the steps at its ticks.
    const std::vector<RecordLine> lines =
        ReadRecordFile(dir_.filePath("brumvale/burn-in.tsv")).lines;
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].ended, SessionEnd::Rest);
    EXPECT_EQ(lines[1].ended, SessionEnd::Timer);
    for (const RecordLine& line : lines) {
      EXPECT_EQ(line.device, QString::fromLatin1(kOutput));
      EXPECT_GE(line.seconds, 1);
      EXPECT_LE(line.seconds, 4);
    }
    ASSERT_TRUE(lines[1].programme);
    EXPECT_EQ(lines[1].programme->step, 3);
    EXPECT_EQ(lines[1].programme->stepSeconds, 2) << "the last step not played whole";
    EXPECT_EQ(StreamsBesideTheBridge(), 0u) << "the program left a stream";
  }
}

// The inputs, as --input names them: the monitors marked as such.
TEST_F(MeasureRun, TheInputsAreListedWithTheMonitorsMarked) {
  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("LANGUAGE", "en_US");
  env.insert("PULSE_SERVER", QString::fromStdString(server_.Address()));
  program.setProcessEnvironment(env);
  program.start(BRUMVALE_PROGRAM, {"--list-inputs"});
  ASSERT_TRUE(program.waitForFinished(30000));
  EXPECT_EQ(program.exitCode(), 0);
  const std::string out = program.readAllStandardOutput().toStdString();
  EXPECT_NE(out.find("mic.monitor"), std::string::npos) << out;
  EXPECT_NE(out.find("out.monitor"), std::string::npos) << out;
  EXPECT_NE(out.find("(monitor"), std::string::npos) << out;
  EXPECT_NE(out.find("default)"), std::string::npos) << out;
}

}  // namespace
}  // namespace brumvale
