#pragma once

#include <chrono>

#include <QString>

#include "platform/sound_server.h"

namespace brumvale {

// The default sink of `server` as its user knows it: its description ("Built-in Audio Analog
// Stereo"), or its name where it has none. Empty when the server has no default sink or gives
// no answer within `limit`, which includes connecting first if need be. Waits for the answer;
// not for the server's own thread.
QString DefaultSinkDescription(SoundServer& server,
                               std::chrono::milliseconds limit = SoundServer::kConnectTimeLimit);

}  // namespace brumvale
