#pragma once

// A private sound server (PulseAudio or PipeWire) and a recorder of its null sink's monitor, for
// the sound tests and the sound benchmarks.

#include <sys/types.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brumvale::testkit {

using Clock = std::chrono::steady_clock;

// The null sink of a private server: "test", 44,100 Hz, stereo, 16-bit, volume 100 %.
inline constexpr char kStereoSinkModule[] =
    "module-null-sink sink_name=test rate=44100 channels=2 format=s16le";

// The null sink "test" for float images: 48,000 Hz, stereo, 32-bit float, volume 100 %. On
// PipeWire the graph then runs at 48,000 Hz.
inline constexpr char kFloatSinkModule[] =
    "module-null-sink sink_name=test rate=48000 channels=2 format=float32le";

// The null sink "surround" of six channels in the order of a 5.1 WAV file (front left, front
// right, front centre, LFE, rear left, rear right), or of eight in that of a 7.1 one (then side
// left and right), 48,000 Hz, 32-bit float, volume 100 %. The maps are named position by
// position: PulseAudio knows no "5.1", and its "surround-51" puts the centre and LFE last.
inline constexpr char kSurround51Map[] =
    "front-left,front-right,front-center,lfe,rear-left,rear-right";
inline constexpr char kSurround51SinkModule[] =
    "module-null-sink sink_name=surround rate=48000 channels=6 format=float32le "
    "channel_map=front-left,front-right,front-center,lfe,rear-left,rear-right";
inline constexpr char kSurround71Map[] =
    "front-left,front-right,front-center,lfe,rear-left,rear-right,side-left,side-right";
inline constexpr char kSurround71SinkModule[] =
    "module-null-sink sink_name=surround rate=48000 channels=8 format=float32le "
    "channel_map=front-left,front-right,front-center,lfe,rear-left,rear-right,side-left,side-right";

// The sound servers the tests run on: PulseAudio itself, or PipeWire serving the same protocol
// through pipewire-pulse, with wireplumber linking the streams.
enum class ServerKind { PulseAudio, PipeWire };

// The kind BRUMVALE_TEST_SERVER names: "pipewire", or "pulseaudio" (also when it is not set).
ServerKind ServerKindFromEnvironment();

// A sound server of its own, in a runtime directory of its own, with the null sink "test" as
// the default sink, or with the modules a test asks for. Tests that stop or pause a server, or
// change its volumes, use one of these, so they disturb no other test. Every Start begins as a
// new server: nothing a former run set is restored.
//
// A PipeWire server is pipewire (its graph held at 44,100 Hz, so nothing is resampled),
// wireplumber and pipewire-pulse on a D-Bus session bus of their own; the modules are loaded
// through pipewire-pulse, "module-null-source" as the virtual source PipeWire makes of a null
// sink, and the first sink and source loaded are made the defaults, as PulseAudio does.
class PrivateServer {
 public:
  PrivateServer();
  // Loads `modules` ("module-null-source source_name=mic", ...) in this order; without a sink
  // or a source among them the server has no default one.
  explicit PrivateServer(std::vector<std::string> modules);
  PrivateServer(std::vector<std::string> modules, ServerKind kind);
  ~PrivateServer();
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;

  // Starts the server and waits until it accepts clients with its devices in place; false
  // (and the log) when it did not.
  bool Start();
  // Ends the server and waits for it to exit.
  void Stop();
  // Freezes the server (it still holds its socket, but answers nothing), and lets it go on.
  void Pause();
  void Resume();

  ServerKind Kind() const { return kind_; }
  std::string Address() const { return "unix:" + SocketPath().string(); }
  std::filesystem::path SocketPath() const { return dir_ / "pulse" / "native"; }
  // The process that answers clients (pulseaudio, or pipewire-pulse); every process of the
  // server, in the order they started.
  pid_t Pid() const;
  std::vector<pid_t> Pids() const;
  std::string Log() const;

 private:
  struct Process {
    std::string name;
    pid_t pid;
  };

  bool StartPulseAudio(const std::vector<std::string>& env);
  bool StartPipeWire(const std::vector<std::string>& env);
  // Starts `args` with `env`, its output in the log; false when it could not start.
  bool Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env);
  // Runs a client tool with `args` to its end; what it printed, or nothing when it failed.
  std::optional<std::string> RunTool(const std::vector<std::string>& args,
                                     const std::vector<std::string>& env) const;
  // Waits until `socket` accepts, or a process of the server ends.
  bool WaitForSocket(const std::filesystem::path& socket, std::chrono::milliseconds limit);

  ServerKind kind_;
  std::vector<std::string> modules_;
  std::filesystem::path dir_;
  std::vector<Process> processes_;
  bool paused_ = false;
};

// The sample format and rate a recorder asks of the monitor: the null sink's own, so that the
// server converts nothing and the samples are exactly what the sink mixed. A sink of other than
// two channels is recorded with its own count and channel map (as pactl's module arguments name
// it), so that each of its channels is recorded as it is.
struct RecordFormat {
  bool isFloat = false;
  std::uint32_t rate = 44100;
  std::uint8_t channels = 2;
  const char* channelMap = nullptr;

  std::size_t FrameBytes() const { return (isFloat ? 4u : 2u) * channels; }
};
inline constexpr RecordFormat kRecordS16At44100{false, 44100};
inline constexpr RecordFormat kRecordFloatAt48000{true, 48000};
inline constexpr RecordFormat kRecordSurround51{true, 48000, 6, kSurround51Map};
inline constexpr RecordFormat kRecordSurround71{true, 48000, 8, kSurround71Map};

// Records the monitor source of the null sink, or of the sink named `sink`, as interleaved
// samples (16-bit, or float) of the format's channels, stereo unless it says otherwise, noting
// when each piece arrived. Records from construction
// until destruction.
class MonitorRecorder {
 public:
  struct Piece {
    Clock::time_point arrival;
    std::size_t endFrame;  // frames recorded once the piece had arrived
  };

  // Connects and waits until recording runs; Recording() tells whether it does.
  explicit MonitorRecorder(const std::string& address,
                           std::chrono::milliseconds fragment = std::chrono::milliseconds(10),
                           RecordFormat format = kRecordS16At44100,
                           const std::string& sink = "test");
  ~MonitorRecorder();
  MonitorRecorder(const MonitorRecorder&) = delete;
  MonitorRecorder& operator=(const MonitorRecorder&) = delete;

  bool Recording() const;
  std::size_t Frames() const;
  // The samples of a 16-bit recording (none of a float one), and of a float one.
  std::vector<std::int16_t> Samples() const;
  std::vector<float> FloatSamples() const;
  std::vector<Piece> Pieces() const;
  // Waits until `frames` frames in all have arrived, at most `limit`.
  bool WaitForFrames(std::size_t frames, std::chrono::milliseconds limit) const;
  // Waits until a frame at or after `from` that is not silent arrives, at most `limit`; its
  // index, or -1.
  std::ptrdiff_t WaitForSound(std::chrono::milliseconds limit, std::size_t from = 0) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The volume of every channel of a sink or source (a name, or "@DEFAULT_SINK@" and the like), as
// linear amplitude read from the server; empty when the device or the server is not there.
enum class Device { Sink, Source };
std::vector<double> DeviceVolumes(const std::string& address, Device kind, const std::string& name);

// Waits at most `limit` until DeviceVolumes gives `count` channels that all lie within
// `toleranceDb` of `linear` (or are all muted, for a `linear` of 0); the last volumes read.
std::vector<double> WaitForDeviceVolumes(const std::string& address, Device kind,
                                         const std::string& name, std::size_t count, double linear,
                                         double toleranceDb, std::chrono::milliseconds limit);

// A playback stream on a server: its sink input's index, and the text properties of the stream
// and of the client that made it, as a volume mixer reads them.
using Properties = std::map<std::string, std::string>;
struct PlaybackStream {
  std::uint32_t index = 0;
  Properties stream;
  Properties client;
};
// Every playback stream on the server; empty when the server is not there.
std::vector<PlaybackStream> PlaybackStreams(const std::string& address);
// Moves playback stream `index` to the sink named `sink`, as a volume mixer does, and waits at
// most `limit` until the server shows it there; whether it does.
bool MovePlaybackStream(const std::string& address, std::uint32_t index, const std::string& sink,
                        std::chrono::milliseconds limit);
// Waits at most `limit` until the server has `count` playback streams; the last number it gave.
std::size_t WaitForPlaybackStreams(const std::string& address, std::size_t count,
                                   std::chrono::milliseconds limit);

// Runs pactl on the server with `args` ("set-sink-mute", "t2", "1"), as a user does in a
// terminal; what it printed, or none when it failed.
std::optional<std::string> Pactl(const std::string& address, const std::vector<std::string>& args);

// Waits at most `limit` until the server names `name` as its default sink; the last name it
// gave (empty when it has none or did not answer). PulseAudio has switched when pactl returns;
// on PipeWire the session manager switches a moment later.
std::string WaitForDefaultSink(const std::string& address, const std::string& name,
                               std::chrono::milliseconds limit);

// Makes `name` the server's default sink, as the user does with pactl, and waits at most `limit`
// until `heard` holds (a connection of the program's has heard of it); whether it does. PipeWire's
// pulse layer tells each connection of a new default in its own time, and a session manager
// still settling may put back a default asked for before: the server is asked again once a
// second while a new connection does not hear `name` as the default.
bool ChooseDefaultSink(const std::string& address, const std::string& name,
                       const std::function<bool()>& heard, std::chrono::milliseconds limit);

// The samples of a 32-bit float WAV file, interleaved; none where it is not one.
std::vector<float> FloatWavSamples(const std::filesystem::path& path);

// Sample rate and channel count of the null sink.
inline constexpr std::uint32_t kSinkRate = 44100;
inline constexpr int kSinkChannels = 2;

// Index of the first frame of `recording` (interleaved, `channels` a frame) from which the
// frames of `pattern` follow exactly for `matchFrames` frames, searching from `from`; -1 if none.
std::ptrdiff_t FindFrames(std::span<const std::int16_t> recording,
                          std::span<const std::int16_t> pattern, int channels,
                          std::size_t matchFrames, std::size_t from = 0);
std::ptrdiff_t FindFrames(std::span<const float> recording, std::span<const float> pattern,
                          int channels, std::size_t matchFrames, std::size_t from = 0);

// A place where a recording departed from the loop and the comparison went on, passing it over
// as a drop-out of the server's.
struct Dropout {
  // The recorded frame where the recording departed from the loop.
  std::size_t frame = 0;
  // The moment of the signal there: the loop's frames counted on from the first frame of the
  // loop's copy the comparison began in, so that the same moment has the same number in two
  // recordings of one stream.
  std::int64_t moment = 0;
  // The silent frames that followed, and how far the loop went on after them: in phase (0, the
  // silence took the place of the loop's frames), held up (no further than the silence lasted),
  // or ahead by whole kLostPeriodGrain periods the recording lost.
  std::size_t silentFrames = 0;
  std::ptrdiff_t shift = 0;

  bool LostPeriods() const { return shift > 0; }
  friend bool operator==(const Dropout&, const Dropout&) = default;
};

// How much of a recording follows the loop, and the drop-outs passed over on the way, in order.
struct LoopMatch {
  std::size_t frames = 0;
  std::vector<Dropout> dropouts;
};

// Frames of `recording` from `start` that repeat `loop` exactly, beginning with its frame
// `phase`, the frame after its last being its first; counting stops at the first that differs.
// With `dropoutFrames`, the server's own drop-outs of a stream (see DropoutFrames) count as
// matching: a stretch of silence no longer than that after which the loop goes on in phase, or
// held up by no more than the silence lasted, or the recording ends.
//
// A recording alone never has periods lost forgiven: a jump of whole periods ahead is what a
// recorder that was late hears, but also what a stream that left frames out sounds like. Only a
// second recording of the same stream tells them apart (LoopedFramesMatchingPair).
LoopMatch LoopedFramesMatching(std::span<const std::int16_t> recording, std::size_t start,
                               std::span<const std::int16_t> loop, int channels,
                               std::size_t phase = 0, std::size_t dropoutFrames = 0);

// A recording to compare with a loop from its frame `start`, which is the loop's frame `phase`.
template <typename Sample>
struct LoopRecordingOf {
  std::span<const Sample> samples;
  std::size_t start = 0;
  std::size_t phase = 0;
};
using LoopRecording = LoopRecordingOf<std::int16_t>;
using FloatLoopRecording = LoopRecordingOf<float>;

// Frames of recording between two periods lost that a comparison forgives: one in five seconds.
inline constexpr std::size_t kLostPeriodSpacing = 5 * std::size_t{kSinkRate};

// LoopedFramesMatching of each of two recordings of the same stream, taken at once (two
// recorders of the sink's monitor), which also passes over a place where a recording goes on a
// whole number of kLostPeriodGrain frames ahead, no more than `dropoutFrames`, with or without
// silence before it: where the other recording heard the frames this one lost, in order and
// without a break, the recorder lost them, so it is forgiven, at most once in
// kLostPeriodSpacing frames of the recording. Frames that both recordings lack at the same
// moment of the signal are the stream's fault; so are frames neither can vouch for because the
// other recording had not yet begun or had already departed from the loop.
// The two starts must lie in the same copy of the loop, for example in the first the stream
// played, so that moments of the signal compare (see Dropout::moment).
std::array<LoopMatch, 2> LoopedFramesMatchingPair(const LoopRecording& first,
                                                  const LoopRecording& second,
                                                  std::span<const std::int16_t> loop, int channels,
                                                  std::size_t dropoutFrames);
// The same for float recordings of a float loop, sample for sample equal: a sink that runs in
// float at the loop's rate, at volume 100 %, passes float samples on unchanged.
std::array<LoopMatch, 2> LoopedFramesMatchingPair(const FloatLoopRecording& first,
                                                  const FloatLoopRecording& second,
                                                  std::span<const float> loop, int channels,
                                                  std::size_t dropoutFrames);

// What `recording` holds from frame `frame` on, where it departed from `loop`: how many silent
// frames, and then which of the loop's frames goes on there, if any. For a failing test's
// message.
std::string DescribeDeparture(std::span<const std::int16_t> recording, std::size_t frame,
                              std::span<const std::int16_t> loop, int channels);
std::string DescribeDeparture(std::span<const float> recording, std::size_t frame,
                              std::span<const float> loop, int channels);

// The shortest period a PipeWire graph runs at; every period it runs is a multiple of it.
inline constexpr std::size_t kLostPeriodGrain = 32;

// The longest drop-out a server of `kind` makes on its own. PipeWire's graph, on a machine whose
// cores are busy, lets periods pass without a client that was late: for a stream, the period
// sounds silence instead of its frames, which are then lost (the stream goes on in phase) or held
// up by that period; for a recording of the monitor, the period's frames are lost and the
// recording goes on a period later. That happens to any client of its pulse service (pacat's
// streams drop periods just the same, heard as silence in both recordings of two taken at once;
// a recording's client is late in the same way, and loses periods of its own); its periods are
// at most 2048 frames long.
// PulseAudio does none of it: 0. What the stream itself could do wrong stays visible: a changed
// frame or a wrong seam is neither silence nor whole periods, frames lost or repeated shift the
// phase by other than whole periods, whole periods lost are heard by both recorders at the same
// moment of the signal, and a stream that ran dry with a second queued on the server is silent
// for far longer than a period.
std::size_t DropoutFrames(ServerKind kind);

// Index of the first frame at or after `from` with a sample that is not 0; -1 if none.
std::ptrdiff_t FirstSoundFrame(std::span<const std::int16_t> recording, int channels,
                               std::size_t from = 0);
std::ptrdiff_t FirstSoundFrame(std::span<const float> recording, int channels,
                               std::size_t from = 0);

// A stretch of a recording that sounds: its first frame, and the frame after its last.
struct SoundStretch {
  std::size_t begin = 0;
  std::size_t end = 0;

  std::size_t Frames() const { return end - begin; }
};

// The stretches of `recording` that sound, in order, as its analysis finds them: each begins at
// a frame with a sample that is not 0 and ends after the last such frame before `gapFrames`
// silent frames or more, or before the recording's end. A shorter silence, a drop-out of the
// server's or a signal's own zero, lies inside its stretch. Tests find the edges they check
// here, rather than at fixed times after a first sound, which a loaded machine moves.
std::vector<SoundStretch> SoundingStretches(std::span<const std::int16_t> recording, int channels,
                                            std::size_t gapFrames);
std::vector<SoundStretch> SoundingStretches(std::span<const float> recording, int channels,
                                            std::size_t gapFrames);

// A RIFF/WAVE image, chunk by chunk: of 16-bit PCM samples, or of float ones.
class WavBuilder {
 public:
  // Appends a chunk; an odd-sized body gets its pad byte.
  WavBuilder& Chunk(const char (&id)[5], std::span<const std::uint8_t> body);
  // A PCM format chunk of 16 bytes, or of 18 with a zero cbSize.
  WavBuilder& Format(int channels, std::uint32_t rate, int bits = 16, int fmtBytes = 16,
                     std::uint16_t formatTag = 1);
  // An extensible format chunk of 40 bytes, every bit valid, whose sub-format GUID is that of
  // the plain format tag `subFormat` (1 PCM, 3 IEEE float).
  // Its channel mask is `mask`, or front centre for one channel and front left and right for
  // more.
  WavBuilder& Extensible(int channels, std::uint32_t rate, int bits, std::uint16_t subFormat,
                         std::optional<std::uint32_t> mask = std::nullopt);
  WavBuilder& Data(std::span<const std::int16_t> samples);
  WavBuilder& FloatData(std::span<const float> samples);
  // The image: the RIFF header, the chunks, then `trailing` bytes outside the RIFF chunk.
  std::vector<std::uint8_t> Build(std::span<const std::uint8_t> trailing = {}) const;

 private:
  std::vector<std::uint8_t> chunks_;
};

// The one-second image the generator makes at Start for `waveKind` (1 sine ... 4 white noise) at
// `frequency`, with the start-up amplitude, both channels on and reversed phase.
std::vector<std::uint8_t> GeneratorImage(int waveKind, float frequency);

// Samples of a pseudo-random stereo signal, seeded, loud enough never to be silent.
std::vector<std::int16_t> NoiseSamples(std::size_t frames, std::uint32_t seed, int channels = 2);

}  // namespace brumvale::testkit
