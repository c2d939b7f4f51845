#include "platform/sound_server.h"

#include <sys/time.h>

#include <algorithm>

#include "platform/app_identity.h"
#include "platform/sound_server_p.h"

namespace brumvale {
namespace pulse {

void Timer::Arm(std::chrono::microseconds delay) {
  timeval when{};
  pa_timeval_add(pa_gettimeofday(&when), static_cast<pa_usec_t>(delay.count()));
  if (event_ != nullptr) {
    api_->time_restart(event_, &when);
  } else {
    event_ = api_->time_new(api_, &when, &Timer::Fire, this);
  }
}

void Timer::Disarm() {
  if (event_ == nullptr) return;
  api_->time_free(event_);
  event_ = nullptr;
}

void Timer::Fire(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
  auto* timer = static_cast<Timer*>(self);
  timer->Disarm();
  timer->action_();
}

}  // namespace pulse

std::shared_ptr<SoundServer> SoundServer::Create(const std::string& address) {
  return std::shared_ptr<SoundServer>(new SoundServer(address));
}

SoundServer::SoundServer(const std::string& address) : d_(std::make_unique<Private>(address)) {}

SoundServer::~SoundServer() = default;

bool SoundServer::IsConnected() const { return d_->IsConnected(); }

bool SoundServer::WaitForConnection(std::chrono::milliseconds limit) {
  return d_->WaitForConnection(limit);
}

SoundServer::Private::Private(std::string address) : address_(std::move(address)) {
  loop_.reset(pa_threaded_mainloop_new());
  if (!loop_) return;
  pa_threaded_mainloop_set_name(loop_.get(), "brumvale-sound");
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_.get());
  connectTimeout_ = std::make_unique<pulse::Timer>(api, [this] {
    // The server took too long to answer: give up this attempt. Disconnecting moves the
    // context to its terminated state, which counts as a failure like any other.
    if (context_ && !connected_) pa_context_disconnect(context_.get());
  });
  retry_ = std::make_unique<pulse::Timer>(api, [this] {
    if (holds_ > 0) Connect();
  });
  drop_ = std::make_unique<pulse::Timer>(api, [this] {
    // Terminated by our own hand, the connection counts as lost like any other.
    if (context_ && connected_) pa_context_disconnect(context_.get());
  });
  if (pa_threaded_mainloop_start(loop_.get()) < 0) {
    connectTimeout_.reset();
    retry_.reset();
    drop_.reset();
    loop_.reset();
  }
}

SoundServer::Private::~Private() {
  if (!loop_) return;
  {
    Lock lock(*this);
    watchers_.clear();
    DropContext();
    connectTimeout_.reset();
    retry_.reset();
    drop_.reset();
  }
  pa_threaded_mainloop_stop(loop_.get());
}

SoundServer::Private::Lock::Lock(Private& d) : loop_(d.loop_.get()) {
  if (loop_ != nullptr) pa_threaded_mainloop_lock(loop_);
}

SoundServer::Private::Lock::~Lock() {
  if (loop_ != nullptr) pa_threaded_mainloop_unlock(loop_);
}

pa_context* SoundServer::Private::ReadyContext() const {
  return connected_ ? context_.get() : nullptr;
}

pa_mainloop_api* SoundServer::Private::Api() const {
  return loop_ ? pa_threaded_mainloop_get_api(loop_.get()) : nullptr;
}

void SoundServer::Private::Connect() {
  if (!loop_) return;
  if (context_) {
    const pa_context_state_t state = pa_context_get_state(context_.get());
    if (PA_CONTEXT_IS_GOOD(state)) return;
    // A failed attempt lingers until here: releasing it inside its own state callback would pull
    // it from under libpulse.
    DropContext();
  }
  retry_->Disarm();

  // Volume mixers show every stream of this connection under the program's name and icon.
  pulse::ProplistPtr props(pa_proplist_new());
  pa_proplist_sets(props.get(), PA_PROP_APPLICATION_NAME, kApplicationName);
  pa_proplist_sets(props.get(), PA_PROP_APPLICATION_ID, kApplicationId);
  pa_proplist_sets(props.get(), PA_PROP_APPLICATION_ICON_NAME, kApplicationId);
  context_.reset(pa_context_new_with_proplist(Api(), kApplicationName, props.get()));
  if (!context_) return;
  pa_context_set_state_callback(context_.get(), &Private::ContextStateChanged, this);

  // No autospawn: spawning a server blocks the caller, and desktops start their own.
  const char* server = address_.empty() ? nullptr : address_.c_str();
  connectTimeout_->Arm(kConnectTimeLimit);
  if (pa_context_connect(context_.get(), server, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 &&
      pa_context_get_state(context_.get()) != PA_CONTEXT_FAILED) {
    // A refused connection has gone through the state callback already; a malformed address
    // leaves the context unconnected without a callback, and must count as a failure too.
    OnContextState();
  }
}

void SoundServer::Private::ContextStateChanged(pa_context*, void* self) {
  static_cast<Private*>(self)->OnContextState();
}

void SoundServer::Private::OnContextState() {
  const pa_context_state_t state =
      context_ ? pa_context_get_state(context_.get()) : PA_CONTEXT_FAILED;
  if (state == PA_CONTEXT_READY) {
    connectTimeout_->Disarm();
    retryDelay_ = kRetryInterval;
    connected_ = true;
    const auto watchers = watchers_;
    for (const auto& [id, watcher] : watchers) watcher(context_.get());
    NotifyWaiters();
    return;
  }
  if (PA_CONTEXT_IS_GOOD(state)) return;

  MarkLost();
  {
    std::lock_guard guard(waitMutex_);
    ++failedAttempts_;
  }
  waitChanged_.notify_all();
  if (holds_ > 0) {
    retry_->Arm(retryDelay_);
    // A server that stays away is asked less and less often, never less than every few seconds.
    retryDelay_ = std::min(2 * retryDelay_, kLongestRetryInterval);
  }
}

void SoundServer::Private::MarkLost() {
  connectTimeout_->Disarm();
  // A connection that is gone needs no dropping; the next one must not be dropped in its place.
  drop_->Disarm();
  const bool wasReady = connected_.exchange(false);
  if (wasReady) {
    const auto watchers = watchers_;
    for (const auto& [id, watcher] : watchers) watcher(nullptr);
  }
}

void SoundServer::Private::DropContext() {
  if (!context_) return;
  // Users let go of their streams first, while the connection can still carry the message.
  MarkLost();
  pa_context_set_state_callback(context_.get(), nullptr, nullptr);
  pa_context_disconnect(context_.get());
  context_.reset();
}

void SoundServer::Private::NotifyWaiters() {
  { std::lock_guard guard(waitMutex_); }
  waitChanged_.notify_all();
}

bool SoundServer::Private::WaitForConnection(std::chrono::milliseconds limit) {
  return WaitUntil(std::chrono::steady_clock::now() + limit);
}

bool SoundServer::Private::WaitUntil(std::chrono::steady_clock::time_point deadline) {
  if (!loop_ || pa_threaded_mainloop_in_thread(loop_.get())) return IsConnected();
  std::uint64_t failedBefore = 0;
  {
    Lock lock(*this);
    if (connected_) return true;
    {
      std::lock_guard guard(waitMutex_);
      failedBefore = failedAttempts_;
    }
    Connect();
  }
  std::unique_lock guard(waitMutex_);
  waitChanged_.wait_until(guard, deadline,
                          [&] { return connected_.load() || failedAttempts_ != failedBefore; });
  return connected_.load();
}

bool SoundServer::Private::Run(const std::function<pa_operation*(pa_context*)>& start,
                               std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  if (!WaitUntil(deadline) || pa_threaded_mainloop_in_thread(loop_.get())) return false;

  struct Pending {
    Private* self;
    bool finished = false;

    void StateChanged(pa_operation* o) {
      if (pa_operation_get_state(o) == PA_OPERATION_RUNNING) return;
      {
        std::lock_guard guard(self->waitMutex_);
        finished = true;
      }
      self->waitChanged_.notify_all();
    }
  } pending{this};

  pulse::OperationPtr operation;
  {
    Lock lock(*this);
    pa_context* context = ReadyContext();
    if (context == nullptr) return false;
    operation.reset(start(context));
    if (!operation) return false;
    pa_operation_set_state_callback(
        operation.get(),
        [](pa_operation* o, void* p) { static_cast<Pending*>(p)->StateChanged(o); }, &pending);
  }
  {
    std::unique_lock guard(waitMutex_);
    waitChanged_.wait_until(guard, deadline, [&] { return pending.finished; });
  }
  Lock lock(*this);
  pa_operation_set_state_callback(operation.get(), nullptr, nullptr);
  const bool done = pa_operation_get_state(operation.get()) == PA_OPERATION_DONE;
  if (pa_operation_get_state(operation.get()) == PA_OPERATION_RUNNING) {
    pa_operation_cancel(operation.get());
  }
  operation.reset();
  return done;
}

int SoundServer::Private::AddWatcher(Watcher watcher) {
  const int id = nextWatcherId_++;
  watchers_.emplace_back(id, std::move(watcher));
  return id;
}

void SoundServer::Private::RemoveWatcher(int id) {
  std::erase_if(watchers_, [id](const auto& entry) { return entry.first == id; });
}

void SoundServer::Private::Hold() {
  if (holds_++ == 0) {
    retryDelay_ = kRetryInterval;
    Connect();
  }
}

void SoundServer::Private::Release() {
  if (holds_ > 0 && --holds_ == 0 && retry_) retry_->Disarm();
}

void SoundServer::Private::DropConnection() {
  if (drop_ && connected_) drop_->Arm(std::chrono::microseconds(0));
}

}  // namespace brumvale
