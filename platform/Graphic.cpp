/*
 * Draws a picture by saving it in its own format to a memory stream, decoding that and stretching
 * the first frame into the rectangle.
 */
#include "platform/Graphic.h"

#include "platform/Gdi.h"
#include "platform/GdiPlus.h"

namespace plat {

void Graphic::Draw(gdi::DC& Canvas, const TRect& Rect) {
  if (Empty()) return;
  TMemoryStream data;
  SaveToStream(data);
  // Load reads from the stream's position, so it must be rewound to where SaveToStream began
  // writing.
  data.SetPosition(0);
  gp::GpImage picture;
  if (picture.Load(data) != gp::Ok) return;
  Canvas.StretchDraw(Rect.Left, Rect.Top, Rect.Right, Rect.Bottom, picture.Frame());
}

}  // namespace plat
