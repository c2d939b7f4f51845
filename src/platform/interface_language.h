#pragma once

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

// The table language of the user's interface, from the system locale's interface languages
// (LANGUAGE, LC_ALL, LC_MESSAGES, LANG). Needs no application object.
int UserInterfaceLanguage();

}  // namespace brumvale
