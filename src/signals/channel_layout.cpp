#include "signals/channel_layout.h"

namespace brumvale {

std::string_view ChannelName(ChannelPosition position) {
  switch (position) {
    case ChannelPosition::FrontLeft:
      return "Front Left";
    case ChannelPosition::FrontRight:
      return "Front Right";
    case ChannelPosition::FrontCenter:
      return "Front Center";
    case ChannelPosition::Lfe:
      return "LFE";
    case ChannelPosition::RearLeft:
      return "Rear Left";
    case ChannelPosition::RearRight:
      return "Rear Right";
    case ChannelPosition::FrontLeftOfCenter:
      return "Front Left of Center";
    case ChannelPosition::FrontRightOfCenter:
      return "Front Right of Center";
    case ChannelPosition::RearCenter:
      return "Rear Center";
    case ChannelPosition::SideLeft:
      return "Side Left";
    case ChannelPosition::SideRight:
      return "Side Right";
    case ChannelPosition::TopCenter:
      return "Top Center";
    case ChannelPosition::TopFrontLeft:
      return "Top Front Left";
    case ChannelPosition::TopFrontCenter:
      return "Top Front Center";
    case ChannelPosition::TopFrontRight:
      return "Top Front Right";
    case ChannelPosition::TopRearLeft:
      return "Top Rear Left";
    case ChannelPosition::TopRearCenter:
      return "Top Rear Center";
    case ChannelPosition::TopRearRight:
      return "Top Rear Right";
    case ChannelPosition::Other:
      break;
  }
  return "Other";
}

std::optional<ChannelLayout> StandardLayout(std::string_view name) {
  using enum ChannelPosition;
  if (name == "stereo") return ChannelLayout{FrontLeft, FrontRight};
  if (name == "5.1")
    return ChannelLayout{FrontLeft, FrontRight, FrontCenter, Lfe, RearLeft, RearRight};
  if (name == "7.1") {
    return ChannelLayout{FrontLeft, FrontRight, FrontCenter, Lfe,
                         RearLeft,  RearRight,  SideLeft,    SideRight};
  }
  return std::nullopt;
}

std::uint32_t ChannelMaskBit(ChannelPosition position) {
  if (position == ChannelPosition::Other) return 0;
  return std::uint32_t{1} << static_cast<unsigned>(position);
}

}  // namespace brumvale
