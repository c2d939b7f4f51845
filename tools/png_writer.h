#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brumvale::tools {

// Encodes 8-bit RGB pixels (row by row, 3 bytes a pixel) as a PNG file image.
std::vector<std::uint8_t> EncodePng(int width, int height, const std::vector<std::uint8_t>& rgb);

}  // namespace brumvale::tools
