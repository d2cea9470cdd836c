#pragma once
// The pages of the preview: what it asks the document session's worker to draw, the drawings it
// keeps, and the pages it draws ahead of the one shown.
//
// A page is asked for at a resolution; its first drawing (the whole page when its picture fits
// the view's budget, else the part at the top left) is shown in the view when it comes, and the
// page shown stays until then. The rest of a page drawn in parts is asked for as the view needs it
// (the part in view first, then the whole page when it fits). Only the newest page asked for
// matters: the drawings of the pages it replaced are abandoned, those of the next pages are asked
// for behind every other request of the session.
#include <QImage>
#include <QRect>
#include <QSize>

#include <deque>
#include <functional>
#include <vector>

#include "app/core/DocumentSession.h"

class ImageView;

class TPagePreview {
 public:
  TPagePreview(TDocumentSession& Session, ImageView* View);

  // Asks for Page at Dpi in the view (and for the pages after it); nothing when Page is 0. A fit
  // asked for earlier is dropped.
  void Show(int Page, int Dpi);
  // The view was given another picture than a page, or the page asked for is no longer wanted:
  // every drawing asked for is abandoned.
  void Forget();
  // As Forget, and the drawings kept are dropped (another document, or none).
  void Clear();
  // Fits the view's width (Width) or height to the page once it is shown (now, when it is).
  void FitWhenShown(bool Width);
  // The view shows the page asked for last (or was asked for nothing).
  bool PageReady() const;
  // The resolution the view's page is drawn at; 0 when the view shows no page.
  int PreviewDpi() const { return previewDpi_; }
  // Asks the session's worker for the part Part (in pixels of the whole page at Dpi; cut to the
  // page) of a page drawn into an image (carrying Dpi); Done gets it (a null image when it cannot
  // be drawn) with the whole page's size, on the window's thread, unless Cancel is raised first.
  void DrawPagePart(int Page, int Dpi, const QRect& Part, TCancelFlag Cancel,
                    std::function<void(const QImage& Image, const QSize& PageSize)> Done) const;

 private:
  // A page's first drawing at a resolution: the whole page, or its top left part.
  struct TDrawn {
    int Page = 0, Dpi = 0;
    QImage Image;
    QSize PageSize;
  };
  struct TAsked {
    int Page = 0, Dpi = 0;
    TCancelFlag Cancel;
  };
  // Asks for the first drawing of Page at Dpi unless it is held or asked for already.
  void AskStart(int Page, int Dpi, bool Ahead);
  void StartDrawn(TPageDrawing& Drawing);
  // Asks for the wanted page and those ahead of it.
  void AskWanted();
  // Shows the wanted page when its first drawing is held.
  void ShowWhenHeld();
  void Present(const TDrawn& Drawn);
  // Abandons every drawing asked for but the wanted page's and those of the pages ahead.
  void Abandon(bool All);
  void AskPart(const QRect& Part);
  void AskWhole();

  TDocumentSession& session_;
  ImageView* view_;
  int previewDpi_ = 0;
  int wantPage_ = 0, wantDpi_ = 0;       // the page the view should show (0: none)
  int shownPage_ = 0, shownDpi_ = 0;     // the page it shows
  int fitAfter_ = 0;                     // 1 width, 2 height: the fit to apply when the page comes
  std::deque<TDrawn> held_;              // first drawings, newest first
  std::vector<TAsked> asked_;            // first drawings asked for
  TCancelFlag partAsked_, wholeAsked_;   // the view's part, the whole page of a page shown in parts
};
