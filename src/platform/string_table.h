#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

namespace brumvale {

// The texts of one string-table file, keyed by id. The file is UTF-8, one text per line: the
// id in decimal, a tab, and the text up to the end of the line (LF or CRLF). Empty lines, lines
// that start with "#", and lines whose part before the first tab is not a number are skipped;
// of two lines with one id the later wins.
QHash<int, QString> ParseStringTable(const QByteArray& content);

}  // namespace brumvale
