#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "mixer/volume_mixer.h"

namespace brumvale {

class SoundServer;

// The system volume of two mixer lines on the sound server: the speakers are the default sink,
// the microphone is the default source. Each line that has a device offers the range 0 to 65535
// as linear amplitude: a value v sets every channel of the device to
// pa_sw_volume_from_linear(v / 65535), so that decibels computed from v are the attenuation
// really applied. The object only writes volumes; it never reads the device's, so a volume
// changed elsewhere is not seen here and the next write replaces it.
//
// Writes return at once, whatever the server does: they go out on the server's own thread, in
// the order written, and values written faster than the server answers are merged so that the
// last one always arrives, also at a server that stopped answering for longer than libpulse
// waits for an answer. The writes follow the default device when the user switches to
// another. Use from one thread.
class cMixer final : public VolumeMixer {
 public:
  // Shows `text` under `title` with a critical-stop icon and an OK button only, and returns
  // once the user has closed it.
  using CriticalMessage = std::function<void(const std::string& text, const std::string& title)>;

  // prMixerErr after meOpenMixer found no sound server within the time limit.
  static constexpr Long kErrNoServer = 2;
  // The upper bound of a line that has a device.
  static constexpr Long kFullVolume = 65535;

  cMixer(std::shared_ptr<SoundServer> server, CriticalMessage showCritical);
  ~cMixer() override;
  cMixer(const cMixer&) = delete;
  cMixer& operator=(const cMixer&) = delete;

  // Connects to the sound server, waiting at most its connect time limit, and looks up the
  // default sink and source. Without a server it shows "Could   not   open   the   mixer." once
  // and every bound stays 0; a missing device leaves its line's bounds at 0 and 0 without a
  // message. Always returns 0; the outcome is in prMixerErr and the bounds. Call once.
  Long meOpenMixer() override;
  // 0 once the mixer is open, else kErrNoServer.
  Long prMixerErr() const override { return MixerErr; }

  Long prSpeakerMinVolume() const override { return SpeakerMinVolume; }
  Long prSpeakerMaxVolume() const override { return SpeakerMaxVolume; }
  // Keeps `value` and sets the default sink to it (values beyond the range count as its
  // nearest bound). Nothing is written when the line had no device at open.
  void prSpeakerVolume(Long value) override;
  // The value last written, whether or not it reached the device; 0 before the first write.
  Long prSpeakerVolume() const override { return SpeakerVolume; }

  // The same for the microphone line.
  Long prMicMinVolume() const { return MicMinVolume; }
  Long prMicMaxVolume() const { return MicMaxVolume; }
  void prMicVolume(Long value);
  Long prMicVolume() const { return MicVolume; }

 private:
  // A line's device on the server and the write on its way to it (cmixer.cpp).
  class LineControl;

  // Looks the line's default device up, waiting at most `limit`; true when there is one.
  bool FindLineControl(LineControl& control, std::chrono::milliseconds limit);
  // Hands `value` to the line's device; false when the line has no device to write to.
  bool WriteControlValue(LineControl& control, Long value);

  std::shared_ptr<SoundServer> server_;
  CriticalMessage showCritical_;
  std::unique_ptr<LineControl> SpeakerControl;
  std::unique_ptr<LineControl> MicControl;

  Long MixerErr = 0;
  Long SpeakerMinVolume = 0;
  Long SpeakerMaxVolume = 0;
  Long SpeakerVolume = 0;
  Long MicMinVolume = 0;
  Long MicMaxVolume = 0;
  Long MicVolume = 0;
};

}  // namespace brumvale
