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

// Text `id` (101 to 139, and 201 on) of the program's string table in `language` (English for a
// language the table lacks), or in the user's interface language; an empty text for an unknown
// id. Needs Qt Core only, and no application object.
QString LoadResString(int id, int language);
QString LoadResString(int id);

}  // namespace brumvale
