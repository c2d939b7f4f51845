#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/module1.h"
#include "engine/raster_canvas.h"

namespace brumvale::testing {

// Records what the rendering pass asks of the window, and lets a test act at the yield.
class RecordingHost : public RenderHost {
 public:
  void SetBusyVisible(bool visible) override { events.push_back(visible ? "busy on" : "busy off"); }
  void DoEvents() override {
    events.push_back("events");
    if (onDoEvents) onDoEvents();
  }
  ChannelSettings ReadChannelSettings() override {
    events.push_back("channels");
    return channels;
  }

  ChannelSettings channels;
  std::function<void()> onDoEvents;
  std::vector<std::string> events;
};

class RecordingSound : public SoundService {
 public:
  void PlayLooped(std::span<const std::uint8_t>) override { ++plays; }
  void Purge() override { ++purges; }

  int plays = 0;
  int purges = 0;
};

// The engine as the window sets it up at start-up: 44,100 Hz, 16-bit stereo, header filled.
struct EngineFixture {
  RecordingHost host;
  RecordingSound sound;
  Module1 module{host, sound};
  RasterCanvas pic{369, 113};
  float frequency = 1000.0f;
  float duration = 1.0f;
  std::int16_t generateWave = 0;

  EngineFixture() {
    module.SampleRate = 44100;
    module.BitDepthIndex = 1;
    module.FillWavHeader();
    module.AmplitudeScale = 1;
    module.WaveKind = kSine;
  }

  void Preview(std::int32_t kind) {
    module.WaveKind = kind;
    generateWave = 0;
    module.RenderWave(pic, 8214.0f, frequency, duration, generateWave);
  }

  void Synthesise(std::int32_t kind, float amplitude = 8214.0f) {
    module.WaveKind = kind;
    generateWave = -1;
    module.RenderWave(pic, amplitude, frequency, duration, generateWave);
    generateWave = 0;
  }

  std::int16_t Sample(std::size_t frame, int channel) const {
    const std::size_t at = 44 + 4 * frame + 2 * static_cast<std::size_t>(channel);
    return static_cast<std::int16_t>(module.WavImage[at] | (module.WavImage[at + 1] << 8));
  }
  std::size_t Frames() const { return (module.WavImage.size() - 44) / 4; }
};

}  // namespace brumvale::testing
