// Fuzzes the PDF image decoder with hostile dictionaries and data. The input is split at the
// two-byte separator "@@" into: the image dictionary text, the image data, then pairs (text, data)
// that become objects 1, 2, ... (a dictionary with data is a stream; anything else the parsed
// value), so that soft masks, masks, lookups, profiles and JBIG2 globals can be references. The
// decoded picture is drawn into a PNG (in black and in a fill colour) and its sizes are checked.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/OrvelPDFLimits.h"
#include "engine/core/PDFStructure.h"
#include "engine/images/PDFImageDecoder.h"

namespace {

void Check(bool Ok) {
  if (!Ok) std::abort();
}

std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (out.size() < 16) {
    const size_t at = s.find("@@", start);
    if (at == std::string::npos) break;
    out.push_back(s.substr(start, at - start));
    start = at + 2;
  }
  out.push_back(s.substr(start));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TOrvelPDFLimits::SetDecodedStreamCap(8 << 20);
  TOrvelPDFLimits::SetBitmapPixelCap(1 << 20);
  const std::string input(reinterpret_cast<const char*>(data), size);
  // Input that starts with "BI" is content text: the inline image read from it and decoded.
  if (input.rfind("BI", 0) == 0) {
    TPDFStructure pool;
    TPDFInlineImage inl;
    size_t pos = 2;
    const bool found = ParseInlineImage(input, pos, inl, nullptr);
    Check(pos <= input.size());
    if (found) {
      Check(pos >= 4 && input.compare(pos - 2, 2, "EI") == 0);
      Check(inl.Data.size() <= input.size());
      TPDFImageDecoder decoder;
      if (decoder.LoadInlineImage(inl, &pool)) Check(!decoder.BuildPicture(PackColorRef(0, 0, 255)).Empty());
    }
    return 0;
  }
  const std::vector<std::string> parts = Split(input);
  TPDFStructure pool;
  std::vector<TPDFObject*> objects;
  pool.OnLookup = [&objects](TPDFIndRef*, int32_t Number, int32_t) -> TPDFObject* {
    return Number >= 1 && size_t(Number) <= objects.size() ? objects[size_t(Number - 1)] : nullptr;
  };
  auto parse = [&pool](const std::string& Text, const std::string& Data) -> TPDFObject* {
    TPDFObject* obj = nullptr;
    try {
      obj = pool.ParseObject(Text);
    } catch (...) {
      return nullptr;
    }
    if (auto* d = PDFCast<TPDFDictionary>(obj)) return pool.NewStreamWithDictionary(Data, d);
    return obj;
  };
  for (size_t i = 2; i + 1 < parts.size(); i += 2) objects.push_back(parse(parts[i], parts[i + 1]));
  auto* image = PDFCast<TPDFStream>(parse(parts[0], parts.size() > 1 ? parts[1] : std::string()));
  if (!image) return 0;

  TPDFImageDecoder decoder;
  const bool ok = decoder.LoadImageXObject(image);
  Check(ok == decoder.Decoded());
  if (ok) {
    const int64_t w = decoder.Width(), h = decoder.Height();
    Check(w >= 1 && h >= 1 && TOrvelPDFLimits::BitmapFits(w, h));
    Check(decoder.Alpha().empty() || int64_t(decoder.Alpha().size()) == w * h);
    Check(!decoder.BuildImageStream(PackColorRef(255, 0, 0)).empty());
    Check(decoder.DecodedSize() > 0);
  } else {
    Check(decoder.BuildImageStream(0).empty());
  }
  // Drawn at a quarter of its size: decoded smaller (codec scaling, rows averaged), still covering it.
  if (ok) {
    const double tw = std::max(1.0, decoder.Width() / 4.0), th = std::max(1.0, decoder.Height() / 4.0);
    TPDFImageDecoder reduced;
    reduced.SetTargetSize(tw, th);
    if (reduced.LoadImageXObject(image)) {
      const int64_t w = reduced.Width(), h = reduced.Height();
      Check(w >= 1 && h >= 1 && w <= decoder.Width() && h <= decoder.Height());
      Check(reduced.Alpha().empty() || int64_t(reduced.Alpha().size()) == w * h);
      Check(reduced.Serves(tw, th));
    }
  }
  // The same data as an inline image.
  TPDFInlineImage inl;
  if (auto* n = PDFCast<TPDFNumeric>(image->Dictionary->GetValue("Width", false))) inl.Width = int32_t(n->GetInteger());
  if (auto* n = PDFCast<TPDFNumeric>(image->Dictionary->GetValue("Height", false))) inl.Height = int32_t(n->GetInteger());
  inl.BitsPerComponent = image->Dictionary->GetInteger("BitsPerComponent", 8);
  if (TPDFObject* cs = image->Dictionary->GetValue("ColorSpace", false)) inl.ColorSpace = cs->WriteToString();
  if (TPDFObject* f = image->Dictionary->GetValue("Filter", false)) inl.Filter = f->WriteToString();
  inl.Data = image->Data;
  TPDFImageDecoder inlineDecoder;
  inlineDecoder.LoadInlineImage(inl, &pool);
  return 0;
}
