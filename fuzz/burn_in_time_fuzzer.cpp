// The burn-in time conversion on any text in one of a set of locales (the input's first byte
// picks it): any result is a whole number of minutes that reads back as itself, as the user
// could type it plainly, with the locale's decimal separator or in full-width forms.

#include <cstddef>
#include <cstdint>

#include <QLocale>
#include <QString>

#include <array>

#include "fuzz_check.h"
#include "cli/burn_in_time.h"

namespace {

// Decimal separators ".", ",", the Arabic one, and locales of the program's own languages.
constexpr std::array kLocales = {
    "C",     "en_US", "de_DE", "fr_FR", "zh_CN", "zh_TW", "zh_HK", "ar_EG",
    "fa_IR", "hi_IN", "ru_RU", "de_CH", "pt_BR", "ps_AF", "my_MM", "bn_BD",
};

// A whole number in full-width digits and sign, as a Chinese input method types it.
QString FullWidth(const QString& plain) {
  QString wide;
  for (QChar c : plain) wide += c == u'-' ? QChar(0xFF0D) : QChar(0xFF10 + (c.unicode() - u'0'));
  return wide;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  const QLocale locale(QString::fromLatin1(kLocales[bytes[0] % kLocales.size()]));
  const QString text =
      QString::fromUtf8(reinterpret_cast<const char*>(bytes + 1), static_cast<qsizetype>(size - 1));

  const std::int16_t minutes = brumvale::BurnInMinutes(text, locale);
  if (minutes == 0) return 0;

  const QString plain = QString::number(minutes);
  FUZZ_CHECK(brumvale::BurnInMinutes(plain, locale) == minutes);
  FUZZ_CHECK(brumvale::BurnInMinutes(QStringLiteral(" ") + plain + u'\t', locale) == minutes);
  FUZZ_CHECK(brumvale::BurnInMinutes(plain + locale.decimalPoint() + u'4', locale) == minutes);
  FUZZ_CHECK(brumvale::BurnInMinutes(plain + QStringLiteral(".4"), locale) == minutes);
  FUZZ_CHECK(brumvale::BurnInMinutes(FullWidth(plain), locale) == minutes);
  return 0;
}
