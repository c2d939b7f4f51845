#include "platform/default_sink.h"

#include "platform/sound_server_p.h"

namespace brumvale {

QString DefaultSinkDescription(SoundServer& server, std::chrono::milliseconds limit) {
  // Written on the server's thread; Run has ended the lookup before it returns.
  QString found;
  const auto answer = [](pa_context*, const pa_sink_info* info, int, void* out) {
    if (info == nullptr) return;
    const char* text = info->description != nullptr && info->description[0] != '\0'
                           ? info->description
                           : info->name;
    *static_cast<QString*>(out) = QString::fromUtf8(text);
  };
  const bool answered = server.d().Run(
      [&](pa_context* context) {
        return pa_context_get_sink_info_by_name(context, "@DEFAULT_SINK@", answer, &found);
      },
      limit);
  return answered ? found : QString();
}

}  // namespace brumvale
