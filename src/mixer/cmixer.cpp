#include "mixer/cmixer.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/sound_server_p.h"

namespace brumvale {
namespace {

constexpr char kOpenFailedText[] = "Could   not   open   the   mixer.";
constexpr char kOpenFailedTitle[] = "Volume   Control";

// A server that has accepted the connection answers a lookup within milliseconds; one that stops
// answering right after costs the start-up at most this much per line.
constexpr std::chrono::milliseconds kLookUpTimeLimit{1000};

}  // namespace

// One line's device, found by its default name so that writes follow the user's choice of
// device, and the write on its way to it. A write looks the device up first, for its index and
// channel count, then sets the volume of all its channels; while the lookup or the setting is
// out, later writes only replace the value wanted, so the server never has more than one request
// of the line at a time to answer and the last value written is the last one set. A value stays
// wanted until the server has confirmed it: a request that libpulse gives up unanswered (the
// server was frozen for longer than libpulse waits), or that went with the connection, goes out
// again with the latest value, behind the one given up, so that nothing older follows it. While
// a value is wanted, the line holds the connection: a server that is away is looked for until
// it answers, and the value arrives then.
class cMixer::LineControl {
 public:
  enum class Kind { Sink, Source };

  LineControl(SoundServer::Private& server, Kind kind) : server_(server), kind_(kind) {
    onDevice_ = [this](const Device* device, int eol) { OnDevice(device, eol); };
  }

  ~LineControl() {
    SoundServer::Private::Lock lock(server_);
    if (watcher_ != 0) server_.RemoveWatcher(watcher_);
    SetPending(std::nullopt);
    CancelRequest();
  }

  LineControl(const LineControl&) = delete;
  LineControl& operator=(const LineControl&) = delete;

  bool Find(std::chrono::milliseconds limit) {
    bool present = false;
    DeviceHandler seen = [&present](const Device* device, int) {
      if (device != nullptr) present = true;
    };
    const bool answered = server_.Run([&](pa_context* c) { return LookUp(c, &seen); }, limit);
    found_ = answered && present;
    if (found_ && watcher_ == 0) {
      SoundServer::Private::Lock lock(server_);
      watcher_ = server_.AddWatcher([this](pa_context* context) { OnConnection(context); });
    }
    return found_;
  }

  bool Found() const { return found_; }

  void Write(Long value) {
    SoundServer::Private::Lock lock(server_);
    SetPending(value);
    SendPending();
  }

 private:
  struct Device {
    std::uint32_t index;
    std::uint8_t channels;
  };
  using DeviceHandler = std::function<void(const Device* device, int eol)>;

  // Sink and source answers differ in type only; both hand on what a write needs.
  template <typename Info>
  static void Forward(pa_context*, const Info* info, int eol, void* handler) {
    auto& handle = *static_cast<DeviceHandler*>(handler);
    if (info == nullptr) {
      handle(nullptr, eol);
      return;
    }
    const Device device{info->index, info->volume.channels};
    handle(&device, eol);
  }

  pa_operation* LookUp(pa_context* context, DeviceHandler* handler) const {
    if (kind_ == Kind::Sink) {
      return pa_context_get_sink_info_by_name(context, "@DEFAULT_SINK@", &Forward<pa_sink_info>,
                                              handler);
    }
    return pa_context_get_source_info_by_name(context, "@DEFAULT_SOURCE@", &Forward<pa_source_info>,
                                              handler);
  }

  // The rest run with the server's lock held.

  // Sets the device to the wanted value and waits for the answer.
  void SetVolume(pa_context* context, const Device& device) {
    // Beyond the range is its nearest bound: never louder than the device's full volume.
    const double linear =
        static_cast<double>(std::clamp<Long>(*pending_, 0, kFullVolume)) / kFullVolume;
    pa_cvolume volume;
    if (pa_cvolume_set(&volume, device.channels, pa_sw_volume_from_linear(linear)) == nullptr) {
      SetPending(std::nullopt);
      return;
    }
    const pa_context_success_cb_t done = [](pa_context*, int success, void* self) {
      static_cast<LineControl*>(self)->OnSet(success != 0);
    };
    request_.reset(
        kind_ == Kind::Sink
            ? pa_context_set_sink_volume_by_index(context, device.index, &volume, done, this)
            : pa_context_set_source_volume_by_index(context, device.index, &volume, done, this));
    if (request_) {
      sent_ = pending_;
    } else {
      SetPending(std::nullopt);
    }
  }

  void SetPending(std::optional<Long> value) {
    pending_ = value;
    if (pending_ && !holding_) server_.Hold();
    if (!pending_ && holding_) server_.Release();
    holding_ = pending_.has_value();
  }

  void SendPending() {
    if (request_ || !pending_) return;
    // Without a ready context the held connection is being sought; the watcher sends the value
    // once the server answers.
    pa_context* context = server_.ReadyContext();
    if (context == nullptr) return;
    device_.reset();
    request_.reset(LookUp(context, &onDevice_));
    if (!request_) SetPending(std::nullopt);
  }

  void OnDevice(const Device* device, int eol) {
    if (device != nullptr) {
      device_ = *device;
      return;
    }
    // The lookup is over; libpulse keeps the operation alive until this callback returns.
    request_.reset();
    pa_context* context = server_.ReadyContext();
    if (!pending_ || context == nullptr) return;
    if (device_) {
      SetVolume(context, *device_);
    } else if (eol < 0 && pulse::TimedOut(context)) {
      SendPending();
    } else {
      // There is no default device now, and the value has nowhere to go.
      SetPending(std::nullopt);
    }
  }

  void OnSet(bool success) {
    request_.reset();
    // Confirmed, or refused for good: done, unless a later value waits. Given up unanswered: the
    // latest value goes out again.
    const bool timedOut = !success && pulse::TimedOut(server_.ReadyContext());
    if (!timedOut && pending_ == sent_) SetPending(std::nullopt);
    sent_.reset();
    SendPending();
  }

  void CancelRequest() {
    if (request_) pa_operation_cancel(request_.get());
    request_.reset();
    sent_.reset();
  }

  void OnConnection(pa_context* context) {
    if (context != nullptr) {
      SendPending();
      return;
    }
    // Dropped with the connection; the value wanted goes out on the next one.
    CancelRequest();
  }

  SoundServer::Private& server_;
  const Kind kind_;
  DeviceHandler onDevice_;
  bool found_ = false;  // the owner's thread only

  // Guarded by the server's lock.
  int watcher_ = 0;
  std::optional<Long> pending_;   // the value wanted, until the server confirms it
  bool holding_ = false;          // whether this line holds the connection for pending_
  pulse::OperationPtr request_;   // the lookup or the setting out
  std::optional<Device> device_;  // what the lookup out found
  std::optional<Long> sent_;      // the value of the setting out
};

cMixer::cMixer(std::shared_ptr<SoundServer> server, CriticalMessage showCritical)
    : server_(std::move(server)),
      showCritical_(std::move(showCritical)),
      SpeakerControl(std::make_unique<LineControl>(server_->d(), LineControl::Kind::Sink)),
      MicControl(std::make_unique<LineControl>(server_->d(), LineControl::Kind::Source)) {}

cMixer::~cMixer() = default;

cMixer::Long cMixer::meOpenMixer() {
  if (!server_->WaitForConnection(SoundServer::kConnectTimeLimit)) {
    MixerErr = kErrNoServer;
    if (showCritical_) showCritical_(kOpenFailedText, kOpenFailedTitle);
    return 0;
  }
  MixerErr = 0;
  if (FindLineControl(*SpeakerControl, kLookUpTimeLimit)) {
    SpeakerMinVolume = 0;
    SpeakerMaxVolume = kFullVolume;
  }
  if (FindLineControl(*MicControl, kLookUpTimeLimit)) {
    MicMinVolume = 0;
    MicMaxVolume = kFullVolume;
  }
  return 0;
}

void cMixer::prSpeakerVolume(Long value) {
  SpeakerVolume = value;
  WriteControlValue(*SpeakerControl, value);
}

void cMixer::prMicVolume(Long value) {
  MicVolume = value;
  WriteControlValue(*MicControl, value);
}

bool cMixer::FindLineControl(LineControl& control, std::chrono::milliseconds limit) {
  return control.Find(limit);
}

bool cMixer::WriteControlValue(LineControl& control, Long value) {
  if (!control.Found()) return false;
  control.Write(value);
  return true;
}

}  // namespace brumvale
