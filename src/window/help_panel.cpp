// The help panel on the window's right and the three link pictures below the controls.

#include <QUrl>

#include "platform/app_identity.h"
#include "platform/resources.h"
#include "platform/text_ids.h"
#include "window/form1.h"

namespace brumvale {
namespace {

// Help text `id` with its line-break markers turned into line breaks.
QString HelpText(int id, int language) {
  return LoadResString(id, language).replace(QStringLiteral("*R"), QStringLiteral("\n"));
}

}  // namespace

void Form1::Option5_Click(std::int16_t Index) {
  const QString paragraphBreak = QStringLiteral("\n\n");
  QString text;
  switch (Index) {
    case 0:
      text = HelpText(109, language_) + paragraphBreak + HelpText(110, language_);
      break;
    case 1:
      text = HelpText(111, language_) + paragraphBreak + HelpText(112, language_);
      break;
    case 2:
      text = LoadResString(113, language_)
                 .replace(QStringLiteral("#.##"), VersionText())
                 .replace(QStringLiteral("*R"), QStringLiteral("\n"));
      break;
    default:
      return;
  }
  Text1.setPlainText(text);
}

void Form1::Command2_Click() {
  const bool narrow = Command2.text() != QLatin1String(">");
  SetNarrow(narrow);
  Command2.setText(narrow ? QStringLiteral(">") : QStringLiteral("<"));
  Command2.setAccessibleName(
      LoadResString(narrow ? text::kShowHelpName : text::kHideHelpName, language_));
}

void Form1::Image1_Click() { desktop_.OpenUrl(QUrl(QString::fromLatin1(kHomePageUrl))); }

void Form1::Image3_Click() {
  desktop_.OpenUrl(QUrl(QString::fromLatin1(kProgramPageUrl)));
}

void Form1::Image4_Click() {
  // The fields of text 101 go into the query as they are, "&" and "=" separating them; in the
  // address the desktop hands on, spaces and Chinese characters are percent-encoded (UTF-8), so
  // that the mail program receives the subject and body intact.
  QUrl mail;
  mail.setScheme(QStringLiteral("mailto"));
  mail.setPath(QString::fromLatin1(kFeedbackAddress));
  mail.setQuery(LoadResString(101, language_), QUrl::DecodedMode);
  desktop_.OpenUrl(mail);
}

}  // namespace brumvale
