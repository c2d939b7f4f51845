#pragma once

// A mixer for the window tests that have no business with the sound server: its open finds at
// once the speaker bounds a sink gives the real mixer (0 to 65535), and it notes what the window
// asks of it.

#include <string>
#include <vector>

#include "mixer/volume_mixer.h"

namespace brumvale::testing {

class FakeMixer : public VolumeMixer {
 public:
  // `log`, if any, gets "open" for each open and "speaker <value>" for each speaker write.
  explicit FakeMixer(std::vector<std::string>* log = nullptr) : log_(log) {}

  Long meOpenMixer() override {
    Note("open");
    max_ = 65535;
    return 0;
  }
  Long prMixerErr() const override { return 0; }
  Long prSpeakerMinVolume() const override { return 0; }
  Long prSpeakerMaxVolume() const override { return max_; }
  void prSpeakerVolume(Long value) override {
    Note("speaker " + std::to_string(value));
    volume_ = value;
  }
  Long prSpeakerVolume() const override { return volume_; }

 private:
  void Note(const std::string& entry) {
    if (log_ != nullptr) log_->push_back(entry);
  }

  std::vector<std::string>* log_;
  Long max_ = 0;  // no bounds before the open, as with the real mixer
  Long volume_ = 0;
};

}  // namespace brumvale::testing
