#pragma once

#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QString>

// The string table (LoadResString) and its languages come with Qt Core alone; the pictures,
// icons and data below need Qt Gui.
#include "platform/interface_language.h"
#include "platform/string_table.h"

namespace brumvale {

// A bitmap or icon of the program's resources by name, without regard to case ("seg7" finds
// SEG7); a null image when there is none. An icon gives its largest size.
QImage LoadResPicture(const QString& name);

// An icon of the program's resources ("MAIN") with every size it comes in; a null icon when
// there is none.
QIcon LoadResIcon(const QString& name);

// The bytes of a custom resource by name and type, without regard to case ("aapink", "wave").
QByteArray LoadResData(const QString& name, const QString& type);

}  // namespace brumvale
