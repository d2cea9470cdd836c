#pragma once
// What the "Scan to PDF / JPG to PDF" tab needs without widgets: the paper and compression tables
// of its combos, the reordering of the page list by drag and drop, the fields of the mail that
// sends the PDF, and the page list handed to the image-pages writer.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/core/PageBitmap.h"
#include "engine/images/ImagePagesPDFWriter.h"

class TJobProgress;

struct ScanPaperSize {
  const char* Item;  // the combo's text
  int32_t Width;     // points
  int32_t Height;
};

// The twelve paper sizes of the "Paper Size" combo, in combo order (index 4, "A4", is the initial one).
const std::vector<ScanPaperSize>& ScanPaperSizes();
constexpr int ScanPaperDefaultIndex = 4;

// The "Compression" combo: "RLE", "G3Fax", "G4Fax", "JPEG" (the initial one, index 3) and the
// writer's code of each item.
const std::vector<std::pair<const char*, uint8_t>>& ScanCompressions();
constexpr int ScanCompressionDefaultIndex = 3;

// One page of the list: its picture and its page parameters (new pages: A4 and code 2).
struct ScanPage {
  PageBitmap Image;
  TIEPageParams Params;
};

// The order after dropping the selected items before position InsertionPoint (0..size; size
// drops at the end). Order is the current order (any values); Selected holds positions in Order
// in selection order. Each selected item is moved, in selection order, to the insertion point,
// which then advances past it, so the moved items end up together, in selection order, where the
// insertion point was. Positions out of range and repeats are ignored.
std::vector<int> MoveToInsertionPoint(std::vector<int> Order, const std::vector<int>& Selected, int InsertionPoint);

// The order after moving the item at From to position To (both clamped into the list).
std::vector<int> MoveItem(std::vector<int> Order, int From, int To);

// The mail fields of "Send PDF": "subject", "body" (lines separated by CR, byte 13; the line
// inviting a visit to the home page only when Homepage is not empty) and "attachment0", with no
// recipient.
std::vector<std::pair<std::string, std::string>> BuildScanMailFields(const std::string& Title,
                                                                     const std::string& Homepage,
                                                                     int PageCount,
                                                                     const std::u16string& AttachmentPath);

// The writer's compression code for a page of that kind under the chosen code: a bilevel page
// takes the choice (JPEG becomes Group 3 in the writer); a grey or colour page takes JPEG when it
// is chosen, else LZW, the writer's lossless code for such pages (the run-length and fax codes
// are bilevel codes: under them the writer would store the samples uncompressed).
uint8_t ScanPageCompression(PageKind Kind, uint8_t Chosen);

// Writes the pages as a PDF file through the image-pages writer (TImageEnMIO::WritePDFFile).
// Every page's parameters get the paper size, the compression (ScanPageCompression) and the
// samples of its kind (1-bit, 8-bit grey or 8-bit RGB); a page read from a JPEG file hands its
// coded bytes on. Returns false with a reason in Error when the file could not be written (the
// old file of that name, if any, stays untouched then).
// Progress, when given, counts the pages written; after its Cancel the writing stops at the next
// page and no file is written (false, the old file kept).
bool WriteScanPDF(std::vector<ScanPage>& Pages, int32_t PaperWidth, int32_t PaperHeight, uint8_t Compression,
                  const std::u16string& FileName, std::string& Error, TJobProgress* Progress = nullptr);
