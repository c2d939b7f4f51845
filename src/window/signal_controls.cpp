// The waveform, frequency, channel and phase controls.

#include <cmath>

#include "platform/resources.h"
#include "platform/text_ids.h"
#include "window/form1.h"

namespace brumvale {

void Form1::Option4_Click(std::int16_t Index) {
  if (starting_) {
    // The selection must keep showing the signal that is being started; the click is handed
    // on once the Start sequence has finished.
    Option4[List1.ListIndex()].setChecked(true);
    deferred_.push_back({Deferred::Waveform, Index});
    return;
  }
  List1.SetListIndex(Index);
  const bool channelsOn = Index != 4;
  Frame2.setEnabled(channelsOn);
  Check2[0].setEnabled(channelsOn);
  Check2[1].setEnabled(channelsOn);
  Option1.setEnabled(channelsOn);
  Option2.setEnabled(channelsOn);
}

void Form1::List1_Click() {
  module1_.WaveKind = List1.ListIndex() + 1;
  ApplySignalSettings();
  const bool tone = module1_.WaveKind < kWhiteNoise;
  HS1.setEnabled(tone);
  Lab1.setEnabled(tone);
}

void Form1::ApplySignalSettings() {
  Amplitude = HS0.Value();
  // While the thumb is dragged the slider's value stays behind; its position is what the
  // user sees.
  Frequency = static_cast<float>(HS1.sliderPosition());
  Duration = static_cast<float>(HS2.Value()) / 10.0f;
  WriteFrequencyReadout();
  RenderPreview();
  NamePreview();
}

void Form1::HS_Scroll(std::int16_t Index) { HS_Change(Index); }

void Form1::HS_Change(std::int16_t) {
  Amplitude = HS0.Value();
  Frequency = static_cast<float>(HS1.sliderPosition());
  Duration = static_cast<float>(HS2.Value()) / 10.0f;
  WriteFrequencyReadout();
  if (Loading == kFalse) RenderPreview();
  NamePreview();
}

void Form1::WriteFrequencyReadout() {
  const auto hertz = static_cast<long>(std::nearbyint(Frequency));
  Lab1.setText(LoadResString(120, language_) + QStringLiteral(" = ") + QString::number(hertz) +
               QStringLiteral(" Hz"));
  HS1.setAccessibleDescription(Lab1.text());
}

void Form1::NamePreview() {
  const int wave = List1.ListIndex();
  if (wave < 0) return;
  const QString waveName = LoadResString(text::kFirstWaveformName + wave, language_);
  const QString name = module1_.WaveKind < kWhiteNoise
                           ? LoadResString(text::kPreviewToneName, language_)
                                 .arg(waveName, QString::number(std::lround(Frequency)))
                           : LoadResString(text::kPreviewNoiseName, language_).arg(waveName);
  if (PIC.accessibleName() != name) PIC.setAccessibleName(name);
}

void Form1::RenderPreview() {
  const float amplitude = Amplitude * static_cast<float>(module1_.AmplitudeScale);
  module1_.RenderWave(PIC, amplitude, Frequency, Duration, GenerateWave);
}

void Form1::Check2_Click(std::int16_t) {
  const bool left = Check2[0].isChecked();
  const bool right = Check2[1].isChecked();
  if (!left && !right) {
    cmdRepStop[0].setEnabled(false);
    cmdRepStop[1].setEnabled(false);
    return;
  }
  cmdRepStop[0].setEnabled(true);
  cmdRepStop[1].setEnabled(true);
  if (left && right) {
    Option1.setEnabled(true);
    Option2.setEnabled(true);
  } else {
    Option1.setEnabled(false);
    Option2.setEnabled(false);
    Option1.setChecked(true);
  }
}

void Form1::optBit_Click(std::int16_t Index) {
  module1_.BitDepthIndex = Index;
  module1_.WavHeader.BitsPerSample = 16;
  module1_.WavHeader.BlockAlign = 4;
  module1_.WavHeader.AvgBytesPerSec = module1_.SampleRate * 4;
}

void Form1::cmdRamp_Click() {
  if (Loading == kFalse) RenderPreview();
}

}  // namespace brumvale
