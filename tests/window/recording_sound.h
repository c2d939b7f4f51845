#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/interfaces.h"

namespace brumvale::testing {

using Image = std::vector<std::uint8_t>;

// Records what the window asks of the sound service. `OnPlay` runs inside PlayLooped, that is
// right before the play procedure's yield; `OnPurge` inside Purge.
class RecordingSound : public SoundService {
 public:
  struct Call {
    bool play;
    Image image;
  };

  void PlayLooped(std::span<const std::uint8_t> image) override {
    calls.push_back({true, Image(image.begin(), image.end())});
    if (OnPlay) OnPlay();
  }
  void Purge() override {
    calls.push_back({false, {}});
    if (OnPurge) OnPurge();
  }
  OutputDevice DefaultOutputDevice() override { return defaultDevice; }
  void WatchOutputDevice(std::function<void(const OutputDevice&)> report) override {
    reportDevice = std::move(report);
  }
  // Tells the window's watcher, if any, that the sound plays on `device`.
  void Report(const OutputDevice& device) const {
    if (reportDevice) reportDevice(device);
  }

  // "P" for each play, "S" for each purge, in order.
  std::string Sequence() const {
    std::string s;
    for (const Call& call : calls) s += call.play ? 'P' : 'S';
    return s;
  }
  const Image& LastPlayed() const {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
      if (it->play) return it->image;
    }
    static const Image none;
    return none;
  }

  std::vector<Call> calls;
  std::function<void()> OnPlay;
  std::function<void()> OnPurge;
  OutputDevice defaultDevice;
  std::function<void(const OutputDevice&)> reportDevice;
};

}  // namespace brumvale::testing
