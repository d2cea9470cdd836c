#pragma once
// The defaults that the engine interface installs into the document's seams: the standard
// security handler (engine/security) and the document fonts (engine/fonts). The lower libraries
// declare the seams (engine/core/PDFDocumentHooks.h) and never reach up themselves.

// Installs them once; later calls do nothing. TOrvelPDF calls it when it is constructed; programs
// that use the whole-file document without the engine interface call it before making documents.
void InstallEngineDefaults();
