#pragma once

#include <memory>

namespace brumvale {

// One connection to the sound server (PulseAudio or PipeWire's PulseAudio service), shared by
// the sound service and the mixer. Connects lazily with a time limit and reconnects by itself
// when the server goes away. Nothing of libpulse shows in this header.
class SoundServer {
 public:
  static std::shared_ptr<SoundServer> Create();
  virtual ~SoundServer() = default;
  // ... filled in by the sound-output work
};

}  // namespace brumvale
