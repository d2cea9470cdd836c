/*
 * Installs the standard security handler and the document font hooks once, however many callers or
 * threads call it.
 */
#include "engine/api/OrvelPDFDefaults.h"

#include <mutex>

#include "engine/fonts/PDFDocumentFontHooks.h"
#include "engine/security/OrvelPDFSecurity.h"

void InstallEngineDefaults() {
  static std::once_flag once;
  std::call_once(once, [] {
    InstallStandardSecurityHandler();
    InstallDocumentFontHooks();
  });
}
