// Writes the thirteen seven-segment bitmaps of the clock display (SEG0..SEG9, SEGM, SEGMX, SEGX)
// into a folder: 13 x 23 pixels, 4 bits per pixel with the standard 16-colour palette,
// uncompressed. Usage: brumvale-make-segments OUTDIR

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 13;
constexpr int kHeight = 23;

// Palette indexes of the standard 16-colour palette.
constexpr std::uint8_t kBlack = 0;
constexpr std::uint8_t kDarkRed = 1;    // maroon, (128, 0, 0)
constexpr std::uint8_t kBrightRed = 9;  // (255, 0, 0)

// The palette in the order the window system's 16-colour display uses, as R, G, B.
constexpr std::array<std::array<std::uint8_t, 3>, 16> kPalette{{
    {0, 0, 0}, {128, 0, 0}, {0, 128, 0}, {128, 128, 0},
    {0, 0, 128}, {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
    {128, 128, 128}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0},
    {0, 0, 255}, {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
}};

struct Span {
  int row;
  int firstColumn;
  int lastColumn;
};

// One element of the display: its pixels as row spans, and which checkerboard parity
// (row + column) keeps a pixel when the element is unlit.
struct Element {
  std::vector<Span> spans;
  int unlitParity;
};

// Adds rows first..last, each from column a to column b.
void AddBlock(std::vector<Span>& spans, int first, int last, int a, int b) {
  for (int row = first; row <= last; ++row) spans.push_back({row, a, b});
}

// A vertical element, tapered at both ends: one pixel, two, a block of three, two, one.
// `outer` is the column at the window's edge, `inward` +1 or -1 towards the middle.
Element VerticalElement(int top, int outer, int inward) {
  auto span = [&](int row, int width) {
    const int inner = outer + inward * (width - 1);
    return Span{row, std::min(outer, inner), std::max(outer, inner)};
  };
  Element e{{span(top, 1), span(top + 1, 2)}, 1};
  for (int row = top + 2; row <= top + 6; ++row) e.spans.push_back(span(row, 3));
  e.spans.push_back(span(top + 7, 2));
  e.spans.push_back(span(top + 8, 1));
  return e;
}

enum ElementId { kTop, kUpperRight, kLowerRight, kBottom, kLowerLeft, kUpperLeft, kMiddle };

std::array<Element, 7> Elements() {
  return {
      Element{{{1, 2, 10}, {2, 3, 9}, {3, 4, 8}}, 0},     // top
      VerticalElement(2, 11, -1),                         // upper right
      VerticalElement(12, 11, -1),                        // lower right
      Element{{{19, 4, 8}, {20, 3, 9}, {21, 2, 10}}, 0},  // bottom
      VerticalElement(12, 1, +1),                         // lower left
      VerticalElement(2, 1, +1),                          // upper left
      Element{{{10, 3, 9}, {11, 2, 10}, {12, 3, 9}}, 0},  // middle
  };
}

using Pixels = std::array<std::array<std::uint8_t, kWidth>, kHeight>;

void Draw(Pixels& pixels, const Element& element, bool lit) {
  for (const Span& s : element.spans) {
    for (int column = s.firstColumn; column <= s.lastColumn; ++column) {
      if (lit) {
        pixels[s.row][column] = kBrightRed;
      } else if ((s.row + column) % 2 == element.unlitParity) {
        pixels[s.row][column] = kDarkRed;
      }
    }
  }
}

Pixels Digit(std::initializer_list<ElementId> lit) {
  Pixels pixels{};
  const auto elements = Elements();
  for (int i = 0; i < 7; ++i) {
    bool on = false;
    for (ElementId id : lit) on = on || id == i;
    Draw(pixels, elements[i], on);
  }
  return pixels;
}

// The colon between hours, minutes and seconds: two 3 x 5 blocks.
Pixels Separator(bool lit) {
  Pixels pixels{};
  Element dots{{}, 1};
  AddBlock(dots.spans, 4, 8, 5, 7);
  AddBlock(dots.spans, 14, 18, 5, 7);
  Draw(pixels, dots, lit);
  return pixels;
}

void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(v & 0xFF);
  out.push_back((v >> 8) & 0xFF);
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

std::vector<std::uint8_t> EncodeBmp(const Pixels& pixels) {
  constexpr std::uint32_t kStride = ((kWidth * 4 + 31) / 32) * 4;  // rows padded to 4 bytes
  constexpr std::uint32_t kImageSize = kStride * kHeight;
  constexpr std::uint32_t kDataOffset = 14 + 40 + 16 * 4;
  std::vector<std::uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  Put32(out, kDataOffset + kImageSize);
  Put32(out, 0);
  Put32(out, kDataOffset);
  Put32(out, 40);  // BITMAPINFOHEADER
  Put32(out, kWidth);
  Put32(out, kHeight);  // positive: rows stored bottom-up
  Put16(out, 1);        // planes
  Put16(out, 4);        // bits per pixel
  Put32(out, 0);        // BI_RGB, uncompressed
  Put32(out, kImageSize);
  Put32(out, 0);  // no physical resolution
  Put32(out, 0);
  Put32(out, 16);  // colours used
  Put32(out, 0);   // all of them important
  for (const auto& [r, g, b] : kPalette) {
    out.insert(out.end(), {b, g, r, 0});
  }
  for (int row = kHeight - 1; row >= 0; --row) {
    std::vector<std::uint8_t> line(kStride, 0);
    for (int column = 0; column < kWidth; ++column) {
      line[column / 2] |= pixels[row][column] << (column % 2 == 0 ? 4 : 0);
    }
    out.insert(out.end(), line.begin(), line.end());
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " OUTDIR\n";
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);

  const std::vector<std::pair<std::string, Pixels>> bitmaps = {
      {"SEG0", Digit({kTop, kUpperRight, kLowerRight, kBottom, kLowerLeft, kUpperLeft})},
      {"SEG1", Digit({kUpperRight, kLowerRight})},
      {"SEG2", Digit({kTop, kUpperRight, kBottom, kLowerLeft, kMiddle})},
      {"SEG3", Digit({kTop, kUpperRight, kLowerRight, kBottom, kMiddle})},
      {"SEG4", Digit({kUpperRight, kLowerRight, kUpperLeft, kMiddle})},
      {"SEG5", Digit({kTop, kLowerRight, kBottom, kUpperLeft, kMiddle})},
      {"SEG6", Digit({kTop, kLowerRight, kBottom, kLowerLeft, kUpperLeft, kMiddle})},
      {"SEG7", Digit({kTop, kUpperRight, kLowerRight})},
      {"SEG8", Digit({kTop, kUpperRight, kLowerRight, kBottom, kLowerLeft, kUpperLeft, kMiddle})},
      {"SEG9", Digit({kTop, kUpperRight, kLowerRight, kBottom, kUpperLeft, kMiddle})},
      {"SEGX", Digit({})},
      {"SEGM", Separator(true)},
      {"SEGMX", Separator(false)},
  };
  for (const auto& [name, pixels] : bitmaps) {
    const std::vector<std::uint8_t> bytes = EncodeBmp(pixels);
    std::ofstream file(dir / (name + ".bmp"), std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file) {
      std::cerr << "cannot write " << (dir / (name + ".bmp")) << "\n";
      return 1;
    }
  }
  return 0;
}
