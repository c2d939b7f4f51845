// loop_watch: records the monitor of a sound server's null sink and checks, frame by frame, that
// what it hears is a WAV image repeated without end, from whatever frame of the image it first
// hears. Comes back by itself when the server or the sink goes away and returns, so that it can
// watch a program through faults.
//
//   loop_watch --image FILE.wav [--server ADDRESS] [--source NAME] [--seconds N]
//              [--fragment-ms N]
//
// The recording comes in pieces of --fragment-ms (100 by default). On PipeWire that is also the
// longest period the graph may run at while the watcher records: a shorter one makes the whole
// graph, the program's stream with it, run at a pace the program never asked for (it alone lets
// the graph run at its longest period, 2048 frames), and a loaded machine then misses the graph's
// deadlines more often than it would with the program playing alone.
//
// Prints a line for each event, led by the wall-clock time it was seen (seconds since the epoch,
// as `date +%s.%N` gives them):
//   T recording                 the monitor is recorded (again)
//   T lost                      the server or the sink went away
//   T overflow                  the watcher itself fell behind and lost frames
//   T exact F                   from frame F (recorded at T) on, a second and more of the image
//                               repeated exactly; after a departure, with the frames since it
//                               and the shift: how many of the image's frames were left out
//                               (positive) or how many frames put in (negative)
//   T departed F RUN heard ...  frame F is not the image's next frame; RUN frames had matched
// and, at the end (after --seconds, or on SIGINT or SIGTERM), one line of totals:
//   frames N watched N exact N departures N overflows N losses N
// `watched` counts the frames from the first exact one on, `exact` those of them that belong to
// runs of the image. Without --seconds it runs until it is stopped.

#include <pulse/pulseaudio.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/sound_server_p.h"
#include "platform/wav_image.h"

namespace {

using brumvale::pulse::ContextPtr;
using brumvale::pulse::StreamPtr;

constexpr std::uint32_t kRate = 44100;
// Frames that must follow the image to take the recording as the image at some frame.
constexpr std::size_t kLockFrames = 64;
// A run of the image this long counts as the loop heard exactly.
constexpr std::size_t kExactFrames = kRate;
// How soon a lost server or sink is looked for again.
constexpr pa_usec_t kRetryUsec = 100 * PA_USEC_PER_MSEC;

std::atomic<bool> stopRequested{false};

double Now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A stereo frame as one number, left channel in the low half.
using Frame = std::uint32_t;

// Follows the recording frame by frame against the image.
class LoopChecker {
 public:
  explicit LoopChecker(std::vector<Frame> loop) : loop_(std::move(loop)) {
    for (std::size_t i = 0; i < loop_.size(); ++i) starts_[loop_[i]].push_back(i);
  }

  void Feed(const Frame* frames, std::size_t count, double arrival) {
    for (std::size_t i = 0; i < count; ++i) FeedOne(frames[i], arrival);
  }

  // The recording broke off: what comes next is matched afresh.
  void Break() {
    locked_ = false;
    pending_.clear();
    departure_.reset();
  }

  void PrintTotals() const {
    std::printf("frames %zu watched %zu exact %zu departures %zu", frames_, watched_, exact_,
                departures_);
  }

 private:
  struct Pending {
    Frame frame;
    double arrival;
    std::size_t index;
  };

  void FeedOne(Frame frame, double arrival) {
    const std::size_t index = frames_++;
    if (everExact_) ++watched_;
    if (locked_) {
      if (frame == loop_[phase_]) {
        phase_ = (phase_ + 1) % loop_.size();
        ++run_;
        if (confirmed_) ++exact_;
        if (!confirmed_ && run_ >= kExactFrames) Confirm();
        return;
      }
      std::printf("%.3f departed %zu %zu heard %d %d instead of %d %d\n", arrival, index, run_,
                  Left(frame), Right(frame), Left(loop_[phase_]), Right(loop_[phase_]));
      ++departures_;
      locked_ = false;
      departure_ = {index, phase_};
    }
    pending_.push_back({frame, arrival, index});
    while (pending_.size() >= kLockFrames && !locked_) {
      TryLock();
      if (!locked_) pending_.pop_front();
    }
  }

  void TryLock() {
    const auto found = starts_.find(pending_.front().frame);
    if (found == starts_.end()) return;
    for (std::size_t start : found->second) {
      bool same = true;
      for (std::size_t k = 1; k < kLockFrames && same; ++k) {
        same = pending_[k].frame == loop_[(start + k) % loop_.size()];
      }
      if (!same) continue;
      locked_ = true;
      confirmed_ = false;
      phase_ = (start + kLockFrames) % loop_.size();
      run_ = kLockFrames;
      runStart_ = pending_.front();
      runShift_ = 0;
      if (departure_) {
        // Where the loop picked up again, against where it would be had it gone on: frames
        // left out when positive, put in (a gap) when negative, 0 for frames only changed.
        const std::size_t n = loop_.size();
        const std::size_t carriedOn = (departure_->phase + runStart_.index - departure_->index) % n;
        runShift_ = static_cast<std::ptrdiff_t>((start + n - carriedOn) % n);
        if (runShift_ > static_cast<std::ptrdiff_t>(n / 2)) runShift_ -= static_cast<std::ptrdiff_t>(n);
      }
      pending_.clear();
      return;
    }
  }

  void Confirm() {
    confirmed_ = true;
    if (departure_) {
      std::printf("%.3f exact %zu after %zu frames, shifted by %td\n", runStart_.arrival,
                  runStart_.index, runStart_.index - departure_->index, runShift_);
    } else {
      std::printf("%.3f exact %zu\n", runStart_.arrival, runStart_.index);
    }
    // The run's frames so far were exact too.
    if (!everExact_) {
      everExact_ = true;
      watched_ = frames_ - runStart_.index;
    }
    exact_ += run_;
  }

  static int Left(Frame f) { return static_cast<std::int16_t>(f & 0xFFFF); }
  static int Right(Frame f) { return static_cast<std::int16_t>(f >> 16); }

  struct Departure {
    std::size_t index;
    std::size_t phase;
  };

  const std::vector<Frame> loop_;
  std::optional<Departure> departure_;
  std::ptrdiff_t runShift_ = 0;
  std::unordered_map<Frame, std::vector<std::size_t>> starts_;
  std::deque<Pending> pending_;
  bool locked_ = false;
  bool confirmed_ = false;
  bool everExact_ = false;
  std::size_t phase_ = 0;
  std::size_t run_ = 0;
  Pending runStart_{};
  std::size_t frames_ = 0;
  std::size_t watched_ = 0;
  std::size_t exact_ = 0;
  std::size_t departures_ = 0;
};

// Records the monitor on a plain libpulse event loop; every failure leads to a new attempt.
class Watcher {
 public:
  Watcher(pa_mainloop_api* api, std::string server, std::string source, pa_usec_t fragment,
          LoopChecker& checker)
      : api_(api),
        server_(std::move(server)),
        source_(std::move(source)),
        fragment_(fragment),
        checker_(checker) {}

  void Connect() {
    DropStream();
    if (context_) {
      pa_context_set_state_callback(context_.get(), nullptr, nullptr);
      pa_context_disconnect(context_.get());
    }
    context_.reset(pa_context_new(api_, "brumvale loop watch"));
    pa_context_set_state_callback(
        context_.get(), [](pa_context*, void* self) { static_cast<Watcher*>(self)->OnContext(); },
        this);
    if (pa_context_connect(context_.get(), server_.empty() ? nullptr : server_.c_str(),
                           PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      RetryLater();
    }
  }

  // Lets go of the server without reporting it as a loss.
  void Close() {
    if (retry_ != nullptr) {
      api_->time_free(retry_);
      retry_ = nullptr;
    }
    DropStream();
    if (context_) {
      pa_context_set_state_callback(context_.get(), nullptr, nullptr);
      pa_context_disconnect(context_.get());
      context_.reset();
    }
  }

  void PrintTotals() const {
    checker_.PrintTotals();
    std::printf(" overflows %zu losses %zu\n", overflows_, losses_);
  }

 private:
  void OnContext() {
    const pa_context_state_t state = pa_context_get_state(context_.get());
    if (state == PA_CONTEXT_READY) {
      OpenStream();
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
      Lost();
      RetryLater();
    }
  }

  void DropStream() {
    if (!stream_) return;
    pa_stream_set_state_callback(stream_.get(), nullptr, nullptr);
    pa_stream_set_read_callback(stream_.get(), nullptr, nullptr);
    pa_stream_set_overflow_callback(stream_.get(), nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_.get()))) pa_stream_disconnect(stream_.get());
    stream_.reset();
  }

  void OpenStream() {
    DropStream();
    const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 2};
    stream_.reset(pa_stream_new(context_.get(), "loop watch", &spec, nullptr));
    pa_stream_set_state_callback(
        stream_.get(), [](pa_stream*, void* self) { static_cast<Watcher*>(self)->OnStream(); },
        this);
    pa_stream_set_read_callback(
        stream_.get(), [](pa_stream*, std::size_t, void* self) { static_cast<Watcher*>(self)->Read(); },
        this);
    pa_stream_set_overflow_callback(
        stream_.get(),
        [](pa_stream*, void* self) {
          auto* w = static_cast<Watcher*>(self);
          ++w->overflows_;
          std::printf("%.3f overflow\n", Now());
          w->checker_.Break();
        },
        this);
    // Room for seconds of pieces should this process be kept from reading.
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(pa_usec_to_bytes(4 * PA_USEC_PER_SEC, &spec));
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(fragment_, &spec));
    if (pa_stream_connect_record(stream_.get(), source_.c_str(), &attr,
                                 PA_STREAM_ADJUST_LATENCY) < 0) {
      Lost();
      RetryLater();
    }
  }

  void OnStream() {
    const pa_stream_state_t state = pa_stream_get_state(stream_.get());
    if (state == PA_STREAM_READY) {
      recording_ = true;
      std::printf("%.3f recording\n", Now());
    } else if (!PA_STREAM_IS_GOOD(state)) {
      // The sink went away with its monitor; the connection may still stand.
      Lost();
      RetryLater();
    }
  }

  void Read() {
    const double arrival = Now();
    while (pa_stream_readable_size(stream_.get()) > 0) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(stream_.get(), &data, &bytes) < 0 || bytes == 0) return;
      const std::size_t frames = bytes / sizeof(Frame);
      if (data != nullptr) {
        buffer_.resize(frames);
        std::memcpy(buffer_.data(), data, frames * sizeof(Frame));
      } else {
        buffer_.assign(frames, 0);  // a hole in the recording: silence
      }
      checker_.Feed(buffer_.data(), frames, arrival);
      pa_stream_drop(stream_.get());
    }
  }

  void Lost() {
    checker_.Break();
    if (recording_) {
      ++losses_;
      std::printf("%.3f lost\n", Now());
    }
    recording_ = false;
  }

  // A new stream on the same connection when it stands, else a new connection; never from
  // inside a callback of what it replaces.
  void RetryLater() {
    if (retry_ != nullptr) return;
    timeval when{};
    pa_timeval_add(pa_gettimeofday(&when), kRetryUsec);
    retry_ = api_->time_new(
        api_, &when,
        [](pa_mainloop_api* api, pa_time_event* e, const timeval*, void* self) {
          auto* w = static_cast<Watcher*>(self);
          api->time_free(e);
          w->retry_ = nullptr;
          if (w->context_ && pa_context_get_state(w->context_.get()) == PA_CONTEXT_READY) {
            w->OpenStream();
          } else {
            w->Connect();
          }
        },
        this);
  }

  pa_mainloop_api* api_;
  std::string server_;
  std::string source_;
  pa_usec_t fragment_;
  LoopChecker& checker_;
  ContextPtr context_;
  StreamPtr stream_;
  pa_time_event* retry_ = nullptr;
  std::vector<Frame> buffer_;
  bool recording_ = false;
  std::size_t overflows_ = 0;
  std::size_t losses_ = 0;
};

std::optional<std::vector<Frame>> LoadLoop(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  const std::optional<brumvale::Pcm16Wav> wav = brumvale::ParsePcm16Wav(image);
  if (!wav || wav->channels != 2 || wav->sampleRate != kRate) return std::nullopt;
  std::vector<Frame> frames(wav->data.size() / sizeof(Frame));
  std::memcpy(frames.data(), wav->data.data(), frames.size() * sizeof(Frame));
  return frames;
}

struct MainloopFree {
  void operator()(pa_mainloop* m) const { pa_mainloop_free(m); }
};

}  // namespace

int main(int argc, char** argv) {
  std::string image;
  std::string server;
  std::string source = "test.monitor";
  double seconds = 0;
  double fragmentMs = 100;
  bool fromStdin = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--image") {
      image = argv[i + 1];
    } else if (option == "--server") {
      server = argv[i + 1];
    } else if (option == "--source") {
      source = argv[i + 1];
    } else if (option == "--fragment-ms") {
      fragmentMs = std::atof(argv[i + 1]);
    } else if (option == "--stdin") {
      fromStdin = std::string(argv[i + 1]) == "1";
    } else if (option == "--seconds") {
      seconds = std::atof(argv[i + 1]);
    } else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  const std::optional<std::vector<Frame>> loop = LoadLoop(image);
  if (!loop || loop->empty()) {
    std::fprintf(stderr,
                 "usage: loop_watch --image FILE.wav [--server ADDRESS] [--source NAME] "
                 "[--seconds N] [--fragment-ms N]\n(the image: 16-bit stereo PCM at 44100 Hz)\n");
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  signal(SIGPIPE, SIG_IGN);
  struct sigaction stop {};
  stop.sa_handler = [](int) { stopRequested = true; };
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);

  LoopChecker checker(*loop);
  if (fromStdin) {
    // Another recorder's raw frames, until it ends or the time is up.
    const double end = seconds > 0 ? Now() + seconds : 0;
    std::vector<Frame> frames(1024);
    std::printf("%.3f recording\n", Now());
    while (!stopRequested && (end == 0 || Now() < end)) {
      const std::size_t n = std::fread(frames.data(), sizeof(Frame), frames.size(), stdin);
      if (n == 0) break;
      checker.Feed(frames.data(), n, Now());
    }
    checker.PrintTotals();
    std::printf(" overflows 0 losses 0\n");
    return 0;
  }

  std::unique_ptr<pa_mainloop, MainloopFree> mainloop(pa_mainloop_new());
  Watcher watcher(pa_mainloop_get_api(mainloop.get()), server, source,
                  static_cast<pa_usec_t>(std::max(1.0, fragmentMs) * 1000), checker);
  watcher.Connect();
  const double end = seconds > 0 ? Now() + seconds : 0;
  while (!stopRequested && (end == 0 || Now() < end)) {
    // Wakes at least every 100 ms to look at the clock and the signals.
    if (pa_mainloop_prepare(mainloop.get(), 100 * 1000) < 0) break;
    if (pa_mainloop_poll(mainloop.get()) < 0) break;
    if (pa_mainloop_dispatch(mainloop.get()) < 0) break;
  }
  watcher.Close();
  watcher.PrintTotals();
  return 0;
}
