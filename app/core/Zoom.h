#pragma once
// Zoom arithmetic of the page preview.
#include <cstdint>
#include <optional>
#include <string>

// The zoom range the preview accepts, in percent.
constexpr int32_t MinZoomPercent = 1;
constexpr int32_t MaxZoomPercent = 6400;

// Zoom percent to rendering resolution: Zoom x 72 div 100 (truncated toward zero).
int32_t ZoomToDpi(int32_t Zoom);
// Zoom clamped to MinZoomPercent..MaxZoomPercent.
int32_t ClampZoom(int64_t Zoom);
// A zoom text as typed or listed ("150", "150%", " 75 % "): the integer (ParseInteger's rule)
// before an optional final "%", clamped, however many digits it has; nothing when it is no
// integer.
std::optional<int32_t> ParseZoomText(const std::string& Text);
// The zoom that makes a page side of PageSide points fill Client pixels: Client x 100 / PageSide,
// rounded halves to even and clamped; nothing when PageSide is not above 0.
std::optional<int32_t> FitZoom(int32_t Client, double PageSide);
