#pragma once
// The base class of the platform's picture objects (bitmaps, JPEG and JPEG 2000 pictures): a
// picture has a size in pixels, can be written to and read from a byte stream in its own file
// format, and draws itself stretched into a rectangle of a canvas. Drawing surfaces take pictures
// through this base and reach the pixels by saving the picture into a memory stream and decoding
// it.
#include <cstdint>

#include "platform/Stream.h"

namespace plat {

namespace gdi {
class DC;
}

// A rectangle of device pixels: Left and Top included, Right and Bottom excluded.
struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
};

class Graphic {
 public:
  virtual ~Graphic() = default;

  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  // A picture without pixels.
  virtual bool Empty() const { return Width() <= 0 || Height() <= 0; }
  // A new size. A picture whose size its data fixes (this default) keeps it.
  virtual void SetWidth(int32_t) {}
  virtual void SetHeight(int32_t) {}

  // Replaces the picture by the one the stream holds from its position; raises EStreamError or
  // the codec's own error on data it cannot read.
  virtual void LoadFromStream(TStream& Stream) = 0;
  // Writes the picture at the stream's position in the picture's file format.
  virtual void SaveToStream(TStream& Stream) const = 0;

  // Draws the picture stretched into Rect of the canvas, pixel for nearest pixel (Right < Left
  // or Bottom < Top mirrors it). This default saves the picture into a memory stream and decodes
  // it with the imaging codecs: an empty picture, or one they cannot read, draws nothing.
  virtual void Draw(gdi::DC& Canvas, const TRect& Rect);
};

}  // namespace plat
