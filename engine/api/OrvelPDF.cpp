/*
 * Implements the engine facade. It owns the held documents in documents_, tracks the selected
 * document and font, and names documents, fonts and PDF values through the handle table, where
 * each is registered with the document that owns it so that closing that document can drop all of
 * its handles. Most public calls run their work inside Guarded, so an exception becomes that
 * call's failure value. AddBlank and the open calls pass each new document to Adopt, which
 * appends, registers and selects it. Page calls work on the selected document's page tree, and
 * saving refreshes ModDate before writing.
 */
#include "engine/api/OrvelPDF.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "engine/api/OrvelPDFDefaults.h"
#include "engine/api/OrvelPDFFileText.h"
#include "engine/core/OrvelPDFDates.h"
#include "engine/core/OrvelPDFPaths.h"
#include "engine/core/PDFDocument.h"
#include "engine/core/PDFPageTree.h"
#include "engine/fonts/PDFFont.h"
#include "platform/Files.h"

const char16_t OrvelPDFProducerText[] = u"Orvel PDF Library 8.14 (https://orvelpdf.example)";

namespace {

// Runs Body and gives its result; an exception gives Failure.
template <class T, class F>
T Guarded(T Failure, F&& Body) noexcept {
  // Failure is returned by value, so WriteString can give an empty string. noexcept holds because
  // every exception is caught here.
  try {
    return Body();
  } catch (...) {
    return Failure;
  }
}

// Widens each byte to one char16_t unchanged; it is used for the date text from GetPDFDateNow.
std::u16string AsciiToText(const std::string& Bytes) { return std::u16string(Bytes.begin(), Bytes.end()); }

std::u16string SystemTempFolder() {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  // When the system temp folder cannot be found, "/tmp" is used instead.
  std::u16string text = error ? std::u16string(u"/tmp") : NativeToPath(folder.string());
  // This keeps TempFolder ending in "/": "/var/tmp" becomes "/var/tmp/", and empty text becomes
  // "/".
  if (text.empty() || text.back() != u'/') text += u'/';
  return text;
}

}  // namespace

// ---- Construction ------------------------------------------------------------------------------

TOrvelPDF::TOrvelPDF() : TempFolder(SystemTempFolder()) {
  // Runs before AddBlank, so the first document is made with the defaults already installed.
  InstallEngineDefaults();
  // This fallback document is pushed without a handle, so that selected_ is never null;
  // TouchModDate and CurrentPageRotation dereference it without a check.
  if (!AddBlank()) {
    // Without memory for a blank document the engine still holds one (empty) document.
    documents_.push_back(std::make_unique<TPDFDocument>());
    selected_ = documents_.back().get();
  }
}

TOrvelPDF::~TOrvelPDF() = default;

// ---- Handles -----------------------------------------------------------------------------------

bool TOrvelPDF::Holds(const TPDFDocument* Document) const {
  // Compares pointers only, so a pointer to a closed document gives false.
  return Document && std::any_of(documents_.begin(), documents_.end(),
                                 [&](const auto& Held) { return Held.get() == Document; });
}

TPDFDocument* TOrvelPDF::OwnerOfObject(const TPDFObject* Object) const {
  if (!Object) return nullptr;
  // A PDF value belongs to the document whose Pool is its Owner.
  for (const auto& document : documents_)
    if (Object->Owner == &document->Pool) return document.get();
  return nullptr;
}

TPDFDocument* TOrvelPDF::OwnerOfFont(const TPDFFont* Font) const {
  if (!Font) return nullptr;
  // Scans every font list of every document.
  for (const auto& document : documents_)
    for (const auto& held : document->Fonts)
      if (held.get() == Font) return document.get();
  return nullptr;
}

int32_t TOrvelPDF::HandleOf(TPDFDocument* Document) {
  // A document is registered as its own owner, so ForgetOwner in CloseDocument drops its handle
  // together with those of its fonts and values.
  return Guarded<int32_t>(0, [&] { return Holds(Document) ? handles_.Register(Document, Document) : 0; });
}

int32_t TOrvelPDF::HandleOf(TPDFFont* Font) {
  return Guarded<int32_t>(0, [&] {
    const TPDFDocument* owner = OwnerOfFont(Font);
    return owner ? handles_.Register(Font, owner) : 0;
  });
}

int32_t TOrvelPDF::HandleOf(TPDFObject* Object) {
  return Guarded<int32_t>(0, [&] {
    const TPDFDocument* owner = OwnerOfObject(Object);
    return owner ? handles_.Register(Object, owner) : 0;
  });
}

TPDFDocument* TOrvelPDF::GetDocumentByHandle(int32_t Handle) const {
  const auto target = handles_.Resolve(Handle);
  // get_if gives null when the handle names another kind, so a font handle gives nullptr here.
  auto* document = std::get_if<TPDFDocument*>(&target);
  return document ? *document : nullptr;
}

TPDFFont* TOrvelPDF::GetFontByHandle(int32_t Handle) const {
  const auto target = handles_.Resolve(Handle);
  auto* font = std::get_if<TPDFFont*>(&target);
  return font ? *font : nullptr;
}

TPDFDictionary* TOrvelPDF::GetDictionaryByHandle(int32_t Handle) const {
  const auto target = handles_.Resolve(Handle);
  auto* object = std::get_if<TPDFObject*>(&target);
  // A handle of a PDF value that is not a dictionary gives nullptr through the dynamic_cast.
  return object ? dynamic_cast<TPDFDictionary*>(*object) : nullptr;
}

TPDFIndRef* TOrvelPDF::GetIndRefByHandle(int32_t Handle) const {
  const auto target = handles_.Resolve(Handle);
  auto* object = std::get_if<TPDFObject*>(&target);
  return object ? dynamic_cast<TPDFIndRef*>(*object) : nullptr;
}

// ---- Documents ---------------------------------------------------------------------------------

int32_t TOrvelPDF::CountDocuments() const { return static_cast<int32_t>(documents_.size()); }

int32_t TOrvelPDF::DocumentHandleAt(int32_t N) {
  // For example, with 3 documents N = 3 reads documents_[2], while N = 0 or 4 gives 0.
  if (N <= 0 || N > CountDocuments()) return 0;
  return HandleOf(documents_[static_cast<size_t>(N - 1)].get());
}

int32_t TOrvelPDF::MakeDocumentCurrent(int32_t Handle) {
  TPDFDocument* document = GetDocumentByHandle(Handle);
  if (!Holds(document)) return 0;
  selected_ = document;
  // The font selection is reset so that selectedFont_ never points into another document's fonts.
  selectedFont_ = document->Fonts.empty() ? nullptr : document->Fonts.front().get();
  return 1;
}

int32_t TOrvelPDF::AddBlank() {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    auto document = std::make_unique<TPDFDocument>();
    document->InitEmpty();
    const std::u16string now = AsciiToText(GetPDFDateNow());
    // Producer and Creator get the same text, and CreationDate and ModDate the same instant.
    document->SetInfo("Producer", OrvelPDFProducerText);
    document->SetInfo("Creator", OrvelPDFProducerText);
    document->SetInfo("CreationDate", now);
    document->SetInfo("ModDate", now);
    const int32_t handle = Adopt(std::move(document));
    // Runs only after Adopt has selected the new document, because MakePageCurrent works on
    // selected_.
    if (handle) MakePageCurrent(1);
    return handle;
  });
}

int32_t TOrvelPDF::Adopt(std::unique_ptr<TPDFDocument> Document) {
  TPDFDocument* document = Document.get();
  // The document is held before it is registered; pop_back below frees it again if no handle can
  // be given.
  documents_.push_back(std::move(Document));
  int32_t handle = 0;
  try {
    handle = handles_.Register(document, document);
  } catch (...) {
  }
  if (!handle) {  // the table is full (or out of memory): the document cannot be named
    documents_.pop_back();
    return 0;
  }
  MakeDocumentCurrent(handle);
  return handle;
}

int32_t TOrvelPDF::AddBlankDocument() {
  lastErrorCode_ = errNone;
  return AddBlank();
}

int32_t TOrvelPDF::CloseDocument(int32_t Handle) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    TPDFDocument* document = GetDocumentByHandle(Handle);
    if (!Holds(document)) return 0;
    // Closing the only document first adds a blank one, which becomes selected, so the list never
    // empties and the selection step below is skipped.
    if (documents_.size() == 1 && !AddBlankDocument()) return 0;
    auto position = std::find_if(documents_.begin(), documents_.end(),
                                 [&](const auto& Held) { return Held.get() == document; });
    if (document == selected_) {
      const size_t index = static_cast<size_t>(position - documents_.begin());
      // documents_ holds at least two entries here. Closing index 0 selects index 1, and closing
      // index 2 selects index 1.
      TPDFDocument* next = documents_[index > 0 ? index - 1 : 1].get();
      MakeDocumentCurrent(HandleOf(next));
    }
    // Handles are dropped before the document is freed, so none can resolve to freed memory.
    handles_.ForgetOwner(document);
    // The document is destroyed when closing leaves scope, after it has left documents_.
    std::unique_ptr<TPDFDocument> closing = std::move(*position);
    documents_.erase(position);
    return 1;
  });
}

// ---- Opening -----------------------------------------------------------------------------------

template <class TLoad>
int32_t TOrvelPDF::OpenWith(TLoad&& Load) {
  lastErrorCode_ = errNone;
  try {
    // Loading into a fresh document keeps the list and the selection unchanged when loading fails.
    auto document = std::make_unique<TPDFDocument>();
    const int32_t result = Load(*document);
    if (result == TPDFDocument::LoadOk) {
      if (Adopt(std::move(document))) return 1;
      lastErrorCode_ = errInputNotOpened;
      return 0;
    }
    lastErrorCode_ = result == TPDFDocument::LoadWrongPassword ? errWrongPassword : errInputNotOpened;
  } catch (...) {
    lastErrorCode_ = errInputNotOpened;
  }
  return 0;
}

int32_t TOrvelPDF::OpenStream(plat::TStream& Stream, const std::u16string& Password) {
  return OpenWith([&](TPDFDocument& Document) { return Document.LoadFromStream(Stream, Password); });
}

int32_t TOrvelPDF::OpenString(const std::string& Bytes, const std::u16string& Password) {
  return OpenWith([&](TPDFDocument& Document) { return Document.LoadFromString(Bytes, Password); });
}

int32_t TOrvelPDF::OpenFile(const std::u16string& FileName, const std::u16string& Password) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    // Returning before OpenWith is what leaves LastErrorCode untouched for a missing file.
    if (!FileExistsW(FileName)) return 0;
    // The file is mapped, not copied; the document keeps it open while it holds the bytes.
    return OpenWith([&](TPDFDocument& Document) { return Document.LoadFromFile(FileName, Password); });
  });
}

// ---- Saving ------------------------------------------------------------------------------------

void TOrvelPDF::TouchModDate() { selected_->SetInfo("ModDate", AsciiToText(GetPDFDateNow())); }

int32_t TOrvelPDF::WriteFile(const std::u16string& FileName) {
  lastErrorCode_ = errNone;
  return Guarded<int32_t>(0, [&]() -> int32_t {
    // ModDate is updated even when the save then fails.
    TouchModDate();
    return selected_->SaveToFile(FileName) ? 1 : 0;
  });
}

std::string TOrvelPDF::WriteString() {
  lastErrorCode_ = errNone;
  return Guarded<std::string>({}, [&] {
    TouchModDate();
    return selected_->SaveToString();
  });
}

int32_t TOrvelPDF::HasLinearizationDict() {
  lastErrorCode_ = errNone;
  // Linearized is whatever the document recorded when it was loaded.
  return selected_->Linearized ? 1 : 0;
}

// ---- Pages -------------------------------------------------------------------------------------

TPDFPageTree* TOrvelPDF::SelectedPageTree() const { return PageTreeOf(*selected_); }

int32_t TOrvelPDF::CountPages() {
  return Guarded<int32_t>(0, [&] {
    TPDFPageTree* tree = SelectedPageTree();
    return tree ? tree->PageCount() : 0;
  });
}

int32_t TOrvelPDF::CurrentPageNumber() {
  // Unlike CountPages, this call has no Guarded wrapper.
  TPDFPageTree* tree = SelectedPageTree();
  return tree ? tree->CurrentPage() : 0;
}

bool TOrvelPDF::SelectFontOnPage(TPDFFont* Font, double Size) {
  TPDFPageTree* tree = SelectedPageTree();
  if (!Font || !tree || !tree->CurrentPageDictionary()) return false;
  // The font is added to the page resources before the painter selects it, so the page content can
  // name it.
  tree->AddFontToPage(Font);
  tree->GetPainter().SelectFont(Font, Size);
  return true;
}

int32_t TOrvelPDF::MakePageCurrent(int32_t N) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    TPDFPageTree* tree = SelectedPageTree();
    if (!tree) return 0;
    // The text size is read before SelectPage, so it can be restored on the new page.
    const double sizeBefore = tree->GetPainter().TextSize;
    tree->SelectPage(N);
    // The font is reselected only while it still belongs to the selected document.
    if (selectedFont_ && OwnerOfFont(selectedFont_) == selected_) {
      SelectFontOnPage(selectedFont_, 12);
      // For example, a size of 18 before gives the font at 12 and then at 18, while a size of 0
      // leaves it at 12.
      if (sizeBefore > 0) SelectFontOnPage(selectedFont_, sizeBefore);
    }
    // An out-of-range N gives 0 even though the font was reselected on the page that stays
    // current.
    return N >= 1 && tree->CurrentPage() == N ? 1 : 0;
  });
}

double TOrvelPDF::CurrentPageWidth() {
  return Guarded<double>(0, [&] {
    TPDFPageTree* tree = SelectedPageTree();
    // Gives 0.0 when there is no page tree or an exception is thrown.
    return tree ? tree->PageWidth() : 0.0;
  });
}

double TOrvelPDF::CurrentPageHeight() {
  return Guarded<double>(0, [&] {
    TPDFPageTree* tree = SelectedPageTree();
    return tree ? tree->PageHeight() : 0.0;
  });
}

int32_t TOrvelPDF::CurrentPageRotation() {
  // The rotation is read from the document, not from the page tree.
  return Guarded<int32_t>(0, [&] { return selected_->PageRotation(); });
}
