#include "engine/module1.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace brumvale {
namespace {

// Nearest integer, halves to the even neighbour (the default floating-point rounding mode).
std::int32_t RoundHalfEven(double x) { return static_cast<std::int32_t>(std::lrint(x)); }

float ClampToSample(float v) { return std::clamp(v, -32768.0f, 32767.0f); }

}  // namespace

void Module1::FillWavHeader() {
  WavHeader.RiffId = kRiffTag;
  WavHeader.SamplesPerSec = SampleRate;
  WavHeader.WaveId = kWaveTag;
  WavHeader.FmtId = kFmtTag;
  WavHeader.FmtSize = 16;
  WavHeader.BitsPerSample = 16;
  WavHeader.FormatTag = 1;
  WavHeader.Channels = 2;
  WavHeader.BlockAlign = static_cast<std::int16_t>(RoundHalfEven(WavHeader.BitsPerSample * 2 / 8.0));
  WavHeader.AvgBytesPerSec = WavHeader.BlockAlign * WavHeader.SamplesPerSec;
  WavHeader.DataId = kDataTag;
}

void Module1::StopSound() { sound_.Purge(); }

void Module1::RenderWave(PreviewCanvas& pic, float amplitude, const float& frequency,
                         const float& duration, const std::int16_t& generateWave) {
  DrawPreview(pic, amplitude);
  if (generateWave == 0) return;

  host_.SetBusyVisible(true);
  host_.DoEvents();
  Synthesise(amplitude, frequency, duration);
  host_.SetBusyVisible(false);
}

void Module1::DrawPreview(PreviewCanvas& pic, float amplitude) {
  PicWidth = RoundHalfEven(pic.ScaleWidth());
  PicHeight = RoundHalfEven(pic.ScaleHeight());
  pic.Clear();

  // Ten periods across the width, whatever the frequency: the preview shows the shape.
  AngularFreq = 62.831925;
  const float halfHeight = static_cast<float>(PicHeight / 2.0);
  double previewAmplitude = amplitude * 0.5 * (PicHeight / 32767.0);
  if (static_cast<float>(previewAmplitude) > halfHeight) previewAmplitude = halfHeight;
  const float angleStep = static_cast<float>(AngularFreq / PicWidth);

  for (std::int32_t x = 0; x < PicWidth; ++x) {
    const double angle = static_cast<float>(static_cast<double>(angleStep) * x);
    const float y = static_cast<float>(WaveSample(WaveKind, previewAmplitude, angle, 1, Random));
    float yb = halfHeight + y;
    if (yb > PicHeight) yb = static_cast<float>(PicHeight);
    pic.Line(x, yb, x, halfHeight, kPreviewBarColour);
  }
  pic.Line(0, halfHeight, PicWidth - 1, halfHeight, kPreviewCentreColour);
  pic.Refresh();
}

void Module1::Synthesise(float amplitude, float frequency, float duration) {
  AngularFreq = frequency * kPeriod;
  FrameCount = RoundHalfEven(static_cast<double>(duration) * SampleRate);
  if (FrameCount == 0) FrameCount = 1;

  std::vector<std::int16_t> samples16(2 * static_cast<std::size_t>(FrameCount), 0);
  const double clampedAmplitude = std::min(static_cast<double>(amplitude), 32767.0);
  const double dt = static_cast<double>(duration) / FrameCount;
  const ChannelSettings channels = host_.ReadChannelSettings();

  double t = 0.0;
  for (std::size_t k = 0; k < static_cast<std::size_t>(FrameCount); ++k) {
    const double angle = AngularFreq * t;
    float v = ClampToSample(static_cast<float>(WaveSample(WaveKind, clampedAmplitude, angle, 4, Random)));
    if (channels.leftOn) samples16[2 * k] = static_cast<std::int16_t>(RoundHalfEven(v));
    if (channels.reversed) v = ClampToSample(-v);
    if (channels.rightOn) samples16[2 * k + 1] = static_cast<std::int16_t>(RoundHalfEven(v));
    t += dt;
  }
  AssembleImage(samples16);
}

void Module1::AssembleImage(const std::vector<std::int16_t>& samples16) {
  WavHeader.DataSize = RoundHalfEven(WavHeader.Channels * FrameCount * WavHeader.BitsPerSample / 8.0);
  WavHeader.RiffSize = WavHeader.DataSize + 36;

  std::vector<std::uint8_t> image(kWavHeaderBytes + static_cast<std::size_t>(WavHeader.DataSize), 0);
  const auto header = HeaderBytes(WavHeader);
  std::memcpy(image.data(), header.data(), header.size());
  std::uint8_t* out = image.data() + kWavHeaderBytes;
  for (std::int16_t sample : samples16) {
    const auto bits = static_cast<std::uint16_t>(sample);
    *out++ = static_cast<std::uint8_t>(bits & 0xFF);
    *out++ = static_cast<std::uint8_t>(bits >> 8);
  }
  WavImage = std::move(image);
}

}  // namespace brumvale
