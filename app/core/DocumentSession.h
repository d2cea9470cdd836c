#pragma once
// The document of the window's preview: the engine that holds it, the open file's name and the
// handle of its document in that engine, the current page, the zoom and the from/to page range.
// The window and the tab controllers observe it: every change is told to every observer, with
// what changed. Plain C++ (no widgets), so its rules are tested as a table.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TOrvelPDF;

// What changed (a mask).
enum TSessionChange : unsigned {
  SessionOpened = 1,   // a document was opened (or the session was closed): everything changed
  SessionPage = 2,     // the current page
  SessionZoom = 4,     // the zoom percent
  SessionRange = 8,    // the from-page or the to-page
};

class TDocumentSession;

class IDocumentObserver {
 public:
  virtual ~IDocumentObserver() = default;
  virtual void SessionChanged(const TDocumentSession& Session, unsigned What) = 0;
};

class TDocumentSession {
 public:
  TDocumentSession();
  ~TDocumentSession();
  TDocumentSession(const TDocumentSession&) = delete;
  TDocumentSession& operator=(const TDocumentSession&) = delete;

  void AddObserver(IDocumentObserver* Observer);
  void RemoveObserver(IDocumentObserver* Observer);

  // Opens File into Engine (a new engine, off the window's thread if need be); the engine when
  // the file opened, nothing otherwise (then ErrorCode, when given, receives the engine's error
  // code of the failed open). Touches no session.
  static std::unique_ptr<TOrvelPDF> OpenInto(std::unique_ptr<TOrvelPDF> Engine, const std::u16string& File,
                                             int32_t* ErrorCode = nullptr);
  // Makes Engine's selected document the open one: page 1, range 1 .. page count, the zoom kept.
  void Adopt(std::unique_ptr<TOrvelPDF> Engine, const std::u16string& File);
  // No document any more (the engine is freed).
  void Close();

  bool IsOpen() const { return engine_ != nullptr; }
  // The preview engine; nullptr when no document is open.
  TOrvelPDF* Engine() const { return engine_.get(); }
  const std::u16string& FileName() const { return fileName_; }
  // The open document's handle in the engine, recorded when it was opened: the splits and the
  // properties work on it whatever other documents the engine holds.
  int32_t DocumentHandle() const { return handle_; }
  // Makes the open document the engine's selected one again; its handle (0 when none is open).
  int32_t SelectOpenDocument();
  int32_t PageCount() const;

  int32_t CurrentPage() const { return page_; }
  int32_t ZoomPercent() const { return zoom_; }
  int32_t FromPage() const { return from_; }
  int32_t ToPage() const { return to_; }
  // Each tells the observers when the value changed.
  void SetCurrentPage(int32_t Page);
  void SetZoomPercent(int32_t Zoom);
  void SetFromPage(int32_t Page);
  void SetToPage(int32_t Page);
  void SetRange(int32_t From, int32_t To);

  // The page moves of the navigation commands; false (nothing changed) where they do nothing: no
  // document, already at the first or last page.
  bool GoPrevious();
  bool GoNext();
  bool GoFirst();
  bool GoLast();
  // Whether the current page is turned by 90 or 270 degrees (makes it the engine's current page).
  bool IsPageSideways() const;

 private:
  void Tell(unsigned What);

  std::unique_ptr<TOrvelPDF> engine_;
  std::u16string fileName_;
  int32_t handle_ = 0;
  int32_t page_ = 0, zoom_ = 100, from_ = 0, to_ = 0;
  std::vector<IDocumentObserver*> observers_;
};
