#include "platform/output_devices.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "platform/sound_server_p.h"

namespace brumvale {
namespace {

std::optional<pa_cvolume> CvolumeOf(const DeviceLevel& level) {
  if (level.channels.empty() || level.channels.size() > PA_CHANNELS_MAX) return std::nullopt;
  pa_cvolume volume{};
  volume.channels = static_cast<std::uint8_t>(level.channels.size());
  std::copy(level.channels.begin(), level.channels.end(), volume.values);
  if (pa_cvolume_valid(&volume) == 0) return std::nullopt;
  return volume;
}

DeviceLevel LevelOf(const pa_sink_info& info) {
  DeviceLevel level;
  level.channels.assign(info.volume.values, info.volume.values + info.volume.channels);
  level.muted = info.mute != 0;
  return level;
}

ChannelPosition PositionOf(pa_channel_position_t position) {
  using enum ChannelPosition;
  switch (position) {
    case PA_CHANNEL_POSITION_MONO:
      return FrontCenter;
    case PA_CHANNEL_POSITION_FRONT_LEFT:
      return FrontLeft;
    case PA_CHANNEL_POSITION_FRONT_RIGHT:
      return FrontRight;
    case PA_CHANNEL_POSITION_FRONT_CENTER:
      return FrontCenter;
    case PA_CHANNEL_POSITION_LFE:
      return Lfe;
    case PA_CHANNEL_POSITION_REAR_LEFT:
      return RearLeft;
    case PA_CHANNEL_POSITION_REAR_RIGHT:
      return RearRight;
    case PA_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER:
      return FrontLeftOfCenter;
    case PA_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER:
      return FrontRightOfCenter;
    case PA_CHANNEL_POSITION_REAR_CENTER:
      return RearCenter;
    case PA_CHANNEL_POSITION_SIDE_LEFT:
      return SideLeft;
    case PA_CHANNEL_POSITION_SIDE_RIGHT:
      return SideRight;
    case PA_CHANNEL_POSITION_TOP_CENTER:
      return TopCenter;
    case PA_CHANNEL_POSITION_TOP_FRONT_LEFT:
      return TopFrontLeft;
    case PA_CHANNEL_POSITION_TOP_FRONT_CENTER:
      return TopFrontCenter;
    case PA_CHANNEL_POSITION_TOP_FRONT_RIGHT:
      return TopFrontRight;
    case PA_CHANNEL_POSITION_TOP_REAR_LEFT:
      return TopRearLeft;
    case PA_CHANNEL_POSITION_TOP_REAR_CENTER:
      return TopRearCenter;
    case PA_CHANNEL_POSITION_TOP_REAR_RIGHT:
      return TopRearRight;
    default:
      return Other;
  }
}

std::vector<DeviceChannel> ChannelsOf(const pa_channel_map& map) {
  std::vector<DeviceChannel> channels;
  for (std::uint8_t c = 0; c < map.channels; ++c) {
    const char* name = pa_channel_position_to_pretty_string(map.map[c]);
    channels.push_back({PositionOf(map.map[c]), name != nullptr ? name : ""});
  }
  return channels;
}

// What is left until `deadline`; never below zero.
std::chrono::milliseconds Remaining(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return std::max(left, std::chrono::milliseconds(0));
}

}  // namespace

std::optional<double> DeviceLevel::LoudestDb() const {
  if (channels.empty()) return std::nullopt;
  return pa_sw_volume_to_dB(*std::max_element(channels.begin(), channels.end()));
}

DeviceLevel DeviceLevel::AllAt(double dB) const {
  DeviceLevel level = *this;
  std::fill(level.channels.begin(), level.channels.end(), pa_sw_volume_from_dB(dB));
  return level;
}

DeviceLevel DeviceLevel::LoweredTo(double dB) const {
  if (channels.empty()) return *this;
  const std::uint64_t target = pa_sw_volume_from_dB(dB);
  const std::uint64_t loudest = *std::max_element(channels.begin(), channels.end());
  if (loudest <= target) return *this;
  // As pa_cvolume_scale scales, for any number of channels: the loudest lands on the target
  // exactly, the others keep their share of it, rounded down.
  DeviceLevel level = *this;
  for (std::uint32_t& channel : level.channels) {
    channel = static_cast<std::uint32_t>(channel * target / loudest);
  }
  return level;
}

// The watch: the server tells which sink changed by its index only, so each index is looked up
// for the name. Bursts of events (a volume slider dragged) name the same sinks over and over; an
// index already waiting is not queued again, and one lookup is out at a time.
struct OutputDevices::Impl {
  explicit Impl(std::shared_ptr<SoundServer> s);
  ~Impl();

  // These run with the server's lock held.
  void ConnectionChanged(pa_context* context);
  void Subscribe(pa_context* context);
  void Unsubscribe();
  void OnEvent(pa_subscription_event_type_t type, std::uint32_t index);
  void LookUpNext();
  void OnSinkInfo(const pa_sink_info* info);
  void StopLookingUp();

  std::shared_ptr<SoundServer> server;
  SoundServer::Private& d;
  int watcher = 0;

  // Guarded by the server's lock.
  std::function<void(const std::string&)> changed;
  std::deque<std::uint32_t> waiting;  // sinks that changed, not yet looked up
  pulse::OperationPtr lookup;
  std::string found;  // the name the lookup out has found
};

OutputDevices::Impl::Impl(std::shared_ptr<SoundServer> s) : server(std::move(s)), d(server->d()) {
  SoundServer::Private::Lock lock(d);
  watcher = d.AddWatcher([this](pa_context* context) { ConnectionChanged(context); });
}

OutputDevices::Impl::~Impl() {
  SoundServer::Private::Lock lock(d);
  d.RemoveWatcher(watcher);
  if (changed) {
    Unsubscribe();
    d.Release();
  }
}

void OutputDevices::Impl::ConnectionChanged(pa_context* context) {
  if (context == nullptr) {
    // Requests of the lost connection are dead; the next connection is subscribed afresh.
    StopLookingUp();
  } else if (changed) {
    Subscribe(context);
  }
}

void OutputDevices::Impl::Subscribe(pa_context* context) {
  pa_context_set_subscribe_callback(
      context,
      [](pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* self) {
        static_cast<Impl*>(self)->OnEvent(type, index);
      },
      this);
  // Nobody waits for the confirmation: events flow once the server has it.
  pulse::OperationPtr(pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK, nullptr, nullptr));
}

void OutputDevices::Impl::Unsubscribe() {
  StopLookingUp();
  pa_context* context = d.ReadyContext();
  if (context == nullptr) return;
  pa_context_set_subscribe_callback(context, nullptr, nullptr);
  pulse::OperationPtr(pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_NULL, nullptr, nullptr));
}

void OutputDevices::Impl::OnEvent(pa_subscription_event_type_t type, std::uint32_t index) {
  if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK) return;
  if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
    // Gone, and nothing left to look up.
    std::erase(waiting, index);
    return;
  }
  if (std::find(waiting.begin(), waiting.end(), index) == waiting.end()) waiting.push_back(index);
  if (!lookup) LookUpNext();
}

void OutputDevices::Impl::LookUpNext() {
  pa_context* context = d.ReadyContext();
  while (!lookup && !waiting.empty() && context != nullptr) {
    const std::uint32_t index = waiting.front();
    waiting.pop_front();
    found.clear();
    lookup.reset(pa_context_get_sink_info_by_index(
        context, index,
        [](pa_context*, const pa_sink_info* info, int, void* self) {
          static_cast<Impl*>(self)->OnSinkInfo(info);
        },
        this));
  }
}

void OutputDevices::Impl::OnSinkInfo(const pa_sink_info* info) {
  if (info != nullptr) {
    if (info->name != nullptr) found = info->name;
    return;
  }
  // The lookup is over; libpulse keeps the operation alive until this returns. A sink removed
  // before its lookup was answered has no name, and goes unreported.
  lookup.reset();
  if (!found.empty() && changed) {
    // A copy, so that the function may replace itself while it runs.
    const auto report = changed;
    report(std::exchange(found, {}));
  }
  LookUpNext();
}

void OutputDevices::Impl::StopLookingUp() {
  waiting.clear();
  if (lookup) pa_operation_cancel(lookup.get());
  lookup.reset();
}

OutputDevices::OutputDevices(std::shared_ptr<SoundServer> server)
    : impl_(std::make_unique<Impl>(std::move(server))) {}

OutputDevices::~OutputDevices() = default;

std::optional<std::vector<ListedDevice>> OutputDevices::List(std::chrono::milliseconds limit) {
  if (!impl_->server->IsConnected()) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + limit;

  std::optional<std::string> defaultName;
  const bool serverAnswered = impl_->d.Run(
      [&defaultName](pa_context* context) {
        return pa_context_get_server_info(
            context,
            [](pa_context*, const pa_server_info* info, void* out) {
              if (info == nullptr) return;
              *static_cast<std::optional<std::string>*>(out) =
                  info->default_sink_name != nullptr ? info->default_sink_name : "";
            },
            &defaultName);
      },
      limit);
  if (!serverAnswered || !defaultName) return std::nullopt;

  struct Listing {
    std::vector<ListedDevice> devices;
    bool complete = false;
  } listing;
  const bool sinksAnswered = impl_->d.Run(
      [&listing](pa_context* context) {
        return pa_context_get_sink_info_list(
            context,
            [](pa_context*, const pa_sink_info* info, int eol, void* out) {
              auto& listing = *static_cast<Listing*>(out);
              if (info == nullptr) {
                listing.complete = eol > 0;
                return;
              }
              listing.devices.push_back({info->name != nullptr ? info->name : "",
                                         info->description != nullptr ? info->description : ""});
            },
            &listing);
      },
      Remaining(deadline));
  if (!sinksAnswered || !listing.complete) return std::nullopt;
  for (ListedDevice& device : listing.devices) device.isDefault = device.name == *defaultName;
  return std::move(listing.devices);
}

std::optional<DeviceLevel> OutputDevices::Level(const std::string& name,
                                                std::chrono::milliseconds limit) {
  if (name.empty() || !impl_->server->IsConnected()) return std::nullopt;
  std::optional<DeviceLevel> level;
  const bool answered = impl_->d.Run(
      [&](pa_context* context) {
        return pa_context_get_sink_info_by_name(
            context, name.c_str(),
            [](pa_context*, const pa_sink_info* info, int, void* out) {
              if (info != nullptr) *static_cast<std::optional<DeviceLevel>*>(out) = LevelOf(*info);
            },
            &level);
      },
      limit);
  return answered ? level : std::nullopt;
}

std::optional<std::vector<DeviceChannel>> OutputDevices::Channels(const std::string& name,
                                                                  std::chrono::milliseconds limit) {
  if (name.empty() || !impl_->server->IsConnected()) return std::nullopt;
  std::optional<std::vector<DeviceChannel>> channels;
  const bool answered = impl_->d.Run(
      [&](pa_context* context) {
        return pa_context_get_sink_info_by_name(
            context, name.c_str(),
            [](pa_context*, const pa_sink_info* info, int, void* out) {
              if (info != nullptr) {
                *static_cast<std::optional<std::vector<DeviceChannel>>*>(out) =
                    ChannelsOf(info->channel_map);
              }
            },
            &channels);
      },
      limit);
  return answered ? channels : std::nullopt;
}

bool OutputDevices::SetLevel(const std::string& name, const DeviceLevel& level,
                             std::chrono::milliseconds limit) {
  const std::optional<pa_cvolume> volume = CvolumeOf(level);
  if (!volume) return false;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The server would take a volume of one channel for all of a sink's, and silently ignore one
  // of another count: only the sink's own count is sent.
  const std::optional<DeviceLevel> present = Level(name, limit);
  if (!present || present->channels.size() != level.channels.size()) return false;

  bool success = false;
  const bool answered = impl_->d.Run(
      [&](pa_context* context) {
        return pa_context_set_sink_volume_by_name(
            context, name.c_str(), &*volume,
            [](pa_context*, int ok, void* out) { *static_cast<bool*>(out) = ok != 0; }, &success);
      },
      Remaining(deadline));
  return answered && success;
}

void OutputDevices::Watch(std::function<void(const std::string& name)> changed) {
  SoundServer::Private::Lock lock(impl_->d);
  const bool was = static_cast<bool>(impl_->changed);
  impl_->changed = std::move(changed);
  const bool is = static_cast<bool>(impl_->changed);
  if (is && !was) {
    // A watch follows the server across its restarts, so the connection is sought while it lasts.
    impl_->d.Hold();
    if (pa_context* context = impl_->d.ReadyContext()) impl_->Subscribe(context);
  } else if (!is && was) {
    impl_->Unsubscribe();
    impl_->d.Release();
  }
}

}  // namespace brumvale
