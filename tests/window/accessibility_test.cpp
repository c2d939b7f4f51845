// What a screen reader learns of the real window through Qt's accessibility interfaces: the
// controls' names in the user's language, the clock, the preview, the sliders and the shutdown
// countdown as they change, and the order in which Tab reaches the controls. Runs on a real X
// server with an AT-SPI bus (at_spi_session.sh), where Qt's accessibility is on; the events the
// window sends are caught before they reach the bus.

#include <memory>
#include <string>
#include <vector>

#include <QAccessible>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "fake_desktop.h"
#include "fake_mixer.h"
#include "platform/app_identity.h"
#include "platform/interface_language.h"
#include "recording_sound.h"
#include "window/form1.h"

namespace brumvale {
namespace {

using testing::FakeDesktop;
using testing::FakeMixer;
using testing::RecordingSound;

// The events the window sends to assistive technology, as (object, event type).
struct Heard {
  QObject* object;
  QAccessible::Event type;
};
std::vector<Heard>& Events() {
  static std::vector<Heard> events;
  return events;
}
void Record(QAccessibleEvent* event) { Events().push_back({event->object(), event->type()}); }

// How often `object` has sent an event of `type` since the events were last cleared.
int Count(QObject* object, QAccessible::Event type) {
  int n = 0;
  for (const Heard& e : Events()) n += e.object == object && e.type == type ? 1 : 0;
  return n;
}

QString Text(QObject& object, QAccessible::Text what) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&object);
  return iface == nullptr ? QStringLiteral("<no interface>") : iface->text(what);
}
QString Name(QObject& object) { return Text(object, QAccessible::Name); }
QString Description(QObject& object) { return Text(object, QAccessible::Description); }

QAccessible::Role Role(QObject& object) {
  return QAccessible::queryAccessibleInterface(&object)->role();
}

class AccessibilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt's bridge to AT-SPI (see at_spi_session.sh) turns accessibility on once it has reached
    // the AT-SPI bus; until then Qt sends no events at all.
    ASSERT_TRUE(QTest::qWaitFor([] { return QAccessible::isActive(); }, 10000));
    previousHandler_ = QAccessible::installUpdateHandler(&Record);
    form = std::make_unique<Form1>(sound, std::make_unique<FakeMixer>(), language, desktop);
    form->Form_Load();
    Events().clear();
  }
  void TearDown() override {
    form.reset();
    QAccessible::installUpdateHandler(previousHandler_);
    Events().clear();
  }

  RecordingSound sound;
  FakeDesktop desktop;
  int language = kLangEnglish;
  std::unique_ptr<Form1> form;

 private:
  QAccessible::UpdateHandler previousHandler_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Names in the user's language.

struct NamesCase {
  const char* name;
  int language;
  const char* clock;      // before its first tick
  const char* preview;    // the start-up signal
  const char* volume;     // the slider
  const char* frequency;  // the slider, with the readout as its description
  const char* frequencyDescription;
  const char* shutdownAction;
  const char* reversedPhase;
  const char* help;  // the toggle, closed
  const char* homeLink;
  const char* programLink;
  const char* mailLink;
  const char* start;
};

void PrintTo(const NamesCase& c, std::ostream* os) { *os << c.name; }

class NamesTest : public AccessibilityTest, public ::testing::WithParamInterface<NamesCase> {
 protected:
  void SetUp() override {
    language = GetParam().language;
    AccessibilityTest::SetUp();
  }
};

TEST_P(NamesTest, EveryControlHasANameInTheUsersLanguage) {
  const NamesCase& c = GetParam();
  Form1& f = *form;
  const struct {
    const char* control;
    QWidget* widget;
    const char* name;
  } expected[] = {
      {"the clock", &f.Picture1, c.clock},
      {"the preview", &f.PIC, c.preview},
      {"the volume slider", &f.hsVol, c.volume},
      {"the frequency slider", &f.HS1, c.frequency},
      {"the timer's shutdown", &f.Option3[2], c.shutdownAction},
      {"the reversed phase", &f.Option2, c.reversedPhase},
      {"the help toggle", &f.Command2, c.help},
      {"the home page link", &f.Image1, c.homeLink},
      {"the program page link", &f.Image3, c.programLink},
      {"the mail link", &f.Image4, c.mailLink},
      {"Start", &f.cmdRepStop[0], c.start},
  };
  for (const auto& e : expected) {
    EXPECT_EQ(Name(*e.widget), QString::fromUtf8(e.name)) << e.control;
  }
  EXPECT_EQ(Description(f.HS1), QString::fromUtf8(c.frequencyDescription));

  // And no control of the window goes without one.
  for (QWidget* child : f.findChildren<QWidget*>()) {
    if (child->focusPolicy() == Qt::NoFocus) continue;
    EXPECT_FALSE(Name(*child).isEmpty()) << child->metaObject()->className();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Languages, NamesTest,
    ::testing::Values(NamesCase{"English", kLangEnglish, "Clock", "Waveform preview: Sine, 1000 Hz",
                                "Volume", "Frequency", "Frequency = 1000 Hz",
                                "Timer: shut down the computer", "Channels in reversed phase",
                                "Show help", "Home page", "Program page: check for a new version",
                                "Send feedback by mail", "Start"},
                      NamesCase{"TraditionalChinese", kLangTraditionalChinese, "時鐘",
                                "波形預覽：正弦波，1000 Hz", "音量", "信號頻率",
                                "信號頻率 = 1000 Hz", "定時器：關閉電腦", "兩聲道反相", "顯示說明",
                                "首頁", "程式頁面：檢查新版本", "寄送意見回饋郵件", "開始"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AccessibilityTest, PicturesHaveTheRolesOfWhatTheyShow) {
  EXPECT_EQ(Role(form->Picture1), QAccessible::StaticText);
  EXPECT_EQ(Role(form->PIC), QAccessible::Graphic);
  EXPECT_EQ(Role(form->picOff), QAccessible::AlertMessage);
  for (LinkPicture* link : {&form->Image1, &form->Image3, &form->Image4}) {
    EXPECT_EQ(Role(*link), QAccessible::Link);
  }
  EXPECT_EQ(Description(form->Image3), QString::fromLatin1(kProgramPageUrl));
}

TEST_F(AccessibilityTest, ALinksPressActionOpensWhereItLeads) {
  QAccessibleActionInterface* actions =
      QAccessible::queryAccessibleInterface(&form->Image1)->actionInterface();
  ASSERT_NE(actions, nullptr);
  ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
  actions->doAction(QAccessibleActionInterface::pressAction());
  ASSERT_EQ(desktop.opened.size(), 1u);
  EXPECT_EQ(desktop.opened[0], QUrl(QString::fromLatin1(kHomePageUrl)));
}

// ---------------------------------------------------------------------------------------------
// Names that follow what the controls show.

TEST_F(AccessibilityTest, ClockReadsTheTimeAndAnnouncesEachMinuteOnce) {
  desktop.now = QDateTime(QDate(2026, 12, 13), QTime(14, 5, 58), QTimeZone("Europe/Berlin"));
  form->Timer1_Timer();
  EXPECT_EQ(Name(form->Picture1), "Time 14:05");
  EXPECT_EQ(Count(&form->Picture1, QAccessible::NameChanged), 1);

  // Half-second ticks through the rest of the minute and the whole next one.
  for (int tick = 0; tick < 124; ++tick) {
    if (tick % 2 == 1) desktop.Advance(1);
    form->Timer1_Timer();
  }
  EXPECT_EQ(Name(form->Picture1), "Time 14:07");
  EXPECT_EQ(Count(&form->Picture1, QAccessible::NameChanged), 3);
}

TEST_F(AccessibilityTest, PreviewNamesTheWaveformAndFrequencyAsTheyChange) {
  form->HS1.setValue(440);
  EXPECT_EQ(Name(form->PIC), "Waveform preview: Sine, 440 Hz");
  EXPECT_EQ(Description(form->HS1), "Frequency = 440 Hz");
  QTest::mouseClick(&form->Option4[1], Qt::LeftButton);
  EXPECT_EQ(Name(form->PIC), "Waveform preview: Square, 440 Hz");
  QTest::mouseClick(&form->Option4[4], Qt::LeftButton);
  EXPECT_EQ(Name(form->PIC), "Waveform preview: Pink Noise");
  EXPECT_GE(Count(&form->PIC, QAccessible::NameChanged), 3);
}

TEST_F(AccessibilityTest, VolumeSliderDescribesItsPercentAndDecibelsAsTheReadoutDoes) {
  const struct {
    const char* name;
    int value;
    const char* description;
  } cases[] = {
      {"the top of the range", 32767, "Volume = 100.0% (0.0dB)"},
      {"half way", 16384, "Volume = 50.0% (-6.0dB)"},
  };
  for (const auto& c : cases) {
    form->hsVol.setValue(c.value);
    EXPECT_EQ(Description(form->hsVol), QString::fromLatin1(c.description)) << c.name;
    EXPECT_EQ(Description(form->hsVol), form->lblVol.text()) << c.name;
  }
  EXPECT_GE(Count(&form->hsVol, QAccessible::DescriptionChanged), 2);
}

TEST_F(AccessibilityTest, CountdownAlertsAndAnnouncesEveryTenSecondsAndEachOfTheLastTen) {
  form->StartShutdownCountdown();
  EXPECT_EQ(Count(&form->picOff, QAccessible::Alert), 1);
  EXPECT_EQ(Name(form->picOff), "Shutdown countdown");

  std::vector<int> announced;
  auto heard = [&] {
    if (Count(&form->lblOff, QAccessible::NameChanged) == 0) return;
    announced.push_back(form->ShutdownSeconds);
    EXPECT_EQ(Name(form->lblOff),
              QStringLiteral("Shutdown in %1 seconds").arg(form->ShutdownSeconds));
    EXPECT_EQ(Count(&form->lblOff, QAccessible::NameChanged), 1) << form->ShutdownSeconds;
  };
  heard();
  for (int tick = 0; tick < 59; ++tick) {
    Events().clear();
    form->Timer2_Timer();
    heard();
  }
  const std::vector<int> expected = {60, 50, 40, 30, 20, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
  EXPECT_EQ(announced, expected);
}

// ---------------------------------------------------------------------------------------------
// The keyboard.

TEST_F(AccessibilityTest, TabReachesTheControlsInReadingOrderFromWhereTheFocusStarts) {
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  Form1& f = *form;
  EXPECT_EQ(QApplication::focusWidget(), &f.PIC);

  // A group of buttons takes one Tab, and the arrow keys move within it, as Qt has it.
  const std::vector<QWidget*> expected = {&f.hsVol,     &f.HS1,     &f.Option4[0],    &f.Option3[0],
                                          &f.Check2[0], &f.Option1, &f.cmdRepStop[0], &f.Image1,
                                          &f.Image3,    &f.Image4,  &f.Command2,      &f.PIC};
  std::vector<QWidget*> reached;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    reached.push_back(QApplication::focusWidget());
  }
  EXPECT_EQ(reached, expected);
}

TEST_F(AccessibilityTest, EnterAndSpaceOpenAFocusedLink) {
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  form->Image3.setFocus(Qt::TabFocusReason);
  QTest::keyClick(&form->Image3, Qt::Key_Return);
  QTest::keyClick(&form->Image3, Qt::Key_Space);
  EXPECT_EQ(desktop.opened.size(), 2u);
}

}  // namespace
}  // namespace brumvale
