#include "platform/control_fonts.h"

#include <memory>

#include <QRegularExpression>

#include <fontconfig/fontconfig.h>

#include "platform/interface_language.h"

namespace brumvale {
namespace {

struct PatternDeleter {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

// fontconfig's language tag for a string-table language. English asks for no language, so the
// match stays the desktop's own Latin font.
const char* FontconfigLanguage(int language) {
  switch (language) {
    case kLangTraditionalChinese: return "zh-tw";
    case kLangSimplifiedChinese: return "zh-cn";
    default: return nullptr;
  }
}

}  // namespace

QString MatchFontFamily(const QString& family, int language) {
  const Pattern pattern(FcPatternCreate());
  const QByteArray name = family.toUtf8();
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.constData()));
  const char* lang = FontconfigLanguage(language);
  if (lang) FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8*>(lang));
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());

  FcResult result = FcResultNoMatch;
  const Pattern match(FcFontMatch(nullptr, pattern.get(), &result));
  FcChar8* matched = nullptr;
  if (!match || FcPatternGetString(match.get(), FC_FAMILY, 0, &matched) != FcResultMatch) {
    return family;
  }
  return QString::fromUtf8(reinterpret_cast<const char*>(matched));
}

QFont ControlFont(const QString& family, double pointSize, bool bold, int language) {
  // The Chinese families are there for Chinese texts. An English interface shows Latin text in
  // the desktop's own font, and loads no CJK font for it (they are large).
  static const QRegularExpression kChinese(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
  const bool latinText = FontconfigLanguage(language) == nullptr;
  const QString wanted =
      latinText && family.contains(kChinese) ? QStringLiteral("sans-serif") : family;
  QFont font(MatchFontFamily(wanted, language));
  font.setPointSizeF(pointSize);
  font.setBold(bold);
  return font;
}

}  // namespace brumvale
