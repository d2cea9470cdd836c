#pragma once
// The page tree's render and print entry points: a range of pages to image files named from a
// template, one page into a stream (through the anti-aliasing back end or through cairo), and a
// range of pages onto a printer. Each call makes its own renderer (and so its own image cache,
// colour spaces and patterns, shared by the pages of that call) and frees it at the end.
//
// Formats: 0 BMP, 1 JPEG, 2 WMF, 3 EMF, 4 EPS, 5 PNG, 6 GIF, 7 TIFF, 8 EMF+, 9 HTML5 canvas page,
// 10 Group 4 TIFF; any other number renders a bitmap and writes nothing.
//
// Results are 1 for success and 0 when a page could not be rendered (no such page, a page too
// large, an output kind that is not available) or its output could not be created or written;
// ErrorText then holds the first failure's report, else the report of the last page.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/core/PDFDocumentInfo.h"
#include "engine/render/OrvelPDFGDIPlus.h"
#include "platform/Stream.h"

class TPDFPageTree;
class TORVPrinter;

// The output kind of the renderer for a format number.
uint8_t OutputKindOfFormat(int32_t Format);

// The file name of Page from a template: every "%p" becomes the page number; a template without
// "%p" gets the number before the extension of its last path component, or at its end when that
// component has no extension.
std::u16string PageFileName(const std::u16string& Template, int32_t Page);

// Pages FirstPage..LastPage to files named from FileTemplate, each written under a new name and
// renamed when complete; the files are flushed to the device once, after the last page.
// BeforePage, when given, is called with each page's number before it is drawn. A cancel
// (platform/Cancel.h) stops the drawing and writing of the page under way (which leaves no file)
// and the pages after it: the result is then 0, with the report "The drawing was cancelled".
int32_t RenderPagesToFiles(TPDFPageTree& Tree, int32_t FirstPage, int32_t LastPage, double DPI, int32_t Format,
                           int32_t JPEGQuality, const std::u16string& FileTemplate, const TGDIPlusSettings& Settings,
                           bool PNGTransparent, uint32_t PNGTransparentColor, std::string& ErrorText,
                           const TORVOCGStateList* OCGStates,
                           const std::function<void(int32_t Page)>& BeforePage = {});

// One page into Stream (written from its position). A BMP carries the resolution in pixels per
// metre in its information header.
int32_t RenderPageToStream(TPDFPageTree& Tree, int32_t Page, int32_t Format, double DPI, int32_t JPEGQuality,
                           const TGDIPlusSettings& Settings, plat::TStream& Stream, std::string& ErrorText,
                           int32_t PageBox, const TORVOCGStateList* OCGStates);

// The same through cairo loaded from CairoLibrary (a library that cannot be loaded gives blank
// pages). Only the bitmap formats (0, 1, 5, 6, 7, 10) receive a drawing; EPS writes an empty
// export, and EMF+ and HTML write nothing.
int32_t RenderPageToStreamCairo(TPDFPageTree& Tree, int32_t Page, int32_t Format, double DPI, int32_t JPEGQuality,
                                const std::string& CairoLibrary, plat::TStream& Stream, std::string& ErrorText,
                                int32_t PageBox, const TORVOCGStateList* OCGStates);

// Prints pages FirstPage..LastPage on the printer's running job, one sheet each. Options: bits
// 0..3 page scaling (1 fit to the printable area, 2 shrink only, else none), bit 4 auto-rotate.
// 1, or 0 when a page could not be drawn (no printer canvas, a missing page). BeforePage, when
// given, is called with each page's number before its sheet is begun (what it throws ends the
// printing and passes to the caller).
int32_t PrintPages(TPDFPageTree& Tree, TORVPrinter* Printer, int32_t FirstPage, int32_t LastPage, int32_t Options,
                   const TGDIPlusSettings& Settings, const std::function<void(int32_t Page)>& BeforePage = {});
