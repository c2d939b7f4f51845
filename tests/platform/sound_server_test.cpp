#include "platform/sound_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/sound_server_p.h"
#include "pulse_testkit.h"

namespace brumvale {
namespace {

using namespace std::chrono_literals;
using testkit::Clock;

struct ServerInfo {
  std::string defaultSink;
};

// What a user of Run does: start one request whose callback fills the caller's own variables.
pa_operation* RequestServerInfo(pa_context* context, ServerInfo* info) {
  return pa_context_get_server_info(
      context,
      [](pa_context*, const pa_server_info* i, void* userdata) {
        static_cast<ServerInfo*>(userdata)->defaultSink = i->default_sink_name;
      },
      info);
}

TEST(SoundServer, ConnectsOnFirstUseAndRunsRequests) {
  testkit::PrivateServer server;
  ASSERT_TRUE(server.Start()) << server.Log();
  const auto sound = SoundServer::Create(server.Address());
  EXPECT_FALSE(sound->IsConnected());

  ServerInfo info;
  EXPECT_TRUE(sound->d().Run([&](pa_context* c) { return RequestServerInfo(c, &info); }));
  EXPECT_TRUE(sound->IsConnected());
  EXPECT_EQ(info.defaultSink, "test");

  // A request that cannot start reports so at once.
  EXPECT_FALSE(sound->d().Run([](pa_context*) { return nullptr; }));
}

TEST(SoundServer, WithoutServerGivesUpAtOnce) {
  const auto sound = SoundServer::Create("unix:/nonexistent/brumvale/native");
  const auto before = Clock::now();
  EXPECT_FALSE(sound->WaitForConnection());
  ServerInfo info;
  EXPECT_FALSE(sound->d().Run([&](pa_context* c) { return RequestServerInfo(c, &info); }));
  EXPECT_FALSE(sound->IsConnected());
  // A refused connection is known at once: no waiting for the time limit.
  EXPECT_LT(Clock::now() - before, SoundServer::kConnectTimeLimit / 2);
}

TEST(SoundServer, SilentServerCostsNoMoreThanTheTimeLimit) {
  testkit::PrivateServer server;
  ASSERT_TRUE(server.Start()) << server.Log();
  server.Pause();
  const auto sound = SoundServer::Create(server.Address());

  const auto before = Clock::now();
  EXPECT_FALSE(sound->WaitForConnection(300ms));
  EXPECT_FALSE(sound->WaitForConnection());
  EXPECT_LT(Clock::now() - before, SoundServer::kConnectTimeLimit + 1s);

  server.Resume();
  EXPECT_TRUE(sound->WaitForConnection());
}

TEST(SoundServer, RequestThatOutlivesItsLimitIsCancelledAndNeverCallsBack) {
  testkit::PrivateServer server;
  ASSERT_TRUE(server.Start()) << server.Log();
  const auto sound = SoundServer::Create(server.Address());
  ASSERT_TRUE(sound->WaitForConnection());

  struct Flag {
    std::atomic<bool> called{false};
  };
  auto flag = std::make_unique<Flag>();
  server.Pause();
  const auto before = Clock::now();
  EXPECT_FALSE(sound->d().Run(
      [&](pa_context* c) {
        return pa_context_get_server_info(
            c,
            [](pa_context*, const pa_server_info*, void* userdata) {
              static_cast<Flag*>(userdata)->called = true;
            },
            flag.get());
      },
      300ms));
  EXPECT_LT(Clock::now() - before, 300ms + 1s);

  // Once the server answers, the cancelled request's reply must find no callback.
  server.Resume();
  ServerInfo info;
  EXPECT_TRUE(sound->d().Run([&](pa_context* c) { return RequestServerInfo(c, &info); }));
  EXPECT_FALSE(flag->called);
}

TEST(SoundServer, ReconnectsAfterTheServerRestarts) {
  testkit::PrivateServer server;
  ASSERT_TRUE(server.Start()) << server.Log();
  const auto sound = SoundServer::Create(server.Address());
  ASSERT_TRUE(sound->WaitForConnection());

  std::atomic<int> ups{0};
  std::atomic<int> downs{0};
  int watcher = 0;
  {
    SoundServer::Private::Lock lock(sound->d());
    watcher = sound->d().AddWatcher([&](pa_context* c) { ++(c != nullptr ? ups : downs); });
    sound->d().Hold();
  }

  server.Stop();
  for (int i = 0; i < 100 && sound->IsConnected(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(sound->IsConnected());
  EXPECT_EQ(downs, 1);

  ASSERT_TRUE(server.Start()) << server.Log();
  // Held, the connection comes back without anyone asking.
  for (int i = 0; i < 300 && !sound->IsConnected(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(sound->IsConnected());
  EXPECT_EQ(ups, 1);

  SoundServer::Private::Lock lock(sound->d());
  sound->d().Release();
  sound->d().RemoveWatcher(watcher);
}

}  // namespace
}  // namespace brumvale
