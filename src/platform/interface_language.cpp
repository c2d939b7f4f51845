#include "platform/interface_language.h"

#include <optional>

#include <QLocale>
#include <QString>

namespace brumvale {
namespace {

// The table language a single language tag ("zh_TW.UTF-8", "zh-Hant-HK", "en-US") asks for;
// none when it names a language the table doesn't have.
std::optional<int> LanguageOfTag(const QString& tag) {
  // glibc spells zh_TW.UTF-8@modifier; BCP 47 zh-Hant-TW.
  QString t = tag.section(u'@', 0, 0).section(u'.', 0, 0);
  t.replace(u'_', u'-');
  const QStringList parts = t.split(u'-', Qt::SkipEmptyParts);
  if (parts.isEmpty()) return std::nullopt;
  const QString language = parts.front().toLower();
  if (language == u"en") return kLangEnglish;
  if (language != u"zh") return std::nullopt;
  // An explicit script outweighs the region: zh-Hans-HK is Simplified.
  for (const QString& part : parts.mid(1)) {
    if (part.size() != 4) continue;
    if (part.compare(u"Hant", Qt::CaseInsensitive) == 0) return kLangTraditionalChinese;
    if (part.compare(u"Hans", Qt::CaseInsensitive) == 0) return kLangSimplifiedChinese;
  }
  for (const QString& part : parts.mid(1)) {
    const QString region = part.toUpper();
    if (region == u"TW" || region == u"HK" || region == u"MO") return kLangTraditionalChinese;
  }
  return kLangSimplifiedChinese;
}

}  // namespace

int StringTableLanguage(const QStringList& uiLanguages) {
  // The first language the table has decides, as a gettext catalogue would: a user who lists
  // "de:zh_TW" reads Traditional Chinese rather than English.
  for (const QString& tag : uiLanguages) {
    if (const std::optional<int> language = LanguageOfTag(tag)) return *language;
  }
  return kLangEnglish;
}

int UserInterfaceLanguage() { return StringTableLanguage(QLocale::system().uiLanguages()); }

}  // namespace brumvale
