#pragma once

// The libpulse side of SoundServer, for the platform's and the mixer's own code only.

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/sound_server.h"

namespace brumvale {
namespace pulse {

struct ContextUnref {
  void operator()(pa_context* c) const { pa_context_unref(c); }
};
struct StreamUnref {
  void operator()(pa_stream* s) const { pa_stream_unref(s); }
};
struct OperationUnref {
  void operator()(pa_operation* o) const { pa_operation_unref(o); }
};
struct ProplistFree {
  void operator()(pa_proplist* p) const { pa_proplist_free(p); }
};
struct ThreadedMainloopFree {
  void operator()(pa_threaded_mainloop* m) const { pa_threaded_mainloop_free(m); }
};

using ContextPtr = std::unique_ptr<pa_context, ContextUnref>;
using StreamPtr = std::unique_ptr<pa_stream, StreamUnref>;
using OperationPtr = std::unique_ptr<pa_operation, OperationUnref>;
using ProplistPtr = std::unique_ptr<pa_proplist, ProplistFree>;
using ThreadedMainloopPtr = std::unique_ptr<pa_threaded_mainloop, ThreadedMainloopFree>;

// A one-shot timer on the server's event thread. Arm, Disarm and the destructor need the
// server's lock (or a stopped event thread); the action runs on the event thread with the lock
// held, after the timer has disarmed itself.
class Timer {
 public:
  Timer(pa_mainloop_api* api, std::function<void()> action)
      : api_(api), action_(std::move(action)) {}
  ~Timer() { Disarm(); }
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // (Re)starts the timer so that it fires `delay` from now.
  void Arm(std::chrono::microseconds delay);
  void Disarm();
  bool Armed() const { return event_ != nullptr; }

 private:
  static void Fire(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);

  pa_mainloop_api* api_;
  std::function<void()> action_;
  pa_time_event* event_ = nullptr;
};

// Whether the request that just failed on `context` went unanswered. libpulse gives a request up
// when the server has not answered it within 30 s; the request itself stays on its way, and a
// server that was only frozen carries it out once it wakes, when nobody waits for its answer.
inline bool TimedOut(pa_context* context) {
  return context != nullptr && pa_context_errno(context) == PA_ERR_TIMEOUT;
}

}  // namespace pulse

class SoundServer::Private {
 public:
  // How long after a failed or lost connection the next attempt starts, while held; the interval
  // doubles with every failure in a row, up to the longest.
  static constexpr std::chrono::milliseconds kRetryInterval{500};
  static constexpr std::chrono::milliseconds kLongestRetryInterval{4000};

  explicit Private(std::string address);
  ~Private();
  Private(const Private&) = delete;
  Private& operator=(const Private&) = delete;

  // Holds the event thread's lock. Every libpulse call made outside the server's callbacks needs
  // it; callbacks, watchers and timer actions already run with it held. The event thread takes
  // it only to dispatch, so waiting for it is brief.
  class Lock {
   public:
    explicit Lock(Private& d);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* loop_;
  };

  bool IsConnected() const { return connected_.load(); }
  bool WaitForConnection(std::chrono::milliseconds limit);

  // With the lock held: the context when it is ready for requests, else nullptr.
  pa_context* ReadyContext() const;
  // With the lock held: the event loop's interface, for timers; nullptr without an event thread.
  pa_mainloop_api* Api() const;

  // With the lock held: starts connecting unless the connection is up or under way. Returns at
  // once; watchers learn the outcome.
  void Connect();

  // Runs `start` on the ready context with the lock held (connecting first if need be) and waits,
  // without the lock, until the operation it returns has finished or `limit` has passed since the
  // call. An unfinished operation is cancelled, so none of its callbacks runs after Run returns
  // and they may keep pointers to the caller's locals. `start` returns nullptr when it cannot
  // start the operation. True when the operation completed. Not for the event thread.
  bool Run(const std::function<pa_operation*(pa_context*)>& start,
           std::chrono::milliseconds limit = kConnectTimeLimit);

  // Called on the event thread with the lock held: with the ready context when the connection
  // comes up, with nullptr when it goes down. Add and remove with the lock held.
  using Watcher = std::function<void(pa_context*)>;
  int AddWatcher(Watcher watcher);
  void RemoveWatcher(int id);

  // With the lock held: while holds outnumber releases, a failed or lost connection is retried
  // (see kRetryInterval). Holding starts connecting at once.
  void Hold();
  void Release();

  // With the lock held: ends the connection as if the server had gone, soon after, on the event
  // thread and outside every callback of libpulse; watchers learn it as a loss, and a held
  // connection is sought again. The server discards everything it made for the connection,
  // also what it makes only later for requests that libpulse has given up on.
  void DropConnection();

 private:
  static void ContextStateChanged(pa_context* c, void* self);
  void OnContextState();
  // Marks the connection as down and tells the watchers, if it was up.
  void MarkLost();
  void DropContext();
  void NotifyWaiters();
  bool WaitUntil(std::chrono::steady_clock::time_point deadline);

  const std::string address_;
  pulse::ThreadedMainloopPtr loop_;

  // Guarded by the lock.
  pulse::ContextPtr context_;
  int holds_ = 0;
  std::chrono::milliseconds retryDelay_ = kRetryInterval;
  std::unique_ptr<pulse::Timer> connectTimeout_;
  std::unique_ptr<pulse::Timer> retry_;
  std::unique_ptr<pulse::Timer> drop_;
  std::vector<std::pair<int, Watcher>> watchers_;
  int nextWatcherId_ = 1;

  // Whether context_ is ready for requests: written under the lock, readable without it.
  std::atomic<bool> connected_{false};

  // Wakes threads waiting in WaitForConnection and Run; taken inside callbacks, so never take
  // the loop's lock while holding it.
  std::mutex waitMutex_;
  std::condition_variable waitChanged_;
  std::uint64_t failedAttempts_ = 0;  // guarded by waitMutex_
};

}  // namespace brumvale
