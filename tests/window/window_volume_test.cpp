// The window's volume slider with the real mixer, each test on a PulseAudio server of its own:
// what the slider shows, and the volume the server really applies.

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "mixer/cmixer.h"
#include "platform/resources.h"
#include "platform/sound_server.h"
#include "platform/sound_service.h"
#include "fake_desktop.h"
#include "pulse_testkit.h"
#include "scroll_bar_clicks.h"
#include "window/form1.h"

namespace brumvale {
namespace {

using namespace std::chrono_literals;
using testkit::Device;

// The volume the slider's position `v` asks for, as linear amplitude.
double LinearAt(int v) { return (2.0 * v + 1) / 65535; }
double Db(double linear) { return 20 * std::log10(linear); }

std::string SinkModule(int channels) {
  return "module-null-sink sink_name=test rate=44100 channels=" + std::to_string(channels) +
         " format=s16le";
}

using testing::ClickScrollBarPart;

// Closes every message box that opens while it lives, as a user would with its OK button, and
// notes what each one showed.
class MessageBoxCloser {
 public:
  struct Shown {
    QString title;
    QString text;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    const QWidget* owner;
  };

  MessageBoxCloser() {
    QObject::connect(&timer_, &QTimer::timeout, [this] { CloseActive(); });
    timer_.start(10);
  }

  std::vector<Shown> shown;

 private:
  void CloseActive() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    shown.push_back({box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                     box->parentWidget()});
    if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
      ok->click();
    } else {
      box->reject();
    }
  }

  QTimer timer_;
};

// The program as main() wires it: one connection shared by the sound service and the mixer, and
// the mixer's message box the desktop's real one, over the window.
class VolumeWindow {
 public:
  explicit VolumeWindow(testkit::PrivateServer& pulse, int language = kLangEnglish)
      : server_(SoundServer::Create(pulse.Address())),
        sound_(server_),
        form(sound_, std::make_unique<cMixer>(server_, MixerMessageBox(desktop_, window_)),
             language, desktop_) {
    window_ = &form;
  }

  std::shared_ptr<SoundServer> server_;
  PulseSoundService sound_;
  testing::RealTimeDesktop desktop_;
  QWidget* window_ = nullptr;
  Form1 form;
};

class VolumeTest : public ::testing::Test {
 protected:
  // Called through ASSERT_NO_FATAL_FAILURE: a server that did not start ends the test there,
  // with the server's log, rather than in a window that was never made.
  void Start(std::vector<std::string> modules = {testkit::kStereoSinkModule},
             int language = kLangEnglish) {
    pulse_ = std::make_unique<testkit::PrivateServer>(std::move(modules));
    ASSERT_TRUE(pulse_->Start()) << pulse_->Log();
    window_ = std::make_unique<VolumeWindow>(*pulse_, language);
    window_->form.Form_Load();
  }

  Form1& form() { return window_->form; }

  // Waits until every channel of the sink is within `toleranceDb` of `linear`; the volumes.
  std::vector<double> SinkVolumesOnceAt(double linear, std::size_t channels = 2,
                                        double toleranceDb = 0.01) {
    return testkit::WaitForDeviceVolumes(pulse_->Address(), Device::Sink, "test", channels,
                                         linear, toleranceDb, 5000ms);
  }

  void ExpectSinkAt(double linear, std::size_t channels = 2) {
    const std::vector<double> volumes = SinkVolumesOnceAt(linear, channels);
    ASSERT_EQ(volumes.size(), channels);
    for (double v : volumes) EXPECT_NEAR(Db(v), Db(linear), 0.01);
  }

  std::unique_ptr<testkit::PrivateServer> pulse_;
  std::unique_ptr<VolumeWindow> window_;
};

class StartUpVolumeTest : public VolumeTest, public ::testing::WithParamInterface<int> {};

TEST_P(StartUpVolumeTest, SetsEveryChannelOfTheDefaultSinkToMinus12Decibels) {
  const int channels = GetParam();
  ASSERT_NO_FATAL_FAILURE(Start({SinkModule(channels)}));

  const std::vector<double> volumes = SinkVolumesOnceAt(LinearAt(8192), channels);
  ASSERT_EQ(volumes.size(), static_cast<std::size_t>(channels));
  for (double v : volumes) {
    EXPECT_NEAR(v, 0.25, 0.0005);
    EXPECT_NEAR(Db(v), -12.0, 0.1);
  }

  EXPECT_EQ(form().hsVol.minimum(), 0);
  EXPECT_EQ(form().hsVol.maximum(), 32767);
  EXPECT_EQ(form().hsVol.value(), 8192);
  EXPECT_EQ(form().hsVol.pageStep(), 3277);
  EXPECT_EQ(form().hsVol.singleStep(), 328);
  EXPECT_TRUE(form().hsVol.isEnabled());
  EXPECT_EQ(form().Mixer->prSpeakerVolume(), 16385);
  // The caption written later in start-up replaces the readout.
  EXPECT_EQ(form().lblVol.text(), "Volume");
}

INSTANTIATE_TEST_SUITE_P(Stereo, StartUpVolumeTest, ::testing::Values(2));
INSTANTIATE_TEST_SUITE_P(FivePointOne, StartUpVolumeTest, ::testing::Values(6));

TEST_F(VolumeTest, ReadoutShowsPercentAndDecibelsThatTheSinkReallyApplies) {
  ASSERT_NO_FATAL_FAILURE(Start());
  struct Row {
    int value;
    const char* readout;
  };
  // The start-up position last, so that moving to it is a change.
  for (const Row& row : {Row{0, "Volume = 00.0% (-96.3dB)"}, Row{1, "Volume = 00.0% (-86.8dB)"},
                         Row{16383, "Volume = 50.0% (-6.0dB)"},
                         Row{32767, "Volume = 100.0% (0.0dB)"},
                         Row{32766, "Volume = 100.0% (0.0dB)"},
                         Row{8192, "Volume = 25.0% (-12.0dB)"}}) {
    SCOPED_TRACE(row.value);
    form().hsVol.setValue(row.value);
    EXPECT_EQ(form().lblVol.text(), row.readout);
    EXPECT_EQ(form().Mixer->prSpeakerVolume(), 2 * row.value + 1);
    ExpectSinkAt(LinearAt(row.value));
  }
}

TEST_F(VolumeTest, ArrowsStepBySmallChangeTroughByLargeChangeAndTheTopIsZeroDecibels) {
  ASSERT_NO_FATAL_FAILURE(Start());
  struct Row {
    const char* action;
    std::function<void()> act;
    int value;
  };
  QScrollBar& bar = form().hsVol;
  const std::vector<Row> rows = {
      {"right arrow", [&] { ClickScrollBarPart(bar, QStyle::SC_ScrollBarAddLine); }, 8520},
      {"left arrow", [&] { ClickScrollBarPart(bar, QStyle::SC_ScrollBarSubLine); }, 8192},
      {"trough right", [&] { ClickScrollBarPart(bar, QStyle::SC_ScrollBarAddPage); }, 11469},
      {"trough left", [&] { ClickScrollBarPart(bar, QStyle::SC_ScrollBarSubPage); }, 8192},
      {"End", [&] { QTest::keyClick(&bar, Qt::Key_End); }, 32767},
      {"Home", [&] { QTest::keyClick(&bar, Qt::Key_Home); }, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.action);
    row.act();
    EXPECT_EQ(bar.value(), row.value);
    ExpectSinkAt(LinearAt(row.value));
  }
  QTest::keyClick(&bar, Qt::Key_End);
  EXPECT_EQ(form().lblVol.text(), "Volume = 100.0% (0.0dB)");
  // The highest position is the sink's full volume exactly.
  EXPECT_EQ(SinkVolumesOnceAt(1.0), (std::vector<double>{1.0, 1.0}));
}

TEST_F(VolumeTest, DraggingTheThumbSetsTheVolumeAtEveryStep) {
  ASSERT_NO_FATAL_FAILURE(Start());
  form().hsVol.setSliderDown(true);
  form().hsVol.setSliderPosition(16383);  // what a drag step does; it raises Scroll
  EXPECT_EQ(form().hsVol.value(), 8192);
  EXPECT_EQ(form().lblVol.text(), "Volume = 50.0% (-6.0dB)");
  ExpectSinkAt(LinearAt(16383));
  form().hsVol.setSliderPosition(24000);
  ExpectSinkAt(LinearAt(24000));
  form().hsVol.setSliderDown(false);  // the release raises Change
  EXPECT_EQ(form().hsVol.value(), 24000);
  EXPECT_EQ(form().lblVol.text(), "Volume = 73.2% (-2.7dB)");
  ExpectSinkAt(LinearAt(24000));
}

struct LanguageCase {
  const char* name;
  int language;
  const char* readout;
};

void PrintTo(const LanguageCase& c, std::ostream* os) { *os << c.name; }

class VolumeLanguageTest : public VolumeTest,
                           public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(VolumeLanguageTest, ReadoutBeginsWithTheWordForVolume) {
  const LanguageCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Start({testkit::kStereoSinkModule}, c.language));
  EXPECT_EQ(form().lblVol.text(), LoadResString(119, c.language));
  form().hsVol.setValue(16383);
  EXPECT_EQ(form().lblVol.text(), QString::fromUtf8(c.readout));
}

INSTANTIATE_TEST_SUITE_P(
    Languages, VolumeLanguageTest,
    ::testing::Values(LanguageCase{"SimplifiedChinese", kLangSimplifiedChinese,
                                   "音量 = 50.0% (-6.0dB)"},
                      LanguageCase{"TraditionalChinese", kLangTraditionalChinese,
                                   "音量 = 50.0% (-6.0dB)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VolumeTest, VolumeSetElsewhereIsNotShownAndTheNextMoveReplacesIt) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ExpectSinkAt(LinearAt(8192));
  ASSERT_EQ(QProcess::execute("pactl", {"--server", QString::fromStdString(pulse_->Address()),
                                        "set-sink-volume", "test", "80%"}),
            0);
  QTest::qWait(200);
  EXPECT_EQ(form().hsVol.value(), 8192);
  EXPECT_EQ(form().lblVol.text(), "Volume");
  EXPECT_EQ(form().Mixer->prSpeakerVolume(), 16385);

  ClickScrollBarPart(form().hsVol, QStyle::SC_ScrollBarAddLine);
  EXPECT_EQ(form().lblVol.text(), "Volume = 26.0% (-11.7dB)");
  ExpectSinkAt(LinearAt(8520));
}

struct NoVolumeCase {
  const char* name;
  bool serverAtStartUp;
  std::vector<std::string> modules;
  std::size_t messages;
};

void PrintTo(const NoVolumeCase& c, std::ostream* os) { *os << c.name; }

class NoVolumeTest : public ::testing::TestWithParam<NoVolumeCase> {};

TEST_P(NoVolumeTest, WindowOpensWithTheSliderGreyedAndSetsNoVolume) {
  const NoVolumeCase& c = GetParam();
  testkit::PrivateServer pulse(c.modules);
  if (c.serverAtStartUp) {
    ASSERT_TRUE(pulse.Start()) << pulse.Log();
  }
  VolumeWindow window(pulse);
  Form1& form = window.form;
  MessageBoxCloser closer;
  form.Form_Load();

  ASSERT_EQ(closer.shown.size(), c.messages);
  if (c.messages > 0) {
    EXPECT_EQ(closer.shown[0].title, "Volume   Control");
    EXPECT_EQ(closer.shown[0].text, "Could   not   open   the   mixer.");
    EXPECT_EQ(closer.shown[0].icon, QMessageBox::Critical);
    EXPECT_EQ(closer.shown[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(closer.shown[0].owner, &form);
    EXPECT_NE(form.Mixer->prMixerErr(), 0);
  } else {
    EXPECT_EQ(form.Mixer->prMixerErr(), 0);
  }
  EXPECT_EQ(form.Mixer->prSpeakerMinVolume(), 0);
  EXPECT_EQ(form.Mixer->prSpeakerMaxVolume(), 0);

  // The rest of the window works as ever.
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.Lab1.text(), "Frequency = 1000 Hz");
  EXPECT_TRUE(form.cmdRepStop[0].isEnabled());

  EXPECT_FALSE(form.hsVol.isEnabled());
  EXPECT_FALSE(form.lblVol.isEnabled());
  EXPECT_EQ(form.hsVol.minimum(), 0);
  EXPECT_EQ(form.hsVol.maximum(), 0);
  EXPECT_EQ(form.hsVol.value(), 0);
  EXPECT_EQ(form.lblVol.text(), "Volume");
  EXPECT_EQ(form.Mixer->prSpeakerVolume(), 0);

  // Nothing the user or the code does to the slider divides by zero or writes a volume, not
  // even once a sink is there.
  if (!c.serverAtStartUp) {
    ASSERT_TRUE(pulse.Start()) << pulse.Log();
  }
  if (c.modules.empty()) {
    ASSERT_EQ(QProcess::execute("pactl", {"--server", QString::fromStdString(pulse.Address()),
                                          "load-module", "module-null-sink", "sink_name=test"}),
              0);
  }
  QTest::keyClick(&form.hsVol, Qt::Key_End);
  ClickScrollBarPart(form.hsVol, QStyle::SC_ScrollBarAddPage);
  form.hsVol_Change();
  form.hsVol_Scroll();
  EXPECT_EQ(form.lblVol.text(), "Volume");
  EXPECT_FALSE(form.lblVol.text().contains("inf", Qt::CaseInsensitive));
  EXPECT_FALSE(form.lblVol.text().contains("nan", Qt::CaseInsensitive));
  EXPECT_EQ(form.Mixer->prSpeakerVolume(), 0);

  // Sound plays over the same connection meanwhile, at the sink's own volume.
  testkit::MonitorRecorder recorder(pulse.Address());
  ASSERT_TRUE(recorder.Recording());
  QTest::mouseClick(&form.cmdRepStop[0], Qt::LeftButton);
  EXPECT_GE(recorder.WaitForSound(5000ms), 0);
  EXPECT_EQ(testkit::DeviceVolumes(pulse.Address(), Device::Sink, "test"),
            (std::vector<double>{1.0, 1.0}));
  QTest::mouseClick(&form.cmdRepStop[1], Qt::LeftButton);
  EXPECT_EQ(closer.shown.size(), c.messages);
}

INSTANTIATE_TEST_SUITE_P(
    Mixer, NoVolumeTest,
    ::testing::Values(NoVolumeCase{"NoServer", false, {testkit::kStereoSinkModule}, 1},
                      NoVolumeCase{"NoDefaultSink", true, {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brumvale
