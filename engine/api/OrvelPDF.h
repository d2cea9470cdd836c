#pragma once
// TOrvelPDF: the one object through which the application drives the engine. It holds a list of
// whole-file documents of which exactly one is selected, a selected font, the last error code, a
// table that names engine objects by integer handles, and the settings that rendering, printing,
// merging and text extraction use.
//
// Every method returns plain values: most give 1 for success and 0 for failure and leave the
// reason in LastErrorCode(). No exception leaves a method; an exception inside one gives its
// failure result. Coordinates and sizes are PDF points with the origin at the lower left corner of
// the page. The engine starts no thread and takes no lock: one caller thread at a time.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/OrvelPDFHandles.h"
#include "engine/core/OrvelPDFLists.h"
#include "engine/fonts/PDFTextOptions.h"
#include "engine/render/OrvelPDFGDIPlus.h"

namespace plat {
class Printer;
class TStream;
}
class TPDFDictionary;
class TPDFDocument;
class TPDFFont;
class TPDFIndRef;
class TPDFObject;
class TPDFPageTree;

// Reasons kept in LastErrorCode.
enum TOrvelPDFError : int32_t {
  errNone = 0,
  errEncryptionStrength = 101,    // strength not in 0..3
  errPermissionsCheck = 102,      // the permissions value fails its check byte
  errAlreadyEncrypted = 103,      // the document is already encrypted
  errEncryptionRefused = 104,     // the security handler refused to encrypt
  errInfoFieldNumber = 202,       // information field number out of range
  errInputNotOpened = 401,        // an input cannot be opened or loaded
  errOutputNotDeleted = 402,      // an existing output file cannot be deleted
  errOutputNotCreated = 403,      // the output cannot be created, or writing it fails
  errWrongPassword = 404,         // wrong password
  errDirectAccessUnusable = 409,  // the direct-access reader cannot use the file
  errEncryptedMergeInput = 410,   // an input of a merge is encrypted
  errNoPageCopied = 412,          // no page could be copied
};

// The text written as Producer and Creator of new documents.
extern const char16_t OrvelPDFProducerText[];

class TOrvelPDF {
 public:
  // Page boxes for rendering.
  static constexpr int32_t BoxMedia = 1, BoxCrop = 2, BoxBleed = 3, BoxTrim = 4, BoxArt = 5;

  // One new empty one-page document, selected, with page 1 current.
  TOrvelPDF();
  virtual ~TOrvelPDF();
  TOrvelPDF(const TOrvelPDF&) = delete;
  TOrvelPDF& operator=(const TOrvelPDF&) = delete;

  // ---- Handles ----
  // The handle of an object of this engine (a held document, or a font or PDF value of one);
  // registered on first use. 0 for nullptr or an object that belongs to no held document.
  int32_t HandleOf(TPDFDocument* Document);
  int32_t HandleOf(TPDFFont* Font);
  int32_t HandleOf(TPDFObject* Object);
  // The typed object of a handle, nullptr when the handle names nothing alive or another kind.
  TPDFDocument* GetDocumentByHandle(int32_t Handle) const;
  TPDFFont* GetFontByHandle(int32_t Handle) const;
  TPDFDictionary* GetDictionaryByHandle(int32_t Handle) const;
  TPDFIndRef* GetIndRefByHandle(int32_t Handle) const;

  // ---- Documents ----
  int32_t CountDocuments() const;
  // Handle of document N (1-based); 0 when N is out of range.
  int32_t DocumentHandleAt(int32_t N);
  // 1 when Handle names a held document, which becomes the selected one (its first font becomes
  // the selected font); 0 otherwise, with the selection unchanged.
  int32_t MakeDocumentCurrent(int32_t Handle);
  // A new empty one-page document, selected; its handle, 0 on failure. Resets LastErrorCode.
  int32_t AddBlankDocument();
  // Closes a held document (the only one is first replaced by a new blank document; a selected one
  // passes the selection to the previous document, or the second when it was the first). 1/0.
  int32_t CloseDocument(int32_t Handle);

  // ---- Opening and saving ----
  // Opens a file by path. A missing file gives 0 with LastErrorCode unchanged; otherwise as
  // OpenStream.
  int32_t OpenFile(const std::u16string& FileName, const std::u16string& Password);
  // Loads a document from the stream (read whole) and selects it. Resets LastErrorCode; 404 on a
  // wrong password, 401 when the data is not a PDF file or is damaged. The selection is kept on
  // failure.
  int32_t OpenStream(plat::TStream& Stream, const std::u16string& Password);
  int32_t OpenString(const std::string& Bytes, const std::u16string& Password);
  // Writes the selected document to a file (replacing an existing one only when everything was
  // written), after setting its ModDate to now. Resets LastErrorCode. 1/0.
  int32_t WriteFile(const std::u16string& FileName);
  // The selected document's file bytes after the same ModDate update; empty on failure.
  std::string WriteString();
  // 1 when the selected document was loaded from a linearized file. Resets LastErrorCode.
  int32_t HasLinearizationDict();

  // ---- Pages of the selected document ----
  int32_t CountPages();
  int32_t CurrentPageNumber();
  // 1 when page N is current afterwards; a number outside 1..CountPages keeps the current page and
  // gives 0. The selected font is selected again on the page, with the text size kept.
  int32_t MakePageCurrent(int32_t N);
  // Size of the current page's MediaBox (a page without one measures 612 x 792 and receives it).
  double CurrentPageWidth();
  double CurrentPageHeight();
  // /Rotate of the current page, inherited; 0 when absent.
  int32_t CurrentPageRotation();
  double UserXToPoints(double X) const { return X; }
  double UserYToPoints(double Y) const { return Y; }

  // ---- Rendering and printing (OrvelPDFRender.cpp) ----
  // Formats: 0 BMP, 1 JPEG, 2 WMF, 3 EMF, 4 EPS, 5 PNG, 6 GIF, 7 TIFF, 8 EMF+, 9 HTML5 canvas page,
  // 10 Group 4 TIFF. These calls keep the current page and leave their report in RenderReport;
  // they do not touch LastErrorCode.
  // One page (0 or less: 1; beyond the last: the last) into Stream at DPI x DPIScale, with the
  // RenderBox page box (through cairo when UseCairo is set). 1/0.
  int32_t RenderPageAsImageStream(double DPI, int32_t Page, int32_t Format, plat::TStream& Stream);
  // Pages First..Last (swapped when Last < First, clamped to the document) to files named from
  // Template ("%p" is the page number; without it the number goes before the extension). 1/0.
  int32_t RenderPageRangeToFiles(double DPI, int32_t First, int32_t Last, int32_t Format,
                                 const std::u16string& Template);
  // Registers Title for printing and gives the print options value: the scaling in bits 0..3, 16
  // when AutoRotate is 1, and the title's index in bits 8..23.
  int32_t PackPrintOptions(int32_t Scaling, int32_t AutoRotate, const std::u16string& Title);
  // Whether a printer of that name is among the local and connected printers.
  bool PrinterExists(const std::u16string& Name);
  // Prints on the named printer (0 when there is none): as PrintPageRange.
  int32_t PrintPagesOnPrinter(const std::u16string& Name, int32_t First, int32_t Last, int32_t Options);
  // Prints pages First..Last (First at least 1, Last at least First, at most the page count) as one
  // job on Printer, with the job title that Options names. 0 when the job could not be printed or
  // submitted.
  int32_t PrintPageRange(plat::Printer& Printer, int32_t First, int32_t Last, int32_t Options);

  // ---- State ----
  int32_t LastErrorCode() const { return lastErrorCode_; }
  TPDFDocument* SelectedDocument() const { return selected_; }
  TPDFFont* SelectedFont() const { return selectedFont_; }

  // ---- Settings ----
  // Folder for merge temporaries and the write probe; always ends in "/".
  std::u16string TempFolder;
  // Observer of long operations, receiving 0..100.
  std::function<void(int32_t Percent)> OnProgress;
  double PhaseScale = 0;          // progress scaling of the running phase
  int32_t PhaseOffset = 0;        // progress offset of the running phase, in percent
  int32_t CurrentFileNumber = 1;  // 1-based number of the file being merged
  int32_t FileCountMinusOne = 1;  // divisor of the progress formula
  int32_t LastProgressValue = 0;  // last value handed to OnProgress
  std::string RenderReport;       // report text of the last render or print call
  // Passed to every render and print call: library "gdiplus.dll", flags 1, 1, 1, 0, clip switch 1.
  TGDIPlusSettings GDIPlusSettings = {u"gdiplus.dll", true, true, true, false, 1};
  int32_t JPEGQuality = 75;       // quality of JPEG page images
  TOrvelPDFStringList PrintTitles;  // job titles registered for printing
  TPDFTextOptions TextOptions;    // handed to page-text extraction (gap factor 0.7, switches off)
  double DPIScale = 1.0;          // multiplies every DPI given to the render calls
  int32_t RenderBox = BoxCrop;    // page box for single-page rendering (1..5)
  std::u16string CairoLibrary;    // library path of the cairo render path
  bool UseCairo = false;          // select the cairo render path
  uint32_t PNGTransparentColor = 0xFFFFFF;  // colour made transparent in PNG page files
  uint8_t PNGTransparency = 0;    // whether that colour is made transparent
  // Named lists of file names (UTF-8): list name -> the list (owned by NamedFileListStore).
  TOrvelPDFStringList NamedFileLists;
  std::vector<std::unique_ptr<TOrvelPDFStringList>> NamedFileListStore;

 protected:
  void SetLastErrorCode(int32_t Code) { lastErrorCode_ = Code; }
  // The page tree of the selected document, nullptr when it has none.
  TPDFPageTree* SelectedPageTree() const;
  // The held document that owns a PDF value or a font, nullptr when none.
  TPDFDocument* OwnerOfObject(const TPDFObject* Object) const;
  TPDFDocument* OwnerOfFont(const TPDFFont* Font) const;
  bool Holds(const TPDFDocument* Document) const;
  // Selects Font on the current page of the selected document at Size points (adds it to the
  // page's font resources). False without a font or a current page.
  bool SelectFontOnPage(TPDFFont* Font, double Size);

 private:
  // AddBlankDocument without the LastErrorCode reset.
  int32_t AddBlank();
  // Appends a loaded document and selects it.
  int32_t Adopt(std::unique_ptr<TPDFDocument> Document);
  // OpenStream and OpenString share this: Load runs the document's load and gives its result.
  template <class TLoad>
  int32_t OpenWith(TLoad&& Load);
  // Sets the selected document's ModDate to now.
  void TouchModDate();

  std::vector<std::unique_ptr<TPDFDocument>> documents_;
  TPDFDocument* selected_ = nullptr;
  TPDFFont* selectedFont_ = nullptr;
  int32_t lastErrorCode_ = 0;
  TOrvelPDFHandleTable handles_;
};

// The same engine under the name the application uses for merging and signing.
class TOrvelPDF0814 : public TOrvelPDF {
 public:
  using TOrvelPDF::TOrvelPDF;
};
