// Loading a whole-file document, its object table, object access and the creation of new
// documents. Parsing one object (its text, object streams, the stream body) is in
// PDFDocumentObjects.cpp.
#include "engine/core/PDFDocument.h"

#include <algorithm>
#include <unordered_set>

#include "engine/core/OrvelPDFPaths.h"
#include "engine/core/OrvelPDFUtils.h"
#include "engine/core/PDFPageTree.h"
#include "engine/core/PDFXRefReader.h"
#include "platform/Random.h"

namespace {

constexpr int64_t kMaxFileSize = int64_t{1} << 31;  // offsets of a file are 32-bit

bool IsVersionChar(char C) { return (C >= '0' && C <= '9') || C == '.'; }

// The version at Pos: the leading run of "0123456789." among the 10 bytes there, when it is a
// number. Empty when there is none.
std::string VersionAt(std::string_view Bytes, size_t Pos) {
  if (Pos >= Bytes.size()) return {};
  const std::string_view ten = Bytes.substr(Pos, 10);
  size_t n = 0;
  while (n < ten.size() && IsVersionChar(ten[n])) ++n;
  const std::string_view run = ten.substr(0, n);
  if (run.empty() || !IsNumericString(run)) return {};
  return std::string(run);
}

}  // namespace

// ---- Defaults of the seams -----------------------------------------------------------------------

// The security handler and the document fonts belong to libraries above this one: they start
// empty here, and the engine interface installs its defaults (InstallEngineDefaults).
TPDFSecurityHandlerFactory& TPDFDocument::DefaultSecurityHandlerFactory() {
  static TPDFSecurityHandlerFactory factory;
  return factory;
}

TPDFDocumentFontHooks& TPDFDocument::DefaultFontHooks() {
  static TPDFDocumentFontHooks hooks;
  return hooks;
}

TPDFPageTreeFactory& TPDFDocument::DefaultPageTreeFactory() {
  static TPDFPageTreeFactory factory = CreatePageTree;
  return factory;
}

// ---- Life cycle ----------------------------------------------------------------------------------

TPDFDocument::TPDFDocument()
    : SecurityHandlerFactory(DefaultSecurityHandlerFactory()),
      PageTreeFactory(DefaultPageTreeFactory()),
      FontHooks(DefaultFontHooks()) {
  InstallPoolEvents();
  Clear();
}

TPDFDocument::~TPDFDocument() {
  // The page tree, fonts and form may refer to pooled values: they go first.
  PageTree.reset();
  Fonts.clear();
  Form.reset();
  ShadingCaches.reset();
}

void TPDFDocument::InstallPoolEvents() {
  Pool.OnLookup = [this](TPDFIndRef* Sender, int32_t Number, int32_t Generation) {
    TPDFObject* obj = nullptr;
    LookupObject(Sender, Number, Generation, obj);
    return obj;
  };
  Pool.OnNewIndirect = [this](TPDFObject* Obj, int32_t& Number, int32_t& Generation) {
    MakeIndirect(Obj, Number, Generation);
  };
}

void TPDFDocument::ResetParseState() {
  PageTree.reset();
  PageObjects.clear();
  Fonts.clear();
  Form.reset();
  FormExamined = false;
  ShadingCaches.reset();
  Security.reset();
  EmptyPasswordOpens = false;
  Linearized = false;
  ObjectStreams.clear();
  IndObjects.clear();
  LoadedObjects.clear();
  LoadedObjects.shrink_to_fit();
  NumberIndexNumbers.clear();
  NumberIndexPositions.clear();
  LargestNumber_ = 0;
  XRefEntries.clear();
  EntryCount = 0;
  SeenNumbers.Clear();
  SectionOffsets.clear();
  MaxObjectNumber = 0;
  FirstTrailerSeen_ = false;
  ParseDepth_ = 0;
  Pool.Clear();
  Trailer = Pool.NewDictionary();
}

void TPDFDocument::Clear() {
  ResetParseState();
  FileBytes = {};
  Source.reset();
  Version.clear();
  VersionChanged = false;
  BuildPageTree(nullptr, false);
}

void TPDFDocument::BuildPageTree(TPDFDictionary* PagesRoot, bool ForLoad) {
  PageTree.reset();
  if (!PageTreeFactory) return;
  TPDFPageTreeCallbacks callbacks;
  // The three sets differ as the document hands them out: load (all three), a new document
  // (LoadObjectTree and PageNumberOf), an empty document (PageNumberOf).
  if (PagesRoot) callbacks.LoadObjectTree = [this](int32_t Number) { LoadObjectTree(Number); };
  if (ForLoad)
    callbacks.RemoveIndirectObject = [this](int32_t Number, int32_t Generation) {
      RemoveIndirectObject(Number, Generation);
    };
  callbacks.PageNumberOf = [this](TPDFObject* Page) { return PageNumberOf(Page); };
  PageTree = PageTreeFactory(*this, PagesRoot, PageObjects, callbacks);
  if (PageTree && PagesRoot) PageTree->SelectPage(1);
}

// ---- Loading -------------------------------------------------------------------------------------

int32_t TPDFDocument::LoadFromStream(plat::TStream& Stream, const std::u16string& Password) {
  try {
    const int64_t size = Stream.GetSize();
    if (size < 0 || size >= kMaxFileSize) {
      Clear();
      return LoadDamaged;
    }
    if (Stream.Seek(0, plat::soBeginning) != 0) {
      Clear();
      return LoadDamaged;
    }
    return LoadFromString(Stream.ReadRest(), Password);
  } catch (...) {
    Clear();
    return LoadDamaged;
  }
}

int32_t TPDFDocument::LoadFromString(std::string Bytes, const std::u16string& Password) {
  try {
    Clear();
    if (static_cast<int64_t>(Bytes.size()) >= kMaxFileSize) return LoadDamaged;
    return LoadSource(plat::TMappedFile::FromBytes(std::move(Bytes)), Password);
  } catch (...) {
    Clear();
    return LoadDamaged;
  }
}

int32_t TPDFDocument::LoadFromFile(const std::u16string& FileName, const std::u16string& Password) {
  try {
    Clear();
    int error = 0;
    std::unique_ptr<plat::TMappedFile> file = plat::TMappedFile::Open(PathToNative(FileName), kMaxFileSize, error);
    if (!file) return LoadDamaged;
    return LoadSource(std::move(file), Password);
  } catch (...) {
    Clear();
    return LoadDamaged;
  }
}

bool TPDFDocument::SourceDamaged() const { return Source && Source->Damaged(); }

int32_t TPDFDocument::LoadSource(std::unique_ptr<plat::TMappedFile> File, const std::u16string& Password) {
  try {
    Source = std::move(File);
    FileBytes = Source->View();
    int32_t result = Parse(Password);
    if (result != LoadOk) {
      // Leading bytes before the header: the offsets count from the "%PDF-". In an encrypted
      // file the shifted offsets show as a wrong password (the encryption dictionary is not
      // found), so that result is retried too; it stands unless the retry opens the file.
      const size_t header = FileBytes.find("%PDF-", 1);
      if (header != std::string_view::npos) {
        ResetParseState();
        FileBytes.remove_prefix(header);
        const int32_t retry = Parse(Password);
        if (retry == LoadOk || result == LoadDamaged) result = retry;
      }
    }
    // A file cut short while it was read is damaged, whatever was parsed from its zeros.
    if (result == LoadOk && SourceDamaged()) result = LoadDamaged;
    if (result != LoadOk) Clear();
    return result;
  } catch (...) {
    Clear();
    return LoadDamaged;
  }
}

int32_t TPDFDocument::Parse(const std::u16string& Password) {
  const std::string_view bytes(FileBytes);

  // 1. Header version; a "%!PS-Adobe-" header's "PDF-" version wins.
  Version.clear();
  const std::string_view head = bytes.substr(0, 1024);
  if (const size_t p = head.find("%PDF-"); p != std::string_view::npos) Version = VersionAt(bytes, p + 5);
  if (const size_t p = head.find("%!PS-Adobe-"); p != std::string_view::npos) {
    const std::string_view after = bytes.substr(p + 11, 20);
    if (const size_t q = after.find("PDF-"); q != std::string_view::npos) {
      std::string v = VersionAt(bytes, p + 11 + q + 4);
      if (!v.empty()) Version = std::move(v);
    }
  }
  if (Version.empty()) return LoadDamaged;

  // 2. Cross-reference chain.
  TPDFByteViewStream view(bytes);
  TPDFXRefReader reader(view);
  reader.OnEntry = [this](int64_t Number, int64_t Field2, char Kind, int64_t Field3) {
    OnXRefEntry(Number, Field2, Kind, Field3);
  };
  reader.OnTrailer = [this](const std::string& Text) { OnXRefTrailer(Text); };
  reader.OnOffset = [this](int64_t Offset) { OnXRefOffset(Offset); };
  Trailer = nullptr;
  XRefEntries.clear();
  // Room for the entries a file of this size usually lists (about one per 64 bytes, within
  // bounds): the table is then filled without copies, and room not used is never touched.
  XRefEntries.reserve(static_cast<size_t>(std::clamp<int64_t>(FileSize() / 64, 1000, int64_t{1} << 20)));
  EntryCount = 0;
  const bool read = reader.ReadXRef(reader.FindStartXRef());
  XRefEntries.resize(static_cast<size_t>(EntryCount));
  if (!Trailer) Trailer = Pool.NewDictionary();
  if (!read) return LoadDamaged;

  // 3. Tables whose first subsection starts at 1 instead of 0.
  if (EntryCount > 0) {
    const TPDFXRefRecord& first = XRefEntries[0];
    auto* size = PDFCast<TPDFNumeric>(Trailer->GetValue("Size", false));
    if (first.Number == 2 && size && size->GetValue() == static_cast<double>(EntryCount) + 1 &&
        first.Offset >= 0 && bytes.substr(static_cast<size_t>(std::min<int64_t>(first.Offset, FileSize())), 7) == "1 0 obj") {
      for (auto& r : XRefEntries) r.Number -= 1;
    }
  }

  // 4. Object table.
  BuildObjectTable();

  // 5. Encryption.
  TPDFObject* encrypt = Trailer->GetValue("Encrypt", false);
  if (PDFCast<TPDFDictionary>(encrypt) || PDFCast<TPDFIndRef>(encrypt)) {
    if (SecurityHandlerFactory) Security = SecurityHandlerFactory(*this);
    if (!Security) return LoadWrongPassword;
    EmptyPasswordOpens = Security->Authenticate(std::u16string()) && Security->UserAuthenticated();
    if (!Security->Authenticate(Password)) return LoadWrongPassword;
  }

  // 6. Page tree.
  TPDFDictionary* pages = GetPagesRoot();
  if (!pages) return LoadDamaged;
  BuildPageTree(pages, true);

  // 7. Linearization.
  CheckLinearization();
  return LoadOk;
}

void TPDFDocument::OnXRefEntry(int64_t Number, int64_t Field2, char Kind, int64_t Field3) {
  // Numbers a file may not use are ignored (they would make saving write millions of records).
  if (Number < 1 || Number > MaxFileObjectNumber) return;
  if (Kind != TPDFXRefReader::KindInUse && Kind != TPDFXRefReader::KindCompressed) {
    MaxObjectNumber = std::max(MaxObjectNumber, static_cast<int32_t>(Number));
    return;
  }
  MaxObjectNumber = std::max(MaxObjectNumber, static_cast<int32_t>(Number));
  if (!SeenNumbers.Add(static_cast<uint32_t>(Number))) return;
  TPDFXRefRecord r;
  r.Number = static_cast<int32_t>(Number);
  r.InUse = true;
  if (Kind == TPDFXRefReader::KindInUse) {
    r.Offset = Field2;
    r.Generation = static_cast<int32_t>(static_cast<uint32_t>(Field3 & 0xFFFFFFFF));
  } else {
    r.Compressed = true;
    r.StreamNumber = Field2 > MaxFileObjectNumber ? -1 : static_cast<int32_t>(Field2);
    r.StreamIndex = Field3 > INT32_MAX ? -1 : static_cast<int32_t>(Field3);
  }
  if (static_cast<size_t>(EntryCount) < XRefEntries.size()) XRefEntries[static_cast<size_t>(EntryCount)] = r;
  else XRefEntries.push_back(r);
  ++EntryCount;
}

void TPDFDocument::OnXRefTrailer(const std::string& Text) {
  // Only the newest trailer counts.
  if (FirstTrailerSeen_) return;
  FirstTrailerSeen_ = true;
  auto* dict = PDFCast<TPDFDictionary>(Pool.ParseObject(Text));
  if (!dict) return;
  Trailer = dict;
  for (const char* key : {"Prev", "Type", "W", "Index", "Length", "Filter"}) Trailer->DeleteKey(key);
}

void TPDFDocument::OnXRefOffset(int64_t Offset) {
  if (Offset >= 0) {
    SectionOffsets.push_back(Offset);
  } else {
    for (auto& o : SectionOffsets)
      if (o == -Offset) o = 0;
  }
}

void TPDFDocument::BuildObjectTable() {
  // Every known offset (sections and objects) in ascending order: an object's text runs up to the
  // next known offset. On equal offsets a section comes first, then objects by ascending number.
  const int64_t size = FileSize();
  // Records made while loading keep their number in 24 bits and their offset in the 39 bits
  // above it (file offsets are below 2^34): one integer key per record then gives the order, and
  // after the sort the same slot holds the next greater offset. Other values (records set up by
  // hand) take the general comparison below.
  constexpr int kNumberBits = 24;
  constexpr int64_t kOffsetLimit = int64_t{1} << (63 - kNumberBits);
  bool packed = std::all_of(XRefEntries.begin(), XRefEntries.end(), [](const TPDFXRefRecord& R) {
    return R.Offset >= 0 && R.Offset < kOffsetLimit && R.Number >= 1 && R.Number <= MaxFileObjectNumber;
  });
  packed = packed && std::all_of(SectionOffsets.begin(), SectionOffsets.end(),
                                 [](int64_t O) { return O >= 0 && O < kOffsetLimit; });

  // (record index, offset of the next greater offset) in object order, whichever way it is found.
  struct TSlot {
    int64_t Value;   // the key while sorting, then the next offset
    int32_t Record;  // -1 for a section offset
  };
  std::vector<TSlot> items;
  items.reserve(SectionOffsets.size() + XRefEntries.size());
  if (packed) {
    for (int64_t o : SectionOffsets) items.push_back({o << kNumberBits, -1});
    for (size_t i = 0; i < XRefEntries.size(); ++i)
      items.push_back({(XRefEntries[i].Offset << kNumberBits) | XRefEntries[i].Number, static_cast<int32_t>(i)});
    // Equal keys (a section listed twice) keep their order.
    std::sort(items.begin(), items.end(), [](const TSlot& A, const TSlot& B) {
      return A.Value != B.Value ? A.Value < B.Value : A.Record < B.Record;
    });
    // The text of an object ends at the next greater offset: several entries naming one offset
    // (a damaged table) each get the whole text, and the header check keeps the right one.
    int64_t laterOffset = size, laterNext = size;
    for (size_t k = items.size(); k-- > 0;) {
      const int64_t offset = items[k].Value >> kNumberBits;
      const int64_t next = laterOffset > offset ? laterOffset : laterNext;
      items[k].Value = next;
      laterOffset = offset;
      laterNext = next;
    }
    // (The last item's next offset is the file size: laterOffset starts there, and an offset at
    // or past the end makes no text anyway.)
  } else {
    struct TItem {
      int64_t Offset;
      int32_t Record;
    };
    std::vector<TItem> general;
    general.reserve(items.capacity());
    for (int64_t o : SectionOffsets) general.push_back({o, -1});
    for (size_t i = 0; i < XRefEntries.size(); ++i) general.push_back({XRefEntries[i].Offset, static_cast<int32_t>(i)});
    std::sort(general.begin(), general.end(), [this](const TItem& A, const TItem& B) {
      if (A.Offset != B.Offset) return A.Offset < B.Offset;
      if ((A.Record < 0) != (B.Record < 0)) return A.Record < 0;
      if (A.Record < 0) return false;
      return XRefEntries[static_cast<size_t>(A.Record)].Number < XRefEntries[static_cast<size_t>(B.Record)].Number;
    });
    std::vector<int64_t> nextOffset(general.size(), size);
    for (size_t k = general.size(); k-- > 1;)
      nextOffset[k - 1] = general[k].Offset > general[k - 1].Offset ? general[k].Offset : nextOffset[k];
    for (size_t k = 0; k < general.size(); ++k) items.push_back({nextOffset[k], general[k].Record});
  }

  IndObjects.clear();
  LoadedObjects.clear();
  // One block for all objects (it is never grown, so they keep their addresses), and a little
  // room in the table for the objects that opening adds (the page tree's content stream).
  LoadedObjects.reserve(XRefEntries.size());
  IndObjects.reserve(XRefEntries.size() + 16);
  LargestNumber_ = 0;
  for (const TSlot& item : items) {
    if (item.Record < 0) continue;
    const TPDFXRefRecord& r = XRefEntries[static_cast<size_t>(item.Record)];
    if (!r.InUse || r.Generation < 0) continue;
    TPDFIndObj* obj = &LoadedObjects.emplace_back(this);
    obj->InBlock = true;
    obj->Number = r.Number;
    obj->Generation = r.Generation;
    obj->Compressed = r.Compressed;
    obj->StreamNumber = r.StreamNumber;
    obj->StreamIndex = r.StreamIndex;
    if (!r.Compressed && r.Offset > 0 && r.Offset < size) {
      obj->SourceOffset = static_cast<int32_t>(r.Offset);
      obj->SourceLength = static_cast<int32_t>(std::clamp<int64_t>(item.Value - r.Offset, 0, size - r.Offset));
    }
    LargestNumber_ = std::max(LargestNumber_, obj->Number);
    IndObjects.emplace_back(obj);
  }
  RebuildNumberIndex();
}

void TPDFDocument::RebuildNumberIndex() {
  // Positions ordered by (number, position). The numbers of a file are dense: a count per number
  // places them in one pass; sparse numbers (or none) take a sort.
  const size_t n = IndObjects.size();
  NumberIndexNumbers.reserve(IndObjects.capacity());
  NumberIndexPositions.reserve(IndObjects.capacity());
  NumberIndexNumbers.resize(n);
  NumberIndexPositions.resize(n);
  if (n == 0) return;
  int32_t low = IndObjects[0]->Number, high = low;
  for (const auto& obj : IndObjects) {
    low = std::min(low, obj->Number);
    high = std::max(high, obj->Number);
  }
  const int64_t range = int64_t{high} - low + 1;
  if (range <= 4 * static_cast<int64_t>(n) + 1024) {
    std::vector<int32_t> start(static_cast<size_t>(range) + 1, 0);
    for (const auto& obj : IndObjects) ++start[static_cast<size_t>(obj->Number - low) + 1];
    for (size_t v = 1; v < start.size(); ++v) start[v] += start[v - 1];
    for (size_t i = 0; i < n; ++i) {
      const auto at = static_cast<size_t>(start[static_cast<size_t>(IndObjects[i]->Number - low)]++);
      NumberIndexNumbers[at] = IndObjects[i]->Number;
      NumberIndexPositions[at] = static_cast<int32_t>(i);
    }
    return;
  }
  std::vector<std::pair<int32_t, int32_t>> pairs(n);
  for (size_t i = 0; i < n; ++i) pairs[i] = {IndObjects[i]->Number, static_cast<int32_t>(i)};
  std::sort(pairs.begin(), pairs.end());
  for (size_t i = 0; i < n; ++i) {
    NumberIndexNumbers[i] = pairs[i].first;
    NumberIndexPositions[i] = pairs[i].second;
  }
}

void TPDFDocument::CheckLinearization() {
  Linearized = false;
  const std::string_view head = std::string_view(FileBytes).substr(0, 1024);
  if (head.find("/Linearized") == std::string_view::npos) return;
  // The first object header of the file: the number before the generation before " obj".
  const size_t obj = head.find(" obj");
  if (obj == std::string_view::npos) return;
  size_t e = obj;
  size_t b = e;
  while (b > 0 && head[b - 1] >= '0' && head[b - 1] <= '9') --b;  // generation
  if (b == e) return;
  e = b;
  while (e > 0 && (head[e - 1] == ' ' || head[e - 1] == '\t' || head[e - 1] == '\r' || head[e - 1] == '\n')) --e;
  b = e;
  while (b > 0 && head[b - 1] >= '0' && head[b - 1] <= '9') --b;  // number
  if (b == e || e - b > 7) return;
  const int32_t number = StrToIntDefault(head.substr(b, e - b), 0);
  TPDFIndObj* ind = GetIndObj(number);
  if (!ind) return;
  auto* dict = PDFCast<TPDFDictionary>(ind->GetParsed());
  if (!dict || !dict->GetValue("Linearized", false)) return;
  Linearized = true;
  dict->DeleteAll();  // a saved file no longer claims to be linearized
}

// ---- Object access -------------------------------------------------------------------------------

TPDFIndObj* TPDFDocument::GetIndObj(int32_t Number) {
  auto it = std::lower_bound(NumberIndexNumbers.begin(), NumberIndexNumbers.end(), Number);
  if (it == NumberIndexNumbers.end() || *it != Number) return nullptr;
  const int32_t pos = NumberIndexPositions[static_cast<size_t>(it - NumberIndexNumbers.begin())];
  return IndObjects[static_cast<size_t>(pos)].get();
}

void TPDFDocument::LookupObject(TPDFIndRef*, int32_t Number, int32_t, TPDFObject*& Object) {
  TPDFIndObj* obj = GetIndObj(Number);
  Object = obj ? obj->GetParsed() : nullptr;
}

TPDFIndObj* TPDFDocument::AddIndirectObject(TPDFObject* Obj) {
  if (!Trailer) Trailer = Pool.NewDictionary();
  int32_t number = LargestNumber_ + 1;
  // Past the highest number a file may use (a loader ignores such objects), take the lowest
  // unused number instead; only a document using every number goes beyond.
  size_t indexAt = NumberIndexNumbers.size();
  if (LargestNumber_ >= MaxFileObjectNumber) {
    int32_t expected = 1;
    size_t pos = 0;
    for (; pos < NumberIndexNumbers.size(); ++pos) {
      const int32_t used = NumberIndexNumbers[pos];
      if (used < expected) continue;  // numbers below 1 and numbers listed twice
      if (used > expected) break;
      ++expected;
    }
    if (expected <= MaxFileObjectNumber) {
      number = expected;
      indexAt = pos;
    }
  }
  auto ind = std::make_unique<TPDFIndObj>(this);
  ind->Number = number;
  ind->Generation = 0;
  ind->Parsed = true;
  ind->CryptDone = true;
  ind->ParsedValue = Obj;
  if (Obj) Obj->SetIndirect(number, 0);
  TPDFIndObj* raw = ind.get();
  IndObjects.push_back(std::move(ind));
  const auto position = static_cast<int32_t>(IndObjects.size()) - 1;
  NumberIndexNumbers.insert(NumberIndexNumbers.begin() + static_cast<std::ptrdiff_t>(indexAt), number);
  NumberIndexPositions.insert(NumberIndexPositions.begin() + static_cast<std::ptrdiff_t>(indexAt), position);
  if (number > LargestNumber_) {
    LargestNumber_ = number;
    MaxObjectNumber = number + 1;
    if (auto* size = PDFCast<TPDFNumeric>(Trailer->GetValue("Size", false))) size->SetValue(number + 1.0);
    else Trailer->SetValue("Size", Pool.NewNumeric(number + 1.0));
  }
  return raw;
}

TPDFIndRef* TPDFDocument::AddIndirectWithRef(TPDFObject* Obj) {
  TPDFIndObj* ind = AddIndirectObject(Obj);
  return Pool.NewIndRef(ind->Number, ind->Generation);
}

void TPDFDocument::MakeIndirect(TPDFObject* Obj, int32_t& Number, int32_t& Generation) {
  TPDFIndObj* ind = AddIndirectObject(Obj);
  Number = ind->Number;
  Generation = ind->Generation;
}

void TPDFDocument::RemoveIndirectObject(int32_t Number, int32_t Generation) {
  auto it = std::find_if(IndObjects.begin(), IndObjects.end(), [&](const TPDFIndObjPtr& O) {
    return O->Number == Number && O->Generation == Generation;
  });
  if (it == IndObjects.end()) return;
  IndObjects.erase(it);
  LargestNumber_ = 0;
  for (const auto& o : IndObjects) LargestNumber_ = std::max(LargestNumber_, o->Number);
  RebuildNumberIndex();
}

TPDFDictionary* TPDFDocument::TrailerDictionary(std::string_view Key) {
  if (!Trailer) Trailer = Pool.NewDictionary();
  if (auto* dict = PDFCast<TPDFDictionary>(Trailer->GetValue(Key, true))) return dict;
  // Missing or not a dictionary: a new one is registered and set.
  TPDFDictionary* dict = Pool.NewDictionary();
  Trailer->SetValue(Key, AddIndirectWithRef(dict));
  return dict;
}

TPDFDictionary* TPDFDocument::GetRoot() { return TrailerDictionary("Root"); }

TPDFDictionary* TPDFDocument::GetInfoDictionary() { return TrailerDictionary("Info"); }

TPDFDictionary* TPDFDocument::GetPagesRoot() { return PDFCast<TPDFDictionary>(GetRoot()->GetValue("Pages", true)); }

int32_t TPDFDocument::PageCount() { return PageTree ? PageTree->PageCount() : 0; }

int32_t TPDFPageTreeBase::PageNumberOfObject(const TPDFObject* PageObject) {
  if (PageObject == nullptr) return 0;
  const int32_t count = PageCount();
  for (int32_t n = 1; n <= count; ++n) {
    const TPDFDictionary* page = GetPage(n);
    if (page && page->ObjectNumber == PageObject->ObjectNumber && page->Generation == PageObject->Generation) return n;
  }
  return 0;
}

int32_t TPDFDocument::PageNumberOf(TPDFObject* PageObject) {
  // One walk of the tree: looking pages up one number at a time up to /Count never ends in time
  // when a damaged or hostile file claims 2^31 pages.
  if (!PageObject || !PageTree) return 0;
  return PageTree->PageNumberOfObject(PageObject);
}

void TPDFDocument::LoadObjectTree(int32_t Number) {
  // Objects reached through references, with a visited set (an unencrypted document never marks
  // its objects done) and explicit stacks instead of recursion.
  std::unordered_set<int32_t> visitedNumbers;
  std::vector<int32_t> numbers{Number};
  std::unordered_set<TPDFObject*> visitedValues;
  std::vector<TPDFObject*> values;
  while (!numbers.empty()) {
    const int32_t n = numbers.back();
    numbers.pop_back();
    if (!visitedNumbers.insert(n).second) continue;
    TPDFIndObj* ind = GetIndObj(n);
    if (!ind || ind->CryptDone) continue;
    values.assign(1, ind->GetParsed());
    while (!values.empty()) {
      TPDFObject* v = values.back();
      values.pop_back();
      if (!v) continue;
      if (auto* ref = PDFCast<TPDFIndRef>(v)) {
        numbers.push_back(ref->ObjectNumber);
      } else if (auto* dict = PDFCast<TPDFDictionary>(v)) {
        if (!visitedValues.insert(v).second) continue;
        for (const auto& e : dict->GetEntries()) values.push_back(e.Value);
      } else if (auto* arr = PDFCast<TPDFArray>(v)) {
        if (!visitedValues.insert(v).second) continue;
        for (int32_t i = 0; i < arr->GetCount(); ++i) values.push_back(arr->GetItem(i));
      } else if (auto* stream = PDFCast<TPDFStream>(v)) {
        values.push_back(stream->Dictionary);
      }
    }
  }
}

// ---- Security ------------------------------------------------------------------------------------

int32_t TPDFDocument::EncryptionKind() {
  if (!Security && SecurityHandlerFactory) Security = SecurityHandlerFactory(*this);
  if (Security) return Security->EncryptionKind();
  TPDFObject* encrypt = Trailer ? Trailer->GetValue("Encrypt", false) : nullptr;
  return encrypt ? 2 : 0;
}

bool TPDFDocument::IsStandardEncrypted() { return Security && Security->EncryptionKind() == 1; }

bool TPDFDocument::PasswordAccepted() {
  return Security && (Security->UserAuthenticated() || Security->OwnerAuthenticated());
}

int32_t TPDFDocument::CryptFilterKind() { return IsStandardEncrypted() ? Security->CryptFilterKind() : 0; }

bool TPDFDocument::NeedsOpenPassword() { return IsStandardEncrypted() && !EmptyPasswordOpens; }

bool TPDFDocument::Authenticate(const std::u16string& Password) {
  if (!Security && SecurityHandlerFactory) Security = SecurityHandlerFactory(*this);
  return Security && Security->Authenticate(Password);
}

std::string TPDFDocument::ComputeObjectKey(int32_t Number, int32_t Generation) {
  return Security ? Security->ComputeObjectKey(Number, Generation) : std::string();
}

void TPDFDocument::DecryptObjectTree(const std::string& Key, TPDFObject* Obj) {
  if (Security) Security->DecryptObjectTree(Key, Obj);
}

void TPDFDocument::EncryptObjectTree(const std::string& Key, TPDFObject* Obj) {
  if (Security) Security->EncryptObjectTree(Key, Obj);
}

int32_t TPDFDocument::KeyLengthBits() { return EncryptionKind() == 1 ? Security->KeyLengthBits() : 0; }

int32_t TPDFDocument::Permissions() { return EncryptionKind() == 1 ? Security->Permissions() : 0; }

bool TPDFDocument::Encrypt(const std::string& OwnerPassword, const std::string& UserPassword, int32_t Strength,
                           uint8_t Basic, uint8_t Extended) {
  if (!Security && SecurityHandlerFactory) Security = SecurityHandlerFactory(*this);
  if (!Security || Strength < 0 || Strength > 3) return false;
  // An encrypted document gets new passwords only from someone who may remove the old ones, and
  // its objects are decrypted with the old key first: marked plain while still encrypted, they
  // would be written encrypted twice.
  if (Security->EncryptionKind() != 0 && !Decrypt()) return false;
  return Security->Encrypt(OwnerPassword, UserPassword, Strength, Basic, Extended);
}

bool TPDFDocument::Decrypt() {
  if (!IsStandardEncrypted() || !PasswordAccepted() || !Security->MayRemoveEncryption()) return false;
  for (size_t i = 0; i < IndObjects.size(); ++i)
    if (!IndObjects[i]->Compressed) IndObjects[i]->GetParsed();
  for (auto& o : IndObjects) o->CryptDone = false;
  TPDFObject* encrypt = Trailer->GetValue("Encrypt", false);
  Trailer->RemoveKey("Encrypt");
  if (auto* ref = PDFCast<TPDFIndRef>(encrypt)) {
    const int32_t number = ref->ObjectNumber;
    Pool.DeleteObject(ref);
    auto it = std::find_if(IndObjects.begin(), IndObjects.end(),
                           [&](const TPDFIndObjPtr& O) { return O->Number == number; });
    if (it != IndObjects.end() && PDFCast<TPDFDictionary>((*it)->ParsedValue)) {
      IndObjects.erase(it);
      RebuildNumberIndex();
    }
  }
  Security->MarkForReread();
  return true;
}

// ---- New documents -------------------------------------------------------------------------------

void TPDFDocument::InitEmpty() {
  Clear();
  Version = "1.4";
  TPDFDictionary* pages = Pool.NewDictionary();
  TPDFDictionary* page = Pool.NewDictionary();
  TPDFDictionary* catalog = Pool.NewDictionary();
  TPDFDictionary* info = Pool.NewDictionary();
  TPDFDictionary* resources = Pool.NewDictionary();

  TPDFIndObj* pagesObj = AddIndirectObject(pages);
  page->SetValue("Type", Pool.GetCommonName("Page"));
  page->SetValue("Parent", Pool.NewIndRef(pagesObj->Number, pagesObj->Generation));
  page->SetValue("MediaBox", Pool.NewNumberArray({0, 0, 612, 792}));
  page->SetValue("CropBox", Pool.NewNumberArray({0, 0, 612, 792}));
  page->SetValue("Resources", resources);
  TPDFArray* procSet = Pool.NewArray();
  for (const char* name : {"PDF", "Text", "ImageB", "ImageC", "ImageI"}) procSet->Add(Pool.GetCommonName(name));
  resources->SetValue("ProcSet", procSet);

  pages->SetValue("Type", Pool.GetCommonName("Pages"));
  pages->SetValue("Count", Pool.NewNumeric(1));
  TPDFArray* kids = Pool.NewArray();
  kids->Add(AddIndirectWithRef(page));
  pages->SetValue("Kids", kids);

  catalog->SetValue("Type", Pool.GetCommonName("Catalog"));
  catalog->SetValue("Pages", Pool.NewIndRef(pagesObj->Number, pagesObj->Generation));
  Trailer->SetValue("Root", AddIndirectWithRef(catalog));
  Trailer->SetValue("Info", AddIndirectWithRef(info));

  // The file identifier: 16 bytes from the system's secure generator, the same string twice.
  TPDFString* id = Pool.NewString(plat::CurrentRandom().Bytes(16), PDFStringHex);
  Trailer->SetValue("ID", Pool.NewArrayOf({id, id}));

  BuildPageTree(pages, false);
}
