// Saving a whole-file document: always a complete new file with every indirect object as plain
// text, one classic cross-reference table, the trailer, "startxref" and "%%EOF". Objects that came
// from object streams are written as ordinary objects and their containers are dropped. An
// encrypted document is written encrypted: each object is encrypted with its own key, written and
// decrypted again, so the document in memory stays plain.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/OrvelPDFLists.h"
#include "engine/core/OrvelPDFPaths.h"
#include "engine/core/PDFDocument.h"
#include "engine/core/PDFPageTree.h"
#include "platform/ReplaceFileStream.h"

namespace {

// The writer hands the stream blocks of about this size.
constexpr size_t kBlockSize = size_t{1} << 20;
// Largest generation and offset a 20-byte table record can hold.
constexpr int32_t kMaxGeneration = 65535;
constexpr int64_t kMaxRecordOffset = 9999999999;

// Raised when the document cannot be written as a valid file.
struct ESaveError {};

// Collects the file's bytes and writes them to the stream in large blocks. The position of the
// next byte is counted here, so that the table gets the stream positions without asking the
// stream for every object.
class TSaveWriter {
 public:
  TSaveWriter(plat::TStream& Stream, int64_t Start) : Stream_(Stream), Position_(Start) {}

  int64_t Position() const { return Position_; }

  void Put(std::string_view Bytes) {
    if (Buffer_.size() + Bytes.size() > kBlockSize) {
      Flush();
      // A large object (a stream) goes out in one write of its own.
      if (Bytes.size() >= kBlockSize) {
        Stream_.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
        Position_ += static_cast<int64_t>(Bytes.size());
        return;
      }
    }
    Buffer_.append(Bytes);
    Position_ += static_cast<int64_t>(Bytes.size());
  }

  void Flush() {
    if (Buffer_.empty()) return;
    Stream_.WriteBuffer(Buffer_.data(), static_cast<int64_t>(Buffer_.size()));
    Buffer_.clear();
  }

 private:
  plat::TStream& Stream_;
  int64_t Position_;
  std::string Buffer_;
};

void AppendDecimal(std::string& Out, int64_t Value) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, Value);
  Out.append(buf, r.ptr);
}

// Value as Width digits, zero-padded (Value fits: checked by the caller).
void AppendPadded(std::string& Out, int64_t Value, int Width) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, Value);
  const int digits = static_cast<int>(r.ptr - buf);
  Out.append(static_cast<size_t>(std::max(0, Width - digits)), '0');
  Out.append(buf, r.ptr);
}

// One 20-byte table record.
void AppendRecord(std::string& Out, const TPDFXRefRecord& Record) {
  AppendPadded(Out, Record.Offset, 10);
  Out += ' ';
  AppendPadded(Out, Record.Generation, 5);
  Out += Record.InUse ? " n \n" : " f \n";
}

bool IsObjectStream(TPDFObject* Value) {
  auto* stream = PDFCast<TPDFStream>(Value);
  return stream && stream->Dictionary->GetTypeName() == "ObjStm";
}

// The "obj" block of one object: header, value text, a line feed unless the text ends with one,
// "endobj". A stream's data goes to the writer as it is, without being copied into the value's
// text first (the text of a stream is its dictionary, "stream", LF, the data, LF, "endstream").
// A value that cannot be written (nesting deeper than the writer allows, only possible through a
// cycle built in code) would come out as null: the save fails instead.
void PutObject(TSaveWriter& Out, int32_t Number, int32_t Generation, TPDFObject* Value) {
  std::string head;
  AppendDecimal(head, Number);
  head += ' ';
  AppendDecimal(head, Generation);
  head += " obj\n";
  Out.Put(head);
  if (auto* stream = PDFCast<TPDFStream>(Value)) {
    std::string dictionary = stream->Dictionary->WriteToString();
    if (dictionary == "null") throw ESaveError{};
    dictionary += "stream\n";
    Out.Put(dictionary);
    Out.Put(stream->Data);
    Out.Put("\nendstream\nendobj\n");
    return;
  }
  const std::string text = Value ? Value->WriteToString() : std::string("null");
  if (Value && Value->Kind != PDFKindNull && text == "null") throw ESaveError{};
  Out.Put(text);
  Out.Put(text.empty() || (text.back() != '\n' && text.back() != '\r') ? "\nendobj\n" : "endobj\n");
}

// Encrypts one object's value for writing and decrypts it again when it goes out of scope, also
// when writing fails, so that the document in memory always ends plain.
class TEncryptedForWriting {
 public:
  TEncryptedForWriting(TPDFDocument& Document, TPDFIndObj& Obj, std::string Key, TPDFObject* Value)
      : Document_(Document), Obj_(Obj), Key_(std::move(Key)), Value_(Value) {
    Document_.EncryptObjectTree(Key_, Value_);
    Obj_.CryptDone = false;
  }
  ~TEncryptedForWriting() {
    try {
      Document_.DecryptObjectTree(Key_, Value_);
      Obj_.CryptDone = true;
    } catch (...) {
      // Left encrypted with CryptDone off: the next GetParsed decrypts it.
    }
  }
  TEncryptedForWriting(const TEncryptedForWriting&) = delete;
  TEncryptedForWriting& operator=(const TEncryptedForWriting&) = delete;

 private:
  TPDFDocument& Document_;
  TPDFIndObj& Obj_;
  std::string Key_;
  TPDFObject* Value_;
};

void WriteDocument(TPDFDocument& Doc, plat::TStream& Stream) {
  const int64_t start = Stream.GetPosition();
  if (start < 0) throw ESaveError{};
  TSaveWriter out(Stream, start);

  // Header and the marker line of a file with binary data.
  out.Put("%PDF-");
  out.Put(Doc.Version.empty() ? std::string_view("1.4") : std::string_view(Doc.Version));
  out.Put("\n%\xE2\xE3\xCF\xD3\n");

  // The containers of compressed objects, and the table: record 0 and every number up to the
  // highest, free until its object is written.
  TORVSortedUniqueIntegerList containers;
  int32_t highest = 0;
  for (const auto& obj : Doc.IndObjects) {
    if (obj->Compressed && obj->StreamNumber > 0) containers.Add(static_cast<uint32_t>(obj->StreamNumber));
    highest = std::max(highest, obj->Number);
  }
  std::vector<TPDFXRefRecord> records(static_cast<size_t>(highest) + 1);
  for (int32_t n = 0; n <= highest; ++n) records[static_cast<size_t>(n)].Number = n;
  records[0].Generation = kMaxGeneration;

  const bool encrypted = Doc.IsStandardEncrypted() && Doc.PasswordAccepted();
  int32_t encryptNumber = 0;
  if (auto* ref = PDFCast<TPDFIndRef>(Doc.Trailer ? Doc.Trailer->GetValue("Encrypt", false) : nullptr))
    encryptNumber = ref->ObjectNumber;

  // By index: nothing below adds objects, but a list that grew would still be read safely.
  for (size_t i = 0; i < Doc.IndObjects.size(); ++i) {
    TPDFIndObj& obj = *Doc.IndObjects[i];
    const int32_t number = obj.Number;
    if (number < 1 || number > highest) continue;
    TPDFXRefRecord& record = records[static_cast<size_t>(number)];
    // A number listed twice: lookups find the first, so only the first is written.
    if (record.InUse) continue;
    TPDFObject* value = obj.GetParsed();
    // An object stream whose objects are written one by one. A number that a damaged table names
    // as container but that holds some other object is written like any object.
    if (containers.Contains(static_cast<uint32_t>(number)) && IsObjectStream(value)) continue;
    const int32_t generation = std::clamp(obj.Generation, 0, kMaxGeneration);

    if (out.Position() > kMaxRecordOffset) throw ESaveError{};
    record.Generation = generation;
    record.Offset = out.Position();
    record.InUse = true;
    std::string key;
    if (encrypted && value && number != encryptNumber && obj.CryptDone) key = Doc.ComputeObjectKey(number, generation);
    if (!key.empty()) {
      TEncryptedForWriting guard(Doc, obj, std::move(key), value);
      PutObject(out, number, generation, value);
    } else {
      PutObject(out, number, generation, value);
    }
  }

  // The table.
  const int64_t xref = out.Position();
  if (xref > kMaxRecordOffset) throw ESaveError{};
  std::string text = "xref\n0 ";
  AppendDecimal(text, static_cast<int64_t>(records.size()));
  text += '\n';
  out.Put(text);
  text.clear();
  for (const TPDFXRefRecord& r : records) {
    AppendRecord(text, r);
    if (text.size() >= kBlockSize) {
      out.Put(text);
      text.clear();
    }
  }
  out.Put(text);

  // The trailer: /XRefStm goes (the file has no cross-reference stream); /Size is the number of
  // records, whatever the loaded file claimed.
  if (!Doc.Trailer) Doc.Trailer = Doc.Pool.NewDictionary();
  Doc.Trailer->DeleteKey("XRefStm");
  const double size = static_cast<double>(records.size());
  auto* sizeValue = PDFCast<TPDFNumeric>(Doc.Trailer->GetValue("Size", false));
  if (!sizeValue || sizeValue->GetValue() != size) Doc.Trailer->SetValue("Size", Doc.Pool.NewNumeric(size));
  text = "trailer\n";
  text += Doc.Trailer->WriteToString();
  if (text.back() != '\n') text += '\n';
  text += "startxref\n";
  AppendDecimal(text, xref);
  text += "\n%%EOF\n";
  out.Put(text);
  out.Flush();

  Doc.XRefEntries = std::move(records);
  Doc.EntryCount = static_cast<int32_t>(Doc.XRefEntries.size());
}

}  // namespace

bool TPDFDocument::SaveToStream(plat::TStream& Stream) {
  // The page selection is restored afterwards, also after a failure.
  TPDFPageTree* tree = PageTreeOf(*this);
  const int32_t selected = tree ? tree->CurrentPage() : 0;
  XRefEntries.clear();
  EntryCount = 0;
  bool ok = false;
  try {
    WriteDocument(*this, Stream);
    // Objects read from a source file that another process cut short came out as nulls.
    ok = !SourceDamaged();
  } catch (...) {
  }
  try {
    if (tree && selected > 0) tree->SelectPage(selected);
  } catch (...) {
  }
  return ok;
}

bool TPDFDocument::SaveToFile(const std::u16string& FileName) {
  try {
    plat::TReplaceFileStream file;
    if (!file.Open(PathToNative(FileName))) return false;
    if (!SaveToStream(file)) return false;  // the temporary file goes with the stream
    return file.Commit();
  } catch (...) {
    return false;
  }
}

std::string TPDFDocument::SaveToString() {
  try {
    plat::TMemoryStream stream;
    if (!SaveToStream(stream)) return {};
    return stream.TakeBytes();
  } catch (...) {
    return {};
  }
}
