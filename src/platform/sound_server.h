#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace brumvale {

// One connection to the sound server (PulseAudio or PipeWire's PulseAudio service), shared by
// the sound service and the mixer. It runs its own event thread, connects lazily, gives up an
// attempt that takes longer than the connect time limit, and, while a user of it asks to stay
// connected, reconnects by itself after the server went away. Nothing of libpulse shows in this
// header: code of the platform and the mixer reaches the server through SoundServer::Private
// (sound_server_p.h).
class SoundServer {
 public:
  // An attempt to connect that has not succeeded after this long is abandoned.
  static constexpr std::chrono::milliseconds kConnectTimeLimit{2000};

  // `address` names the server as libpulse does ("unix:/run/user/1000/pulse/native"); empty
  // means the user's own server, found as every other client finds it (PULSE_SERVER, the
  // session's runtime directory). Never starts a server of its own.
  static std::shared_ptr<SoundServer> Create(const std::string& address = {});

  ~SoundServer();
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  // True while the connection is up and ready for requests.
  bool IsConnected() const;

  // Starts connecting unless a connection is up or under way, and waits at most `limit` for it.
  // Returns IsConnected(). Must not be called from the server's own thread.
  bool WaitForConnection(std::chrono::milliseconds limit = kConnectTimeLimit);

  class Private;
  Private& d() { return *d_; }

 private:
  explicit SoundServer(const std::string& address);
  std::unique_ptr<Private> d_;
};

}  // namespace brumvale
