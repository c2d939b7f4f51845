#include "platform/sleep_inhibitor.h"

#include <gtest/gtest.h>

#include <QStringList>

#include "dbus_testkit.h"

namespace brumvale {
namespace {

using Inhibitor = testkit::MockLogind::Inhibitor;
using testkit::WaitUntil;

const QString kWhy = QStringLiteral("A test is running");
const Inhibitor kLock{"sleep:idle", "Brumvale", kWhy, "block"};

// What the mock lists: no lock, or the one lock.
using Locks = std::optional<std::vector<Inhibitor>>;
const Locks kNone = std::vector<Inhibitor>{};
const Locks kOne = std::vector<Inhibitor>{kLock};

// Everything Qt prints while the test runs: the inhibitor is to go on without a word.
QStringList messages;
void Collect(QtMsgType, const QMessageLogContext&, const QString& text) { messages << text; }

class SleepInhibitorTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bus_.Start()) << bus_.Log().toStdString();
    messages.clear();
    qInstallMessageHandler(&Collect);
  }
  void TearDown() override {
    qInstallMessageHandler(nullptr);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
  }

  void StartLogind() { ASSERT_TRUE(logind_.Start()) << logind_.Log().toStdString(); }

  // logind lists the lock, and this process keeps it open.
  void ExpectHeld() {
    EXPECT_EQ(logind_.Inhibitors(), kOne);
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
};

TEST_F(SleepInhibitorTest, HoldTakesTheLockAndReleaseGivesItBackAtOnce) {
  StartLogind();
  SleepInhibitor inhibitor(bus_.Address());
  EXPECT_FALSE(inhibitor.Held());

  inhibitor.Hold(kWhy);
  ASSERT_TRUE(WaitUntil([&] { return inhibitor.Held(); }));
  ExpectHeld();

  inhibitor.Release();
  EXPECT_FALSE(inhibitor.Held());
  ExpectReleased();
}

TEST_F(SleepInhibitorTest, HoldingAgainKeepsTheOneLock) {
  StartLogind();
  SleepInhibitor inhibitor(bus_.Address());
  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE(cycle);
    inhibitor.Hold(kWhy);
    inhibitor.Hold(kWhy);  // while logind has not answered
    ASSERT_TRUE(WaitUntil([&] { return inhibitor.Held(); }));
    inhibitor.Hold(kWhy);  // while held
    ExpectHeld();
    EXPECT_EQ(logind_.InhibitCalls(), cycle + 1);
    inhibitor.Release();
    ExpectReleased();
  }
}

TEST_F(SleepInhibitorTest, DestroyingTheInhibitorReleasesTheLock) {
  StartLogind();
  {
    SleepInhibitor inhibitor(bus_.Address());
    inhibitor.Hold(kWhy);
    ASSERT_TRUE(WaitUntil([&] { return inhibitor.Held(); }));
    ExpectHeld();
  }
  ExpectReleased();
}

TEST_F(SleepInhibitorTest, ReleaseBeforeLogindAnswersLeavesNoLockOnceItDoes) {
  StartLogind();
  SleepInhibitor inhibitor(bus_.Address());
  logind_.Pause();
  inhibitor.Hold(kWhy);
  inhibitor.Release();
  logind_.Resume();

  // The Inhibit call reaches the mock, which answers it: the inhibitor's connection may still
  // have been on its way into the bus when the mock went on.
  EXPECT_TRUE(WaitUntil([&] { return logind_.InhibitCalls() == 1; }));
  EXPECT_TRUE(WaitUntil([&] { return logind_.Inhibitors() == kNone; }))
      << "the late answer's lock stayed open";
  EXPECT_EQ(logind_.LocksHeldHere(), 0);
  EXPECT_FALSE(inhibitor.Held());

  // And the next hold takes a lock of its own.
  inhibitor.Hold(kWhy);
  ASSERT_TRUE(WaitUntil([&] { return inhibitor.Held(); }));
  ExpectHeld();
}

TEST_F(SleepInhibitorTest, WithoutLogindHoldsNothingUntilLogindIsThere) {
  SleepInhibitor inhibitor(bus_.Address());
  inhibitor.Hold(kWhy);
  inhibitor.Release();
  inhibitor.Hold(kWhy);
  EXPECT_FALSE(inhibitor.Held());

  // Once the failed call has been answered, a hold asks again, and finds logind now.
  StartLogind();
  ASSERT_TRUE(WaitUntil([&] {
    inhibitor.Hold(kWhy);
    return inhibitor.Held();
  }));
  ExpectHeld();
  EXPECT_EQ(logind_.InhibitCalls(), 1);
}

// A bus that takes the connection and never answers, as a hung one does, holds up none of the
// inhibitor's calls; once it answers, the lock asked for last is held, and only that one.
TEST_F(SleepInhibitorTest, AHungBusHoldsUpNothingAndTheLockComesOnceItAnswers) {
  StartLogind();
  bus_.Pause();
  SleepInhibitor inhibitor(bus_.Address());
  {
    testkit::HangGuard guard("Hold, Release and Hold again on a hung bus");
    inhibitor.Hold(kWhy);
    inhibitor.Release();
    inhibitor.Hold(kWhy);
  }
  EXPECT_FALSE(inhibitor.Held());

  bus_.Resume();
  ASSERT_TRUE(WaitUntil([&] { return inhibitor.Held(); }));
  EXPECT_EQ(logind_.InhibitCalls(), 2);
  EXPECT_TRUE(WaitUntil([&] { return logind_.Inhibitors() == kOne; }))
      << "the released call's lock stayed open";
  EXPECT_GT(logind_.LocksHeldHere(), 0);
}

// As at the end of the program.
TEST_F(SleepInhibitorTest, DestroyingTheInhibitorDoesNotWaitForAHungBusNorLeaveALock) {
  StartLogind();
  bus_.Pause();
  {
    testkit::HangGuard guard("Hold and the inhibitor's end on a hung bus");
    SleepInhibitor inhibitor(bus_.Address());
    inhibitor.Hold(kWhy);
  }
  bus_.Resume();
  ExpectReleased();
}

// Where logind does not let the session block sleep (no seat, a remote session), blocking the
// idle action is still worth asking for; where it refuses that too, nothing is held and nothing
// said.
TEST_F(SleepInhibitorTest, WhereLogindRefusesTheSleepLockTheIdleLockIsAskedFor) {
  const struct {
    const char* name;
    QStringList refused;
    Locks locks;
  } cases[] = {
      {"sleep refused",
       {"sleep:idle"},
       std::vector<Inhibitor>{{"idle", "Brumvale", kWhy, "block"}}},
      {"sleep and idle refused", {"sleep:idle", "idle"}, kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    logind_.Stop();
    StartLogind();
    ASSERT_TRUE(logind_.RefuseInhibit(c.refused));
    SleepInhibitor inhibitor(bus_.Address());
    inhibitor.Hold(kWhy);
    ASSERT_TRUE(WaitUntil([&] { return logind_.InhibitCalls() == 2; }));
    if (c.locks != kNone) {
      ASSERT_TRUE(WaitUntil([&] { return inhibitor.Held(); }));
    }
    EXPECT_EQ(logind_.Inhibitors(), c.locks);

    inhibitor.Release();
    ExpectReleased();
  }
}

// The program's own inhibitor names no bus: it finds the system bus as every client does.
TEST_F(SleepInhibitorTest, WithoutAnAddressUsesTheSystemBus) {
  StartLogind();
  qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus_.Address().toUtf8());
  SleepInhibitor inhibitor;
  inhibitor.Hold(kWhy);
  ASSERT_TRUE(WaitUntil([&] { return inhibitor.Held(); }));
  ExpectHeld();
  inhibitor.Release();
  ExpectReleased();
}

TEST(SleepInhibitorWithoutBus, HoldsNothingAndSaysNothing) {
  messages.clear();
  qInstallMessageHandler(&Collect);
  {
    SleepInhibitor inhibitor(QStringLiteral("unix:path=/nonexistent/brumvale/bus"));
    inhibitor.Hold(kWhy);
    EXPECT_FALSE(inhibitor.Held());
    inhibitor.Release();
    inhibitor.Hold(kWhy);
    EXPECT_FALSE(inhibitor.Held());
  }
  qInstallMessageHandler(nullptr);
  EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
}

}  // namespace
}  // namespace brumvale
