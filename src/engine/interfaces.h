#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "engine/growing_image.h"

namespace brumvale {

// A colour as 0x00BBGGRR: red in the low byte, blue in the third.
using Colour = std::uint32_t;

constexpr std::uint8_t RedOf(Colour c) { return static_cast<std::uint8_t>(c & 0xFF); }
constexpr std::uint8_t GreenOf(Colour c) { return static_cast<std::uint8_t>((c >> 8) & 0xFF); }
constexpr std::uint8_t BlueOf(Colour c) { return static_cast<std::uint8_t>((c >> 16) & 0xFF); }

// The persistent picture the preview is drawn into. Coordinates are pixels, origin at the
// top left, y growing downwards; points may fall between pixels and are rounded by the canvas.
class PreviewCanvas {
 public:
  virtual ~PreviewCanvas() = default;
  virtual double ScaleWidth() const = 0;
  virtual double ScaleHeight() const = 0;
  // Erases everything drawn so far, leaving the background.
  virtual void Clear() = 0;
  // A one-pixel line that includes both end points.
  virtual void Line(double x1, double y1, double x2, double y2, Colour colour) = 0;
  // Makes what has been drawn visible on screen.
  virtual void Refresh() = 0;
};

struct ChannelSettings {
  bool leftOn = true;
  bool rightOn = true;
  bool reversed = true;
};

// What a rendering pass needs from the window around it.
class RenderHost {
 public:
  virtual ~RenderHost() = default;
  virtual void SetBusyVisible(bool visible) = 0;
  // Handles the window events pending at this moment, then returns.
  virtual void DoEvents() = 0;
  // Read at the moment the synthesis starts, so that a change made during DoEvents counts.
  virtual ChannelSettings ReadChannelSettings() = 0;
};

// An output device of the sound server, by the name and the description the server gives it.
// An empty name stands for none.
struct OutputDevice {
  std::string name;
  std::string description;
  bool operator==(const OutputDevice&) const = default;
};

// The system sound service: plays a RIFF/WAVE image from memory in an endless loop.
// One step of a sequence of loops on one stream: `image`, a RIFF/WAVE image, looped from its
// first frame for `frames` frames; silence for `frames` frames where there is none. An image
// still being made is `growing` instead, heard as far as it is made (see PlayGrowing).
struct LoopStep {
  std::shared_ptr<const std::vector<std::uint8_t>> image;
  std::uint64_t frames = 0;
  std::shared_ptr<const GrowingImage> growing;
};

class SoundService {
 public:
  virtual ~SoundService() = default;
  // Returns at once; replaces whatever was playing. The image need not outlive the call.
  virtual void PlayLooped(std::span<const std::uint8_t> image) = 0;
  // Plays `image` as PlayLooped plays a whole one, while its maker still writes it: the loop
  // starts with the part that is ready and waits at its end for more, so that the maker must
  // stay ahead of the sound (the tones are made some thousand times faster than they play). A
  // service that cannot hear an image before it is whole waits for the whole image here.
  virtual void PlayGrowing(std::shared_ptr<const GrowingImage> image) {
    while (!image->Complete() && !image->Stopped()) std::this_thread::yield();
    if (image->Complete()) PlayLooped(image->Bytes());
  }
  // A loop in this format is likely to follow in a moment: a service may get ready for it, so
  // that the loop is heard sooner. Plays nothing, and does nothing while a loop plays.
  virtual void Prepare(std::uint32_t /*sampleRate*/, std::uint16_t /*channels*/) {}
  // The device the loops that follow play on, by the server's name; empty for the server's
  // default, which the stream then follows when the user picks another. A stream on a named
  // device stays there: when the device goes, the sound stops until it is back.
  virtual void SetOutputDevice(const std::string& /*name*/) {}
  // Ends the loop; does nothing when nothing plays.
  virtual void Purge() = 0;

  // The device a loop started now would play on, the server's default output; none where the
  // service cannot tell. May ask the server, briefly, but never waits for one that is away.
  virtual OutputDevice DefaultOutputDevice() { return {}; }
  // Tells `report` which device the sound plays on: once the server has placed its stream,
  // again each time the stream is moved to another device, and none once it is closed. Runs on
  // any thread. Replaces the function given before; an empty one ends the reports, and once
  // the call returns the former function is no longer called.
  virtual void WatchOutputDevice(std::function<void(const OutputDevice&)> /*report*/) {}
  // The frame of the loop's image being heard now, counted from the image's first frame (0 …
  // frames - 1, wrapping round with the loop), so that a caller can tell what the listener
  // hears rather than what was handed over; none while nothing plays or where the service cannot
  // tell. Never waits.
  virtual std::optional<std::size_t> LoopPosition() { return std::nullopt; }

  // Plays a round in which the channels of `image`, a RIFF/WAVE image as PlayLooped takes, sound
  // one at a time, each for the image's length: in turn k, channel `order[k]` plays its own
  // samples of the image and every other channel is silent. `order` names each channel once. The
  // round, turns × the image's frames, loops as a PlayLooped image does and LoopPosition counts
  // in it: the sound of PlayLooped with the whole round, which holds turns² images' worth of
  // silence and sound, from one image's worth. An `order` of another length than the image's
  // channels, or that names a channel twice, plays nothing. Returns at once; replaces whatever
  // was playing; the image need not outlive the call.
  virtual void PlayChannelsInTurn(std::span<const std::uint8_t> /*image*/,
                                  std::span<const std::size_t> /*order*/) {}

  // Plays `steps` one after the other on one stream that stays open throughout, from `from`
  // frames into them: no gap between two steps, each loop starting from its first frame, and
  // every change of step faded out and in, as is the first sound of each stream (kStepFadeMs). A
  // step without an image is silence on the open stream. After the last step the stream plays
  // silence until Purge or the next loop. The images share one rate and channel count; 16-bit and
  // float may mix; a step's image may still be being made (LoopStep::growing). Replaces whatever
  // was playing; returns at once.
  virtual void PlaySteps(std::vector<LoopStep> /*steps*/, std::uint64_t /*from*/) {}
  // The frame of the steps being heard now, counted from their start as PlaySteps counts
  // `from`; none while nothing plays or where the service cannot tell. Never waits.
  virtual std::optional<std::uint64_t> StepsPosition() { return std::nullopt; }

  // While `held` is given, every stream the service opens (the first, and each one opened again:
  // the server restarted, the device came back, another default) opens corked, and a stream the
  // server moves to another device is corked again; `held` is then told the stream's number and
  // the device's name, and the stream plays nothing until ReleaseStream with that number, so that
  // whoever holds it can set the device's volume first. `held` runs on the service's own thread
  // and must not wait for the server, only hand the two on. Replaces the function given before;
  // an empty one ends the holding, and a stream held then plays at once.
  virtual void HoldStreams(
      std::function<void(std::uint64_t stream, const std::string& device)> /*held*/) {}
  // Lets the stream `held` was told of as `stream` play; does nothing where that stream has been
  // closed or moved since (another report is then on its way) or was never held.
  virtual void ReleaseStream(std::uint64_t /*stream*/) {}
};

// How long a change of step in PlaySteps fades out the step that ends, and then in the one that
// begins.
inline constexpr std::uint32_t kStepFadeMs = 50;

}  // namespace brumvale
