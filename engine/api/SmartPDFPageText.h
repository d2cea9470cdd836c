#pragma once
// The text of one page of a file read object by object (a TSmartPDFDocument): the page's content
// and resources are parsed into a pool of their own for the call, and the direct text extractor
// reads them. When the document's security facts say the file is encrypted, the content and every
// stream the fonts read (ToUnicode maps, embedded programs) are decrypted on their parsed copies.
#include <cstdint>
#include <string>

#include "engine/fonts/PDFTextOptions.h"

class TSmartPDFDocument;
class TPDFFontCollection;
class TPDFIndRef;

// Mode 0 plain text and 1, 2 one line per shown string (the direct text extractor); 3..8 the
// positioned outputs of the text funnel, the page interpreted by the renderer in text mode: 3-6
// text with positions (4 and 6 per word, 5 and 6 with a line of widths), 7 the layout, 8 text
// lines. Another mode is 0. Empty without a page or content.
// KeptFonts, when given, is a font collection kept between pages of the same document (fonts are
// then loaded once per document, not once per page); it must be used for one document only and,
// since the two kinds of output load fonts differently, for modes 0-2 or for modes 3-8 only.
std::u16string ExtractPageText(TSmartPDFDocument& Document, TPDFIndRef* Page, int32_t Mode,
                               const TPDFTextOptions& Options, TPDFFontCollection* KeptFonts = nullptr);
