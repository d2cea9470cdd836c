#pragma once
// Metafile: a picture kept as metafile bytes, enhanced (EMF) or not (placeable WMF), and the
// canvas that records onto it. The renderer's metafile targets use it the way a metafile and its
// metafile canvas are used: clear it, choose the kind, give it a size, draw on the canvas, end the
// canvas (which completes the metafile), then save it.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Device.h"
#include "platform/Graphic.h"
#include "platform/Stream.h"

namespace plat {

class EmfDevice;
class WmfDevice;

class Metafile : public Graphic {
 public:
  Metafile();
  ~Metafile() override;
  Metafile(const Metafile&) = delete;
  Metafile& operator=(const Metafile&) = delete;

  // Drops the picture and any open canvas.
  void Clear();
  void SetEnhanced(bool Enhanced) { enhanced_ = Enhanced; }
  bool Enhanced() const { return enhanced_; }
  // Size in pixels (clamped to 1..2^20 when a canvas is made) and the resolution that gives it its
  // physical size.
  void SetSize(int32_t Width, int32_t Height);
  void SetWidth(int32_t Width) override { SetSize(Width, height_); }
  void SetHeight(int32_t Height) override { SetSize(width_, Height); }
  void SetResolution(double Dpi) { dpi_ = Dpi; }

  // Starts recording a new picture of the kind and size: the device to draw on (owned by the
  // metafile, valid until EndCanvas or Clear).
  Device* BeginCanvas();
  // Completes the recording: the picture becomes the canvas's metafile. False when there was no
  // canvas or a record had to be left out for the size limit (the picture is kept all the same).
  bool EndCanvas();

  int32_t Width() const override { return width_; }
  int32_t Height() const override { return height_; }
  bool Empty() const override { return bytes_.empty(); }
  const std::string& Bytes() const { return bytes_; }

  // Writes the metafile bytes; nothing for an empty picture.
  void SaveToStream(TStream& Stream) const override;
  // Reads an enhanced metafile or a placeable metafile (its whole rest of the stream, at most
  // 256 MiB); raises EStreamError for anything else. The size comes from the header.
  void LoadFromStream(TStream& Stream) override;

 private:
  bool enhanced_ = true;
  int32_t width_ = 0, height_ = 0;
  double dpi_ = 96;
  std::string bytes_;
  std::unique_ptr<EmfDevice> emf_;
  std::unique_ptr<WmfDevice> wmf_;
};

}  // namespace plat
