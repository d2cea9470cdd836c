// Installs, when the program starts, the defaults of the document's seams that the libraries the
// program links provide (see orv_install_defaults in cmake/OrvLibrary.cmake). ORV_INSTALL_LEVEL is
// the top library linked: 1 security or images, 2 fonts or render, 3 the engine interface.
#if ORV_INSTALL_LEVEL >= 3
#include "engine/api/OrvelPDFDefaults.h"
#else
#if ORV_INSTALL_LEVEL >= 2
#include "engine/fonts/PDFDocumentFontHooks.h"
#endif
#include "engine/security/OrvelPDFSecurity.h"
#endif

namespace {

const bool kDefaultsInstalled = [] {
#if ORV_INSTALL_LEVEL >= 3
  InstallEngineDefaults();
#else
#if ORV_INSTALL_LEVEL >= 2
  InstallDocumentFontHooks();
#endif
  InstallStandardSecurityHandler();
#endif
  return true;
}();

}  // namespace
