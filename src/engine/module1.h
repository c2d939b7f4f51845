#pragma once

#include <cstdint>
#include <vector>

#include "engine/interfaces.h"
#include "engine/wav_header.h"
#include "engine/wave_sample.h"

namespace brumvale {

// Colours of the preview, as 0x00BBGGRR.
inline constexpr Colour kPreviewBarColour = 0xC00000;
inline constexpr Colour kPreviewCentreColour = 0xFF8080;

// The signal generator: its state for the whole run, the WAV image that plays, and the
// rendering pass that draws the preview and synthesises the sound. Everything runs on the
// window's thread.
class Module1 {
 public:
  Module1(RenderHost& host, SoundService& sound) : host_(host), sound_(sound) {}
  Module1(const Module1&) = delete;
  Module1& operator=(const Module1&) = delete;

  // Fills the header fields that never change: tags, PCM, two channels, SampleRate, 16 bits.
  void FillWavHeader();

  // Ends the looped sound; harmless when nothing plays.
  void StopSound();

  // Draws the preview of the current signal into `pic` and, when `generateWave` is nonzero,
  // synthesises `duration` seconds of it into WavImage. `frequency`, `duration` and
  // `generateWave` are read at the moments the pass needs them: handlers that run during its
  // DoEvents may change them.
  void RenderWave(PreviewCanvas& pic, float amplitude, const float& frequency,
                  const float& duration, const std::int16_t& generateWave);

  std::int32_t SampleRate = 0;
  std::int16_t BitDepthIndex = 0;
  std::int32_t WaveKind = 0;
  std::int32_t AmplitudeScale = 0;
  WavFileHeader WavHeader;
  // The image the sound service is handed: a synthesised image or the pink-noise recording.
  std::vector<std::uint8_t> WavImage;

  // Working values of the last pass.
  std::int32_t FrameCount = 0;
  double AngularFreq = 0.0;
  std::int32_t PicWidth = 0;
  std::int32_t PicHeight = 0;

  UniformSource Random;

 private:
  void DrawPreview(PreviewCanvas& pic, float amplitude);
  void Synthesise(float amplitude, float frequency, float duration);
  void AssembleImage(const std::vector<std::int16_t>& samples16);

  RenderHost& host_;
  SoundService& sound_;
};

}  // namespace brumvale
