#include "platform/sound_service.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "platform/sound_server_p.h"
#include "platform/wav_image.h"

namespace brumvale {
namespace {

// Small images are repeated up to at least this size, so that filling one of libpulse's
// buffers (64 KiB at most) never copies more than two pieces.
constexpr std::size_t kMinLoopBytes = 64 * 1024;

// What the stream is to the sound server. The role is "test", not "music": sound servers mute or
// duck music while a call plays, and remember a stream volume and an output device per role, so
// a music stream would take on what the user chose for their music player, and play quieter than
// the volume slider shows or on another output than the one it sets. Mixers list a test stream
// like any other (only "event" streams are set apart, as system sounds).
constexpr char kMediaRole[] = "test";
constexpr char kMediaName[] = "Test signal";

// After a stream failed while the connection stayed up, the loop is tried again this much later.
constexpr std::chrono::seconds kReopenDelay{1};
// How soon a stream that caught up with an image still being made asks it again.
constexpr std::chrono::milliseconds kRefillDelay{10};

// A stream made ready for a loop that has not come this much later is closed: the press that
// announced the loop ended in no click.
constexpr std::chrono::seconds kPreparedFor{2};

// A server that is connected answers a lookup of its default sink within milliseconds.
constexpr std::chrono::milliseconds kDefaultSinkLimit{500};

OutputDevice DeviceOf(const pa_sink_info& info) {
  return {info.name != nullptr ? info.name : "",
          info.description != nullptr ? info.description : ""};
}

// One step of a sequence as the stream plays it: the frames of the whole sequence it covers,
// and its image's data, none for silence.
struct Step {
  std::shared_ptr<const std::vector<std::uint8_t>> image;  // keeps `data` alive
  std::shared_ptr<const GrowingImage> growing;             // or this, still being made
  std::span<const std::uint8_t> data;
  std::size_t frameBytes = 0;
  WavSampleFormat format = WavSampleFormat::Float32;
  std::size_t imageFrames = 0;
  std::uint64_t start = 0;
  std::uint64_t frames = 0;
  std::uint64_t End() const { return start + frames; }
  // The frames of the image from its first that can be played: all, but of one still being made.
  std::size_t ReadyFrames() const {
    if (!growing) return imageFrames;
    const auto head = static_cast<std::size_t>(data.data() - growing->Bytes().data());
    const std::size_t ready = growing->Ready() - std::min(growing->Ready(), head);
    return std::min(imageFrames, ready / frameBytes);
  }
};

// What the stream plays: the image's data as whole copies, ready to be copied out in a ring, or
// the data of an image still being made, shared with its maker; or a sequence of steps, in
// 32-bit float whatever the images hold; or a round of the image's channels in turn, the image's
// data held once.
struct Loop {
  pa_sample_spec spec{};
  pa_channel_map map{};
  std::vector<std::uint8_t> bytes;
  std::shared_ptr<const GrowingImage> growing;
  std::span<const std::uint8_t> growingData;
  // The ring's bytes, and how many of them from its start can be played: all, but of an image
  // still being made.
  std::span<const std::uint8_t> Ring() const { return growing ? growingData : bytes; }
  std::size_t RingReady() const {
    if (!growing) return bytes.size();
    const std::size_t head = static_cast<std::size_t>(growingData.data() - growing->Bytes().data());
    return std::min(growingData.size(), growing->Ready() - std::min(growing->Ready(), head));
  }
  // The frames of the image, of which `bytes` holds whole copies; a round's frames in turn.
  std::size_t imageFrames = 0;
  std::vector<Step> steps;
  std::uint64_t from = 0;  // where the sequence starts playing
  // In turn k of a round, the image's channel turns[k] plays alone, for the image's frames.
  std::vector<std::size_t> turns;
  std::size_t turnFrames = 0;
  bool Sequence() const { return !steps.empty(); }
  bool InTurn() const { return !turns.empty(); }
};

// Whether `s` failed because libpulse gave up waiting for the server to make it, on a connection
// that is still up. The server, once it answers again, makes the stream all the same; libpulse
// has forgotten it by then, so it would stay there, silent and listed in every volume mixer,
// until the connection ends. Ending the connection is the one way to have the server discard it.
bool CreationTimedOut(pa_stream* s) {
  pa_context* context = pa_stream_get_context(s);
  return pa_stream_get_state(s) == PA_STREAM_FAILED &&
         pa_context_get_state(context) == PA_CONTEXT_READY && pulse::TimedOut(context);
}

// The positions of WAV's channel mask, bit by bit from bit 0.
constexpr pa_channel_position_t kMaskPositions[] = {
    PA_CHANNEL_POSITION_FRONT_LEFT,
    PA_CHANNEL_POSITION_FRONT_RIGHT,
    PA_CHANNEL_POSITION_FRONT_CENTER,
    PA_CHANNEL_POSITION_LFE,
    PA_CHANNEL_POSITION_REAR_LEFT,
    PA_CHANNEL_POSITION_REAR_RIGHT,
    PA_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER,
    PA_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER,
    PA_CHANNEL_POSITION_REAR_CENTER,
    PA_CHANNEL_POSITION_SIDE_LEFT,
    PA_CHANNEL_POSITION_SIDE_RIGHT,
    PA_CHANNEL_POSITION_TOP_CENTER,
    PA_CHANNEL_POSITION_TOP_FRONT_LEFT,
    PA_CHANNEL_POSITION_TOP_FRONT_CENTER,
    PA_CHANNEL_POSITION_TOP_FRONT_RIGHT,
    PA_CHANNEL_POSITION_TOP_REAR_LEFT,
    PA_CHANNEL_POSITION_TOP_REAR_CENTER,
    PA_CHANNEL_POSITION_TOP_REAR_RIGHT,
};
// WAV's mask for a single channel in the middle: the way a mono file names itself.
constexpr std::uint32_t kMonoMask = 0x4;

// The stream format of WAV data; false where the server cannot play it. The channels stand where
// `channelMask` says (see WavSound), the ones beyond its bits on auxiliary channels; without a
// mask, and for a mono image, in the default order of WAV files.
bool StreamFormat(pa_sample_format_t format, std::uint32_t sampleRate, std::uint32_t channels,
                  std::uint32_t channelMask, pa_sample_spec& spec, pa_channel_map& map) {
  if (channels > PA_CHANNELS_MAX) return false;
  spec.format = format;
  spec.rate = sampleRate;
  spec.channels = static_cast<std::uint8_t>(channels);
  if (!pa_sample_spec_valid(&spec)) return false;
  if (channelMask == 0 || (channels == 1 && channelMask == kMonoMask)) {
    // libpulse leaves nothing unassigned for any count.
    return pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_WAVEEX) != nullptr;
  }
  pa_channel_map_init(&map);
  map.channels = spec.channels;
  std::size_t bit = 0;
  int aux = 0;
  for (std::uint8_t c = 0; c < spec.channels; ++c) {
    while (bit < std::size(kMaskPositions) && (channelMask & (std::uint32_t{1} << bit)) == 0) ++bit;
    map.map[c] = bit < std::size(kMaskPositions)
                     ? kMaskPositions[bit++]
                     : static_cast<pa_channel_position_t>(PA_CHANNEL_POSITION_AUX0 + aux++);
  }
  return pa_channel_map_valid(&map) != 0;
}

pa_sample_format_t SampleFormatOf(WavSampleFormat format) {
  return format == WavSampleFormat::Float32 ? PA_SAMPLE_FLOAT32LE : PA_SAMPLE_S16LE;
}

std::unique_ptr<const Loop> MakeLoop(std::span<const std::uint8_t> image) {
  const std::optional<WavSound> wav = ParseWav(image);
  if (!wav) return nullptr;

  auto loop = std::make_unique<Loop>();
  if (!StreamFormat(SampleFormatOf(wav->format), wav->sampleRate, wav->channels, wav->channelMask,
                    loop->spec, loop->map)) {
    return nullptr;
  }
  loop->imageFrames = wav->data.size() / wav->FrameBytes();

  const std::size_t copies =
      std::max<std::size_t>(1, (kMinLoopBytes + wav->data.size() - 1) / wav->data.size());
  loop->bytes.reserve(copies * wav->data.size());
  for (std::size_t i = 0; i < copies; ++i) {
    loop->bytes.insert(loop->bytes.end(), wav->data.begin(), wav->data.end());
  }
  return loop;
}

std::unique_ptr<const Loop> MakeGrowingLoop(std::shared_ptr<const GrowingImage> image) {
  // Only the header need be there: the data's length is the header's.
  const std::optional<WavSound> wav = ParseWav(image->Bytes());
  if (!wav || wav->data.empty()) return nullptr;
  auto loop = std::make_unique<Loop>();
  if (!StreamFormat(SampleFormatOf(wav->format), wav->sampleRate, wav->channels, wav->channelMask,
                    loop->spec, loop->map)) {
    return nullptr;
  }
  loop->imageFrames = wav->data.size() / wav->FrameBytes();
  loop->growingData = wav->data.first(loop->imageFrames * wav->FrameBytes());
  loop->growing = std::move(image);
  return loop;
}

std::unique_ptr<const Loop> MakeTurns(std::span<const std::uint8_t> image,
                                      std::span<const std::size_t> order) {
  const std::optional<WavSound> wav = ParseWav(image);
  if (!wav || order.size() != wav->channels) return nullptr;
  std::vector<bool> named(order.size(), false);
  for (const std::size_t channel : order) {
    if (channel >= named.size() || named[channel]) return nullptr;
    named[channel] = true;
  }
  auto loop = std::make_unique<Loop>();
  if (!StreamFormat(SampleFormatOf(wav->format), wav->sampleRate, wav->channels, wav->channelMask,
                    loop->spec, loop->map)) {
    return nullptr;
  }
  loop->turns.assign(order.begin(), order.end());
  loop->turnFrames = wav->data.size() / wav->FrameBytes();
  loop->imageFrames = loop->turnFrames * loop->turns.size();
  loop->bytes.assign(wav->data.begin(), wav->data.end());
  return loop;
}

std::unique_ptr<const Loop> MakeSequence(std::vector<LoopStep> steps, std::uint64_t from) {
  auto loop = std::make_unique<Loop>();
  loop->from = from;
  std::optional<WavSound> first;
  std::uint64_t start = 0;
  for (LoopStep& given : steps) {
    Step step;
    step.start = start;
    step.frames = given.frames;
    start += given.frames;
    if (given.image || given.growing) {
      // Of an image still being made only the header need be there.
      const std::optional<WavSound> wav = ParseWav(
          given.image ? std::span<const std::uint8_t>(*given.image) : given.growing->Bytes());
      if (!wav || wav->data.size() < wav->FrameBytes()) return nullptr;
      if (!first) first = wav;
      if (wav->sampleRate != first->sampleRate || wav->channels != first->channels) return nullptr;
      step.frameBytes = wav->FrameBytes();
      step.imageFrames = wav->data.size() / step.frameBytes;
      step.data = wav->data.first(step.imageFrames * step.frameBytes);
      step.format = wav->format;
      step.image = std::move(given.image);
      step.growing = std::move(given.growing);
    }
    loop->steps.push_back(std::move(step));
  }
  if (!first || start == 0) return nullptr;
  if (!StreamFormat(PA_SAMPLE_FLOAT32LE, first->sampleRate, first->channels, first->channelMask,
                    loop->spec, loop->map)) {
    return nullptr;
  }
  return loop;
}

// The gain of a fade `frame` frames into it, of `length`: a raised cosine from silence, so that
// neither its start nor its end is a corner the ear hears as a click.
float FadeGain(std::uint64_t frame, std::uint64_t length) {
  if (frame >= length) return 1.0f;
  constexpr double kPi = 3.14159265358979323846;
  return static_cast<float>(
      0.5 - 0.5 * std::cos(kPi * static_cast<double>(frame) / static_cast<double>(length)));
}

// Copies `count` frames of `step`'s image from its frame `at` into `out` as float.
void CopyFrames(const Step& step, std::size_t at, std::size_t count, std::size_t channels,
                float* out) {
  const std::size_t samples = count * channels;
  if (step.format == WavSampleFormat::Float32) {
    std::memcpy(out, step.data.data() + at * channels * 4, samples * 4);
    return;
  }
  const std::uint8_t* in = step.data.data() + at * channels * 2;
  for (std::size_t i = 0; i < samples; ++i) {
    const auto value = static_cast<std::int16_t>(in[2 * i] | (in[2 * i + 1] << 8));
    out[i] = static_cast<float>(value) / 32768.0f;
  }
}

// The data never change, so there is no latency to keep low while the loop runs: two seconds
// queued on the server keep a busy machine from starving the stream, and without
// PA_STREAM_ADJUST_LATENCY the server runs the sink at tlength - 2 × minreq, here a second and a
// half, so that it mixes in large pieces and wakes seldom; this process writes a quarter of a
// second at a time. A purge or a new image is heard at once all the same where the sink can
// rewind what it has mixed (the server takes a removed stream back out). A sink that cannot
// rewind plays out what it had mixed, at most its latency, which is this second and a half only
// where the sink takes its latency from its streams; PipeWire does not rewind, and plays out at
// most one period of its graph.
// The one-frame start threshold lets the first write start the sound.
constexpr pa_usec_t kQueueUsec = 2 * PA_USEC_PER_SEC;
constexpr pa_usec_t kSinkLatencyUsec = 1500 * PA_USEC_PER_MSEC;

pa_buffer_attr BufferAttrFor(const pa_sample_spec& spec) {
  const auto frame = static_cast<std::uint32_t>(pa_frame_size(&spec));
  const auto tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kQueueUsec, &spec));
  const auto sinkLatency = static_cast<std::uint32_t>(pa_usec_to_bytes(kSinkLatencyUsec, &spec));
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = tlength;
  attr.minreq = (tlength - sinkLatency) / 2 / frame * frame;
  attr.prebuf = frame;
  attr.fragsize = static_cast<std::uint32_t>(-1);
  return attr;
}

}  // namespace

struct PulseSoundService::Impl {
  explicit Impl(std::shared_ptr<SoundServer> s);
  ~Impl();

  // All of these run with the server's lock held.
  std::unique_ptr<const Loop> Replace(std::unique_ptr<const Loop> next);
  void Prepare(const pa_sample_spec& spec, const pa_channel_map& map);
  bool PreparedFor(const Loop& next) const;
  void OpenStream(pa_context* context, const pa_sample_spec& spec, const pa_channel_map& map);
  // Connects the stream made last to its sink.
  void ConnectStream();
  void CloseStream();
  void ConnectionChanged(pa_context* context);
  void StreamStateChanged();
  void ClosingStreamStateChanged(pa_stream* closing);
  void Write(std::size_t bytes);
  // Fill `length` bytes at `out` with the loop, from where it has come to; `frames` frames with
  // the sequence. FillRing and FillSequence fill less where an image is not made that far yet,
  // and say how much they filled.
  std::size_t FillRing(std::uint8_t* out, std::size_t length);
  std::size_t FillSequence(float* out, std::size_t frames);
  void FillTurns(std::uint8_t* out, std::size_t length);
  // The device of the stream: looked up when it is ready and whenever it moves, and reported.
  void LookUpDevice();
  void ReportDevice(const OutputDevice& device);
  // A stream held corked: tells the holder its number and device.
  void ReportHeld();
  void Moved();
  void Release(std::uint64_t number);
  void Cork(bool cork);
  std::optional<std::size_t> LoopPosition();
  // The frames of the stream heard, by the server's timing, or none.
  std::optional<std::uint64_t> FramesHeard();
  std::optional<std::uint64_t> StepsPosition();

  std::shared_ptr<SoundServer> server;
  SoundServer::Private& d;
  int watcher = 0;
  std::unique_ptr<pulse::Timer> reopen;
  // Writes again what the stream asked for and an image still being made could not give yet.
  std::unique_ptr<pulse::Timer> refill;

  // Guarded by the server's lock.
  std::unique_ptr<const Loop> loop;
  // Plays the loop; without a loop, a prepared stream that writes nothing until one comes.
  pulse::StreamPtr stream;
  std::size_t position = 0;
  // A sequence's: the frame written next, the one the stream started at, the step written, and
  // the frame last heard, where a stream made anew goes on.
  std::uint64_t sequenceFrame = 0;
  std::uint64_t streamStart = 0;
  std::size_t stepIndex = 0;
  std::optional<std::uint64_t> sequenceHeard;
  // Streams closed while the server was still creating them: they can be disconnected only
  // once they are ready, and are kept until then.
  std::vector<pulse::StreamPtr> closing;
  std::function<void(const OutputDevice&)> reportDevice;
  OutputDevice reported;
  // The sink streams open on; empty for the server's default.
  std::string device;
  pulse::OperationPtr deviceLookup;
  // The request that asks whether the named sink is there before a stream connects to it.
  pulse::OperationPtr sinkCheck;
  // The request for the stream's timing that LoopPosition sent last.
  pulse::OperationPtr timingUpdate;
  // Whoever holds each new stream corked until the device is ready for it, and the number of
  // the stream (or of its last move) told last; whether the stream waits corked for its release.
  std::function<void(std::uint64_t, const std::string&)> held;
  std::uint64_t heldNumber = 0;
  bool corked = false;
};

PulseSoundService::Impl::Impl(std::shared_ptr<SoundServer> s)
    : server(std::move(s)), d(server->d()) {
  SoundServer::Private::Lock lock(d);
  watcher = d.AddWatcher([this](pa_context* context) { ConnectionChanged(context); });
  if (pa_mainloop_api* api = d.Api()) {
    // Also closes a prepared stream that no loop took up.
    reopen = std::make_unique<pulse::Timer>(api, [this] {
      CloseStream();
      if (pa_context* context = d.ReadyContext(); context != nullptr && loop) {
        OpenStream(context, loop->spec, loop->map);
      }
    });
    refill = std::make_unique<pulse::Timer>(api, [this] {
      if (!loop || !stream || pa_stream_get_state(stream.get()) != PA_STREAM_READY) return;
      const std::size_t wanted = pa_stream_writable_size(stream.get());
      if (wanted != static_cast<std::size_t>(-1)) Write(wanted);
    });
  }
}

PulseSoundService::Impl::~Impl() {
  std::unique_ptr<const Loop> old;
  SoundServer::Private::Lock lock(d);
  d.RemoveWatcher(watcher);
  reopen.reset();
  refill.reset();
  old = Replace(nullptr);
  for (pulse::StreamPtr& s : closing) pa_stream_set_state_callback(s.get(), nullptr, nullptr);
  closing.clear();
}

std::unique_ptr<const Loop> PulseSoundService::Impl::Replace(std::unique_ptr<const Loop> next) {
  if (reopen) reopen->Disarm();
  if (refill) refill->Disarm();
  const bool wasWanted = loop != nullptr;
  // A stream prepared for the new loop's format plays it: the server has made it already.
  const bool takeUp = !wasWanted && next && PreparedFor(*next);
  if (!takeUp) CloseStream();
  std::unique_ptr<const Loop> old = std::exchange(loop, std::move(next));
  sequenceFrame = loop ? loop->from : 0;
  sequenceHeard.reset();
  stepIndex = 0;
  if (loop && !wasWanted) d.Hold();
  if (!loop && wasWanted) d.Release();
  if (takeUp) {
    // A ready stream asked for its data when it became ready and waits for it; a stream still
    // being made asks once it is ready.
    if (pa_stream_get_state(stream.get()) == PA_STREAM_READY) {
      const std::size_t wanted = pa_stream_writable_size(stream.get());
      if (wanted != static_cast<std::size_t>(-1)) Write(wanted);
    }
  } else if (pa_context* context = d.ReadyContext(); context != nullptr && loop) {
    OpenStream(context, loop->spec, loop->map);
  }
  return old;
}

void PulseSoundService::Impl::Prepare(const pa_sample_spec& spec, const pa_channel_map& map) {
  if (loop || stream) return;
  // Without a connection there is nothing to gain: the loop connects when it comes.
  pa_context* context = d.ReadyContext();
  if (context == nullptr) return;
  OpenStream(context, spec, map);
  if (stream && reopen) reopen->Arm(kPreparedFor);
}

bool PulseSoundService::Impl::PreparedFor(const Loop& next) const {
  if (!stream || !PA_STREAM_IS_GOOD(pa_stream_get_state(stream.get()))) return false;
  const pa_sample_spec* spec = pa_stream_get_sample_spec(stream.get());
  const pa_channel_map* map = pa_stream_get_channel_map(stream.get());
  return spec != nullptr && map != nullptr && pa_sample_spec_equal(spec, &next.spec) != 0 &&
         pa_channel_map_equal(map, &next.map) != 0;
}

void PulseSoundService::Impl::OpenStream(pa_context* context, const pa_sample_spec& spec,
                                         const pa_channel_map& map) {
  pulse::ProplistPtr props(pa_proplist_new());
  pa_proplist_sets(props.get(), PA_PROP_MEDIA_ROLE, kMediaRole);
  stream.reset(pa_stream_new_with_proplist(context, kMediaName, &spec, &map, props.get()));
  if (!stream) {
    if (reopen) reopen->Arm(kReopenDelay);
    return;
  }
  position = 0;
  // A release of a stream closed before is no release of this one.
  ++heldNumber;
  corked = static_cast<bool>(held);
  // A sequence goes on where it was last heard: what was queued on a stream that was lost was
  // never heard.
  if (loop && loop->Sequence()) {
    if (sequenceHeard) sequenceFrame = *sequenceHeard;
    streamStart = sequenceFrame;
  }
  pa_stream_set_state_callback(
      stream.get(), [](pa_stream*, void* self) { static_cast<Impl*>(self)->StreamStateChanged(); },
      this);
  pa_stream_set_write_callback(
      stream.get(),
      [](pa_stream*, std::size_t bytes, void* self) { static_cast<Impl*>(self)->Write(bytes); },
      this);
  pa_stream_set_moved_callback(
      stream.get(), [](pa_stream*, void* self) { static_cast<Impl*>(self)->Moved(); }, this);
  if (device.empty()) {
    ConnectStream();
    return;
  }
  // A stream for a sink that is not there is refused by PulseAudio, but PipeWire makes it, shows
  // it in every mixer and only then lets it go: the sink is asked for first, and the stream
  // connected only once the server has named it.
  sinkCheck.reset(pa_context_get_sink_info_by_name(
      context, device.c_str(),
      [](pa_context*, const pa_sink_info* info, int eol, void* self) {
        auto* impl = static_cast<Impl*>(self);
        if (!impl->sinkCheck) return;
        if (info != nullptr) {
          impl->sinkCheck.reset();
          impl->ConnectStream();
        } else if (eol != 0) {
          impl->sinkCheck.reset();
          if (impl->reopen) impl->reopen->Arm(kReopenDelay);
        }
      },
      this));
  if (!sinkCheck && reopen) reopen->Arm(kReopenDelay);
}

void PulseSoundService::Impl::ConnectStream() {
  const pa_sample_spec* spec = pa_stream_get_sample_spec(stream.get());
  const pa_buffer_attr attr = BufferAttrFor(*spec);
  // On a named sink the stream may not be moved, neither by the user nor when the sink goes:
  // the server then kills it, and the reopening waits for the sink to come back. On the
  // default sink, the stream follows the user's choice. Interpolated timing lets LoopPosition
  // tell where the sound is between two of the server's answers on timing, which are asked for
  // once the stream is ready and then only while someone asks for the position.
  const bool named = !device.empty();
  // A held stream is made corked: the server takes its data but plays none of it until the
  // holder, having set the device's volume, releases it.
  const auto flags = static_cast<pa_stream_flags_t>(
      (named ? PA_STREAM_DONT_MOVE : PA_STREAM_NOFLAGS) | PA_STREAM_INTERPOLATE_TIMING |
      (corked ? PA_STREAM_START_CORKED : PA_STREAM_NOFLAGS));
  if (pa_stream_connect_playback(stream.get(), named ? device.c_str() : nullptr, &attr, flags,
                                 nullptr, nullptr) < 0) {
    CloseStream();
    if (reopen) reopen->Arm(kReopenDelay);
  }
}

void PulseSoundService::Impl::CloseStream() {
  if (!stream) return;
  if (sinkCheck) {
    pa_operation_cancel(sinkCheck.get());
    sinkCheck.reset();
  }
  pa_stream_set_write_callback(stream.get(), nullptr, nullptr);
  pa_stream_set_moved_callback(stream.get(), nullptr, nullptr);
  if (deviceLookup) {
    pa_operation_cancel(deviceLookup.get());
    deviceLookup.reset();
  }
  if (timingUpdate) {
    pa_operation_cancel(timingUpdate.get());
    timingUpdate.reset();
  }
  ReportDevice({});
  if (pa_stream_get_state(stream.get()) == PA_STREAM_CREATING) {
    // The server refuses to delete a stream it has not finished creating; left alone, the
    // stream would stay on it, silent but keeping the sink busy, for the rest of the connection.
    pa_stream_set_state_callback(
        stream.get(),
        [](pa_stream* s, void* self) { static_cast<Impl*>(self)->ClosingStreamStateChanged(s); },
        this);
    closing.push_back(std::move(stream));
    return;
  }
  pa_stream_set_state_callback(stream.get(), nullptr, nullptr);
  // Ends the sound on the server: the queued data is dropped, not played out, and the sink
  // rewinds what it had mixed of it where it can. (A flush first adds nothing on PulseAudio, and
  // on PipeWire the next loop's first moments then departed from its image.)
  if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream.get()))) pa_stream_disconnect(stream.get());
  stream.reset();
}

void PulseSoundService::Impl::ClosingStreamStateChanged(pa_stream* s) {
  const pa_stream_state_t state = pa_stream_get_state(s);
  if (state == PA_STREAM_READY) {
    pa_stream_disconnect(s);
  } else if (!PA_STREAM_IS_GOOD(state)) {
    // Terminated or failed, with the connection too: gone from the server. Or given up by
    // libpulse before the server made it: then the connection goes, and the stream with it.
    // libpulse holds a reference of its own while it calls back, so ours can go now.
    if (CreationTimedOut(s)) d.DropConnection();
    pa_stream_set_state_callback(s, nullptr, nullptr);
    std::erase_if(closing, [s](const pulse::StreamPtr& p) { return p.get() == s; });
  }
}

void PulseSoundService::Impl::ConnectionChanged(pa_context* context) {
  if (context == nullptr) {
    // The server went away; streams of the lost connection are dead. The loop stays wanted and
    // starts again from its first frame when the server is back.
    if (reopen) reopen->Disarm();
    CloseStream();
  } else if (loop && !stream) {
    OpenStream(context, loop->spec, loop->map);
  }
}

void PulseSoundService::Impl::StreamStateChanged() {
  if (!stream) return;
  if (pa_stream_get_state(stream.get()) == PA_STREAM_READY) {
    LookUpDevice();
    // So that LoopPosition can answer from its first call.
    timingUpdate.reset(pa_stream_update_timing_info(stream.get(), nullptr, nullptr));
    // Made corked for a holder that has let go since: it plays at once.
    if (corked && held) {
      ReportHeld();
    } else if (corked) {
      Cork(false);
    }
  }
  if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream.get()))) return;
  // Releasing the stream here would pull it from under libpulse: the timer does it later, or the
  // loss of the connection when it is dropped; the loop then starts on the next connection.
  if (CreationTimedOut(stream.get())) {
    d.DropConnection();
  } else if (reopen) {
    reopen->Arm(kReopenDelay);
  }
}

void PulseSoundService::Impl::Write(std::size_t bytes) {
  // Runs on the server's thread for every request: copies, nothing else. A prepared stream
  // leaves the request open until its loop comes.
  if (!loop) return;
  const std::size_t frame = pa_frame_size(&loop->spec);
  while (bytes >= frame) {
    void* buffer = nullptr;
    std::size_t length = bytes;
    if (pa_stream_begin_write(stream.get(), &buffer, &length) < 0 || buffer == nullptr) return;
    length = std::min(length, bytes) / frame * frame;
    if (length == 0) {
      pa_stream_cancel_write(stream.get());
      return;
    }
    if (loop->Sequence()) {
      length = FillSequence(static_cast<float*>(buffer), length / frame) * frame;
    } else if (loop->InTurn()) {
      FillTurns(static_cast<std::uint8_t*>(buffer), length);
    } else {
      length = FillRing(static_cast<std::uint8_t*>(buffer), length) / frame * frame;
    }
    if (length == 0) {
      // An image is not made that far yet: its maker is thousands of times faster than the
      // sound, so what the stream asked for is written a moment later.
      pa_stream_cancel_write(stream.get());
      if (refill && !refill->Armed()) refill->Arm(kRefillDelay);
      return;
    }
    if (pa_stream_write(stream.get(), buffer, length, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
    bytes -= length;
  }
}

std::size_t PulseSoundService::Impl::FillRing(std::uint8_t* out, std::size_t length) {
  const std::span<const std::uint8_t> ring = loop->Ring();
  // The ring comes round to its start only once it is whole.
  const std::size_t ready = loop->RingReady();
  std::size_t done = 0;
  while (done < length && position < ready) {
    const std::size_t piece = std::min(length - done, ready - position);
    std::memcpy(out + done, ring.data() + position, piece);
    done += piece;
    position += piece;
    if (position == ring.size()) position = 0;
  }
  return done;
}

void PulseSoundService::Impl::FillTurns(std::uint8_t* out, std::size_t length) {
  // `position` counts the round's frames. Every channel but the one whose turn it is stays
  // silent, which is 0 in either sample format.
  const std::size_t frameBytes = pa_frame_size(&loop->spec);
  const std::size_t sampleBytes = pa_sample_size(&loop->spec);
  const std::size_t frames = length / frameBytes;
  std::memset(out, 0, frames * frameBytes);
  for (std::size_t done = 0; done < frames;) {
    const std::size_t at = position % loop->turnFrames;
    const std::size_t piece = std::min(frames - done, loop->turnFrames - at);
    const std::size_t channel = loop->turns[position / loop->turnFrames] * sampleBytes;
    const std::uint8_t* in = loop->bytes.data() + at * frameBytes + channel;
    std::uint8_t* into = out + done * frameBytes + channel;
    for (std::size_t i = 0; i < piece; ++i) {
      std::memcpy(into + i * frameBytes, in + i * frameBytes, sampleBytes);
    }
    done += piece;
    position += piece;
    if (position == loop->imageFrames) position = 0;
  }
}

std::size_t PulseSoundService::Impl::FillSequence(float* out, std::size_t frames) {
  const std::vector<Step>& steps = loop->steps;
  const std::size_t channels = loop->spec.channels;
  const auto fade = static_cast<std::uint64_t>(loop->spec.rate) * kStepFadeMs / 1000;
  if (stepIndex >= steps.size() || sequenceFrame < steps[stepIndex].start) stepIndex = 0;
  std::size_t done = 0;
  while (done < frames) {
    const std::uint64_t at = sequenceFrame;
    while (stepIndex + 1 < steps.size() && at >= steps[stepIndex].End()) ++stepIndex;
    const Step& step = steps[stepIndex];
    float* into = out + done * channels;
    std::size_t piece = frames - done;
    if (at >= step.End() || step.data.empty()) {
      // A rest, or the silence after the last step.
      if (at < step.End())
        piece = static_cast<std::size_t>(std::min<std::uint64_t>(piece, step.End() - at));
      std::fill(into, into + piece * channels, 0.0f);
    } else {
      const std::uint64_t offset = at - step.start;
      const auto inImage = static_cast<std::size_t>(offset % step.imageFrames);
      // An image comes round to its first frame only once it is whole.
      const std::size_t ready = step.ReadyFrames();
      if (inImage >= ready) break;
      piece = static_cast<std::size_t>(
          std::min<std::uint64_t>({piece, step.End() - at, ready - inImage}));
      CopyFrames(step, inImage, piece, channels, into);
      // Only the frames near the step's ends, or near the stream's start, are faded.
      const bool nearEdge =
          offset < fade || step.End() - (at + piece) < fade || at - streamStart < fade;
      if (nearEdge) {
        for (std::size_t i = 0; i < piece; ++i) {
          const std::uint64_t f = at + i;
          const float gain = FadeGain(f - step.start, fade) * FadeGain(step.End() - 1 - f, fade) *
                             FadeGain(f - streamStart, fade);
          for (std::size_t c = 0; c < channels; ++c) into[i * channels + c] *= gain;
        }
      }
    }
    done += piece;
    sequenceFrame += piece;
  }
  return done;
}

void PulseSoundService::Impl::LookUpDevice() {
  if (deviceLookup) {
    pa_operation_cancel(deviceLookup.get());
    deviceLookup.reset();
  }
  pa_context* context = d.ReadyContext();
  const std::uint32_t sink = stream ? pa_stream_get_device_index(stream.get()) : PA_INVALID_INDEX;
  if (context == nullptr || sink == PA_INVALID_INDEX) return;
  deviceLookup.reset(pa_context_get_sink_info_by_index(
      context, sink,
      [](pa_context*, const pa_sink_info* info, int, void* self) {
        auto* impl = static_cast<Impl*>(self);
        if (info != nullptr) {
          impl->ReportDevice(DeviceOf(*info));
        } else {
          // The lookup is over; libpulse keeps the operation alive until this returns.
          impl->deviceLookup.reset();
        }
      },
      this));
}

void PulseSoundService::Impl::ReportHeld() {
  const char* name = pa_stream_get_device_name(stream.get());
  ++heldNumber;
  if (held) held(heldNumber, name != nullptr ? name : "");
}

void PulseSoundService::Impl::Moved() {
  // The server moved the stream while it played: it is corked again at once, and the holder
  // sets the new device before it plays on. (What the server mixed for the new device before the
  // cork reaches it is heard there: a moment, on a stream that follows the default.)
  if (held && stream) {
    Cork(true);
    ReportHeld();
  }
  LookUpDevice();
}

void PulseSoundService::Impl::Cork(bool cork) {
  corked = cork;
  if (stream && pa_stream_get_state(stream.get()) == PA_STREAM_READY) {
    pulse::OperationPtr(pa_stream_cork(stream.get(), cork ? 1 : 0, nullptr, nullptr));
  }
}

void PulseSoundService::Impl::Release(std::uint64_t number) {
  if (!stream || !corked || number != heldNumber ||
      pa_stream_get_state(stream.get()) != PA_STREAM_READY) {
    return;
  }
  Cork(false);
}

void PulseSoundService::Impl::ReportDevice(const OutputDevice& device) {
  if (device == reported) return;
  reported = device;
  if (reportDevice) reportDevice(device);
}

std::optional<std::uint64_t> PulseSoundService::Impl::FramesHeard() {
  if (!loop || !stream || pa_stream_get_state(stream.get()) != PA_STREAM_READY) {
    return std::nullopt;
  }
  // Nobody waits for the answer: the next call reads it. One request is out at a time.
  if (!timingUpdate || pa_operation_get_state(timingUpdate.get()) != PA_OPERATION_RUNNING) {
    timingUpdate.reset(pa_stream_update_timing_info(stream.get(), nullptr, nullptr));
  }
  // The stream's time counts from the first frame written.
  pa_usec_t played = 0;
  if (pa_stream_get_time(stream.get(), &played) < 0) return std::nullopt;
  return played * loop->spec.rate / PA_USEC_PER_SEC;
}

std::optional<std::uint64_t> PulseSoundService::Impl::StepsPosition() {
  if (!loop || !loop->Sequence()) return std::nullopt;
  const std::optional<std::uint64_t> heard = FramesHeard();
  if (!heard) return sequenceHeard;
  sequenceHeard = streamStart + std::min(*heard, sequenceFrame - streamStart);
  return sequenceHeard;
}

std::optional<std::size_t> PulseSoundService::Impl::LoopPosition() {
  if (!loop || loop->Sequence()) return std::nullopt;
  // The stream's first frame was the image's first.
  const std::optional<std::uint64_t> frames = FramesHeard();
  if (!frames) return std::nullopt;
  return static_cast<std::size_t>(*frames % loop->imageFrames);
}

PulseSoundService::PulseSoundService(std::shared_ptr<SoundServer> server)
    : impl_(std::make_unique<Impl>(std::move(server))) {}

PulseSoundService::~PulseSoundService() = default;

void PulseSoundService::PlayLooped(std::span<const std::uint8_t> image) {
  // Parsing and copying happen before the lock, so the event thread never waits for them.
  std::unique_ptr<const Loop> next = MakeLoop(image);
  std::unique_ptr<const Loop> old;
  {
    SoundServer::Private::Lock lock(impl_->d);
    old = impl_->Replace(std::move(next));
  }
}

void PulseSoundService::PlayGrowing(std::shared_ptr<const GrowingImage> image) {
  if (image->Complete()) {
    PlayLooped(image->Bytes());
    return;
  }
  std::unique_ptr<const Loop> next = MakeGrowingLoop(std::move(image));
  std::unique_ptr<const Loop> old;
  {
    SoundServer::Private::Lock lock(impl_->d);
    old = impl_->Replace(std::move(next));
  }
}

void PulseSoundService::PlayChannelsInTurn(std::span<const std::uint8_t> image,
                                           std::span<const std::size_t> order) {
  std::unique_ptr<const Loop> next = MakeTurns(image, order);
  std::unique_ptr<const Loop> old;
  {
    SoundServer::Private::Lock lock(impl_->d);
    old = impl_->Replace(std::move(next));
  }
}

std::size_t PulseSoundService::LoopBytes() {
  SoundServer::Private::Lock lock(impl_->d);
  return impl_->loop ? impl_->loop->bytes.size() : 0;
}

void PulseSoundService::PlaySteps(std::vector<LoopStep> steps, std::uint64_t from) {
  std::unique_ptr<const Loop> next = MakeSequence(std::move(steps), from);
  std::unique_ptr<const Loop> old;
  {
    SoundServer::Private::Lock lock(impl_->d);
    old = impl_->Replace(std::move(next));
  }
}

std::optional<std::uint64_t> PulseSoundService::StepsPosition() {
  SoundServer::Private::Lock lock(impl_->d);
  return impl_->StepsPosition();
}

void PulseSoundService::Prepare(std::uint32_t sampleRate, std::uint16_t channels) {
  pa_sample_spec spec{};
  pa_channel_map map{};
  if (!StreamFormat(PA_SAMPLE_S16LE, sampleRate, channels, 0, spec, map)) return;
  SoundServer::Private::Lock lock(impl_->d);
  impl_->Prepare(spec, map);
}

void PulseSoundService::SetOutputDevice(const std::string& name) {
  SoundServer::Private::Lock lock(impl_->d);
  if (name == impl_->device) return;
  impl_->device = name;
  if (impl_->loop) return;
  if (impl_->reopen) impl_->reopen->Disarm();
  impl_->CloseStream();
}

void PulseSoundService::Purge() {
  std::unique_ptr<const Loop> old;
  {
    SoundServer::Private::Lock lock(impl_->d);
    // Also closes a prepared stream.
    if (!impl_->loop && !impl_->stream) return;
    old = impl_->Replace(nullptr);
  }
}

OutputDevice PulseSoundService::DefaultOutputDevice() {
  OutputDevice device;
  if (!impl_->server->IsConnected()) return device;
  impl_->d.Run(
      [&device](pa_context* context) {
        return pa_context_get_sink_info_by_name(
            context, "@DEFAULT_SINK@",
            [](pa_context*, const pa_sink_info* info, int, void* out) {
              if (info != nullptr) *static_cast<OutputDevice*>(out) = DeviceOf(*info);
            },
            &device);
      },
      kDefaultSinkLimit);
  return device;
}

std::optional<std::size_t> PulseSoundService::LoopPosition() {
  SoundServer::Private::Lock lock(impl_->d);
  return impl_->LoopPosition();
}

void PulseSoundService::WatchOutputDevice(std::function<void(const OutputDevice&)> report) {
  SoundServer::Private::Lock lock(impl_->d);
  impl_->reportDevice = std::move(report);
}

void PulseSoundService::HoldStreams(
    std::function<void(std::uint64_t stream, const std::string& device)> held) {
  SoundServer::Private::Lock lock(impl_->d);
  impl_->held = std::move(held);
  // A stream the server is still making plays once it is ready.
  if (!impl_->held && impl_->corked && impl_->stream &&
      pa_stream_get_state(impl_->stream.get()) == PA_STREAM_READY) {
    impl_->Cork(false);
  }
}

void PulseSoundService::ReleaseStream(std::uint64_t stream) {
  SoundServer::Private::Lock lock(impl_->d);
  impl_->Release(stream);
}

}  // namespace brumvale
