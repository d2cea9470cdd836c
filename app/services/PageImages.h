#pragma once
// Page bitmaps and Qt images, and the loading of image files as pages (every frame of a
// multi-frame file; JPEG 2000 through the engine's own loader).
#include <QImage>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

#include "app/core/PageBitmap.h"

// A bilevel page becomes a Format_Mono image with the colour table {white, black}, a grey page a
// Grayscale8 image, a colour page an RGB888 image.
QImage PageToImage(const PageBitmap& Page);

// A two-colour indexed image (Format_Mono or Format_MonoLSB) stays bilevel: a pixel is black when
// its colour-table entry is dark, whichever index that is, so an image whose table puts black at
// index 0 is inverted as it is copied and never comes out in negative. A grey image (Grayscale8
// or Grayscale16) becomes a grey page. Every other image becomes a colour page (transparent parts
// over white). Raises EPageBitmapBudget when it is over the budget.
PageBitmap PageFromImage(const QImage& Image);

// The file name patterns of the image open dialog (Qt's readable formats and JPEG 2000).
QString ImageFileFilter();

// Every frame or page of an image file, in file order. On failure returns what could be read and
// sets Error (a file that cannot be read, a frame over the bitmap budget). The page of a JPEG file
// shown as stored (no turn from its orientation tag) keeps the file's bytes (SourceJPEG).
std::vector<PageBitmap> LoadImagePages(const QString& FileName, QString& Error);
