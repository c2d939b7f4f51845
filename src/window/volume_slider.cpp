// The mixer's message box and the volume slider with its readout.

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/resources.h"
#include "platform/text_ids.h"
#include "session/start_volume.h"
#include "window/form1.h"

namespace brumvale {
namespace {

// Nearest integer, halves to the even one, as a 16-bit value.
std::int16_t RoundTo16(double x) { return static_cast<std::int16_t>(std::nearbyint(x)); }

// `value` to the nearest tenth with at least `integerDigits` digits before the point. A value
// that shows as zero gets no minus sign.
QString Tenths(double value, int integerDigits) {
  QString text = QString::number(std::fabs(value), 'f', 1);
  const auto point = text.indexOf(QLatin1Char('.'));
  if (point < integerDigits) text.prepend(QString(integerDigits - point, QLatin1Char('0')));
  const bool showsZero = std::all_of(text.cbegin(), text.cend(), [](QChar c) {
    return c == QLatin1Char('0') || c == QLatin1Char('.');
  });
  if (value < 0 && !showsZero) text.prepend(QLatin1Char('-'));
  return text;
}

}  // namespace

std::function<void(const std::string& text, const std::string& title)> MixerMessageBox(
    Desktop& desktop, QWidget* const& window) {
  return [&desktop, &window](const std::string& text, const std::string& title) {
    desktop.MsgBoxCritical(window, QString::fromStdString(text), QString::fromStdString(title));
  };
}

bool Form1::SpeakerRangeUsable() const { return Mixer && brumvale::SpeakerRangeUsable(*Mixer); }

void Form1::SetUpVolumeSlider() {
  if (!SpeakerRangeUsable()) {
    // No speaker volume to set (no sound server, no default sink): the slider rests at 0 and,
    // like its label, is greyed out. Narrowing the range may raise Change, which writes nothing.
    hsVol.setRange(0, 0);
    hsVol.setValue(0);
    hsVol.setPageStep(0);
    hsVol.setSingleStep(0);
    hsVol.setEnabled(false);
    lblVol.setEnabled(false);
    return;
  }
  hsVol.setEnabled(true);
  lblVol.setEnabled(true);
  hsVol.setMinimum(static_cast<std::int16_t>(Mixer->prSpeakerMinVolume()));
  hsVol.setMaximum(static_cast<std::int16_t>(Mixer->prSpeakerMaxVolume() / 2));
  // Raises Change, which sets the speaker volume before the steps are set.
  const auto sum = static_cast<std::int16_t>(hsVol.minimum() + hsVol.maximum());
  hsVol.setValue(StartSliderValue(Mixer->prSpeakerMinVolume(), Mixer->prSpeakerMaxVolume()));
  hsVol.setPageStep(RoundTo16(sum / 10.0));
  hsVol.setSingleStep(RoundTo16(sum / 100.0));
}

void Form1::hsVol_Scroll() { hsVol_Change(); }

void Form1::hsVol_Change() {
  if (!SpeakerRangeUsable()) {
    lblVol.setText(LoadResString(119, language_));
    hsVol.setAccessibleDescription(LoadResString(text::kNoVolumeDescription, language_));
    return;
  }
  // While the thumb is dragged the slider's value stays behind; its position is what the user
  // sees.
  const int v = hsVol.sliderPosition();
  Mixer->prSpeakerVolume(SliderVolume(v));
  const VolumeMixer::Long vol = Mixer->prSpeakerVolume();
  const VolumeMixer::Long max = Mixer->prSpeakerMaxVolume();
  const VolumeMixer::Long min = Mixer->prSpeakerMinVolume();
  const double percent = static_cast<double>(vol * 100) / (max - min);
  const double dB = 20 * std::log(static_cast<double>(vol) / (max - min)) / std::log(10.0);
  lblVol.setText(LoadResString(102, language_) + QStringLiteral(" = ") + Tenths(percent, 2) +
                 QStringLiteral("% (") + Tenths(dB, 1) + QStringLiteral("dB)"));
  // The slider's own value is in the mixer's units; the readout is what it means.
  hsVol.setAccessibleDescription(lblVol.text());
}

}  // namespace brumvale
