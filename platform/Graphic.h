#pragma once
// The base class of the platform's picture objects (bitmaps, JPEG and JPEG 2000 pictures): a
// picture has a size in pixels and can be written to and read from a byte stream in its own file
// format. Drawing surfaces take pictures through this base and reach the pixels by saving the
// picture into a memory stream and decoding it.
#include <cstdint>

#include "platform/Stream.h"

namespace plat {

class Graphic {
 public:
  virtual ~Graphic() = default;

  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  // A picture without pixels.
  virtual bool Empty() const { return Width() <= 0 || Height() <= 0; }

  // Replaces the picture by the one the stream holds from its position; raises EStreamError or
  // the codec's own error on data it cannot read.
  virtual void LoadFromStream(TStream& Stream) = 0;
  // Writes the picture at the stream's position in the picture's file format.
  virtual void SaveToStream(TStream& Stream) const = 0;
};

}  // namespace plat
