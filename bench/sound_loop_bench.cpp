// Plays the generator's one-second image through the sound service into the null sink of a
// private sound server (PulseAudio, or PipeWire with BRUMVALE_TEST_SERVER=pipewire) and reports:
//  - the time from the play call to the first sound at the sink (as its monitor delivers it),
//    for a first play on a new connection and for plays on a connection already up;
//  - the time from the purge call to the last sound at the sink;
//  - the CPU time this process used while the loop ran for --seconds (60 by default), with no
//    recorder attached, and what the server used meanwhile;
//  - a soak of --soak seconds (30 by default) with twice as many busy threads as there are
//    cores: how many of the frames the monitor heard repeat the loop exactly (a gap, a repeated
//    or a dropped frame ends the run of exact frames).
//
//   sound_loop_bench [--seconds N] [--soak N]

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sound_server.h"
#include "platform/sound_service.h"
#include "pulse_testkit.h"

namespace {

using namespace std::chrono_literals;
using brumvale::PulseSoundService;
using brumvale::SoundServer;
using brumvale::testkit::Clock;
using brumvale::testkit::MonitorRecorder;

constexpr int kChannels = brumvale::testkit::kSinkChannels;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double CpuSeconds(const rusage& u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// User and system time of another process, in seconds.
double ProcessCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::vector<std::string> fields;
  std::string field;
  for (char c : stat.substr(close + 2)) {
    if (c == ' ') {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  // Fields 14 and 15 of the whole line (utime, stime); the list starts at field 3.
  if (fields.size() < 13) return 0;
  return static_cast<double>(std::stoull(fields[11]) + std::stoull(fields[12])) /
         static_cast<double>(sysconf(_SC_CLK_TCK));
}

// All the server's processes together (on PipeWire, the graph and its pulse service both work
// for the loop).
double ServerCpuSeconds(const brumvale::testkit::PrivateServer& server) {
  double seconds = 0;
  for (pid_t pid : server.Pids()) seconds += ProcessCpuSeconds(pid);
  return seconds;
}

// When the piece holding `frame` reached the recorder.
Clock::time_point ArrivalOf(const MonitorRecorder& recorder, std::size_t frame) {
  for (const auto& piece : recorder.Pieces()) {
    if (piece.endFrame > frame) return piece.arrival;
  }
  return Clock::now();
}

// Play call to first sound at the monitor, in ms; negative when nothing sounded.
double FirstSound(PulseSoundService& sound, const std::vector<std::uint8_t>& image,
                  const MonitorRecorder& recorder) {
  const std::size_t from = recorder.Frames();
  const auto called = Clock::now();
  sound.PlayLooped(image);
  const std::ptrdiff_t frame = recorder.WaitForSound(3s, from);
  if (frame < 0) return -1;
  return Ms(ArrivalOf(recorder, static_cast<std::size_t>(frame)) - called);
}

// Purge call to the last sound at the monitor, in ms.
double LastSound(PulseSoundService& sound, const MonitorRecorder& recorder) {
  const auto called = Clock::now();
  sound.Purge();
  const std::size_t from = recorder.Frames();
  recorder.WaitForFrames(from + 44100 / 2, 3s);
  const std::vector<std::int16_t> samples = recorder.Samples();
  std::size_t last = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (samples[i] != 0) last = i / kChannels;
  }
  return std::max(0.0, Ms(ArrivalOf(recorder, last) - called));
}

struct Summary {
  double median = 0;
  double max = 0;
};

Summary Summarise(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  if (values.empty()) return {};
  return {values[values.size() / 2], values.back()};
}

struct Soak {
  std::size_t heardFrames = 0;
  std::size_t exactFrames = 0;
};

// Loops `image` for `seconds` while twice as many busy threads as there are cores compete with
// the sound service, and compares what the monitor heard from the first sound on with the loop.
Soak SoakUnderLoad(const brumvale::testkit::PrivateServer& server,
                   const std::vector<std::uint8_t>& image, int seconds) {
  std::atomic<bool> busy{true};
  std::vector<std::thread> load;
  for (unsigned i = 0; i < 2 * std::max(1u, std::thread::hardware_concurrency()); ++i) {
    load.emplace_back([&busy] {
      volatile std::uint64_t spin = 0;
      while (busy.load(std::memory_order_relaxed)) spin = spin + 1;
    });
  }

  Soak soak;
  {
    MonitorRecorder recorder(server.Address());
    PulseSoundService sound(SoundServer::Create(server.Address()));
    sound.PlayLooped(image);
    const std::ptrdiff_t first = recorder.WaitForSound(3s);
    if (first >= 0) {
      recorder.WaitForFrames(static_cast<std::size_t>(first) + 44100u * seconds,
                             std::chrono::seconds(seconds + 5));
      const std::vector<std::int16_t> recording = recorder.Samples();
      const std::span<const std::int16_t> loop(
          reinterpret_cast<const std::int16_t*>(image.data() + 44), (image.size() - 44) / 2);
      // The monitor may miss the first moments of a new stream: count from where it heard the
      // loop's first frame.
      const std::ptrdiff_t start =
          brumvale::testkit::FindFrames(recording, loop, kChannels, 4410, first);
      if (start >= 0) {
        soak.heardFrames = recording.size() / kChannels - static_cast<std::size_t>(start);
        soak.exactFrames =
            brumvale::testkit::LoopedFramesMatching(recording, start, loop, kChannels).frames;
      }
    }
    sound.Purge();
  }
  busy = false;
  for (std::thread& t : load) t.join();
  return soak;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 60;
  int soakSeconds = 30;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--soak") == 0) soakSeconds = std::max(2, std::atoi(argv[i + 1]));
  }

  brumvale::testkit::PrivateServer server;
  if (!server.Start()) {
    std::fprintf(stderr, "could not start a private sound server\n%s", server.Log().c_str());
    return 1;
  }
  const std::vector<std::uint8_t> image = brumvale::testkit::GeneratorImage(1, 1000.0f);

  std::vector<double> cold;
  std::vector<double> warm;
  std::vector<double> purge;
  {
    MonitorRecorder recorder(server.Address());
    if (!recorder.Recording()) {
      std::fprintf(stderr, "could not record the monitor\n");
      return 1;
    }
    // An idle null sink sleeps for its longest latency (2 s) before it takes up the recorder's
    // short one; any client's first sound would wait for that (pacat's does).
    std::this_thread::sleep_for(2500ms);
    for (int i = 0; i < 5; ++i) {
      PulseSoundService sound(SoundServer::Create(server.Address()));
      cold.push_back(FirstSound(sound, image, recorder));
      std::this_thread::sleep_for(300ms);
      purge.push_back(LastSound(sound, recorder));
    }
    PulseSoundService sound(SoundServer::Create(server.Address()));
    sound.Purge();
    for (int i = 0; i < 10; ++i) {
      warm.push_back(FirstSound(sound, image, recorder));
      std::this_thread::sleep_for(300ms);
      purge.push_back(LastSound(sound, recorder));
    }
  }

  PulseSoundService sound(SoundServer::Create(server.Address()));
  sound.PlayLooped(image);
  std::this_thread::sleep_for(2s);  // past the start: the loop's steady cost is what counts
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  const double serverBefore = ServerCpuSeconds(server);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  const double serverAfter = ServerCpuSeconds(server);

  bool stillPlaying = false;
  {
    MonitorRecorder recorder(server.Address());
    stillPlaying = recorder.Recording() && recorder.WaitForSound(3s) >= 0;
  }
  sound.Purge();

  // White noise, unlike a tone, lines up with the recording in exactly one place.
  const Soak soak =
      SoakUnderLoad(server, brumvale::testkit::GeneratorImage(4, 1000.0f), soakSeconds);

  const Summary c = Summarise(cold);
  const Summary w = Summarise(warm);
  const Summary p = Summarise(purge);
  const double cpu = CpuSeconds(after) - CpuSeconds(before);
  std::printf("first sound, new connection : median %6.1f ms, max %6.1f ms (%zu plays)\n",
              c.median, c.max, cold.size());
  std::printf("first sound, connected      : median %6.1f ms, max %6.1f ms (%zu plays)\n",
              w.median, w.max, warm.size());
  std::printf("purge to last sound         : median %6.1f ms, max %6.1f ms (%zu purges)\n",
              p.median, p.max, purge.size());
  std::printf("loop of %d s: process CPU %.3f s (%.3f s per minute), %ld voluntary and %ld "
              "involuntary context switches\n",
              seconds, cpu, cpu * 60.0 / seconds, after.ru_nvcsw - before.ru_nvcsw,
              after.ru_nivcsw - before.ru_nivcsw);
  std::printf("server CPU meanwhile        : %.3f s\n", serverAfter - serverBefore);
  std::printf("still playing at the end    : %s\n", stillPlaying ? "yes" : "NO");
  std::printf("soak of %d s, cores overloaded: %zu of %zu frames heard repeat the loop exactly\n",
              soakSeconds, soak.exactFrames, soak.heardFrames);
  const auto silent = [](double v) { return v < 0; };
  const bool soakExact = soak.heardFrames > 0 && soak.exactFrames == soak.heardFrames;
  const bool ok = stillPlaying && soakExact && std::none_of(cold.begin(), cold.end(), silent) &&
                  std::none_of(warm.begin(), warm.end(), silent);
  return ok ? 0 : 1;
}
