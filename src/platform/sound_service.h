#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "engine/interfaces.h"

namespace brumvale {

class SoundServer;

// Plays a RIFF/WAVE image from memory in a gapless endless loop through the sound server, in the
// image's own format: 16-bit PCM, or 32-bit float (see ParseWav), at whatever rate the server
// takes. Keeps its own copy of the image, made once per PlayLooped, so a loop may be as long as
// RIFF allows (two minutes of stereo float at 48 kHz are 46 MB); every call returns at once and
// none waits for the server. An image it cannot play (another sample format, malformed,
// truncated) still replaces the loop: what played stops and nothing plays. Without a server
// nothing plays, and nothing is reported; while a loop is wanted the service keeps looking for
// the server and starts the loop from its first frame when it answers, also after a restart.
// A stream the server has not made within libpulse's reply timeout (a frozen server) costs the
// connection, so that the server, when it wakes, keeps nothing of it; the loop then starts on
// the next connection in the same way.
class PulseSoundService : public SoundService {
 public:
  explicit PulseSoundService(std::shared_ptr<SoundServer> server);
  ~PulseSoundService() override;
  PulseSoundService(const PulseSoundService&) = delete;
  PulseSoundService& operator=(const PulseSoundService&) = delete;

  void PlayLooped(std::span<const std::uint8_t> image) override;
  // Shares an image still being made with its maker rather than copying it; a whole one is
  // copied as PlayLooped copies it.
  void PlayGrowing(std::shared_ptr<const GrowingImage> image) override;
  // Has the server make the stream for a 16-bit loop of this format, so that the loop that
  // follows is heard as soon as its data reach the server; a float loop gets a stream of its own.
  // The stream plays nothing on its own and is closed again when no loop comes within two seconds.
  void Prepare(std::uint32_t sampleRate, std::uint16_t channels) override;
  // A loop that plays stays on its device until its stream is opened again: by the next
  // PlayLooped, or after the stream or the connection was lost. A stream prepared for a loop is
  // closed, so that the loop opens one on the new device. A named sink that is not there (also
  // one removed while the loop played) is tried again every second, as a lost stream is; the
  // loop starts from its first frame once the sink is back.
  void SetOutputDevice(const std::string& name) override;
  void Purge() override;
  // The server's default sink, looked up while the connection is up (waiting at most half a
  // second); none without a connection.
  OutputDevice DefaultOutputDevice() override;
  // Reports the sink of the loop's stream, and of a stream prepared for a loop, with the
  // server's name and description; on the server's thread, or on the caller's when a call of
  // this service closes the stream.
  void WatchOutputDevice(std::function<void(const OutputDevice&)> report) override;
  // From the server's timing of the stream, interpolated by the local clock since the server's
  // last answer: the frame the server reckons its device is playing, after the device's own
  // latency (so not the frame this process writes, up to two seconds ahead). Each call asks the
  // server for fresh timing and never waits; none until the server's first answer, a moment
  // after the stream is made. It is as good as the latency the device reports: on the test
  // servers' null sinks, PulseAudio's and PipeWire's alike, it is within a few tens of
  // milliseconds of what the sink's monitor hears. It takes no account of the server's own
  // drop-outs (PipeWire's, see the test kit), which may put it off by their length.
  std::optional<std::size_t> LoopPosition() override;
  // Keeps one copy of the image's data for the whole round, and fills the silence of the other
  // channels as it writes.
  void PlayChannelsInTurn(std::span<const std::uint8_t> image,
                          std::span<const std::size_t> order) override;
  // The bytes of the copy of sound it keeps for a PlayLooped or PlayChannelsInTurn that plays
  // (or waits for the server); 0 while nothing plays, and for PlaySteps, whose images it shares.
  std::size_t LoopBytes();
  // A sequence made anew on a new stream (the server restarted, the device came back) goes on
  // from the frame last heard, which StepsPosition learns: fading in, as at its start. Its
  // position is as good as LoopPosition's.
  void PlaySteps(std::vector<LoopStep> steps, std::uint64_t from) override;
  std::optional<std::uint64_t> StepsPosition() override;
  // A held stream is made with PA_STREAM_START_CORKED, so not one of its frames is mixed before
  // its release; it is told of once the server has made it, on the server's thread. A stream
  // that the server moves is corked as soon as the move is told; what the new device mixed of
  // it until then is heard there.
  void HoldStreams(
      std::function<void(std::uint64_t stream, const std::string& device)> held) override;
  void ReleaseStream(std::uint64_t stream) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brumvale
