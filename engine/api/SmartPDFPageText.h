#pragma once
// The text of one page of a file read object by object (a TSmartPDFDocument): the page's content
// and resources are parsed into a pool of their own for the call, and the direct text extractor
// reads them. When the document's security facts say the file is encrypted, the content and every
// stream the fonts read (ToUnicode maps, embedded programs) are decrypted on their parsed copies.
#include <cstdint>
#include <string>

#include "engine/fonts/PDFTextOptions.h"

class TSmartPDFDocument;
class TPDFIndRef;

// Mode 0 plain text; 1 and 2 one line per shown string. Modes 3..8 (the positioned outputs of the
// text funnel) need the renderer's text mode and give an empty text here. Empty without a page or
// content.
std::u16string ExtractPageText(TSmartPDFDocument& Document, TPDFIndRef* Page, int32_t Mode,
                               const TPDFTextOptions& Options);
