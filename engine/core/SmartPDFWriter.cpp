// The direct-access writer.
#include "engine/core/SmartPDFWriter.h"

#include <algorithm>
#include <set>

#include "engine/core/OrvelPDFUtils.h"
#include "engine/core/PDFObjects.h"
#include "engine/core/PDFStructure.h"

TSmartPDFWriter::TSmartPDFWriter(plat::TStream& Stream) : Stream_(Stream) {}

void TSmartPDFWriter::WriteHeader(const std::string& Version) {
  std::string head = "%PDF-" + Version + "\n";
  head += "\x25\xE2\xE3\xCF\xD3\n";
  Stream_.WriteString(head);
}

void TSmartPDFWriter::WriteObject(int32_t Number, int32_t Generation, const std::string& Text) {
  const int64_t start = Stream_.GetPosition();
  const int32_t index = Numbers_.Add(Number);
  Generations_.Add(Generation);
  Lengths_.Add(0);
  Offsets_.push_back(start);
  // Duplicate numbers each get their own record in the lists, but emplace keeps the first index,
  // so IndexOf, ObjectOffset and ObjectLength always report the first write of a number.
  FirstIndex_.emplace(Number, index);
  std::string out = IntToDecimal(Number) + " " + IntToDecimal(Generation) + " obj\n";
  Stream_.WriteString(out);
  Stream_.WriteString(Text);
  Stream_.WriteString(!Text.empty() && Text.back() == '\n' ? "endobj\n" : "\nendobj\n");
  const int64_t length = Stream_.GetPosition() - start;
  // The length counts from the "N G obj" line through "endobj\n". It is clamped because the list
  // holds 32-bit values.
  Lengths_.SetValue(index, static_cast<int32_t>(std::clamp<int64_t>(length, 0, INT32_MAX)));
}

int32_t TSmartPDFWriter::IndexOf(int32_t Number) const {
  auto it = FirstIndex_.find(Number);
  return it == FirstIndex_.end() ? -1 : it->second;
}

int64_t TSmartPDFWriter::ObjectOffset(int32_t Number) const {
  const int32_t i = IndexOf(Number);
  return i < 0 ? 0 : Offsets_[static_cast<size_t>(i)];
}

int64_t TSmartPDFWriter::ObjectLength(int32_t Number) const {
  const int32_t i = IndexOf(Number);
  return i < 0 ? 0 : Lengths_.GetValue(i);
}

int32_t TSmartPDFWriter::MaxNumber() const {
  int32_t m = 0;
  // Starts at 0, so an empty writer (or one that wrote only non-positive numbers) reports 0.
  for (int32_t i = 0; i < Numbers_.GetCount(); ++i) m = std::max(m, Numbers_.GetValue(i));
  return m;
}

// The set sorts and removes duplicate numbers and drops numbers of 0 or less; the seed run (0, 1)
// stands for the free entry 0. Example: written 1, 2, 3, 7 gives (0, 4), (7, 1).
std::vector<std::pair<int32_t, int32_t>> TSmartPDFWriter::Runs() const {
  std::set<int32_t> written;
  for (int32_t i = 0; i < Numbers_.GetCount(); ++i)
    if (Numbers_.GetValue(i) > 0) written.insert(Numbers_.GetValue(i));
  std::vector<std::pair<int32_t, int32_t>> runs = {{0, 1}};
  for (int32_t n : written) {
    auto& last = runs.back();
    if (n == last.first + last.second) ++last.second;
    else runs.emplace_back(n, 1);
  }
  return runs;
}

namespace {

// Gives a fixed 20-byte line: ten digits, a space, five digits, a space, the type, a space and LF.
std::string TableEntry(int64_t Field, int64_t Generation, char Type) {
  return IntToStrZeroPad(Field, 10) + " " + IntToStrZeroPad(Generation, 5) + " " + Type + " \n";
}

void WriteDictionary(plat::TStream& Stream, TPDFDictionary* Dict) {
  std::string text = Dict->WriteToString();
  // Adds a line end so that "startxref" always starts its own line.
  if (text.empty() || text.back() != '\n') text += '\n';
  Stream.WriteString(text);
}

}  // namespace

void TSmartPDFWriter::WriteXRefTable(TPDFDictionary* Trailer, int64_t Base, bool Full) {
  // This is taken before anything is written, so it is the position of "xref" shifted by Base.
  const int64_t startxref = Stream_.GetPosition() + Base;
  std::string out = "xref\n";
  const int32_t max = MaxNumber();
  if (Full) {
    out += "0 " + IntToDecimal(int64_t{max} + 1) + "\n";
    // The next unwritten number above each number, for the linked list of free entries.
    std::vector<int32_t> nextFree(static_cast<size_t>(max) + 1, 0);
    int32_t next = 0;
    // Walks downward, so each slot gets the smallest unwritten number above it (0 when there is
    // none). Example: max 5, written 1, 2, 4 and 5: entry 0 points to 3 and entry 3 points to 0,
    // which closes the list.
    for (int32_t n = max; n >= 0; --n) {
      nextFree[static_cast<size_t>(n)] = next;
      if (IndexOf(n) < 0 || n == 0) next = n;
    }
    for (int32_t n = 0; n <= max; ++n) {
      const int32_t i = n == 0 ? -1 : IndexOf(n);
      if (i >= 0) out += TableEntry(Offsets_[static_cast<size_t>(i)] + Base, Generations_.GetValue(i), 'n');
      else out += TableEntry(nextFree[static_cast<size_t>(n)], n == 0 ? 65535 : 1, 'f');
      // Flushes the text once it passes 1 MiB, so a large table is never held whole in memory.
      if (out.size() > 1 << 20) {
        Stream_.WriteString(out);
        out.clear();
      }
    }
    if (Trailer) Trailer->SetValue("Size", Trailer->Owner->NewNumeric(int64_t{max} + 1));
  } else {
    // Every n above 0 in a run was written, so IndexOf cannot be -1 here.
    for (const auto& [first, count] : Runs()) {
      out += IntToDecimal(first) + " " + IntToDecimal(count) + "\n";
      for (int32_t n = first; n < first + count; ++n) {
        if (n == 0) {
          out += "0000000000 65535 f \n";
          continue;
        }
        const int32_t i = IndexOf(n);
        out += TableEntry(Offsets_[static_cast<size_t>(i)] + Base, Generations_.GetValue(i), 'n');
      }
    }
  }
  out += "trailer\n";
  Stream_.WriteString(out);
  if (Trailer) WriteDictionary(Stream_, Trailer);
  Stream_.WriteString("startxref\n" + IntToDecimal(startxref) + "\n%%EOF\n");
}

void TSmartPDFWriter::WriteXRefStream(TPDFDictionary* Trailer, int64_t Base, bool Full) {
  // Without a trailer nothing is written, not even startxref.
  if (!Trailer) return;
  TPDFStructure& pool = *Trailer->Owner;
  const int64_t position = Stream_.GetPosition();
  const int64_t startxref = position + Base;
  // 1. The stream's own number: above every number written (a /Size that is too small would make
  //    the stream take the number of an object of this section).
  int64_t own = 1;
  if (auto* size = PDFCast<TPDFNumeric>(Trailer->GetValue("Size", false))) own = size->GetInteger();
  // A missing or non-numeric /Size leaves 1, so the highest written number + 1 decides. Example:
  // /Size 10 with 12 written gives own 13 and /Size 14.
  own = std::clamp<int64_t>(std::max<int64_t>(own, int64_t{MaxNumber()} + 1), 1, INT32_MAX - 1);
  Trailer->SetValue("Size", pool.NewNumeric(static_cast<double>(own + 1)));
  // Recorded as written before the rows are made; the object itself is written below.
  const int32_t ownNumber = static_cast<int32_t>(own);
  // Recording it first gives the stream a row of its own (its offset equals startxref - Base), and
  // it raises MaxNumber below.
  const int32_t ownIndex = Numbers_.Add(ownNumber);
  Generations_.Add(0);
  Lengths_.Add(0);
  Offsets_.push_back(position);
  FirstIndex_.emplace(ownNumber, ownIndex);
  const int32_t max = MaxNumber();

  // 2. Field widths: the position field holds the largest position + Base (at least 3 bytes).
  int64_t largest = 0;
  for (int64_t o : Offsets_) largest = std::max(largest, o + Base);
  int w1 = 3;
  while (w1 < 8 && (largest >> (8 * w1)) != 0) ++w1;
  // Each row is big-endian: one type byte, then w1 bytes of Field2, then the low 16 bits of
  // Field3.
  auto row = [&](std::string& Rows, int Type, int64_t Field2, int64_t Field3) {
    Rows += static_cast<char>(Type);
    for (int b = w1 - 1; b >= 0; --b) Rows += static_cast<char>((static_cast<uint64_t>(Field2) >> (8 * b)) & 0xFF);
    Rows += static_cast<char>((Field3 >> 8) & 0xFF);
    Rows += static_cast<char>(Field3 & 0xFF);
  };
  std::string rows, index;
  if (Full) {
    index = "0 " + IntToDecimal(int64_t{max} + 1) + " ";
    std::vector<int32_t> nextFree(static_cast<size_t>(max) + 1, 0);
    int32_t next = 0;
    for (int32_t n = max; n >= 0; --n) {
      nextFree[static_cast<size_t>(n)] = next;
      if (IndexOf(n) < 0 || n == 0) next = n;
    }
    for (int32_t n = 0; n <= max; ++n) {
      const int32_t i = n == 0 ? -1 : IndexOf(n);
      if (i >= 0) row(rows, 1, Offsets_[static_cast<size_t>(i)] + Base, Generations_.GetValue(i));
      else row(rows, 0, nextFree[static_cast<size_t>(n)], n == 0 ? 65535 : 1);
    }
  } else {
    for (const auto& [first, count] : Runs()) {
      index += IntToDecimal(first) + " " + IntToDecimal(count) + " ";
      for (int32_t n = first; n < first + count; ++n) {
        if (n == 0) {
          row(rows, 0, 0, 65535);
          continue;
        }
        const int32_t i = IndexOf(n);
        row(rows, 1, Offsets_[static_cast<size_t>(i)] + Base, Generations_.GetValue(i));
      }
    }
  }

  // 3. The trailer becomes the stream's dictionary.
  Trailer->SetValue("Type", pool.NewName("XRef"));
  Trailer->SetValue("Index", pool.ParseObject("[ " + index + "]"));
  Trailer->SetValue("W", pool.ParseObject("[ 1 " + IntToDecimal(w1) + " 2 ]"));
  // The rows are stored unencoded, so any filter keys left over from an older cross-reference
  // stream's dictionary must go.
  Trailer->RemoveKey("Filter");
  Trailer->RemoveKey("DecodeParms");
  TPDFStream* stream = pool.NewStreamWithDictionary(std::string(), Trailer);
  stream->SetRawData(std::move(rows));
  const std::string text = stream->WriteToString();
  // WriteObject records the number again; the first record (made above) is the one looked up.
  const int64_t before = Stream_.GetPosition();
  std::string head = IntToDecimal(ownNumber) + " 0 obj\n";
  Stream_.WriteString(head);
  Stream_.WriteString(text);
  Stream_.WriteString(!text.empty() && text.back() == '\n' ? "endobj\n" : "\nendobj\n");
  // Nothing is written between the position taken at the start and this point, so the offset
  // recorded earlier is where this object's "obj" line starts.
  Lengths_.SetValue(ownIndex, static_cast<int32_t>(std::clamp<int64_t>(Stream_.GetPosition() - before, 0, INT32_MAX)));
  Stream_.WriteString("startxref\n" + IntToDecimal(startxref) + "\n%%EOF\n");
}
