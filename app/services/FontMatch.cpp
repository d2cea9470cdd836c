/*
 * Keeps a requested family that Qt's font database knows, otherwise takes the platform's matched
 * family, and falls back to the request itself.
 */
#include "app/services/FontMatch.h"

#include <QFontDatabase>

#include "platform/FontFamilies.h"

QString InstalledOrMatchedFamily(const QString& Family) {
  if (QFontDatabase::hasFamily(Family)) return Family;
  const std::string matched = plat::MatchFontFamily(Family.toStdString());
  return matched.empty() ? Family : QString::fromStdString(matched);
}
