// Page tree on hostile object graphs. The input is a list of objects "N value endobj" (a value
// followed by "stream" takes the rest of its segment as stream data); object 1 is the /Pages root.
// Every page tree operation runs on it: lookups, selection, sizes, resources, merging, inserting
// and deleting pages. Nothing may crash, hang or read out of bounds.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "engine/core/PDFPageTree.h"
#include "engine/core/PDFStructure.h"

namespace {

constexpr int32_t kMaxObjectNumber = 100000;

void ReadObjects(std::string_view Text, TPDFStructure& Pool, std::map<int32_t, TPDFObject*>& Objects) {
  while (!Text.empty()) {
    const size_t end = Text.find("endobj");
    std::string_view segment = Text.substr(0, end);
    Text = end == std::string_view::npos ? std::string_view() : Text.substr(end + 6);
    const size_t start = segment.find_first_not_of(" \r\n\t");
    if (start == std::string_view::npos) continue;
    segment.remove_prefix(start);
    int32_t number = 0;
    const auto [next, ec] = std::from_chars(segment.data(), segment.data() + segment.size(), number);
    if (ec != std::errc() || number < 1 || number > kMaxObjectNumber) continue;
    segment.remove_prefix(static_cast<size_t>(next - segment.data()));
    size_t consumed = 0;
    TPDFObject* value = Pool.ParseObjectEx(segment, consumed);
    segment.remove_prefix(std::min(consumed, segment.size()));
    const size_t keyword = segment.find("stream");
    if (auto* dict = PDFCast<TPDFDictionary>(value); dict != nullptr && keyword != std::string_view::npos) {
      TPDFStream* stream = Pool.NewStreamWithDictionary(std::string(), dict);
      stream->Data.assign(segment.substr(keyword + 6));
      value = stream;
    }
    value->SetIndirect(number, 0);
    Objects[number] = value;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TPDFStructure pool;
  std::map<int32_t, TPDFObject*> objects;
  pool.OnLookup = [&objects](TPDFIndRef*, int32_t Number, int32_t) -> TPDFObject* {
    auto it = objects.find(Number);
    return it == objects.end() ? nullptr : it->second;
  };
  int32_t nextNumber = kMaxObjectNumber + 1;
  pool.OnNewIndirect = [&objects, &nextNumber](TPDFObject* Obj, int32_t& Number, int32_t& Generation) {
    Number = nextNumber++;
    Generation = 0;
    Obj->SetIndirect(Number, 0);
    objects[Number] = Obj;
  };
  ReadObjects(std::string_view(reinterpret_cast<const char*>(Data), Size), pool, objects);
  TPDFDictionary* trailer = pool.NewDictionary();
  trailer->SetValue("Root", pool.NewIndRef(2, 0));  // object 2 may be a catalog

  TPDFPageTree tree(PDFCast<TPDFDictionary>(objects[1]));
  tree.DocumentTrailer = [trailer] { return trailer; };
  tree.PageNumberOfHook = [](TPDFObject*) { return 0; };
  const int32_t count = tree.PageCount();
  for (int32_t n = 1; n <= std::min(count, 8); ++n) {
    tree.SelectPage(n);
    (void)tree.PageWidth();
    (void)tree.PageHeight();
    (void)tree.GetResources();
    (void)tree.ContentText();
    tree.GetPainter().Write("BT ET");
    (void)tree.PageNumberOfRef(tree.GetPageRef(n));
  }
  tree.MergeContents();
  tree.InsertPages(2, 2, 100, 200);
  const int32_t now = tree.PageCount();
  tree.InsertPages(now < INT32_MAX ? now + 1 : now, 1, 10, 10);
  tree.DeletePages(1, 2);
  tree.SelectPage(1);
  tree.MergeContents();
  return 0;
}
