// The window keeps the machine awake exactly while a signal plays. logind is python3-dbusmock's,
// on a bus of the test's own; the sound service and the mixer are fakes, which note when the
// window has the signal played and stopped.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <QTest>

#include <gtest/gtest.h>

#include "dbus_testkit.h"
#include "fake_desktop.h"
#include "fake_mixer.h"
#include "platform/resources.h"
#include "platform/sleep_inhibitor.h"
#include "recording_sound.h"
#include "window/form1.h"

namespace brumvale {
namespace {

using Inhibitor = testkit::MockLogind::Inhibitor;
using Locks = std::optional<std::vector<Inhibitor>>;
using testkit::WaitUntil;

const Locks kNone = std::vector<Inhibitor>{};

Locks LockFor(int language) {
  return std::vector<Inhibitor>{{"sleep:idle", "Brumvale", LoadResString(202, language), "block"}};
}

// The fake desktop, and a look at logind at the moment the shutdown command would start.
class ShutdownDesktop : public testing::FakeDesktop {
 public:
  bool Run(const QString& program, const QStringList& arguments, QObject& context,
           std::function<void(const ProgramEnd&)> onEnd) override {
    if (WhenStarting) WhenStarting();
    return FakeDesktop::Run(program, arguments, context, std::move(onEnd));
  }
  std::function<void()> WhenStarting;
};

class KeepAwakeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(bus_.Start()) << bus_.Log().toStdString(); }

  void StartLogind() { ASSERT_TRUE(logind_.Start()) << logind_.Log().toStdString(); }

  // Opens a new window in `language` whose inhibitor asks the bus at `busAddress`, by default
  // the test's own.
  void Open(int language = kLangEnglish, const QString& busAddress = {}) {
    form_.reset();
    sound_.calls.clear();
    inhibitor_ =
        std::make_unique<SleepInhibitor>(busAddress.isEmpty() ? bus_.Address() : busAddress);
    form_ = std::make_unique<Form1>(sound_, std::make_unique<testing::FakeMixer>(), language,
                                    desktop_, inhibitor_.get());
    form_->Form_Load();
  }

  void ClickStart() { QTest::mouseClick(&form_->cmdRepStop[0], Qt::LeftButton); }
  void ClickStop() { QTest::mouseClick(&form_->cmdRepStop[1], Qt::LeftButton); }
  bool WaitForLock() {
    return WaitUntil([&] { return inhibitor_->Held(); });
  }
  // logind lists the lock with the reason in `language`, and this process keeps it open.
  void ExpectHeld(int language = kLangEnglish) {
    EXPECT_EQ(logind_.Inhibitors(), LockFor(language));
    EXPECT_GT(logind_.LocksHeldHere(), 0);
  }
  // No descriptor of this process keeps the lock any more, and logind lets go of it once it has
  // noticed.
  void ExpectReleased() {
    EXPECT_EQ(logind_.LocksHeldHere(), 0);
    EXPECT_TRUE(WaitUntil([&] { return logind_.Inhibitors() == kNone; }));
  }

  testkit::PrivateBus bus_;
  testkit::MockLogind logind_{bus_};
  testing::RecordingSound sound_;
  ShutdownDesktop desktop_;
  std::unique_ptr<SleepInhibitor> inhibitor_;
  std::unique_ptr<Form1> form_;
};

TEST_F(KeepAwakeTest, StartHoldsTheLockWithTheReasonInTheUsersLanguageAndStopReleasesIt) {
  StartLogind();
  const int languages[] = {kLangEnglish, kLangSimplifiedChinese, kLangTraditionalChinese};
  int starts = 0;
  for (int language : languages) {
    SCOPED_TRACE(language);
    Open(language);
    EXPECT_EQ(logind_.Inhibitors(), kNone) << "held before Start";

    ClickStart();
    ++starts;
    ASSERT_EQ(form_->Playing, kTrue);
    ASSERT_TRUE(WaitForLock());
    ExpectHeld(language);
    EXPECT_EQ(logind_.InhibitCalls(), starts);

    ClickStop();
    ASSERT_EQ(form_->Playing, kFalse);
    ExpectReleased();
  }
}

TEST_F(KeepAwakeTest, ClosingTheWindowWhilePlayingReleasesTheLock) {
  StartLogind();
  Open();
  ClickStart();
  ASSERT_TRUE(WaitForLock());
  ExpectHeld();

  form_->close();
  ExpectReleased();
}

// The signal plays through the countdown; the lock goes just before the command starts, and
// comes back if the command cannot start, or fails, and the signal plays on.
TEST_F(KeepAwakeTest, ShutdownCommandStartsOnlyOnceTheLockIsGone) {
  StartLogind();
  const struct {
    const char* name;
    bool canStart;
    std::optional<ProgramEnd> end;  // how the command ends, if it starts
    bool machineGoesDown;
  } cases[] = {
      {"the command starts", true, std::nullopt, true},
      {"the command succeeds", true, ProgramEnd{false, 0, {}}, true},
      {"the command cannot start", false, std::nullopt, false},
      {"the system refuses", true,
       ProgramEnd{false, 1, "Failed to power off system via logind: Access denied\n"}, false},
      {"the command crashes", true, ProgramEnd{true, 0, {}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Open();
    desktop_.canStart = c.canStart;
    int heldAtStart = -1;
    desktop_.WhenStarting = [&] { heldAtStart = logind_.LocksHeldHere(); };
    ClickStart();
    ASSERT_TRUE(WaitForLock());
    ExpectHeld();

    form_->StartShutdownCountdown();
    for (int tick = 0; tick < 60; ++tick) form_->Timer2_Timer();
    ASSERT_EQ(desktop_.started.size(), 1u);
    EXPECT_EQ(heldAtStart, 0);
    EXPECT_EQ(form_->Playing, kTrue);
    if (c.end) desktop_.Finish(*c.end);
    if (c.machineGoesDown) {
      ExpectReleased();
    } else {
      EXPECT_TRUE(WaitForLock());
      ExpectHeld();
    }

    desktop_.started.clear();
    ClickStop();
  }
}

// Without the lock the burn-in goes on all the same, and nothing waits for logind or the bus.
TEST_F(KeepAwakeTest, WithoutTheLockTheSignalPlaysAndStopsAsEver) {
  enum class Logind { NoBus, Absent, Silent, HungBus };
  const struct {
    const char* name;
    Logind logind;
  } cases[] = {
      {"no bus", Logind::NoBus},
      {"no logind on the bus", Logind::Absent},
      {"logind that does not answer", Logind::Silent},
      {"a bus that does not answer", Logind::HungBus},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.logind == Logind::Silent || c.logind == Logind::HungBus) StartLogind();
    if (c.logind == Logind::Silent) logind_.Pause();
    if (c.logind == Logind::HungBus) bus_.Pause();
    Open(kLangEnglish, c.logind == Logind::NoBus ? QStringLiteral("unix:path=/nonexistent/bus")
                                                 : QString());
    {
      testkit::HangGuard guard(std::string(c.name) + ": Start and Stop");
      ClickStart();
      EXPECT_EQ(form_->Playing, kTrue);
      EXPECT_TRUE(form_->cmdRepStop[1].isEnabled());
      EXPECT_EQ(sound_.Sequence(), "P") << "the signal does not play";
      EXPECT_FALSE(inhibitor_->Held());

      ClickStop();
      EXPECT_EQ(form_->Playing, kFalse);
      EXPECT_EQ(sound_.Sequence(), "PS") << "the signal plays on";
    }

    if (c.logind == Logind::Silent || c.logind == Logind::HungBus) {
      // The answer that comes after Stop is dropped, lock and all.
      if (c.logind == Logind::Silent) logind_.Resume();
      if (c.logind == Logind::HungBus) bus_.Resume();
      EXPECT_TRUE(WaitUntil([&] { return logind_.InhibitCalls() == 1; }));
      ExpectReleased();
      logind_.Stop();
    }
  }
}

}  // namespace
}  // namespace brumvale
