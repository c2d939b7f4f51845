#include "window/form1.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include "engine/raster_canvas.h"
#include "platform/resources.h"
#include "fake_desktop.h"
#include "fake_mixer.h"
#include "recording_sound.h"
#include "scroll_bar_clicks.h"

namespace brumvale {
namespace {

using testing::FakeMixer;
using testing::Image;
using testing::RecordingSound;

// Counts how often a widget is shown.
class ShowCounter : public QObject {
 public:
  explicit ShowCounter(QWidget& widget) { widget.installEventFilter(this); }
  int shows = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show) ++shows;
    return false;
  }
};

// Records a window's states as it hears of them.
class StateRecorder : public QObject {
 public:
  explicit StateRecorder(QWidget& window) : window_(window) { window.installEventFilter(this); }
  ~StateRecorder() override { window_.removeEventFilter(this); }
  std::vector<Qt::WindowStates> states;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::WindowStateChange) states.push_back(window_.windowState());
    return false;
  }

 private:
  QWidget& window_;
};

// A rendering host for a bare engine that draws previews only.
class PreviewOnlyHost : public RenderHost {
 public:
  void SetBusyVisible(bool) override {}
  void DoEvents() override {}
  ChannelSettings ReadChannelSettings() override { return {}; }
};

void Click(QWidget& widget) { QTest::mouseClick(&widget, Qt::LeftButton); }

using testing::ClickScrollBarPart;

std::vector<std::int16_t> Samples(const Image& image) {
  std::vector<std::int16_t> samples((image.size() - 44) / 2);
  std::memcpy(samples.data(), image.data() + 44, samples.size() * 2);
  return samples;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { form.Form_Load(); }

  // Every control a Start freezes.
  std::vector<QWidget*> SignalControls() {
    std::vector<QWidget*> controls = {&form.Frame2, &form.Check2[0], &form.Check2[1],
                                      &form.Option1, &form.Option2,  &form.HS1,
                                      &form.Frame3,  &form.Lab1};
    for (QRadioButton& option : form.Option4) controls.push_back(&option);
    return controls;
  }

  void ExpectStopped() {
    EXPECT_EQ(form.Playing, kFalse);
    EXPECT_TRUE(form.cmdRepStop[0].isEnabled());
    EXPECT_FALSE(form.cmdRepStop[1].isEnabled());
  }

  RecordingSound sound;
  testing::FakeDesktop desktop;
  Form1 form{sound, std::make_unique<FakeMixer>(), kLangEnglish, desktop};
};

struct StartUpCase {
  const char* name;
  int language;
  const char* frequencyReadout;
  const char* volumeLabel;
  const char* start;
  const char* timerFrame;
};

void PrintTo(const StartUpCase& c, std::ostream* os) { *os << c.name; }

class StartUpTest : public ::testing::TestWithParam<StartUpCase> {};

TEST_P(StartUpTest, OpensNarrowWithTheDefaultSignalInTheUsersLanguage) {
  const StartUpCase& c = GetParam();
  RecordingSound sound;
  testing::FakeDesktop desktop;
  Form1 form(sound, std::make_unique<FakeMixer>(), c.language, desktop);
  form.Form_Load();

  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.windowTitle(), "Brumvale v1.27");
  EXPECT_EQ(form.Lab1.text(), QString::fromUtf8(c.frequencyReadout));
  EXPECT_EQ(form.lblVol.text(), QString::fromUtf8(c.volumeLabel));
  EXPECT_EQ(form.cmdRepStop[0].text(), QString::fromUtf8(c.start));
  EXPECT_EQ(form.Frame1.title(), QString::fromUtf8(c.timerFrame));
  EXPECT_EQ(form.lBusy.text(), LoadResString(116, c.language));
  EXPECT_EQ(form.width(), 416);
  EXPECT_EQ(form.Command2.text(), ">");
  // Fixed size, with a minimize button and no maximize button.
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  EXPECT_TRUE(form.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(form.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_FALSE(form.windowIcon().isNull());
  // The busy label's text fits inside the preview in every language.
  EXPECT_TRUE(QRect(QPoint(0, 0), form.PIC.size()).contains(form.lBusy.geometry()));

  // Two preview passes, nothing synthesised, nothing played.
  EXPECT_EQ(form.PIC.RefreshCount(), 2);
  EXPECT_TRUE(form.Engine().WavImage.empty());
  EXPECT_TRUE(sound.calls.empty());

  EXPECT_EQ(form.Engine().WaveKind, kSine);
  EXPECT_EQ(form.Amplitude, 8214.0f);
  EXPECT_EQ(form.Frequency, 1000.0f);
  EXPECT_EQ(form.Duration, 1.0f);
  EXPECT_EQ(form.HS1.value(), 1000);
  EXPECT_EQ(form.Engine().WavHeader.AvgBytesPerSec, 176400);
  EXPECT_EQ(form.Engine().WavHeader.BlockAlign, 4);

  EXPECT_TRUE(form.cmdRepStop[0].isEnabled());
  EXPECT_FALSE(form.cmdRepStop[1].isEnabled());
  for (QWidget* control :
       {static_cast<QWidget*>(&form.HS1), static_cast<QWidget*>(&form.Lab1),
        static_cast<QWidget*>(&form.Check2[0]), static_cast<QWidget*>(&form.Check2[1]),
        static_cast<QWidget*>(&form.Option1), static_cast<QWidget*>(&form.Option2)}) {
    EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
  }
  EXPECT_TRUE(form.Option4[0].isChecked());
  EXPECT_TRUE(form.Check2[0].isChecked() && form.Check2[1].isChecked());
  EXPECT_TRUE(form.Option2.isChecked());
  EXPECT_TRUE(form.Option3[3].isChecked());
  EXPECT_FALSE(form.lBusy.isVisible());
  form.close();
}

INSTANTIATE_TEST_SUITE_P(
    Languages, StartUpTest,
    ::testing::Values(
        StartUpCase{"English", kLangEnglish, "Frequency = 1000 Hz", "Volume", "Start",
                    "Timer(Pick an action)"},
        StartUpCase{"SimplifiedChinese", kLangSimplifiedChinese, "信号频率 = 1000 Hz", "音量",
                    "开始", "定时器(请选择到时的动作)"},
        StartUpCase{"TraditionalChinese", kLangTraditionalChinese, "信號頻率 = 1000 Hz", "音量",
                    "開始", "定時器(請選擇到時的動作)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Notes in a log when a widget is shown.
class ShowLogger : public QObject {
 public:
  ShowLogger(QWidget& widget, std::vector<std::string>& log) : log_(log) {
    widget.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show) log_.push_back("shown");
    return false;
  }

 private:
  std::vector<std::string>& log_;
};

// The window opens the mixer it was handed at its load, not before, and fits the slider to the
// speaker range, which writes the speaker volume once; then it shows.
TEST(StartUp, OpensTheMixerThenTheSliderSetsTheSpeakerVolumeThenTheWindowShows) {
  std::vector<std::string> log;
  RecordingSound sound;
  testing::FakeDesktop desktop;
  Form1 form(sound, std::make_unique<FakeMixer>(&log), kLangEnglish, desktop);
  ShowLogger shown(form, log);
  EXPECT_TRUE(log.empty());

  form.Form_Load();
  EXPECT_EQ(log, (std::vector<std::string>{"open", "speaker 16385", "shown"}));
  EXPECT_EQ(form.hsVol.maximum(), 32767);
  EXPECT_EQ(form.hsVol.value(), 8192);
  EXPECT_TRUE(form.hsVol.isEnabled());
  EXPECT_TRUE(desktop.messages.empty());
}

TEST_F(WindowTest, PreviewShowsTheEnginesPictureOfTheSine) {
  PreviewOnlyHost host;
  RecordingSound unused;
  Module1 engine(host, unused);
  engine.WaveKind = kSine;
  RasterCanvas canvas(form.PIC.width(), form.PIC.height());
  const float frequency = 1000.0f;
  const float duration = 1.0f;
  const std::int16_t preview = 0;
  engine.RenderWave(canvas, 8214.0f, frequency, duration, preview);

  const QImage& shown = form.PIC.Image();
  ASSERT_EQ(shown.size(), QSize(canvas.Width(), canvas.Height()));
  for (int y = 0; y < canvas.Height(); ++y) {
    for (int x = 0; x < canvas.Width(); ++x) {
      const Colour c = canvas.Pixel(x, y);
      ASSERT_EQ(shown.pixel(x, y), qRgb(RedOf(c), GreenOf(c), BlueOf(c))) << x << "," << y;
    }
  }
  // The corners are cut round.
  EXPECT_FALSE(form.PIC.mask().contains(QPoint(0, 0)));
  EXPECT_TRUE(form.PIC.mask().contains(QPoint(form.PIC.width() / 2, 0)));
}

TEST_F(WindowTest, StartPlaysTheSynthesisedImageAndFreezesTheSignalControls) {
  bool busyDuringSynthesis = false;
  QTimer::singleShot(0, [&] { busyDuringSynthesis = form.lBusy.isVisible(); });
  Click(form.cmdRepStop[0]);

  ASSERT_EQ(sound.Sequence(), "P");
  const Image& played = sound.LastPlayed();
  ASSERT_EQ(played.size(), 176444u);
  EXPECT_EQ(std::memcmp(played.data(), "RIFF", 4), 0);
  EXPECT_EQ(played, form.Engine().WavImage);
  EXPECT_TRUE(busyDuringSynthesis);
  EXPECT_FALSE(form.lBusy.isVisible());

  EXPECT_EQ(form.Playing, kTrue);
  EXPECT_EQ(form.GenerateWave, kFalse);
  EXPECT_FALSE(form.cmdRepStop[0].isEnabled());
  EXPECT_TRUE(form.cmdRepStop[1].isEnabled());
  for (QWidget* control : SignalControls()) EXPECT_FALSE(control->isEnabled());

  // Clicks on the frozen controls change nothing.
  Click(form.Option4[2]);
  Click(form.Check2[0]);
  EXPECT_EQ(form.Engine().WaveKind, kSine);
  EXPECT_TRUE(form.Check2[0].isChecked());

  const int previews = form.PIC.RefreshCount();
  Click(form.cmdRepStop[1]);
  EXPECT_EQ(sound.Sequence(), "PS");
  ExpectStopped();
  EXPECT_EQ(form.PIC.RefreshCount(), previews + 1);
  for (QWidget* control : SignalControls()) EXPECT_TRUE(control->isEnabled());
}

TEST_F(WindowTest, PinkNoisePlaysTheRecordingUnchangedWithoutBusyLabel) {
  ShowCounter busyShows(form.lBusy);
  Click(form.Option4[4]);
  EXPECT_EQ(form.Engine().WaveKind, kPinkNoise);
  for (QWidget* control : {static_cast<QWidget*>(&form.Frame2), static_cast<QWidget*>(&form.Check2[0]),
                           static_cast<QWidget*>(&form.Check2[1]), static_cast<QWidget*>(&form.Option1),
                           static_cast<QWidget*>(&form.Option2), static_cast<QWidget*>(&form.HS1),
                           static_cast<QWidget*>(&form.Lab1)}) {
    EXPECT_FALSE(control->isEnabled());
  }
  const int previews = form.PIC.RefreshCount();

  Click(form.cmdRepStop[0]);
  const QByteArray recording = LoadResData("AAPINK", "WAVE");
  ASSERT_EQ(recording.size(), 177448);
  ASSERT_EQ(sound.Sequence(), "P");
  EXPECT_EQ(sound.LastPlayed(), Image(recording.begin(), recording.end()));
  EXPECT_EQ(busyShows.shows, 0);
  EXPECT_EQ(form.PIC.RefreshCount(), previews);

  // After Stop the channel group is enabled although pink noise is still selected; the
  // frequency slider stays off and its readout on.
  Click(form.cmdRepStop[1]);
  EXPECT_EQ(sound.Sequence(), "PS");
  ExpectStopped();
  for (QWidget* control : {static_cast<QWidget*>(&form.Frame2), static_cast<QWidget*>(&form.Check2[0]),
                           static_cast<QWidget*>(&form.Check2[1]), static_cast<QWidget*>(&form.Option1),
                           static_cast<QWidget*>(&form.Option2), static_cast<QWidget*>(&form.Lab1)}) {
    EXPECT_TRUE(control->isEnabled());
  }
  EXPECT_FALSE(form.HS1.isEnabled());
}

TEST_F(WindowTest, WaveformChoiceSwitchesFrequencyAndChannelControls) {
  struct Row {
    int option;
    std::int32_t kind;
    bool frequencyOn;
    bool channelsOn;
  };
  // Left channel off first, so that the phase options are off until a tone re-enables them.
  Click(form.Check2[0]);
  ASSERT_FALSE(form.Option1.isEnabled());
  // White noise twice: a click on the waveform already chosen draws a fresh preview too.
  for (const Row& row : {Row{3, kWhiteNoise, false, true}, Row{3, kWhiteNoise, false, true},
                         Row{4, kPinkNoise, false, false},
                         Row{1, kSquare, true, true}, Row{4, kPinkNoise, false, false},
                         Row{2, kTriangle, true, true}, Row{0, kSine, true, true}}) {
    SCOPED_TRACE(row.option);
    const int previews = form.PIC.RefreshCount();
    Click(form.Option4[row.option]);
    EXPECT_EQ(form.Engine().WaveKind, row.kind);
    EXPECT_EQ(form.PIC.RefreshCount(), previews + 1);
    EXPECT_EQ(form.HS1.isEnabled(), row.frequencyOn);
    EXPECT_EQ(form.Lab1.isEnabled(), row.frequencyOn);
    EXPECT_EQ(form.HS1.value(), 1000);
    for (QWidget* control : {static_cast<QWidget*>(&form.Frame2), static_cast<QWidget*>(&form.Check2[0]),
                             static_cast<QWidget*>(&form.Check2[1]), static_cast<QWidget*>(&form.Option1),
                             static_cast<QWidget*>(&form.Option2)}) {
      EXPECT_EQ(control->isEnabled(), row.channelsOn);
    }
  }
  EXPECT_FALSE(form.Check2[0].isChecked());
  EXPECT_TRUE(form.Option1.isChecked());
}

TEST_F(WindowTest, ChannelBoxesGateStartStopAndPhase) {
  struct Row {
    int box;
    bool startStopOn;
    bool phaseOn;
    bool inPhase;
  };
  for (const Row& row : {Row{0, true, false, true},   // left off: in phase forced
                         Row{1, false, false, true},  // both off: nothing to start
                         Row{1, true, false, true},   // right back on
                         Row{0, true, true, true}}) { // both on: phase free, in phase kept
    Click(form.Check2[row.box]);
    EXPECT_EQ(form.cmdRepStop[0].isEnabled(), row.startStopOn);
    EXPECT_EQ(form.cmdRepStop[1].isEnabled(), row.startStopOn);
    EXPECT_EQ(form.Option1.isEnabled(), row.phaseOn);
    EXPECT_EQ(form.Option2.isEnabled(), row.phaseOn);
    EXPECT_EQ(form.Option1.isChecked(), row.inPhase);
    EXPECT_NE(form.Option1.isChecked(), form.Option2.isChecked());
  }
  // Stop is now enabled with nothing playing: the whole Stop sequence runs all the same.
  const int previews = form.PIC.RefreshCount();
  Click(form.cmdRepStop[1]);
  EXPECT_EQ(sound.Sequence(), "S");
  ExpectStopped();
  EXPECT_EQ(form.PIC.RefreshCount(), previews + 1);
}

TEST_F(WindowTest, SynthesisFollowsChannelAndPhaseSettings) {
  // Left only (which forces in phase): the right samples are all zero.
  Click(form.Check2[1]);
  Click(form.cmdRepStop[0]);
  Click(form.cmdRepStop[1]);
  std::vector<std::int16_t> samples = Samples(sound.LastPlayed());
  bool leftSounds = false;
  for (std::size_t k = 0; k < samples.size(); k += 2) {
    leftSounds |= samples[k] != 0;
    ASSERT_EQ(samples[k + 1], 0);
  }
  EXPECT_TRUE(leftSounds);

  // Both on in reversed phase: the right channel is the negated left, -32768 turning 32767.
  Click(form.Check2[1]);
  Click(form.Option2);
  Click(form.cmdRepStop[0]);
  samples = Samples(sound.LastPlayed());
  for (std::size_t k = 0; k < samples.size(); k += 2) {
    const int expected = samples[k] == -32768 ? 32767 : -samples[k];
    ASSERT_EQ(samples[k + 1], expected) << k;
  }
}

TEST_F(WindowTest, TimerStopWithBothChannelsOffEnablesStartForASilentImage) {
  Click(form.Check2[0]);
  Click(form.Check2[1]);
  ASSERT_FALSE(form.cmdRepStop[0].isEnabled());
  form.cmdRepStop_Click(1);  // the burn-in timer's stop action
  ExpectStopped();

  Click(form.cmdRepStop[0]);
  ASSERT_EQ(sound.Sequence(), "SP");
  const std::vector<std::int16_t> samples = Samples(sound.LastPlayed());
  EXPECT_EQ(samples.size(), 2u * 44100);
  for (std::int16_t s : samples) ASSERT_EQ(s, 0);
}

TEST_F(WindowTest, FrequencySliderStepsAndReadout) {
  struct Row {
    const char* action;
    std::function<void()> act;
    int hertz;
  };
  const std::vector<Row> rows = {
      {"right arrow", [&] { ClickScrollBarPart(form.HS1, QStyle::SC_ScrollBarAddLine); }, 1010},
      {"left arrow", [&] { ClickScrollBarPart(form.HS1, QStyle::SC_ScrollBarSubLine); }, 1000},
      {"trough right", [&] { ClickScrollBarPart(form.HS1, QStyle::SC_ScrollBarAddPage); }, 1100},
      {"trough left", [&] { ClickScrollBarPart(form.HS1, QStyle::SC_ScrollBarSubPage); }, 1000},
      {"Home", [&] { QTest::keyClick(&form.HS1, Qt::Key_Home); }, 20},
      {"End", [&] { QTest::keyClick(&form.HS1, Qt::Key_End); }, 20000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.action);
    const int previews = form.PIC.RefreshCount();
    row.act();
    EXPECT_EQ(form.HS1.value(), row.hertz);
    EXPECT_EQ(form.Frequency, static_cast<float>(row.hertz));
    EXPECT_EQ(form.Lab1.text(), QStringLiteral("Frequency = %1 Hz").arg(row.hertz));
    EXPECT_EQ(form.PIC.RefreshCount(), previews + 1);
  }
  // The next Start synthesises at the slider's frequency.
  Click(form.cmdRepStop[0]);
  EXPECT_DOUBLE_EQ(form.Engine().AngularFreq, 20000 * kPeriod);
}

TEST_F(WindowTest, DraggingTheFrequencyThumbUpdatesAtEveryStep) {
  form.HS1.setSliderDown(true);
  form.HS1.setSliderPosition(440);  // what a drag step does; it raises Scroll
  EXPECT_EQ(form.Lab1.text(), "Frequency = 440 Hz");
  EXPECT_EQ(form.HS1.value(), 1000);
  form.HS1.setSliderDown(false);  // the release raises Change
  EXPECT_EQ(form.HS1.value(), 440);
  EXPECT_EQ(form.Frequency, 440.0f);
}

TEST_F(WindowTest, ClosingStopsTheSoundOnlyWhenPlaying) {
  Click(form.cmdRepStop[0]);
  form.close();
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(sound.Sequence(), "PS");

  RecordingSound quiet;
  Form1 stopped(quiet, std::make_unique<FakeMixer>(), kLangEnglish, desktop);
  stopped.Form_Load();
  stopped.close();
  EXPECT_FALSE(stopped.isVisible());
  EXPECT_TRUE(quiet.calls.empty());
}

TEST_F(WindowTest, HelpToggleWidensAndNarrowsTheWindow) {
  for (const auto& [width, caption] : {std::pair{687, "<"}, std::pair{416, ">"}}) {
    Click(form.Command2);
    EXPECT_EQ(form.width(), width);
    EXPECT_EQ(form.Command2.text(), caption);
    EXPECT_EQ(form.height(), 353);
  }
}

// Pictures keep their pixels on a screen scaled by a whole factor: each picture pixel becomes a
// uniform square of device pixels, with no smoothing across their edges. ctest runs this at
// QT_SCALE_FACTOR=2 too; at 1 every square is a single pixel.
TEST_F(WindowTest, PicturesAreDrawnPixelForPixel) {
  const int ratio = static_cast<int>(form.devicePixelRatioF());
  ASSERT_EQ(ratio, form.devicePixelRatioF()) << "a scale factor with a fraction";
  const std::pair<const char*, QWidget*> pictures[] = {{"clock", &form.Picture1},
                                                        {"home link", &form.Image1},
                                                        {"program link", &form.Image3},
                                                        {"mail link", &form.Image4}};
  for (const auto& [name, picture] : pictures) {
    const QImage shot = picture->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.size(), picture->size() * ratio) << name;
    int mixedSquares = 0;
    for (int y = 0; y + ratio <= shot.height(); y += ratio) {
      for (int x = 0; x + ratio <= shot.width(); x += ratio) {
        const QRgb corner = shot.pixel(x, y);
        bool uniform = true;
        for (int dy = 0; dy < ratio; ++dy) {
          for (int dx = 0; dx < ratio; ++dx) uniform = uniform && shot.pixel(x + dx, y + dy) == corner;
        }
        if (!uniform) ++mixedSquares;
      }
    }
    EXPECT_EQ(mixedSquares, 0) << name << " at scale " << ratio;
  }
}

// A maximize request as Qt's own title bar on Wayland makes it, straight to the platform window:
// the window lets the window system maximize it, then returns to normal at its fixed size,
// narrow or wide as the help panel was. Also run on a real Wayland compositor, which ends a
// client whose maximized window keeps another size (wayland_window_test.sh).
TEST_F(WindowTest, AMaximizeRequestEndsNormalAtTheFixedSize) {
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  for (const auto& [helpOpen, width] : {std::pair{false, 416}, std::pair{true, 687}}) {
    if (helpOpen) Click(form.Command2);
    StateRecorder heard(form);

    form.windowHandle()->setWindowStates(Qt::WindowMaximized);
    // The fixed size is let go before the window system answers.
    EXPECT_GT(form.maximumWidth(), width);
    // The window system's answer, the window's request back to normal, and its answer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard.states.size() >= 2; }))
        << "the window system did not answer";

    EXPECT_EQ(form.windowState(), Qt::WindowNoState) << width;
    EXPECT_EQ(form.windowHandle()->windowStates(), Qt::WindowNoState) << width;
    EXPECT_EQ(form.size(), QSize(width, 353));
    EXPECT_EQ(form.minimumSize(), form.maximumSize()) << width;
    ASSERT_EQ(heard.states.size(), 2u) << width;
    EXPECT_EQ(heard.states[0], Qt::WindowMaximized);
    EXPECT_EQ(heard.states[1], Qt::WindowNoState);
  }
}

// Events that reach the window while a Start yields.
enum class Arrival { StopButton, TimerStop, WaveformClick, CloseRequest };
// The Start's first yield is inside the synthesis, the second after the sound service was
// handed the image. Pink noise has only the second.
enum class Yield { Synthesis, AfterPlay };

struct DeferralCase {
  const char* name;
  int waveform;
  Yield yield;
  std::vector<Arrival> arrivals;
  const char* sequence;  // sound-service calls
  bool playing;
  bool closed;
  std::int32_t kindAfter;
};

void PrintTo(const DeferralCase& c, std::ostream* os) { *os << c.name; }

class DeferralTest : public WindowTest, public ::testing::WithParamInterface<DeferralCase> {
 protected:
  void Deliver(const std::vector<Arrival>& arrivals) {
    for (Arrival arrival : arrivals) {
      switch (arrival) {
        case Arrival::StopButton: Click(form.cmdRepStop[1]); break;
        case Arrival::TimerStop: form.cmdRepStop_Click(1); break;
        case Arrival::WaveformClick: Click(form.Option4[2]); break;
        case Arrival::CloseRequest: form.close(); break;
      }
    }
  }
};

TEST_P(DeferralTest, EventsDuringStartTakeEffectAfterIt) {
  const DeferralCase& c = GetParam();
  if (c.waveform != 0) Click(form.Option4[c.waveform]);
  ShowCounter busyShows(form.lBusy);
  bool delivered = false;
  auto deliver = [&] {
    delivered = true;
    // Mid-Start: the options still look like the signal being started.
    EXPECT_TRUE(form.Option4[c.waveform].isChecked());
    Deliver(c.arrivals);
    EXPECT_TRUE(form.Option4[c.waveform].isChecked());
    EXPECT_EQ(form.Playing, kTrue);
  };
  if (c.yield == Yield::Synthesis) {
    QTimer::singleShot(0, deliver);
  } else {
    sound.OnPlay = [&] {
      sound.OnPlay = nullptr;
      QTimer::singleShot(0, deliver);
    };
  }
  Click(form.cmdRepStop[0]);
  ASSERT_TRUE(delivered);

  EXPECT_EQ(sound.Sequence(), c.sequence);
  EXPECT_EQ(form.Playing, c.playing ? kTrue : kFalse);
  EXPECT_EQ(form.isVisible(), !c.closed);
  EXPECT_EQ(form.Engine().WaveKind, c.kindAfter);
  EXPECT_TRUE(form.Option4[c.kindAfter - 1].isChecked());
  EXPECT_EQ(form.GenerateWave, kFalse);
  // One synthesis at most: the image that was handed over is the one the engine holds.
  EXPECT_EQ(busyShows.shows, c.waveform == 4 ? 0 : 1);
  EXPECT_EQ(sound.LastPlayed(), form.Engine().WavImage);
  if (!c.closed) {
    EXPECT_EQ(form.cmdRepStop[0].isEnabled(), !c.playing);
    EXPECT_EQ(form.cmdRepStop[1].isEnabled(), c.playing);
    EXPECT_EQ(form.Option4[0].isEnabled(), !c.playing);
  }
}

INSTANTIATE_TEST_SUITE_P(
    AtTheYieldsOfStart, DeferralTest,
    ::testing::Values(
        DeferralCase{"StopButtonDuringSynthesis", 0, Yield::Synthesis, {Arrival::StopButton},
                     "PS", false, false, kSine},
        DeferralCase{"StopButtonAfterPlay", 0, Yield::AfterPlay, {Arrival::StopButton}, "PS",
                     false, false, kSine},
        DeferralCase{"TimerStopDuringSynthesis", 0, Yield::Synthesis, {Arrival::TimerStop}, "PS",
                     false, false, kSine},
        DeferralCase{"TimerStopWithPinkNoise", 4, Yield::AfterPlay, {Arrival::TimerStop}, "PS",
                     false, false, kPinkNoise},
        DeferralCase{"WaveformClickDuringSynthesis", 0, Yield::Synthesis,
                     {Arrival::WaveformClick}, "P", true, false, kSine},
        DeferralCase{"WaveformClickAfterPlay", 0, Yield::AfterPlay, {Arrival::WaveformClick},
                     "P", true, false, kSine},
        DeferralCase{"StopThenWaveformClick", 0, Yield::Synthesis,
                     {Arrival::StopButton, Arrival::WaveformClick}, "PS", false, false,
                     kTriangle},
        DeferralCase{"WaveformClickThenStop", 0, Yield::AfterPlay,
                     {Arrival::WaveformClick, Arrival::StopButton}, "PS", false, false, kSine},
        DeferralCase{"CloseDuringSynthesis", 0, Yield::Synthesis, {Arrival::CloseRequest},
                     "PS", true, true, kSine},
        DeferralCase{"CloseAfterPlayOfPinkNoise", 4, Yield::AfterPlay, {Arrival::CloseRequest},
                     "PS", true, true, kPinkNoise},
        DeferralCase{"StopThenClose", 0, Yield::AfterPlay,
                     {Arrival::TimerStop, Arrival::CloseRequest}, "PS", false, true, kSine}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brumvale
