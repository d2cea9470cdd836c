/*
 * Supplies the Scan to PDF tab's combo tables, reorders copies of the page order, builds the mail
 * fields and writes the page list. WriteScanPDF stores each page's writer parameters back into the
 * list and gathers the bitmaps and any source JPEG bytes into a TIEPage list. That list is
 * attached to a TImageEnMIO, which writes the file. The optional progress callback counts pages
 * and throws on Cancel; the catch blocks turn that throw, like any writer exception, into Error
 * and false.
 */
#include "app/core/ScanPages.h"

#include "app/core/JobProgress.h"
#include "app/core/Paths.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

const std::vector<ScanPaperSize>& ScanPaperSizes() {
  // The sizes are in points: A4 is 595 x 842, and Letter is 612 x 792 (8.5 x 11 inches at 72
  // points an inch). The order must stay in step with the combo and ScanPaperDefaultIndex.
  static const std::vector<ScanPaperSize> sizes = {
      {"A0", 2380, 3368},
      {"A1", 1684, 2380},
      {"A2", 1190, 1684},
      {"A3", 842, 1190},
      {"A4", 595, 842},
      {"A5", 421, 595},
      {"A6", 297, 421},
      {"B5", 501, 709},
      {"Letter (8.5\" x 11\")", 612, 792},
      {"Legal (8.5\" x 14\")", 612, 1008},
      {"Ledger (17\" x 11\")", 1224, 792},
      {"11\" x 17\"", 792, 1224},
  };
  return sizes;
}

const std::vector<std::pair<const char*, uint8_t>>& ScanCompressions() {
  static const std::vector<std::pair<const char*, uint8_t>> codes = {
      {"RLE", IECompressionPackBits},
      {"G3Fax", IECompressionG3},
      {"G4Fax", IECompressionG4},
      {"JPEG", IECompressionJPEG},
  };
  return codes;
}

std::vector<int> MoveToInsertionPoint(std::vector<int> Order, const std::vector<int>& Selected, int InsertionPoint) {
  const int n = int(Order.size());
  // Clamping makes any point beyond the end drop the items at the end.
  int ip = std::clamp(InsertionPoint, 0, n);
  // The selected items are followed by their first position: origin[p] is the first position of
  // the item now at p.
  std::vector<int> origin;
  for (int i = 0; i < n; ++i) origin.push_back(i);
  std::vector<bool> done(size_t(n), false);
  // For example, with A B C D E, Selected {3, 1} and point 1, D moves to 1 and the point moves to
  // 2. B is then found at 2 and put back at 2, giving A D B C E.
  for (int s : Selected) {
    // done skips a selected position given twice.
    if (s < 0 || s >= n || done[size_t(s)]) continue;
    done[size_t(s)] = true;
    // Earlier moves shift items, so each one is found by its first position through origin.
    const int p = int(std::find(origin.begin(), origin.end(), s) - origin.begin());
    const int value = Order[size_t(p)];
    Order.erase(Order.begin() + p);
    origin.erase(origin.begin() + p);
    // Removing an item before the insertion point shifts that point left by one.
    if (p < ip) --ip;
    Order.insert(Order.begin() + ip, value);
    origin.insert(origin.begin() + ip, s);
    ++ip;
  }
  return Order;
}

std::vector<int> MoveItem(std::vector<int> Order, int From, int To) {
  const int n = int(Order.size());
  if (n == 0) return Order;
  // An out-of-range From or To is clamped into the list instead of rejected.
  From = std::clamp(From, 0, n - 1);
  To = std::clamp(To, 0, n - 1);
  const int value = Order[size_t(From)];
  Order.erase(Order.begin() + From);
  // To counts in the list after the removal: in A B C, From 0 To 2 gives B C A.
  Order.insert(Order.begin() + To, value);
  return Order;
}

std::vector<std::pair<std::string, std::string>> BuildScanMailFields(const std::string& Title,
                                                                     const std::string& Homepage,
                                                                     int PageCount,
                                                                     const std::u16string& AttachmentPath) {
  const std::string cr = "\r";
  // The body opens with a CR, a line of 26 dashes and another CR.
  std::string body = cr + std::string(26, '-') + cr +
                     "Please open the attached document. It was scanned and sent to you using " + Title + "." +
                     cr + cr + "Attachment File Type: PDF" + cr + "Number of pages: " + std::to_string(PageCount);
  // Without a home page there is nothing to visit: the line is left out.
  if (!Homepage.empty())
    body += cr + "For more information on our products and solutions, please visit:" + cr + Homepage;
  return {{"subject", "Scan from " + Title}, {"body", body}, {"attachment0", PathToUtf8(AttachmentPath)}};
}

uint8_t ScanPageCompression(PageKind Kind, uint8_t Chosen) {
  // For example, a grey page under G4 gets LZW, and a bilevel page under JPEG keeps JPEG.
  if (Kind == PageKind::Bilevel || Chosen == IECompressionJPEG) return Chosen;
  return IECompressionLZW;
}

bool WriteScanPDF(std::vector<ScanPage>& Pages, int32_t PaperWidth, int32_t PaperHeight, uint8_t Compression,
                  const std::u16string& FileName, std::string& Error, TJobProgress* Progress) {
  // Error is cleared first, so a successful write leaves it empty.
  Error.clear();
  if (Pages.empty()) {
    Error = "There are no pages to write.";
    return false;
  }
  try {
    std::vector<TIEPage> list;
    list.reserve(Pages.size());
    for (ScanPage& p : Pages) {
      // This is a reference, so the settings stay in the caller's page list after the call.
      TIEPageParams& params = p.Params;
      const PageKind kind = p.Image.Kind();
      params.PaperWidth = PaperWidth;
      params.PaperHeight = PaperHeight;
      params.Compression = ScanPageCompression(kind, Compression);
      params.BitsPerSample = kind == PageKind::Bilevel ? 1 : 8;
      params.SamplesPerPixel = kind == PageKind::Colour ? 3 : 1;
      params.JPEGColorSpace = kind == PageKind::Grey ? 1 : 0;
      // Each entry copies the page's bitmap, and the source JPEG bytes are shared through the
      // pointer.
      list.push_back({p.Image.Bitmap(), params, p.Image.SourceJPEG()});
    }
    TImageEnMIO io;
    io.AttachedList = &list;
    if (Progress) {
      // Reported once a page; a Cancel unwinds the writing, which drops its temporary file.
      const auto total = int32_t(list.size());
      Progress->Report(0, total);
      // The callback ignores its arguments and counts its own calls in done.
      io.OnProgress = [Progress, total, done = int32_t(0)](int32_t, bool&) mutable {
        Progress->Report(++done, total);
        // The throw unwinds out of WritePDFFile and reaches the catch below, so Error gets this
        // message.
        if (Progress->Cancelled()) throw std::runtime_error("The writing was cancelled.");
      };
    }
    io.WritePDFFile(PathToUtf8(FileName));
    return true;
  } catch (const std::exception& e) {
    Error = e.what();
  } catch (...) {
    Error = "unknown error";
  }
  return false;
}
