#pragma once

// The sound server's output devices (its sinks) as the command line and the run without a window
// need them: which there are and which is the default, and the volume and mute of one of them,
// read, set exactly, and watched for changes. Unlike the window's mixer, which writes the default
// sink's volume without ever reading it, this reads what the device really has, so that a run can
// lower a loud device and never raise a quiet one, and put back afterwards what it found.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brumvale {

class SoundServer;

// An output device as the server lists it.
struct ListedDevice {
  std::string name;         // as `pactl list sinks short` names it
  std::string description;  // the server's human-readable name; may be empty
  bool isDefault = false;   // the server's default sink, where a new stream plays
  bool operator==(const ListedDevice&) const = default;
};

// A device's volume, a value per channel in the server's own volume units (PA_VOLUME_NORM, 65536,
// is 0 dB), exactly as the server holds it, and its mute.
struct DeviceLevel {
  std::vector<std::uint32_t> channels;
  bool muted = false;
  bool operator==(const DeviceLevel&) const = default;

  // The loudest channel's volume in dB; none for a level with no channels; -infinity at 0.
  std::optional<double> LoudestDb() const;
  // This level with every channel at `dB`.
  DeviceLevel AllAt(double dB) const;
  // This level scaled so that its loudest channel is at `dB` and the balance between the
  // channels stays; where it is already at or below `dB`, the level itself.
  DeviceLevel LoweredTo(double dB) const;
};

class OutputDevices {
 public:
  // How long a request waits for the server's answer.
  static constexpr std::chrono::milliseconds kAnswerLimit{2000};

  // Requests go over `server`'s connection; none waits for a server that is not connected.
  explicit OutputDevices(std::shared_ptr<SoundServer> server);
  ~OutputDevices();
  OutputDevices(const OutputDevices&) = delete;
  OutputDevices& operator=(const OutputDevices&) = delete;

  // The server's sinks in the server's order, the default one marked; none when the server is
  // not connected or does not answer within `limit`.
  std::optional<std::vector<ListedDevice>> List(std::chrono::milliseconds limit = kAnswerLimit);

  // The level of the sink named `name`; none when there is no such sink, no connection or no
  // answer within `limit`.
  std::optional<DeviceLevel> Level(const std::string& name,
                                   std::chrono::milliseconds limit = kAnswerLimit);

  // Sets the sink's channel volumes to `level`'s (its mute is left as it is) and waits for the
  // server to confirm; whether it did. A level whose number of channels is not the sink's is
  // refused.
  bool SetLevel(const std::string& name, const DeviceLevel& level,
                std::chrono::milliseconds limit = kAnswerLimit);

  // Calls `changed` with a sink's name whenever the server says the sink changed (its volume,
  // its mute, anything else), or appeared, on the server's own thread: `changed` must not call
  // this object or wait for the server, only hand the name on. Replaces the function given before;
  // an empty one ends the reports, and once the call returns the former one is no longer called.
  // Keeps watching across reconnections.
  void Watch(std::function<void(const std::string& name)> changed);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brumvale
