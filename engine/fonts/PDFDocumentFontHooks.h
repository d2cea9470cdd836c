#pragma once
// The document fonts of the whole-file document: the font unit's side of the document's font
// seam (TPDFDocumentFontHooks in engine/core/PDFDocumentHooks.h). The engine interface installs
// them as the default of every new document (InstallDocumentFontHooks).
#include "engine/core/PDFDocumentHooks.h"

// The hooks that make TPDFFont objects for a document.
TPDFDocumentFontHooks DocumentFontHooks();
// Makes them the default of every document created from now on.
void InstallDocumentFontHooks();
