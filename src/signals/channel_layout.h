#pragma once

// The channels of an output device, where their loudspeakers stand, and the slots of the channel
// identification round (signals/channel_test.h) in which each sounds. Free of the `signals`
// namespace, whose name Qt's keywords take, so that code built with Qt can include it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace brumvale {

// Where a channel's loudspeaker stands. The named positions are those of a WAV file's channel
// mask, in the order of its bits (FrontLeft is bit 0, TopRearRight bit 17), so a mask is
// 1 << position; Other is a channel the mask cannot name (an auxiliary one).
enum class ChannelPosition : std::uint8_t {
  FrontLeft,
  FrontRight,
  FrontCenter,
  Lfe,
  RearLeft,
  RearRight,
  FrontLeftOfCenter,
  FrontRightOfCenter,
  RearCenter,
  SideLeft,
  SideRight,
  TopCenter,
  TopFrontLeft,
  TopFrontCenter,
  TopFrontRight,
  TopRearLeft,
  TopRearCenter,
  TopRearRight,
  Other,
};

// The positions of a device's channels, or of an image's, in channel order.
using ChannelLayout = std::vector<ChannelPosition>;

// The English name of a position, "Front Left", "LFE" ...; "Other" for Other.
std::string_view ChannelName(ChannelPosition position);

// The layouts a round can be written in without a device: "stereo" (FL FR), "5.1"
// (FL FR FC LFE RL RR) and "7.1" (FL FR FC LFE RL RR SL SR), the channel orders of WAV files;
// none for any other name.
std::optional<ChannelLayout> StandardLayout(std::string_view name);

// The bit of `position` in a WAV channel mask; 0 for Other.
std::uint32_t ChannelMaskBit(ChannelPosition position);

// Each channel's slot in the round, and the bursts within it, in frames at the signals' rate of
// 48,000 Hz: a slot of two seconds, bursts of 250 ms every 500 ms.
inline constexpr std::size_t kChannelSlotFrames = 2 * 48000;
inline constexpr std::size_t kChannelBurstFrames = 48000 / 4;
inline constexpr std::size_t kChannelBurstPeriodFrames = 48000 / 2;

// The channel whose slot holds frame `frame` of a round (counted from its start).
constexpr std::size_t ChannelSoundingAt(std::size_t frame) { return frame / kChannelSlotFrames; }

}  // namespace brumvale
