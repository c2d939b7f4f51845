#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "engine/interfaces.h"

namespace brumvale {

class SoundServer;

// Plays a RIFF/WAVE image from memory in a gapless endless loop through the sound server.
// Keeps its own copy of the image; every call returns at once.
class PulseSoundService : public SoundService {
 public:
  explicit PulseSoundService(std::shared_ptr<SoundServer> server);
  ~PulseSoundService() override;
  PulseSoundService(const PulseSoundService&) = delete;
  PulseSoundService& operator=(const PulseSoundService&) = delete;

  void PlayLooped(std::span<const std::uint8_t> image) override;
  void Purge() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brumvale
