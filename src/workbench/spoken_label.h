#pragma once

// A control's text as a screen reader names the control: without its mnemonic, a plain "&" or
// "(&P)" as Chinese writes it, and without a closing colon.

#include <QChar>
#include <QRegularExpression>
#include <QString>

namespace brumvale {

inline QString SpokenLabel(QString label) {
  static const QRegularExpression mnemonic(QStringLiteral("\\(&[^)]\\)"));
  label.remove(mnemonic);
  label.remove(u'&');
  while (label.endsWith(u':') || label.endsWith(QChar(0xFF1A))) label.chop(1);
  return label.trimmed();
}

}  // namespace brumvale
