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
#include <atomic>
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
class Bitmap;
class Printer;
class TStream;
}
class TPDFArray;
class TPDFDictionary;
class TPDFDocument;
class TPDFFont;
class TPDFIndRef;
class TPDFObject;
class TPDFPageTree;
class TFileTextCache;

// Reasons kept in LastErrorCode.
enum TOrvelPDFError : int32_t {
  errNone = 0,
  errEncryptionStrength = 101,    // strength not in 0..3
  errPermissionsCheck = 102,      // the permissions value fails its check byte
  errAlreadyEncrypted = 103,      // the document is already encrypted
  errEncryptionRefused = 104,     // the security handler refused to encrypt
  errPasswordNotHeld = 105,       // a password the strength's revision cannot hold (a character
                                  // outside PDFDocEncoding for strengths 0-2; one that SASLprep
                                  // refuses for strength 3)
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

  // ---- Information (OrvelPDFInfo.cpp) ----
  // Field 0 is the PDF version; 1..8 Author, Title, Subject, Keywords, Creator, Producer,
  // CreationDate, ModDate; any other number gives empty text. Resets LastErrorCode.
  std::u16string GetInfoField(int32_t N);
  // Field 0 takes only "1.0" .. "1.7"; 1..6 set the entry (mirrored into the XMP packet). Another
  // number gives 0 with 202. 1 when the field now reads back as Value. Resets LastErrorCode.
  int32_t SetInfoField(int32_t N, const std::u16string& Value);
  // Information entries outside the six descriptive ones (a key that is one of them, or the start
  // of one, is refused: empty text, 0). Delete refuses nothing and gives 1.
  std::u16string GetCustomInfoValue(const std::u16string& Key);
  int32_t SetCustomInfoValue(const std::u16string& Key, const std::u16string& Value);
  int32_t DeleteCustomInfoValue(const std::u16string& Key);
  // 1: the custom information keys, 2: the custom catalog keys, as quoted keys joined by commas;
  // any other argument gives empty text.
  std::u16string ListCustomKeys(int32_t Which);

  // ---- Viewer settings ----
  // Viewer preference options 1..16 (HideToolbar, HideMenubar, HideWindowUI, FitWindow,
  // CenterWindow, DisplayDocTitle, NonFullScreenPageMode, Direction, ViewArea, ViewClip, PrintArea,
  // PrintClip, PrintScaling, Duplex, PickTrayByPDFSize, NumCopies): flags 0/1, names by index,
  // NumCopies above 0. Set gives 1 when set, 0 for another option or value. Get gives 0/1, the
  // name's index (0 when absent or unknown) or the number; 0 for an entry of the wrong kind.
  int32_t SetViewerOption(int32_t Option, int32_t Value);
  int32_t GetViewerOption(int32_t Option);
  // /PageMode 0..5 and /PageLayout 0..3 by index (an index out of range is taken as 0).
  int32_t SetCatalogPageMode(int32_t N);
  int32_t GetCatalogPageMode();
  int32_t SetCatalogPageLayout(int32_t N);
  int32_t GetCatalogPageLayout();

  // ---- Destinations ----
  // The destination array that the object of Handle stands for (an array, an action or
  // destination dictionary's /D, a named destination given as string or name), nullptr for none.
  TPDFArray* ResolveDestination(int32_t Handle);
  // Handle of the /D entry of an action dictionary (resolved), 0 when none.
  int32_t ActionDestinationHandle(int32_t Handle);
  // 1..8 for XYZ, Fit, FitH, FitV, FitR, FitB, FitBH, FitBV; 0 when missing or unknown.
  int32_t DestinationKind(int32_t Handle);
  // The destination's page number, 0 when none. A page given as a number k (a remote-style
  // destination) is page k + 1 and is replaced by a reference to that page when it exists.
  int32_t DestinationPage(int32_t Handle);
  // 1 left, 2 top, 3 bottom, 4 right, 5 zoom in percent; 0 where the kind has no such value.
  double DestinationValue(int32_t Handle, int32_t Which);

  // ---- Open action and outline items ----
  // A GoTo open action to Page with a destination of Type (1 XYZ, 2 Fit, 3 FitH, 4 FitV, 5 FitR,
  // 6 FitB, 7 FitBH, 8 FitBV); 0 unless Zoom is in 0..6400 and Type in 1..8, or for a page that
  // does not exist.
  int32_t SetOpenAction(int32_t Page, int32_t Zoom, int32_t Type, double Left, double Top, double Right,
                        double Bottom);
  // Handle of the open action's destination array, 0 when none.
  int32_t OpenActionDestinationHandle();
  // Outline items in walk order (pre-order): count, the handle of item N (1-based), the title and
  // the page (of /Dest, else of the action's /D; 0 when none) of an item's handle.
  int32_t CountOutlineItems();
  int32_t OutlineItemHandleAt(int32_t N);
  std::u16string OutlineItemTitle(int32_t Handle);
  int32_t OutlineItemPage(int32_t Handle);

  // ---- Fonts ----
  int32_t CountFonts();
  int32_t FontHandleAt(int32_t N);  // 1-based; 0 out of range
  int32_t CurrentFontHandle();
  std::u16string CurrentFontName();
  int32_t CurrentFontKind();  // the font kind + 1; 0 without a selected font
  // 1 when Handle names a font of the selected document, which becomes the selected font (added
  // to the current page's resources, selected at 12 points).
  int32_t MakeFontCurrent(int32_t Handle);
  // Standard font 0..13 added to the selected document and made current: its handle, 0 otherwise.
  int32_t AddBaseFontToDocument(int32_t N);
  // Helvetica is added when no font is selected or the document has none.
  void EnsureFont();
  int32_t SetFontSize(double Size);
  double GetFontSize();
  // Registers the document's font dictionaries not yet known; the number added.
  int32_t CollectDocumentFonts();

  // ---- Security ----
  // 0 not encrypted, 1 the standard security handler, 2 another handler.
  int32_t EncryptionKind();
  // The permission value of eight switches (1 sets bit k - 1 for parameter k), with a check byte
  // in bits 16-23.
  int32_t PackPermissions(int32_t P1, int32_t P2, int32_t P3, int32_t P4, int32_t P5, int32_t P6, int32_t P7,
                          int32_t P8);
  // Encrypts the selected document from the next save on: strength 0 RC4 40-bit, 1 RC4 128-bit,
  // 2 AES-128, 3 AES-256, with a permission value made by PackPermissions. Passwords are taken as
  // their revision defines them: PDFDocEncoding bytes for strengths 0-2 (revisions 2-4), UTF-8
  // after SASLprep, at most 127 bytes, for strength 3 (revision 6); no character is replaced. Resets
  // LastErrorCode; 103 already encrypted, 101 strength out of range, 102 the check byte fails,
  // 105 a password the strength cannot hold (nothing changes), 104 refused.
  int32_t EncryptDocument(const std::u16string& OwnerPassword, const std::u16string& UserPassword, int32_t Strength,
                          int32_t Permissions);
  // Removes the encryption of the selected document (needs the rights to do so). 1/0.
  int32_t DecryptDocument();
  // A fact code about the encryption (see the security details); resets LastErrorCode. Query 12
  // (owner rights) answers yes for a document opened with its owner password, also when that is
  // the user password too, and for one encrypted by this engine.
  int32_t GetSecurityFact(int32_t Query);
  // The revision /R of the standard security handler of the selected document (2 to 6); 0 when
  // it is not encrypted by that handler in a supported combination.
  int32_t EncryptRevision();
  // 1 when the permissions of the selected document's /P and those kept encrypted in its /Perms
  // (revisions 5 and 6) differ, 0 otherwise. The security facts then answer for the stricter of
  // the two: a permission is granted only when both grant it.
  int32_t PermissionsDisagree();

  // ---- Signing (OrvelPDFSign.cpp) ----
  // Signs InputFile (opened with OpenPassword) into OutputFile with the certificate and key of a
  // PKCS#12 file, in the signature field FieldName (added to page 1 when the file has none of that
  // name). 1 signed; 2 input not found, 3 input unreadable, 4 input not opened (wrong password,
  // unsupported encryption, damaged); 5 certificate file not found, 6 unreadable, 7 wrong
  // certificate password, 8 not PKCS#12, 9 no private key; 10 output not written (the input
  // itself included); 11 signature not applied; 12 empty field name; 0 any other failure (a
  // field of that name that is not an unsigned signature field, a name holding ".").
  int32_t SignFileWithCertificate(const std::u16string& InputFile, const std::u16string& OpenPassword,
                                  const std::u16string& FieldName, const std::u16string& OutputFile,
                                  const std::u16string& CertificateFile, const std::u16string& CertificatePassword,
                                  const std::u16string& Reason, const std::u16string& Location,
                                  const std::u16string& Contact);
  // ---- Merging, page-range copies, extraction and page text (OrvelPDFMerge.cpp) ----
  // Appends FileName (kept as UTF-8) to the named list, made when missing. 1.
  int32_t AppendToNamedFileList(const std::u16string& ListName, const std::u16string& FileName);
  // Merges the files of the named list into Output: the file that merging them pair by pair would
  // give, built in one pass over the inputs through a temporary file in a private folder below
  // TempFolder (removed at the end). The number of files merged (a failed
  // merge keeps the number before it and writes no output), 0 when the list is missing or empty,
  // the temporary folder cannot be used, the output is one of the inputs (402) or cannot be
  // written. One file is copied byte for byte.
  int32_t MergeNamedFileList(const std::u16string& ListName, const std::u16string& Output);
  // Merges two files into Output. 401 an input cannot be opened; 402 the output is one of the
  // inputs or an existing output cannot be deleted; 403 the output cannot be written (nothing is
  // left under its name); 409 and 410 as MergeTwoStreams. 1/0.
  int32_t MergeTwoFiles(const std::u16string& First, const std::u16string& Second, const std::u16string& Output);
  // Merges two streams into Output (written from its position). 410 an input is encrypted, 409 an
  // input cannot be read object by object or its pages cannot join the first file's tree. 1/0.
  int32_t MergeTwoStreams(plat::TStream& First, plat::TStream& Second, plat::TStream& Output);
  // Copies Source to Destination (an existing destination is deleted first; the new one is
  // created exclusively, never through a link). True when both sizes are equal.
  bool CopyFileChecked(const std::u16string& Source, const std::u16string& Destination);
  // 1 when a probe file can be created in TempFolder, written and read back; 0 otherwise.
  int32_t ProbeTempFolder();
  // Copies the pages of PageList ("3,1-2,2", "5-3": order and repeats kept, numbers outside the
  // document skipped) of Input into a new file Output keeping the input's object numbers. An
  // encrypted input is copied encrypted when Password (or the empty password) opens it, else
  // refused with 410. 401, 402 (also for output = input), 403, 409, 412 (no page listed). 1/0.
  int32_t CopyPageRangesToFile(const std::u16string& Input, const std::u16string& Password,
                               const std::u16string& Output, const std::u16string& PageList);
  // Pages First .. First + Count - 1 of the selected document as a new selected document. 1/0
  // (412 when no page could be copied).
  int32_t ExtractPagesAsNewDocument(int32_t First, int32_t Count);
  // The text of one page of a file read object by object: Mode 0 plain text, 1 and 2 one line per
  // shown string, 3..8 the positioned outputs. Empty with 409 (unusable file), 404 (password not
  // accepted, or another security handler) or 401 (failure). The file's cross-reference data,
  // page tree and fonts are kept for the next call on the same file while it stays unchanged (its
  // descriptor is not kept open between calls).
  std::u16string ReadPageTextFromFile(const std::u16string& FileName, const std::u16string& Password,
                                      int32_t PageNumber, int32_t Mode);
  // Progress of the running phase: the callback gets the scaled value when it changes.
  void ReportProgress(int32_t Percent);
  void ReportProgressDone();

  // ---- Rendering and printing (OrvelPDFRender.cpp) ----
  // Formats: 0 BMP, 1 JPEG, 2 WMF, 3 EMF, 4 EPS, 5 PNG, 6 GIF, 7 TIFF, 8 EMF+, 9 HTML5 canvas page,
  // 10 Group 4 TIFF. These calls keep the current page and leave their report in RenderReport;
  // they do not touch LastErrorCode.
  // One page (0 or less: 1; beyond the last: the last) into Stream at DPI x DPIScale, with the
  // RenderBox page box (through cairo when UseCairo is set). 1/0.
  int32_t RenderPageAsImageStream(double DPI, int32_t Page, int32_t Format, plat::TStream& Stream);
  // Pages First..Last (swapped when Last < First, clamped to the document) to files named from
  // Template ("%p" is the page number; without it the number goes before the extension), flushed
  // to the device once at the end; OnProgress counts the pages. 1/0.
  // Both render calls stop within a fraction of a second when RenderCancel or CancelFlag is raised
  // (the drawing, its images' decoding and scaling, and the writing of the page under way; a page
  // file is then not written, and no later page is): the result is 0.
  int32_t RenderPageRangeToFiles(double DPI, int32_t First, int32_t Last, int32_t Format,
                                 const std::u16string& Template);
  // A part of one page (clamped as above) drawn straight into Target (32 bits a pixel, B, G, R and
  // 255, top-down) at DPI x DPIScale with the RenderBox page box: the pixels Left .. Left + Width - 1
  // across and Top .. Top + Height - 1 down of the whole page's drawing, cut to the page (Target
  // is the size of what remains). PageWidth and PageHeight receive the whole page's size in
  // pixels, which may be far larger than one bitmap may be (up to 4,194,304 a side); the part
  // itself is held to the bitmap limits. Always the built-in back end. 1/0 (the reason in
  // RenderReport).
  int32_t RenderPagePart(double DPI, int32_t Page, int32_t Left, int32_t Top, int32_t Width, int32_t Height,
                         plat::Bitmap& Target, int32_t& PageWidth, int32_t& PageHeight);
  // Raised from another thread, stops a RenderPagePart, RenderPageAsImageStream or
  // RenderPageRangeToFiles that runs (within its content, its images' decoding and scaling, and
  // the writing of a page image; the result is then 0); nullptr: not stoppable.
  const std::atomic<bool>* RenderCancel = nullptr;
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
  // A flag another thread may set to stop a long call: merging, page-range copies and printing
  // look at it where they report progress and then fail (0) without leaving an output file or
  // submitting a print job. nullptr: never stopped.
  const std::atomic<bool>* CancelFlag = nullptr;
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
  // The PDF value of a handle (any kind), nullptr when it names none.
  TPDFObject* ObjectOfHandle(int32_t Handle) const;
  void SetSelectedFont(TPDFFont* Font) { selectedFont_ = Font; }
  // The value of a named destination of the selected document, nullptr when none.
  TPDFObject* FindNamedDestination(const std::string& Name);

 private:
  // Thrown where a long call reports progress after CancelFlag was set; caught before the facade.
  struct TCancelled {};
  // Progress of an engine call: throws TCancelled when the caller asked it to stop, else reports.
  void StepProgress(int32_t Percent);
  bool CancelAsked() const { return CancelFlag && CancelFlag->load(); }
  // AddBlankDocument without the LastErrorCode reset.
  int32_t AddBlank();
  // MergeTwoFiles; Durable writes the output through a temporary file flushed and renamed into
  // place, otherwise (merge temporaries in a private folder) straight into a new file.
  int32_t MergeTwoFilesTo(const std::u16string& First, const std::u16string& Second, const std::u16string& Output,
                          bool Durable);
  // Appends a loaded document and selects it.
  int32_t Adopt(std::unique_ptr<TPDFDocument> Document);
  // OpenStream and OpenString share this: Load runs the document's load and gives its result.
  template <class TLoad>
  int32_t OpenWith(TLoad&& Load);
  // Sets the selected document's ModDate to now.
  void TouchModDate();

  std::vector<std::unique_ptr<TPDFDocument>> documents_;
  // The document of the last file whose page text was read (ReadPageTextFromFile), kept for the
  // next page of the same unchanged file.
  std::unique_ptr<TFileTextCache> fileText_;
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
