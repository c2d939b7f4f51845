#include "pulse_testkit.h"

#include <fcntl.h>
#include <pulse/pulseaudio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>

#include <QProcess>
#include <QStringList>

#include "engine/module1.h"
#include "engine/raster_canvas.h"
#include "platform/sound_server_p.h"
#include "platform/wav_image.h"

extern char** environ;

namespace brumvale::testkit {
namespace {

using namespace std::chrono_literals;

bool SocketAccepts(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  ::close(fd);
  return ok;
}

bool WaitForExit(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid || r < 0) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// Starts `args` (looked up on PATH) with `env`, its output appended to `out` and `err` (`out`
// emptied first when `fresh`); the process, or -1.
pid_t SpawnProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::filesystem::path& out, const std::filesystem::path& err,
                   bool fresh = false) {
  std::vector<std::string> argStore = args;
  std::vector<std::string> envStore = env;
  std::vector<char*> argv;
  for (auto& arg : argStore) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& entry : envStore) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(),
                                   O_WRONLY | O_CREAT | (fresh ? O_TRUNC : O_APPEND), 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

class QuietHost : public RenderHost {
 public:
  void SetBusyVisible(bool) override {}
  void DoEvents() override {}
  ChannelSettings ReadChannelSettings() override { return {}; }
};

class NoSound : public SoundService {
 public:
  void PlayLooped(std::span<const std::uint8_t>) override {}
  void Purge() override {}
};

}  // namespace

ServerKind ServerKindFromEnvironment() {
  const char* kind = std::getenv("BRUMVALE_TEST_SERVER");
  return kind != nullptr && std::string_view(kind) == "pipewire" ? ServerKind::PipeWire
                                                                 : ServerKind::PulseAudio;
}

PrivateServer::PrivateServer() : PrivateServer(std::vector<std::string>{kStereoSinkModule}) {}

PrivateServer::PrivateServer(std::vector<std::string> modules)
    : PrivateServer(std::move(modules), ServerKindFromEnvironment()) {}

PrivateServer::PrivateServer(std::vector<std::string> modules, ServerKind kind)
    : kind_(kind), modules_(std::move(modules)) {
  std::string pattern = (std::filesystem::temp_directory_path() / "brumvale-pulse-XXXXXX").string();
  if (::mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
}

PrivateServer::~PrivateServer() {
  Stop();
  if (!dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
}

bool PrivateServer::Start() {
  if (!processes_.empty()) return true;
  if (dir_.empty()) return false;

  // Nothing of the user's own session: no runtime directory, bus, display or settings of theirs.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (entry.starts_with("XDG_") || entry.starts_with("HOME=") || entry.starts_with("PULSE_") ||
        entry.starts_with("PIPEWIRE_") || entry.starts_with("DBUS_SESSION_BUS_ADDRESS=") ||
        entry.starts_with("DISPLAY=") || entry.starts_with("WAYLAND_DISPLAY=")) {
      continue;
    }
    env.emplace_back(entry);
  }
  env.push_back("XDG_RUNTIME_DIR=" + dir_.string());
  env.push_back("HOME=" + dir_.string());
  const bool started = kind_ == ServerKind::PipeWire ? StartPipeWire(env) : StartPulseAudio(env);
  if (!started) Stop();
  return started;
}

bool PrivateServer::StartPulseAudio(const std::vector<std::string>& env) {
  // The devices first: once the socket accepts, they are there.
  std::vector<std::string> args = {
      "pulseaudio",        "-n",
      "--daemonize=no",    "--exit-idle-time=-1",
      "--disallow-exit",   "--log-target=stderr",
      "--log-level=error",
  };
  for (const std::string& module : modules_) args.push_back("--load=" + module);
  args.push_back("--load=module-native-protocol-unix");
  return Spawn(args, env) && WaitForSocket(SocketPath(), 10s);
}

namespace {

// The arguments after the module's name: "sink_name=test rate=44100" gives {"sink_name=test",
// "rate=44100"}.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::string ArgumentOf(const std::vector<std::string>& words, std::string_view key) {
  for (const std::string& word : words) {
    if (word.size() > key.size() && word.starts_with(key) && word[key.size()] == '=') {
      return word.substr(key.size() + 1);
    }
  }
  return {};
}

struct ServerDefaults {
  bool answered = false;
  std::string sink;
  std::string source;
};

ServerDefaults DefaultsOf(const std::string& address);

}  // namespace

bool PrivateServer::StartPipeWire(const std::vector<std::string>& base) {
  // A fresh start, as a PulseAudio server without restore modules is: wireplumber keeps what
  // users chose (default devices, volumes) in its state folder.
  std::error_code ignored;
  std::filesystem::remove_all(dir_ / "state", ignored);
  std::error_code error;
  // The graph held at the null sink's rate, and no device monitors in wireplumber
  // (tests/server_config/README.md).
  std::filesystem::copy(
      BRUMVALE_SERVER_CONFIG, dir_ / "config",
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
      error);
  if (error) {
    std::ofstream(dir_ / "server.log", std::ios::app)
        << "could not copy " << BRUMVALE_SERVER_CONFIG << ": " << error.message() << "\n";
    return false;
  }
  // A null sink of another rate (a float sink at 48,000 Hz) has the graph at its rate instead;
  // the later fragment overrides the rate of clock.conf.
  for (const std::string& module : modules_) {
    const std::vector<std::string> words = Words(module);
    if (words.empty() || words[0] != "module-null-sink") continue;
    if (const std::string rate = ArgumentOf(words, "rate"); !rate.empty()) {
      std::ofstream(dir_ / "config" / "pipewire" / "pipewire.conf.d" / "sink-rate.conf")
          << "context.properties = {\n    default.clock.rate = " << rate
          << "\n    default.clock.allowed-rates = [ " << rate << " ]\n}\n";
    }
    break;
  }

  std::vector<std::string> env = base;
  env.push_back("XDG_CONFIG_HOME=" + (dir_ / "config").string());
  env.push_back("XDG_STATE_HOME=" + (dir_ / "state").string());
  env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir_ / "bus").string());
  env.push_back("PULSE_SERVER=" + Address());

  if (!Spawn({"dbus-daemon", "--session", "--nofork", "--nosyslog",
              "--address=unix:path=" + (dir_ / "bus").string()},
             env) ||
      !WaitForSocket(dir_ / "bus", 10s)) {
    return false;
  }
  if (!Spawn({"pipewire"}, env) || !WaitForSocket(dir_ / "pipewire-0", 10s)) return false;
  if (!Spawn({"wireplumber"}, env) || !Spawn({"pipewire-pulse"}, env) ||
      !WaitForSocket(SocketPath(), 10s)) {
    return false;
  }

  // pipewire-pulse makes a dummy sink whenever there is no other; a PulseAudio server has only
  // the devices it was given.
  if (!RunTool({"pactl", "unload-module", "module-always-sink"}, env)) return false;

  std::string sink;
  std::string source;
  for (const std::string& module : modules_) {
    std::vector<std::string> words = Words(module);
    if (words.empty()) continue;
    if (words[0] == "module-null-source") {
      // pipewire-pulse has no null source; a null sink of the source class is one.
      words[0] = "module-null-sink";
      const std::string name = ArgumentOf(words, "source_name");
      std::erase_if(words, [](const std::string& w) { return w.starts_with("source_name="); });
      words.push_back("sink_name=" + name);
      words.push_back("media.class=Audio/Source/Virtual");
      if (source.empty()) source = name;
    } else if (words[0] == "module-null-sink" && sink.empty()) {
      sink = ArgumentOf(words, "sink_name");
    }
    words.insert(words.begin(), {"pactl", "load-module"});
    if (!RunTool(words, env)) return false;
  }

  // The defaults are wireplumber's to set: once it shows them, it links streams too. Without a
  // sink, a passing one shows that it runs.
  std::optional<std::string> probe;
  if (sink.empty()) {
    sink = "brumvale-probe";
    probe = RunTool({"pactl", "load-module", "module-null-sink", "sink_name=" + sink}, env);
    if (!probe) return false;
  }
  // pipewire-pulse refuses to set a default until wireplumber has published its settings; the
  // request is repeated until it takes.
  const auto deadline = Clock::now() + 10s;
  for (int round = 0;; ++round) {
    const ServerDefaults defaults = DefaultsOf(Address());
    if (defaults.sink == sink && (source.empty() || defaults.source == source)) break;
    if (Clock::now() >= deadline) return false;
    if (round % 10 == 0) {
      RunTool({"pactl", "set-default-sink", sink}, env);
      if (!source.empty()) RunTool({"pactl", "set-default-source", source}, env);
    }
    std::this_thread::sleep_for(10ms);
  }
  if (probe) {
    if (!RunTool({"pactl", "unload-module", Words(*probe).at(0)}, env)) return false;
    while (DefaultsOf(Address()).sink == sink) {
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
  }
  return true;
}

bool PrivateServer::Spawn(const std::vector<std::string>& args,
                          const std::vector<std::string>& env) {
  const pid_t pid = SpawnProcess(args, env, dir_ / "server.log", dir_ / "server.log");
  if (pid < 0) {
    std::ofstream(dir_ / "server.log", std::ios::app) << "could not start " << args[0] << "\n";
    return false;
  }
  processes_.push_back({args[0], pid});
  return true;
}

std::optional<std::string> PrivateServer::RunTool(const std::vector<std::string>& args,
                                                  const std::vector<std::string>& env) const {
  const std::filesystem::path out = dir_ / "tool.out";
  const pid_t pid = SpawnProcess(args, env, out, dir_ / "server.log", true);
  if (pid < 0) return std::nullopt;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool PrivateServer::WaitForSocket(const std::filesystem::path& socket,
                                  std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    for (const Process& p : processes_) {
      int status = 0;
      if (::waitpid(p.pid, &status, WNOHANG) == p.pid) {
        std::ofstream(dir_ / "server.log", std::ios::app) << p.name << " ended early\n";
        std::erase_if(processes_, [&](const Process& q) { return q.pid == p.pid; });
        return false;
      }
    }
    if (SocketAccepts(socket)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

void PrivateServer::Stop() {
  if (processes_.empty()) return;
  if (paused_) Resume();
  // Clients of the server first, the bus last.
  for (auto p = processes_.rbegin(); p != processes_.rend(); ++p) {
    ::kill(p->pid, SIGTERM);
    if (!WaitForExit(p->pid, 5s)) {
      ::kill(p->pid, SIGKILL);
      WaitForExit(p->pid, 5s);
    }
  }
  processes_.clear();
}

void PrivateServer::Pause() {
  // Every process of the server but the bus: a pipewire-pulse that still answered while the
  // graph stood would not be frozen for its clients.
  for (auto p = processes_.rbegin(); p != processes_.rend(); ++p) {
    if (p->name != "dbus-daemon" && ::kill(p->pid, SIGSTOP) == 0) paused_ = true;
  }
}

void PrivateServer::Resume() {
  if (!paused_) return;
  for (const Process& p : processes_) ::kill(p.pid, SIGCONT);
  paused_ = false;
}

pid_t PrivateServer::Pid() const {
  for (const Process& p : processes_) {
    if (p.name == "pulseaudio" || p.name == "pipewire-pulse") return p.pid;
  }
  return -1;
}

std::vector<pid_t> PrivateServer::Pids() const {
  std::vector<pid_t> pids;
  for (const Process& p : processes_) pids.push_back(p.pid);
  return pids;
}

std::string PrivateServer::Log() const {
  std::ifstream in(dir_ / "server.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct MonitorRecorder::Impl {
  pulse::ThreadedMainloopPtr loop;
  pulse::ContextPtr context;
  pulse::StreamPtr stream;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  RecordFormat format;
  std::string sink;
  // The samples as they came, in `format`.
  std::vector<std::uint8_t> bytes;
  std::vector<Piece> pieces;
  bool recording = false;
  bool failed = false;

  void Fail() {
    {
      std::lock_guard guard(mutex);
      failed = true;
    }
    changed.notify_all();
  }

  static void ContextState(pa_context* c, void* self) {
    auto* impl = static_cast<Impl*>(self);
    const pa_context_state_t state = pa_context_get_state(c);
    if (state == PA_CONTEXT_READY) {
      impl->OpenStream();
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
      impl->Fail();
    }
  }

  void OpenStream() {
    const pa_sample_spec spec{format.isFloat ? PA_SAMPLE_FLOAT32LE : PA_SAMPLE_S16LE, format.rate,
                              format.channels};
    pa_channel_map map{};
    const bool mapped =
        format.channelMap != nullptr && pa_channel_map_parse(&map, format.channelMap) != nullptr;
    stream.reset(pa_stream_new(context.get(), "monitor recorder", &spec, mapped ? &map : nullptr));
    pa_stream_set_state_callback(
        stream.get(),
        [](pa_stream* s, void* self) {
          auto* impl = static_cast<Impl*>(self);
          const pa_stream_state_t state = pa_stream_get_state(s);
          if (state == PA_STREAM_READY) {
            {
              std::lock_guard guard(impl->mutex);
              impl->recording = true;
            }
            impl->changed.notify_all();
          } else if (!PA_STREAM_IS_GOOD(state)) {
            impl->Fail();
          }
        },
        this);
    pa_stream_set_read_callback(
        stream.get(),
        [](pa_stream* s, std::size_t, void* self) { static_cast<Impl*>(self)->Read(s); }, this);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(fragmentUsec, &spec));
    pa_stream_connect_record(stream.get(), (sink + ".monitor").c_str(), &attr,
                             PA_STREAM_ADJUST_LATENCY);
  }

  void Read(pa_stream* s) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_readable_size(s) > 0) {
      if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
      {
        std::lock_guard guard(mutex);
        // A hole is silence; all bits 0 is 0 in both formats.
        if (data != nullptr) {
          const auto* in = static_cast<const std::uint8_t*>(data);
          this->bytes.insert(this->bytes.end(), in, in + bytes);
        } else {
          this->bytes.insert(this->bytes.end(), bytes, 0);
        }
        pieces.push_back({Clock::now(), FramesLocked()});
      }
      changed.notify_all();
      pa_stream_drop(s);
    }
  }

  std::size_t FramesLocked() const { return bytes.size() / format.FrameBytes(); }

  template <typename Sample>
  std::vector<Sample> SamplesLocked() const {
    std::vector<Sample> samples(FramesLocked() * format.channels);
    // Nothing heard yet: no copy, whose pointers may then be null.
    if (!samples.empty()) {
      std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(Sample));
    }
    return samples;
  }

  std::ptrdiff_t FirstSoundFrameLocked(std::size_t from) const {
    // Any bit set in any sample: a float -0 counts as sound, which no test plays.
    const std::size_t frameBytes = format.FrameBytes();
    for (std::size_t at = from * frameBytes; at < FramesLocked() * frameBytes; ++at) {
      if (bytes[at] != 0) return static_cast<std::ptrdiff_t>(at / frameBytes);
    }
    return -1;
  }

  pa_usec_t fragmentUsec = 10000;
};

MonitorRecorder::MonitorRecorder(const std::string& address, std::chrono::milliseconds fragment,
                                 RecordFormat format, const std::string& sink)
    : impl_(std::make_unique<Impl>()) {
  impl_->format = format;
  impl_->sink = sink;
  impl_->fragmentUsec = static_cast<pa_usec_t>(fragment.count()) * 1000;
  impl_->loop.reset(pa_threaded_mainloop_new());
  impl_->context.reset(
      pa_context_new(pa_threaded_mainloop_get_api(impl_->loop.get()), "brumvale test recorder"));
  pa_context_set_state_callback(impl_->context.get(), &Impl::ContextState, impl_.get());
  if (pa_context_connect(impl_->context.get(), address.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) <
      0) {
    impl_->failed = true;
    return;
  }
  pa_threaded_mainloop_start(impl_->loop.get());
  std::unique_lock guard(impl_->mutex);
  impl_->changed.wait_for(guard, 5s, [&] { return impl_->recording || impl_->failed; });
}

MonitorRecorder::~MonitorRecorder() {
  pa_threaded_mainloop_stop(impl_->loop.get());
  if (impl_->stream) {
    pa_stream_set_read_callback(impl_->stream.get(), nullptr, nullptr);
    pa_stream_set_state_callback(impl_->stream.get(), nullptr, nullptr);
    pa_stream_disconnect(impl_->stream.get());
    impl_->stream.reset();
  }
  pa_context_set_state_callback(impl_->context.get(), nullptr, nullptr);
  pa_context_disconnect(impl_->context.get());
}

bool MonitorRecorder::Recording() const {
  std::lock_guard guard(impl_->mutex);
  return impl_->recording && !impl_->failed;
}

std::size_t MonitorRecorder::Frames() const {
  std::lock_guard guard(impl_->mutex);
  return impl_->FramesLocked();
}

std::vector<std::int16_t> MonitorRecorder::Samples() const {
  std::lock_guard guard(impl_->mutex);
  if (impl_->format.isFloat) return {};
  return impl_->SamplesLocked<std::int16_t>();
}

std::vector<float> MonitorRecorder::FloatSamples() const {
  std::lock_guard guard(impl_->mutex);
  if (!impl_->format.isFloat) return {};
  return impl_->SamplesLocked<float>();
}

std::vector<MonitorRecorder::Piece> MonitorRecorder::Pieces() const {
  std::lock_guard guard(impl_->mutex);
  return impl_->pieces;
}

bool MonitorRecorder::WaitForFrames(std::size_t frames, std::chrono::milliseconds limit) const {
  std::unique_lock guard(impl_->mutex);
  return impl_->changed.wait_for(guard, limit, [&] {
    return impl_->FramesLocked() >= frames || impl_->failed;
  }) && !impl_->failed;
}

std::ptrdiff_t MonitorRecorder::WaitForSound(std::chrono::milliseconds limit,
                                             std::size_t from) const {
  std::unique_lock guard(impl_->mutex);
  std::ptrdiff_t found = -1;
  std::size_t checked = from;
  impl_->changed.wait_for(guard, limit, [&] {
    found = impl_->FirstSoundFrameLocked(checked);
    checked = std::max(checked, impl_->FramesLocked());
    return found >= 0 || impl_->failed;
  });
  return found;
}

namespace {

struct MainloopFree {
  void operator()(pa_mainloop* m) const { pa_mainloop_free(m); }
};

template <typename Info>
void CollectVolumes(pa_context*, const Info* info, int, void* volumes) {
  if (info == nullptr) return;
  auto* out = static_cast<std::vector<double>*>(volumes);
  for (std::uint8_t ch = 0; ch < info->volume.channels; ++ch) {
    out->push_back(pa_sw_volume_to_linear(info->volume.values[ch]));
  }
}

// A connection of its own on a plain event loop, turned by hand until each answer is in.
class Probe {
 public:
  explicit Probe(const std::string& address, std::chrono::milliseconds limit = 5s)
      : loop_(pa_mainloop_new()),
        context_(pa_context_new(pa_mainloop_get_api(loop_.get()), "brumvale test probe")),
        deadline_(Clock::now() + limit) {
    if (pa_context_connect(context_.get(), address.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      return;
    }
    while (pa_context_get_state(context_.get()) != PA_CONTEXT_READY) {
      if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_.get())) || !Turn()) return;
    }
    ready_ = true;
  }
  ~Probe() { pa_context_disconnect(context_.get()); }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  // Runs the operation that `start` begins until it has finished; false if it could not.
  template <typename Start>
  bool Run(Start start) {
    if (!ready_) return false;
    pulse::OperationPtr operation(start(context_.get()));
    if (!operation) return false;
    while (pa_operation_get_state(operation.get()) == PA_OPERATION_RUNNING) {
      if (!Turn()) {
        pa_operation_cancel(operation.get());
        return false;
      }
    }
    return pa_operation_get_state(operation.get()) == PA_OPERATION_DONE;
  }

 private:
  bool Turn() {
    if (pa_mainloop_iterate(loop_.get(), 0, nullptr) == 0) std::this_thread::sleep_for(1ms);
    return Clock::now() < deadline_;
  }

  std::unique_ptr<pa_mainloop, MainloopFree> loop_;
  pulse::ContextPtr context_;
  Clock::time_point deadline_;
  bool ready_ = false;
};

Properties TextProperties(const pa_proplist* list) {
  Properties properties;
  void* state = nullptr;
  while (const char* key = pa_proplist_iterate(const_cast<pa_proplist*>(list), &state)) {
    if (const char* value = pa_proplist_gets(list, key)) properties[key] = value;
  }
  return properties;
}

}  // namespace

std::vector<double> DeviceVolumes(const std::string& address, Device kind,
                                  const std::string& name) {
  std::vector<double> volumes;
  Probe(address).Run([&](pa_context* context) {
    return kind == Device::Sink
               ? pa_context_get_sink_info_by_name(context, name.c_str(),
                                                  &CollectVolumes<pa_sink_info>, &volumes)
               : pa_context_get_source_info_by_name(context, name.c_str(),
                                                    &CollectVolumes<pa_source_info>, &volumes);
  });
  return volumes;
}

std::vector<PlaybackStream> PlaybackStreams(const std::string& address) {
  struct Found {
    // Sink input index, client index, properties.
    std::vector<std::tuple<std::uint32_t, std::uint32_t, Properties>> streams;
    std::map<std::uint32_t, Properties> clients;
  } found;
  Probe probe(address);
  const bool listed = probe.Run([&](pa_context* context) {
    return pa_context_get_sink_input_info_list(
        context,
        [](pa_context*, const pa_sink_input_info* info, int, void* out) {
          if (info == nullptr) return;
          static_cast<Found*>(out)->streams.emplace_back(info->index, info->client,
                                                         TextProperties(info->proplist));
        },
        &found);
  }) && probe.Run([&](pa_context* context) {
    return pa_context_get_client_info_list(
        context,
        [](pa_context*, const pa_client_info* info, int, void* out) {
          if (info == nullptr) return;
          static_cast<Found*>(out)->clients[info->index] = TextProperties(info->proplist);
        },
        &found);
  });
  std::vector<PlaybackStream> streams;
  if (!listed) return streams;
  for (auto& [index, client, properties] : found.streams) {
    streams.push_back({index, std::move(properties), found.clients[client]});
  }
  return streams;
}

bool MovePlaybackStream(const std::string& address, std::uint32_t index, const std::string& sink,
                        std::chrono::milliseconds limit) {
  // pipewire-pulse acknowledges a move before the session manager has the stream's new target,
  // and pactl, which leaves as soon as it has the acknowledgement, now and then moved nothing:
  // the session manager never heard of the target, the stream stayed where it was and no moved
  // event came. So the request keeps its connection until the server shows the stream on the
  // sink, and is asked again when it does not; a move that arrived late makes the next request
  // one to where the stream is already, which moves nothing.
  constexpr auto kMoveSettles = 1s;
  const auto deadline = Clock::now() + limit;
  Probe probe(address, limit);
  std::uint32_t target = PA_INVALID_INDEX;
  const bool found = probe.Run([&](pa_context* context) {
    return pa_context_get_sink_info_by_name(
        context, sink.c_str(),
        [](pa_context*, const pa_sink_info* info, int, void* out) {
          if (info != nullptr) *static_cast<std::uint32_t*>(out) = info->index;
        },
        &target);
  });
  if (!found || target == PA_INVALID_INDEX) return false;
  for (;;) {
    bool accepted = false;
    const bool asked = probe.Run([&](pa_context* context) {
      return pa_context_move_sink_input_by_index(
          context, index, target,
          [](pa_context*, int success, void* out) { *static_cast<bool*>(out) = success != 0; },
          &accepted);
    });
    if (!asked || !accepted) return false;
    const auto askAgain = Clock::now() + kMoveSettles;
    while (Clock::now() < askAgain) {
      std::uint32_t on = PA_INVALID_INDEX;
      const bool listed = probe.Run([&](pa_context* context) {
        return pa_context_get_sink_input_info(
            context, index,
            [](pa_context*, const pa_sink_input_info* info, int, void* out) {
              if (info != nullptr) *static_cast<std::uint32_t*>(out) = info->sink;
            },
            &on);
      });
      if (!listed) return false;
      if (on == target) return true;
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
  }
}

std::size_t WaitForPlaybackStreams(const std::string& address, std::size_t count,
                                   std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    const std::size_t streams = PlaybackStreams(address).size();
    if (streams == count || Clock::now() >= deadline) return streams;
    std::this_thread::sleep_for(100ms);
  }
}

namespace {

ServerDefaults DefaultsOf(const std::string& address) {
  std::unique_ptr<pa_mainloop, MainloopFree> loop(pa_mainloop_new());
  pulse::ContextPtr context(pa_context_new(pa_mainloop_get_api(loop.get()), "brumvale test probe"));
  ServerDefaults defaults;
  if (pa_context_connect(context.get(), address.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return defaults;
  }
  const auto deadline = Clock::now() + 5s;
  auto turn = [&] {
    if (pa_mainloop_iterate(loop.get(), 0, nullptr) == 0) std::this_thread::sleep_for(1ms);
    return Clock::now() < deadline;
  };
  while (pa_context_get_state(context.get()) != PA_CONTEXT_READY) {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context.get())) || !turn()) return defaults;
  }
  pulse::OperationPtr operation(pa_context_get_server_info(
      context.get(),
      [](pa_context*, const pa_server_info* info, void* out) {
        auto* d = static_cast<ServerDefaults*>(out);
        d->answered = true;
        if (info->default_sink_name != nullptr) d->sink = info->default_sink_name;
        if (info->default_source_name != nullptr) d->source = info->default_source_name;
      },
      &defaults));
  while (operation && pa_operation_get_state(operation.get()) == PA_OPERATION_RUNNING) {
    if (!turn()) {
      pa_operation_cancel(operation.get());
      break;
    }
  }
  pa_context_disconnect(context.get());
  return defaults;
}

}  // namespace

std::vector<double> WaitForDeviceVolumes(const std::string& address, Device kind,
                                         const std::string& name, std::size_t count, double linear,
                                         double toleranceDb, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  const double wantedDb = 20 * std::log10(linear);
  for (;;) {
    std::vector<double> volumes = DeviceVolumes(address, kind, name);
    const bool there =
        volumes.size() == count && std::all_of(volumes.begin(), volumes.end(), [&](double v) {
          if (linear <= 0 || v <= 0) return linear <= 0 && v <= 0;
          return std::abs(20 * std::log10(v) - wantedDb) <= toleranceDb;
        });
    if (there || Clock::now() >= deadline) return volumes;
    std::this_thread::sleep_for(10ms);
  }
}

std::optional<std::string> Pactl(const std::string& address, const std::vector<std::string>& args) {
  QStringList arguments{"--server", QString::fromStdString(address)};
  for (const std::string& arg : args) arguments.append(QString::fromStdString(arg));
  QProcess pactl;
  pactl.start("pactl", arguments);
  if (!pactl.waitForFinished(10000) || pactl.exitStatus() != QProcess::NormalExit ||
      pactl.exitCode() != 0) {
    return std::nullopt;
  }
  return pactl.readAllStandardOutput().trimmed().toStdString();
}

std::string WaitForDefaultSink(const std::string& address, const std::string& name,
                               std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    std::string sink = DefaultsOf(address).sink;
    if (sink == name || Clock::now() >= deadline) return sink;
    std::this_thread::sleep_for(10ms);
  }
}

bool ChooseDefaultSink(const std::string& address, const std::string& name,
                       const std::function<bool()>& heard, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  auto askAgain = Clock::now();
  while (!heard()) {
    if (Clock::now() >= deadline) return false;
    if (Clock::now() >= askAgain) {
      if (DefaultsOf(address).sink != name &&
          !Pactl(address, {"set-default-sink", name}).has_value()) {
        return false;
      }
      askAgain = Clock::now() + 1s;
    }
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

namespace {

template <typename Sample>
std::ptrdiff_t FindFramesOf(std::span<const Sample> recording, std::span<const Sample> pattern,
                            int channels, std::size_t matchFrames, std::size_t from) {
  const std::size_t n = matchFrames * channels;
  if (pattern.size() < n || recording.size() < n) return -1;
  for (std::size_t start = from * channels; start + n <= recording.size(); start += channels) {
    if (std::equal(pattern.begin(), pattern.begin() + n, recording.begin() + start)) {
      return static_cast<std::ptrdiff_t>(start / channels);
    }
  }
  return -1;
}

template <typename Sample>
std::ptrdiff_t FirstSoundFrameOf(std::span<const Sample> recording, int channels,
                                 std::size_t from) {
  for (std::size_t at = from * channels; at < recording.size(); ++at) {
    if (recording[at] != 0) return static_cast<std::ptrdiff_t>(at / channels);
  }
  return -1;
}

template <typename Sample>
std::vector<SoundStretch> SoundingStretchesOf(std::span<const Sample> recording, int channels,
                                              std::size_t gapFrames) {
  std::vector<SoundStretch> stretches;
  const std::size_t frames = recording.size() / static_cast<std::size_t>(channels);
  for (std::size_t frame = 0; frame < frames; ++frame) {
    const auto at = recording.begin() + static_cast<std::ptrdiff_t>(frame * channels);
    if (std::all_of(at, at + channels, [](Sample s) { return s == 0; })) continue;
    if (stretches.empty() || frame - stretches.back().end >= gapFrames) {
      stretches.push_back({frame, frame + 1});
    } else {
      stretches.back().end = frame + 1;
    }
  }
  return stretches;
}

// The comparison of LoopedFramesMatching, which also passes over a jump of whole periods ahead
// where `passLost` allows it.
template <typename Sample, typename PassLost>
LoopMatch MatchLoop(std::span<const Sample> recording, std::size_t start,
                    std::span<const Sample> loop, int channels, std::size_t phase,
                    std::size_t dropoutFrames, PassLost passLost) {
  const std::size_t loopFrames = loop.size() / channels;
  const std::size_t recordedFrames = recording.size() / channels;
  const auto silent = [&](std::size_t frame) {
    const auto at = recording.begin() + frame * channels;
    return std::all_of(at, at + channels, [](Sample s) { return s == 0; });
  };
  // Whether recorded frame `frame` is the loop's frame `n` after `phase` (n may be negative).
  const auto matches = [&](std::size_t frame, std::ptrdiff_t n) {
    const auto size = static_cast<std::ptrdiff_t>(loopFrames);
    const auto at =
        static_cast<std::size_t>(((static_cast<std::ptrdiff_t>(phase) + n) % size + size) % size);
    return std::equal(loop.begin() + at * channels, loop.begin() + (at + 1) * channels,
                      recording.begin() + frame * channels);
  };
  // How far the loop is ahead of the recorded frames: put back by drop-outs that held it up,
  // put forward by periods the recording lost.
  std::ptrdiff_t shift = 0;
  LoopMatch match;
  std::size_t& frames = match.frames;
  while (start + frames < recordedFrames) {
    const auto n = static_cast<std::ptrdiff_t>(frames);
    if (matches(start + frames, n + shift)) {
      ++frames;
      continue;
    }
    // A drop-out: silence no longer than allowed, or none; then the loop again, from the frames
    // the silence replaced on (in phase), up to where it had stopped (held up), a whole number
    // of periods ahead (lost by the recording), or the recording's end.
    std::size_t gap = 0;
    while (gap < dropoutFrames && start + frames + gap < recordedFrames &&
           silent(start + frames + gap)) {
      ++gap;
    }
    const std::size_t after = start + frames + gap;
    const std::size_t check = std::min<std::size_t>(64, recordedFrames - after);
    const auto goesOn = [&](std::ptrdiff_t by) {
      for (std::size_t k = 0; k < check; ++k) {
        if (!matches(after + k, static_cast<std::ptrdiff_t>(frames + gap + k) + shift + by)) {
          return false;
        }
      }
      return true;
    };
    std::optional<std::ptrdiff_t> by;
    for (std::size_t d = 0; d <= gap && gap > 0 && !by; ++d) {
      if (goesOn(-static_cast<std::ptrdiff_t>(d))) by = -static_cast<std::ptrdiff_t>(d);
    }
    for (std::size_t lost = kLostPeriodGrain; lost <= dropoutFrames && !by;
         lost += kLostPeriodGrain) {
      if (goesOn(static_cast<std::ptrdiff_t>(lost))) by = static_cast<std::ptrdiff_t>(lost);
    }
    if (!by) break;
    const Dropout dropout{start + frames, static_cast<std::int64_t>(phase + frames) + shift, gap,
                          *by};
    if (dropout.LostPeriods() && !passLost(dropout)) break;
    match.dropouts.push_back(dropout);
    shift += *by;
    frames += gap;
  }
  return match;
}

// The moments of the signal a recording heard in the loop's order, as [begin, end) stretches:
// broken where it departed from the loop, except where the loop was held up by exactly the
// frames it had reached.
std::vector<std::pair<std::int64_t, std::int64_t>> HeardStretches(const LoopMatch& match,
                                                                  std::size_t phase) {
  std::vector<std::pair<std::int64_t, std::int64_t>> stretches;
  std::int64_t begin = static_cast<std::int64_t>(phase);
  std::int64_t shift = 0;
  for (const Dropout& d : match.dropouts) {
    stretches.emplace_back(begin, d.moment);
    begin = d.moment + static_cast<std::int64_t>(d.silentFrames) + d.shift;
    shift += d.shift;
  }
  stretches.emplace_back(begin, static_cast<std::int64_t>(phase + match.frames) + shift);
  std::vector<std::pair<std::int64_t, std::int64_t>> joined;
  for (const auto& s : stretches) {
    if (!joined.empty() && joined.back().second == s.first) {
      joined.back().second = s.second;
    } else if (s.first < s.second) {
      joined.push_back(s);
    }
  }
  return joined;
}

template <typename Sample>
std::array<LoopMatch, 2> LoopedFramesMatchingPairOf(const LoopRecordingOf<Sample>& first,
                                                    const LoopRecordingOf<Sample>& second,
                                                    std::span<const Sample> loop, int channels,
                                                    std::size_t dropoutFrames) {
  const std::array<const LoopRecordingOf<Sample>*, 2> recordings = {&first, &second};
  // What each recorder heard: the comparison passing over every jump of whole periods.
  std::array<std::vector<std::pair<std::int64_t, std::int64_t>>, 2> heard;
  for (std::size_t i = 0; i < 2; ++i) {
    const LoopRecordingOf<Sample>& r = *recordings[i];
    heard[i] = HeardStretches(MatchLoop(r.samples, r.start, loop, channels, r.phase, dropoutFrames,
                                        [](const Dropout&) { return true; }),
                              r.phase);
  }
  std::array<LoopMatch, 2> matches;
  for (std::size_t i = 0; i < 2; ++i) {
    const LoopRecordingOf<Sample>& r = *recordings[i];
    const auto& other = heard[1 - i];
    std::optional<std::size_t> lastForgiven;
    matches[i] = MatchLoop(
        r.samples, r.start, loop, channels, r.phase, dropoutFrames, [&](const Dropout& d) {
          if (lastForgiven && d.frame - *lastForgiven < kLostPeriodSpacing) return false;
          // The frames the jump passed over, which the other recorder must have heard.
          const std::int64_t from = d.moment + static_cast<std::int64_t>(d.silentFrames);
          const std::int64_t to = from + d.shift;
          const bool heardByOther = std::any_of(other.begin(), other.end(), [&](const auto& s) {
            return s.first <= from && to <= s.second;
          });
          if (heardByOther) lastForgiven = d.frame;
          return heardByOther;
        });
  }
  return matches;
}

template <typename Sample>
std::string DescribeDepartureOf(std::span<const Sample> recording, std::size_t frame,
                                std::span<const Sample> loop, int channels) {
  const std::size_t recordedFrames = recording.size() / channels;
  const std::ptrdiff_t sound = FirstSoundFrameOf(recording, channels, frame);
  const std::size_t after = sound < 0 ? recordedFrames : static_cast<std::size_t>(sound);
  std::string text = "at frame " + std::to_string(frame) + " of " + std::to_string(recordedFrames) +
                     ": " + std::to_string(after - frame) + " silent frames, then ";
  constexpr std::size_t kShown = 64;
  if (after + kShown > recordedFrames) return text + "the end";
  // The loop twice over, so that frames across its seam are found too.
  std::vector<Sample> twice(loop.begin(), loop.end());
  twice.insert(twice.end(), loop.begin(), loop.end());
  const std::ptrdiff_t at = FindFramesOf(std::span<const Sample>(twice),
                                         recording.subspan(after * channels), channels, kShown, 0);
  if (at >= 0) return text + "the loop from its frame " + std::to_string(at);
  // Not the loop's frames exactly: the loop's frame they lie closest to, and how far off they
  // are, tell a changed level (a ramp, a volume) from frames of something else.
  const auto shown = recording.subspan(after * channels, kShown * channels);
  const std::size_t loopFrames = loop.size() / channels;
  std::size_t closest = 0;
  // int for 16-bit samples, double for float ones.
  using Difference = decltype(std::abs(Sample{} - Sample{}));
  Difference closestOff = std::numeric_limits<Difference>::max();
  for (std::size_t f = 0; f < loopFrames; ++f) {
    Difference off = 0;
    for (std::size_t i = 0; i < shown.size() && off < closestOff; ++i) {
      off = std::max<Difference>(off, std::abs(shown[i] - twice[f * channels + i]));
    }
    if (off < closestOff) {
      closestOff = off;
      closest = f;
    }
  }
  return text + "frames that are not the loop's, closest to its frames from " +
         std::to_string(closest) + " (off by up to " + std::to_string(closestOff) + ")";
}

}  // namespace

std::ptrdiff_t FindFrames(std::span<const std::int16_t> recording,
                          std::span<const std::int16_t> pattern, int channels,
                          std::size_t matchFrames, std::size_t from) {
  return FindFramesOf(recording, pattern, channels, matchFrames, from);
}

std::ptrdiff_t FindFrames(std::span<const float> recording, std::span<const float> pattern,
                          int channels, std::size_t matchFrames, std::size_t from) {
  return FindFramesOf(recording, pattern, channels, matchFrames, from);
}

LoopMatch LoopedFramesMatching(std::span<const std::int16_t> recording, std::size_t start,
                               std::span<const std::int16_t> loop, int channels, std::size_t phase,
                               std::size_t dropoutFrames) {
  return MatchLoop(recording, start, loop, channels, phase, dropoutFrames,
                   [](const Dropout&) { return false; });
}

std::array<LoopMatch, 2> LoopedFramesMatchingPair(const LoopRecording& first,
                                                  const LoopRecording& second,
                                                  std::span<const std::int16_t> loop, int channels,
                                                  std::size_t dropoutFrames) {
  return LoopedFramesMatchingPairOf(first, second, loop, channels, dropoutFrames);
}

std::array<LoopMatch, 2> LoopedFramesMatchingPair(const FloatLoopRecording& first,
                                                  const FloatLoopRecording& second,
                                                  std::span<const float> loop, int channels,
                                                  std::size_t dropoutFrames) {
  return LoopedFramesMatchingPairOf(first, second, loop, channels, dropoutFrames);
}

std::string DescribeDeparture(std::span<const std::int16_t> recording, std::size_t frame,
                              std::span<const std::int16_t> loop, int channels) {
  return DescribeDepartureOf(recording, frame, loop, channels);
}

std::string DescribeDeparture(std::span<const float> recording, std::size_t frame,
                              std::span<const float> loop, int channels) {
  return DescribeDepartureOf(recording, frame, loop, channels);
}

std::size_t DropoutFrames(ServerKind kind) { return kind == ServerKind::PipeWire ? 2048 : 0; }

std::ptrdiff_t FirstSoundFrame(std::span<const std::int16_t> recording, int channels,
                               std::size_t from) {
  return FirstSoundFrameOf(recording, channels, from);
}

std::ptrdiff_t FirstSoundFrame(std::span<const float> recording, int channels, std::size_t from) {
  return FirstSoundFrameOf(recording, channels, from);
}

std::vector<SoundStretch> SoundingStretches(std::span<const std::int16_t> recording, int channels,
                                            std::size_t gapFrames) {
  return SoundingStretchesOf(recording, channels, gapFrames);
}

std::vector<SoundStretch> SoundingStretches(std::span<const float> recording, int channels,
                                            std::size_t gapFrames) {
  return SoundingStretchesOf(recording, channels, gapFrames);
}

WavBuilder& WavBuilder::Chunk(const char (&id)[5], std::span<const std::uint8_t> body) {
  chunks_.insert(chunks_.end(), id, id + 4);
  PutU32(chunks_, static_cast<std::uint32_t>(body.size()));
  chunks_.insert(chunks_.end(), body.begin(), body.end());
  if (body.size() % 2 != 0) chunks_.push_back(0);
  return *this;
}

WavBuilder& WavBuilder::Format(int channels, std::uint32_t rate, int bits, int fmtBytes,
                               std::uint16_t formatTag) {
  std::vector<std::uint8_t> body;
  const auto blockAlign = static_cast<std::uint16_t>(channels * bits / 8);
  PutU16(body, formatTag);
  PutU16(body, static_cast<std::uint16_t>(channels));
  PutU32(body, rate);
  PutU32(body, rate * blockAlign);
  PutU16(body, blockAlign);
  PutU16(body, static_cast<std::uint16_t>(bits));
  body.resize(static_cast<std::size_t>(fmtBytes), 0);
  return Chunk("fmt ", body);
}

WavBuilder& WavBuilder::Extensible(int channels, std::uint32_t rate, int bits,
                                   std::uint16_t subFormat, std::optional<std::uint32_t> mask) {
  std::vector<std::uint8_t> body;
  const auto blockAlign = static_cast<std::uint16_t>(channels * bits / 8);
  PutU16(body, 0xFFFE);
  PutU16(body, static_cast<std::uint16_t>(channels));
  PutU32(body, rate);
  PutU32(body, rate * blockAlign);
  PutU16(body, blockAlign);
  PutU16(body, static_cast<std::uint16_t>(bits));
  PutU16(body, 22);
  PutU16(body, static_cast<std::uint16_t>(bits));
  PutU32(body, mask.value_or(channels == 1 ? 0x4u : 0x3u));
  PutU16(body, subFormat);
  body.insert(body.end(),
              {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
  return Chunk("fmt ", body);
}

WavBuilder& WavBuilder::FloatData(std::span<const float> samples) {
  std::vector<std::uint8_t> body;
  for (float s : samples) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &s, sizeof bits);
    PutU32(body, bits);
  }
  return Chunk("data", body);
}

WavBuilder& WavBuilder::Data(std::span<const std::int16_t> samples) {
  std::vector<std::uint8_t> body;
  for (std::int16_t s : samples) PutU16(body, static_cast<std::uint16_t>(s));
  return Chunk("data", body);
}

std::vector<std::uint8_t> WavBuilder::Build(std::span<const std::uint8_t> trailing) const {
  std::vector<std::uint8_t> image = {'R', 'I', 'F', 'F'};
  PutU32(image, static_cast<std::uint32_t>(4 + chunks_.size()));
  image.insert(image.end(), {'W', 'A', 'V', 'E'});
  image.insert(image.end(), chunks_.begin(), chunks_.end());
  image.insert(image.end(), trailing.begin(), trailing.end());
  return image;
}

std::vector<std::uint8_t> GeneratorImage(int waveKind, float frequency) {
  QuietHost host;
  NoSound sound;
  Module1 module(host, sound);
  module.SampleRate = 44100;
  module.BitDepthIndex = 1;
  module.FillWavHeader();
  module.AmplitudeScale = 1;
  module.WaveKind = waveKind;
  RasterCanvas canvas(369, 113);
  const float duration = 1.0f;
  const std::int16_t generate = -1;
  module.RenderWave(canvas, 8214.0f, frequency, duration, generate);
  return module.WavImage;
}

std::vector<std::int16_t> NoiseSamples(std::size_t frames, std::uint32_t seed, int channels) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> magnitude(500, 20000);
  std::bernoulli_distribution negative(0.5);
  std::vector<std::int16_t> samples(frames * channels);
  for (auto& s : samples) {
    const int m = magnitude(random);
    s = static_cast<std::int16_t>(negative(random) ? -m : m);
  }
  return samples;
}

std::vector<float> FloatWavSamples(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                        std::istreambuf_iterator<char>());
  const std::optional<WavSound> wav = ParseWav(bytes);
  if (!wav || wav->format != WavSampleFormat::Float32) return {};
  std::vector<float> samples(wav->data.size() / 4);
  std::memcpy(samples.data(), wav->data.data(), samples.size() * 4);
  return samples;
}

}  // namespace brumvale::testkit
