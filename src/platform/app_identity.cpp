#include "platform/app_identity.h"

#include <QLatin1Char>

#include "version.h"

namespace brumvale {

QString VersionText() {
  return QStringLiteral("%1.%2").arg(kVersionMajor).arg(kVersionRevision, 2, 10, QLatin1Char('0'));
}

}  // namespace brumvale
