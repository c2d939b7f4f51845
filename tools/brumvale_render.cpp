// brumvale-render: runs the signal engine's rendering pass outside the window and writes the
// WAV image it synthesises or the preview it draws.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/module1.h"
#include "engine/raster_canvas.h"
#include "png_writer.h"

namespace {

using brumvale::ChannelSettings;

// Turns command-line options into one RenderWave call on the engine, then writes the resulting WAV
// image, a PNG of the canvas, or both. Parse fills an Options, main copies it into the host, the
// engine and the canvas size, and WriteFile sends out the bytes. ToolHost and SilentSound take the
// place of the window and the sound output. The exit status is 0 on success, 2 for rejected
// options and 1 when an output cannot be written.
constexpr const char* kUsage =
    "usage: brumvale-render --kind K --frequency F [--left 0|1] [--right 0|1] [--reversed 0|1] "
    "--out FILE.wav|-\n"
    "       brumvale-render --kind K --preview FILE.png [--width W --height H]";

struct Options {
  int kind = 0;
  // Empty means not given: Parse then refuses --out, while a preview alone falls back to 1000 in
  // main.
  std::optional<int> frequency;
  ChannelSettings channels;  // both channels, reversed phase: as after start-up
  int width = 369;
  int height = 113;
  std::string out;
  std::string preview;
};

// Answers the engine's channel query from a copy taken at construction; the busy and event
// callbacks do nothing because there is no window.
class ToolHost : public brumvale::RenderHost {
 public:
  explicit ToolHost(ChannelSettings channels) : channels_(channels) {}
  void SetBusyVisible(bool) override {}
  void DoEvents() override {}
  ChannelSettings ReadChannelSettings() override { return channels_; }

 private:
  ChannelSettings channels_;
};

class SilentSound : public brumvale::SoundService {
 public:
  void PlayLooped(std::span<const std::uint8_t>) override {}
  void Purge() override {}
};

std::optional<int> ParseInt(std::string_view text, int lo, int hi) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so the end check rejects "12x" and
  // "20.5", while ec catches empty text and values too large for int.
  if (ec != std::errc() || end != text.data() + text.size() || value < lo || value > hi) {
    return std::nullopt;
  }
  return value;
}

// Returns the error text, or nothing when the options are complete and valid.
std::optional<std::string> Parse(std::span<char*> args, Options& o) {
  // The views point into argv, whose strings outlive this map.
  std::map<std::string_view, std::string_view> given;
  for (std::size_t i = 0; i < args.size(); i += 2) {
    const std::string_view name = args[i];
    // Arguments are read in pairs, so "--kind 1 --out" fails at i = 2, where no value follows.
    if (i + 1 >= args.size()) return "missing value for " + std::string(name);
    if (!given.emplace(name, args[i + 1]).second) return "repeated option " + std::string(name);
  }

  // Returns nothing both when the option is absent, which keeps its default, and when it is
  // accepted. An accepted option is erased from the map so that only unrecognised names remain for
  // the later check.
  auto number = [&](std::string_view name, int lo, int hi, auto assign) -> std::optional<std::string> {
    const auto it = given.find(name);
    if (it == given.end()) return std::nullopt;
    const auto value = ParseInt(it->second, lo, hi);
    if (!value) {
      return std::string(name) + " must be a whole number from " + std::to_string(lo) + " to " +
             std::to_string(hi);
    }
    assign(*value);
    given.erase(it);
    return std::nullopt;
  };

  bool haveKind = false;
  std::optional<std::string> error;
  if ((error = number("--kind", 1, 5, [&](int v) { o.kind = v; haveKind = true; }))) return error;
  if ((error = number("--frequency", 20, 20000, [&](int v) { o.frequency = v; }))) return error;
  if ((error = number("--left", 0, 1, [&](int v) { o.channels.leftOn = v == 1; }))) return error;
  if ((error = number("--right", 0, 1, [&](int v) { o.channels.rightOn = v == 1; }))) return error;
  if ((error = number("--reversed", 0, 1, [&](int v) { o.channels.reversed = v == 1; }))) return error;
  if ((error = number("--width", 1, 8192, [&](int v) { o.width = v; }))) return error;
  if ((error = number("--height", 1, 8192, [&](int v) { o.height = v; }))) return error;
  for (const char* name : {"--out", "--preview"}) {
    if (const auto it = given.find(name); it != given.end()) {
      (std::string_view(name) == "--out" ? o.out : o.preview) = it->second;
      given.erase(it);
    }
  }

  // Must come after every lookup above, since a name still in the map here was claimed by none of
  // them.
  if (!given.empty()) return "unknown option " + std::string(given.begin()->first);
  if (!haveKind) return "--kind is required";
  // An empty value counts as not given, so --out "" without a preview ends here.
  if (o.out.empty() && o.preview.empty()) return "--out or --preview is required";
  // Only synthesis is refused for this kind; a preview of it alone still passes.
  if (!o.out.empty() && o.kind == brumvale::kPinkNoise) {
    return "kind 5 (pink noise) is a recording and cannot be synthesised with --out";
  }
  if (!o.out.empty() && !o.frequency) return "--out needs --frequency";
  return std::nullopt;
}

bool WriteFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  const auto* data = reinterpret_cast<const char*>(bytes.data());
  if (path == "-") {
    std::cout.write(data, static_cast<std::streamsize>(bytes.size()));
    std::cout.flush();
    return static_cast<bool>(std::cout);
  }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(data, static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffered bytes, so the test below also catches a write that fails late; a
  // failed open leaves the stream in a failed state too.
  file.close();
  return static_cast<bool>(file);
}

std::vector<std::uint8_t> CanvasPng(const brumvale::RasterCanvas& canvas) {
  std::vector<std::uint8_t> rgb;
  // Three bytes per pixel: the default 369 by 113 canvas needs 125,091.
  rgb.reserve(static_cast<std::size_t>(canvas.Width()) * canvas.Height() * 3);
  for (int y = 0; y < canvas.Height(); ++y) {
    for (int x = 0; x < canvas.Width(); ++x) {
      const brumvale::Colour c = canvas.Pixel(x, y);
      rgb.insert(rgb.end(), {brumvale::RedOf(c), brumvale::GreenOf(c), brumvale::BlueOf(c)});
    }
  }
  return brumvale::tools::EncodePng(canvas.Width(), canvas.Height(), rgb);
}

}  // namespace

int main(int argc, char** argv) {
  // Has to precede the first stream output to have a dependable effect.
  std::ios::sync_with_stdio(false);
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::cout << kUsage << '\n';
    return 0;
  }
  Options options;
  if (const auto error = Parse(std::span<char*>(argv + 1, argc - 1), options)) {
    std::cerr << "brumvale-render: " << *error << " (see --help)\n";
    return 2;
  }

  ToolHost host(options.channels);
  SilentSound sound;
  brumvale::Module1 engine(host, sound);
  engine.SampleRate = 44100;
  engine.BitDepthIndex = 1;
  engine.FillWavHeader();
  engine.AmplitudeScale = 1;
  engine.WaveKind = options.kind;

  brumvale::RasterCanvas canvas(options.width, options.height);
  const float amplitude = 8214.0f * engine.AmplitudeScale;
  const float frequency = static_cast<float>(options.frequency.value_or(1000));
  const float duration = 1.0f;
  // A preview alone passes 0; -1 goes in only when --out was given.
  const std::int16_t generate = options.out.empty() ? 0 : -1;
  engine.RenderWave(canvas, amplitude, frequency, duration, generate);

  // The WAV goes first: if it fails the preview is not attempted, and if the preview fails the WAV
  // already written stays.
  if (!options.out.empty() && !WriteFile(options.out, engine.WavImage)) {
    std::cerr << "brumvale-render: cannot write " << options.out << '\n';
    return 1;
  }
  if (!options.preview.empty() && !WriteFile(options.preview, CanvasPng(canvas))) {
    std::cerr << "brumvale-render: cannot write " << options.preview << '\n';
    return 1;
  }
  return 0;
}
