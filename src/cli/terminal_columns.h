#pragma once

#include <QString>

namespace brumvale {

// Columns `text` takes on a terminal: two for the wide characters of East Asian scripts, one for
// every other. Needs no locale, so that it also counts right before anything has set one.
int TerminalColumns(const QString& text);

}  // namespace brumvale
