// Pictures in ICC-based colour drawn again and again, by one document and by another: each
// profile is read and made into a transform once, and every picture keeps the colours of its own
// profile. (A transform made afresh for every picture of every drawing cost a small page ten times
// what drawing it did.)
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "engine/api/OrvelPDF.h"
#include "platform/Bitmap.h"
#include "platform/IccTransform.h"
#include "support/IccProfiles.h"
#include "tests/engine/core/PageTreeShapes.h"

namespace {

using orvtest::SrgbByte;

// A page 400 x 100 points showing four pictures of grey level 128 side by side, 100 points each:
// the first three in the profile of gamma 1, the fourth in the profile of gamma 2.2.
std::string FourPicturesFile() {
  std::map<int32_t, std::string> objects;
  objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  objects[2] = "<< /Type /Pages /Kids [4 0 R] /Count 1 >>";
  std::string content, xobjects;
  for (int i = 0; i < 4; ++i) {
    const int32_t n = 20 + i;
    objects[n] = "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace [/ICCBased " +
                 std::to_string(i < 3 ? 10 : 11) + " 0 R] /Length 4 >>\nstream\n\x80\x80\x80\x80\nendstream";
    content += "q 100 0 0 100 " + std::to_string(100 * i) + " 0 cm /I" + std::to_string(i) + " Do Q\n";
    xobjects += "/I" + std::to_string(i) + " " + std::to_string(n) + " 0 R ";
  }
  for (const auto& [n, gamma] : {std::pair{10, 1.0}, std::pair{11, 2.2}}) {
    const std::string profile = orvtest::GrayProfileOfGamma(gamma);
    objects[n] = "<< /N 1 /Length " + std::to_string(profile.size()) + " >>\nstream\n" + profile + "\nendstream";
  }
  objects[4] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 100] /Resources << /XObject << " + xobjects +
               ">> >> /Contents 5 0 R >>";
  objects[5] = "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream";
  return orvtest::FileOfObjects(objects);
}

TEST(ColourProfilesKept, EachProfileIsMadeOnceForEveryDrawing) {
  const std::string file = FourPicturesFile();
  plat::IccTransformCache::Shared().Clear();
  const uint64_t before = plat::IccTransform::CreateCount();
  const int linear = SrgbByte(128 / 255.0), curved = SrgbByte(std::pow(128 / 255.0, 2.2));
  ASSERT_GT(linear - curved, 40);
  for (int document = 0; document < 2; ++document) {
    TOrvelPDF engine;
    ASSERT_EQ(engine.OpenString(file, u""), 1);
    for (int drawing = 0; drawing < 3; ++drawing) {
      plat::Bitmap page;
      int32_t w = 0, h = 0;
      ASSERT_EQ(engine.RenderPagePart(72, 1, 0, 0, 400, 100, page, w, h), 1) << engine.RenderReport;
      for (int i = 0; i < 4; ++i) {
        const uint32_t c = page.GetPixel(100 * i + 50, 50);
        EXPECT_NEAR(int(c & 0xFF), i < 3 ? linear : curved, 3) << "picture " << i << ", drawing " << drawing;
      }
    }
  }
  // Two profiles: two transforms, for 24 pictures drawn by two documents.
  EXPECT_EQ(plat::IccTransform::CreateCount() - before, 2u);
}

}  // namespace
