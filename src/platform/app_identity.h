#pragma once

#include <QString>

// How the program names itself to the desktop: the desktop entry, the icon, the sound server
// and the session manager all know it by these.

namespace brumvale {

inline constexpr char kApplicationName[] = "Brumvale";

// The reverse-DNS id of the home site: the desktop entry is kApplicationId + ".desktop", the
// icon's name and the Wayland app id are kApplicationId.
inline constexpr char kApplicationId[] = "org.example.brumvale";

// The program's version as the caption, the About tab and --version show it: the major number,
// ".", and the revision with at least two digits ("1.27").
QString VersionText();

}  // namespace brumvale
