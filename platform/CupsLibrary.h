#pragma once
// The CUPS library, loaded on first use (see DynamicLibrary.h): a program that never prints maps
// neither it nor the chain of libraries it brings (Kerberos, TLS, Avahi, D-Bus).
#include <cups/cups.h>

#include "platform/DynamicLibrary.h"

namespace plat {

#define ORV_CUPS_FUNCTIONS(X)                                                                       \
  X(cupsGetDests2) X(cupsFreeDests) X(cupsCopyDestInfo) X(cupsFindDestDefault) X(ippGetResolution) \
  X(cupsGetDestMediaDefault) X(cupsFreeDestInfo) X(cupsLastErrorString) X(cupsAddOption)           \
  X(cupsCreateDestJob) X(cupsStartDestDocument) X(cupsWriteRequestData) X(cupsFinishDestDocument)  \
  X(cupsCancelDestJob) X(cupsFreeOptions)

// CupsLibrary(): every entry point resolved, or nullptr; CupsLibraryError() says why.
ORV_DECLARE_LIBRARY(TCupsLibrary, CupsLibrary, CupsLibraryError, ORV_CUPS_FUNCTIONS)

}  // namespace plat
