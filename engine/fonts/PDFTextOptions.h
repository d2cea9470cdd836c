#pragma once
// TPDFTextOptions: the options a caller of page-text extraction hands to the positioned-text
// outputs (copied). Defaults are those of a new engine: gap factor 0.7, every switch off.
struct TPDFTextOptions {
  double GapFactor = 0.7;              // scales the gaps that still join two runs
  bool JoinRegardlessOfFont = false;   // join blocks whatever their font name
  bool JoinRegardlessOfColour = false; // join blocks whatever their colour
  bool JoinRegardlessOfMatrix = false; // join blocks whatever their text matrix
  bool Sort = false;                   // sort blocks by top, then left, before output
  bool AreaSwitch = false;             // keep only the text inside the area below
  double AreaLeft = 0, AreaTop = 0, AreaWidth = 0, AreaHeight = 0;
  bool CMYKColour = false;             // write DeviceCMYK fill colours as CMYK
  bool MeasureBoxes = false;           // the box-measuring switch, read by the renderer when it measures runs
};
