#pragma once

#include <QFont>
#include <QString>

namespace brumvale {

// The font family to use for `family` under a string-table language: the family itself when it
// is installed, otherwise the font fontconfig offers in its place for that language (for the
// Chinese families a CJK font such as Noto Sans CJK). Generic names ("sans-serif") work too.
QString MatchFontFamily(const QString& family, int language);

// A control font: the matched family at `pointSize`, bold or not. Under an English interface a
// Chinese family gives way to the desktop's sans-serif.
QFont ControlFont(const QString& family, double pointSize, bool bold, int language);

}  // namespace brumvale
