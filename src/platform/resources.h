#pragma once

#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QString>
#include <QStringList>

namespace brumvale {

// String-table languages, by their Windows language ids.
inline constexpr int kLangTraditionalChinese = 1028;
inline constexpr int kLangEnglish = 1033;
inline constexpr int kLangSimplifiedChinese = 2052;

// The table language for a list of interface languages, most preferred first (as
// QLocale::uiLanguages gives them). The first Chinese or English entry decides: Chinese of
// Taiwan, Hong Kong or Macau, or in Traditional script: 1028; other Chinese: 2052; English:
// 1033. A list with neither gets 1033.
int StringTableLanguage(const QStringList& uiLanguages);

// Text `id` (101 to 139, and 201 on) of the string table in `language` (English for a language the table
// lacks), or in the user's interface language; an empty text for an unknown id.
QString LoadResString(int id, int language);
QString LoadResString(int id);

// A bitmap or icon of the program's resources by name, without regard to case ("seg7" finds
// SEG7); a null image when there is none. An icon gives its largest size.
QImage LoadResPicture(const QString& name);

// An icon of the program's resources ("MAIN") with every size it comes in; a null icon when
// there is none.
QIcon LoadResIcon(const QString& name);

// The bytes of a custom resource by name and type, without regard to case ("aapink", "wave").
QByteArray LoadResData(const QString& name, const QString& type);

}  // namespace brumvale
