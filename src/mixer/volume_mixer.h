#pragma once

#include <cstdint>

namespace brumvale {

// The mixer as the window uses it: opened once at start-up, then the speaker line's bounds and
// volume. cMixer is the real one; a widget test hands the window a fake. Use from one thread.
class VolumeMixer {
 public:
  using Long = std::int32_t;

  virtual ~VolumeMixer() = default;

  // Opens the mixer, at most once; always 0, the outcome is in prMixerErr and the bounds.
  virtual Long meOpenMixer() = 0;
  // 0 once the mixer is open, else an error number.
  virtual Long prMixerErr() const = 0;

  // The speaker line's bounds: both 0 before the open and where the line has no device.
  virtual Long prSpeakerMinVolume() const = 0;
  virtual Long prSpeakerMaxVolume() const = 0;
  // Sets the speaker volume (values beyond the bounds count as the nearest one).
  virtual void prSpeakerVolume(Long value) = 0;
  // The value last written; 0 before the first write.
  virtual Long prSpeakerVolume() const = 0;
};

}  // namespace brumvale
