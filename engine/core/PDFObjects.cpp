// PDF values: the nine kinds, their text form, the dictionary and array operations.
#include "engine/core/PDFObjects.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "engine/core/OrvelPDFTextCodecs.h"
#include "engine/core/OrvelPDFUtils.h"
#include "engine/core/PDFStructure.h"

namespace {

// Upper-case digits, used both for #xx escapes in names and for hex strings.
constexpr char HexDigits[] = "0123456789ABCDEF";

// The exception unwinds to TPDFDictionary::WriteTo, which drops the failing entry, or to
// WriteToString, which writes null.
void CheckDepth(int32_t Depth) {
  if (Depth > PDFMaxNestingDepth) throw EPDFNesting{};
}

bool EndsWithLineFeed(const std::string& Text) { return !Text.empty() && Text.back() == '\n'; }

// Shortest text that reads back as exactly Value, in plain decimal form (no exponent).
void AppendExactNumber(std::string& Out, double Value) {
  // Negative zero compares equal to 0, so it writes "0" rather than "-0".
  if (!std::isfinite(Value) || Value == 0) {
    Out += '0';
    return;
  }
  // With no precision given, fixed to_chars writes the shortest digits that round-trip. So 0.1
  // writes "0.1", and 1e20 writes "100000000000000000000" with no exponent.
  char Buffer[400];  // the fixed form of any double fits (at most 309 integer digits)
  auto Result = std::to_chars(Buffer, Buffer + sizeof Buffer, Value, std::chars_format::fixed);
  if (Result.ec != std::errc()) {
    Out += '0';
    return;
  }
  Out.append(Buffer, Result.ptr);
}

void AppendInteger(std::string& Out, int64_t Value) {
  char Buffer[24];
  auto Result = std::to_chars(Buffer, Buffer + sizeof Buffer, Value);
  Out.append(Buffer, Result.ptr);
}

// Halves round to even, so 2.5 gives 2 and 3.5 gives 4. Values at or beyond the int64 range,
// including the bound itself, saturate before the cast, and NaN gives 0.
int64_t RoundToInt64(double Value) {
  if (std::isnan(Value)) return 0;
  double Rounded = std::nearbyint(Value);  // the default rounding mode: halves to even
  if (Rounded >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (Rounded <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(Rounded);
}

}  // namespace

// ---- TPDFObject ----------------------------------------------------------------------------

std::string TPDFObject::WriteToString() const {
  std::string Text;
  try {
    // Writing starts at depth 0; each container adds one level per child and checks it against
    // PDFMaxNestingDepth.
    WriteTo(Text, 0);
  } catch (...) {
    // Only a cycle built in code or memory exhaustion end here; write a valid value.
    Text = "null";
  }
  return Text;
}

void TPDFObject::WriteToString(std::string& Text) const { Text = WriteToString(); }

// The pool decides whether the object is actually freed; see the note above
// TPDFDictionary::DeleteKey.
void TPDFObject::Delete() { Owner->DeleteObject(this); }

void TPDFObject::Renumber(int32_t Offset) { RenumberAt(Offset, 0); }

// Scalars hold no references, so renumbering them does nothing; TPDFIndRef, the containers and
// streams override this.
void TPDFObject::RenumberAt(int32_t, int32_t) {}

bool TPDFObject::References(const TPDFObject*) const { return false; }

void TPDFObject::SetIndirect(int32_t Number, int32_t Gen) {
  IsIndirect = true;
  ObjectNumber = Number;
  Generation = Gen;
}

// ---- Simple kinds --------------------------------------------------------------------------

void TPDFNull::WriteTo(std::string& Out, int32_t) const { Out += "null"; }

void TPDFBoolean::WriteTo(std::string& Out, int32_t) const { Out += Value ? "true" : "false"; }

bool TPDFName::SetValue(std::string Text) {
  // Common names are shared by the pool, for example as dictionary keys, so they refuse changes
  // and return false.
  if (IsCommon) return false;
  Value = std::move(Text);
  return true;
}

void TPDFName::WriteTo(std::string& Out, int32_t) const {
  Out += '/';
  for (unsigned char C : Value) {
    // Control bytes, space, DEL and bytes above 0x7E are escaped along with the delimiters below.
    // For example, the name "A B" writes "/A#20B".
    bool Escape = C <= 0x20 || C >= 0x7F;
    switch (C) {
      case '#': case '%': case '(': case ')': case '/': case '<': case '>':
      case '[': case ']': case '{': case '}':
        Escape = true;
        break;
      default:
        break;
    }
    if (Escape) {
      Out += '#';
      Out += HexDigits[C >> 4];
      Out += HexDigits[C & 15];
    } else {
      Out += static_cast<char>(C);
    }
  }
}

// Rounds through RoundToInt64, so 2.5 gives 2 and NaN gives 0.
int64_t TPDFNumeric::GetInteger() const { return RoundToInt64(Value); }

void TPDFNumeric::SetParsedValue(double NewValue, std::string_view Text) {
  Value = NewValue;
  // The parsed spelling is kept so the number writes back as it was read. "+17" is kept as "17",
  // "-.5" stays as it is, "-" becomes "0", and empty text is rebuilt from Value.
  if (!Text.empty() && Text.front() == '+') Text.remove_prefix(1);
  bool HasDigit = false;
  for (char C : Text) HasDigit = HasDigit || (C >= '0' && C <= '9');
  SourceText.clear();
  if (HasDigit)
    SourceText.assign(Text);
  else if (Text.empty())
    AppendExactNumber(SourceText, Value);
  else
    SourceText = "0";  // "-" or "." alone
}

void TPDFNumeric::WriteTo(std::string& Out, int32_t) const {
  // Kept source text wins. Numbers set in code are formatted with the pool's Decimals, or 4 when
  // the number has no pool.
  if (!SourceText.empty())
    Out += SourceText;
  else
    Out += FormatPDFNumber(Owner != nullptr ? Owner->Decimals : 4, Value);
}

std::u16string TPDFString::GetTextValue() const { return DecodePDFTextString(Value); }

void TPDFString::SetTextValue(std::u16string_view Text) {
  // The string always becomes a literal, whatever mode it had before.
  Value = EncodePDFTextString(Text, false);
  Mode = PDFStringLiteral;
}

void TPDFString::WriteTo(std::string& Out, int32_t) const {
  // Only these control bytes, the parentheses and the backslash are escaped; every other byte,
  // including non-ASCII, goes out raw. Modes other than literal and hex write nothing.
  if (Mode == PDFStringLiteral) {
    Out += '(';
    for (char C : Value) {
      switch (C) {
        case 8: Out += "\\b"; break;
        case 9: Out += "\\t"; break;
        case 10: Out += "\\n"; break;
        case 12: Out += "\\f"; break;
        case 13: Out += "\\r"; break;
        case '(': Out += "\\("; break;
        case ')': Out += "\\)"; break;
        case '\\': Out += "\\\\"; break;
        default: Out += C; break;
      }
    }
    Out += ')';
  } else if (Mode == PDFStringHex) {
    Out += '<';
    for (unsigned char C : Value) {
      Out += HexDigits[C >> 4];
      Out += HexDigits[C & 15];
    }
    Out += '>';
  }
}

TPDFObject* TPDFIndRef::Resolve() {
  // Gives nullptr when the reference has no pool or the pool has no lookup event.
  if (Owner == nullptr || !Owner->OnLookup) return nullptr;
  return Owner->OnLookup(this, ObjectNumber, Generation);
}

void TPDFIndRef::WriteTo(std::string& Out, int32_t) const {
  AppendInteger(Out, ObjectNumber);
  Out += ' ';
  AppendInteger(Out, Generation);
  Out += " R";
}

// Example: ObjectNumber 2147483647 with Offset 1 becomes -2147483648.
void TPDFIndRef::RenumberAt(int32_t Offset, int32_t) {
  // Wraps like the 32-bit field it mirrors instead of overflowing.
  ObjectNumber = static_cast<int32_t>(static_cast<uint32_t>(ObjectNumber) + static_cast<uint32_t>(Offset));
}

// ---- TPDFDictionary ------------------------------------------------------------------------

TPDFObject* TPDFDictionary::GetValue(std::string_view Key, bool Resolve) const {
  // A linear scan that returns the first matching key. Resolve follows a single reference step
  // only.
  for (const auto& Entry : Entries) {
    if (Entry.Key != nullptr && Entry.Key->GetValue() == Key) {
      TPDFObject* Value = Entry.Value;
      if (Resolve) {
        if (auto* Ref = PDFCast<TPDFIndRef>(Value)) Value = Ref->Resolve();
      }
      return Value;
    }
  }
  return nullptr;
}

void TPDFDictionary::SetValue(std::string_view Key, TPDFObject* Value) {
  // A dictionary is never stored inside itself. Keys are interned through the pool's common names.
  if (Value == this) return;
  SetEntry(Owner->GetCommonName(Key), Value);
}

void TPDFDictionary::SetEntry(TPDFName* KeyName, TPDFObject* Value) {
  if (KeyName == nullptr || Value == this) return;
  // An existing key is replaced in place, so its position is kept. New keys are appended,
  // preserving insertion order.
  int32_t Index = IndexOfKey(KeyName->GetValue());
  if (Index >= 0)
    Entries[Index] = {KeyName, Value};
  else
    Entries.push_back({KeyName, Value});
}

int32_t TPDFDictionary::IndexOfKey(std::string_view Key) const {
  for (size_t I = 0; I < Entries.size(); ++I)
    if (Entries[I].Key != nullptr && Entries[I].Key->GetValue() == Key) return static_cast<int32_t>(I);
  return -1;
}

TPDFDictionaryEntry TPDFDictionary::GetEntry(int32_t Index) const {
  // An out-of-range index gives an empty entry with null key and value.
  if (Index < 0 || Index >= GetCount()) return {};
  return Entries[Index];
}

std::string TPDFDictionary::GetTypeName() const {
  if (auto* Name = PDFCast<TPDFName>(GetValue("Type", false))) return Name->GetValue();
  return {};
}

// The value is resolved and rounded, then clamped. For example, 3e9 gives 2147483647.
int32_t TPDFDictionary::GetInteger(std::string_view Key, int32_t Default) const {
  auto* Number = PDFCast<TPDFNumeric>(GetValue(Key, true));
  if (Number == nullptr) return Default;
  int64_t Value = Number->GetInteger();
  if (Value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (Value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(Value);
}

void TPDFDictionary::RemoveKey(std::string_view Key) {
  int32_t Index = IndexOfKey(Key);
  if (Index >= 0) Entries.erase(Entries.begin() + Index);
}

// Offering an entry's key and value for deletion while this dictionary still holds them never
// frees them (TPDFStructure::DeleteObject keeps every value a pooled container holds), so
// DeleteKey and DeleteAll only drop the entries; the objects stay pooled until Clear.
void TPDFDictionary::DeleteKey(std::string_view Key) { RemoveKey(Key); }

void TPDFDictionary::DeleteAll() { Entries.clear(); }

void TPDFDictionary::RenameKey(std::string_view Old, std::string_view New) {
  if (Old == New) return;
  std::string OldText(Old);  // Old may view a key that is about to be replaced
  TPDFName* NewKey = nullptr;
  for (auto& Entry : Entries) {
    if (Entry.Key != nullptr && Entry.Key->GetValue() == OldText) {
      // The new key name is fetched once and shared by every entry carrying the old key.
      if (NewKey == nullptr) NewKey = Owner->GetCommonName(New);
      Entry.Key = NewKey;
    }
  }
}

void TPDFDictionary::Assign(const TPDFDictionary* Source) {
  if (Source == nullptr || Source == this) return;
  // Within one pool the entries are copied shallowly, so both dictionaries share the same value
  // objects. Across pools the source is written to text and parsed into this pool; if that parse
  // gives no dictionary, nothing changes.
  if (Source->Owner == Owner) {
    Entries = Source->Entries;
    return;
  }
  if (auto* Copy = PDFCast<TPDFDictionary>(Owner->ParseObject(Source->WriteToString())))
    Entries = Copy->Entries;
}

bool TPDFDictionary::References(const TPDFObject* Obj) const {
  for (const auto& Entry : Entries)
    if (Entry.Key == Obj || Entry.Value == Obj) return true;
  return false;
}

void TPDFDictionary::WriteTo(std::string& Out, int32_t Depth) const {
  CheckDepth(Depth);
  Out += "<<\n";
  for (const auto& Entry : Entries) {
    // If an entry throws, its partial text is cut back to Mark and replaced by a comment line. The
    // dictionary's other entries and its closing >> still get written.
    size_t Mark = Out.size();
    try {
      if (Entry.Key != nullptr) WriteChild(Entry.Key, Out, Depth + 1);
      Out += ' ';
      if (Entry.Value != nullptr) WriteChild(Entry.Value, Out, Depth + 1);
      if (!EndsWithLineFeed(Out)) Out += '\n';
    } catch (...) {
      Out.resize(Mark);
      Out += "% bug \n";
    }
  }
  Out += ">>\n";
}

void TPDFDictionary::RenumberAt(int32_t Offset, int32_t Depth) {
  // Beyond the depth bound, renumbering stops silently instead of throwing.
  if (Depth > PDFMaxNestingDepth) return;
  for (auto& Entry : Entries)
    if (Entry.Value != nullptr) RenumberChild(Entry.Value, Offset, Depth + 1);
}

// ---- TPDFArray -----------------------------------------------------------------------------

double PDFNumberFromText(std::string_view Text) {
  // Examples: ".5" becomes "0.5", "5." becomes "5.0", and "+17" becomes "17". Text with a point or
  // longer than 8 characters is parsed as floating point, so "123456789" takes the float path.
  std::string Run(Text);
  if (!Run.empty() && Run[0] == '+') Run.erase(0, 1);  // "+17" is a number in PDF
  if (!Run.empty() && Run[0] == '.') Run.insert(0, "0");
  if (!Run.empty() && Run.back() == '.') Run += '0';
  if (Run.find('.') != std::string::npos || Run.size() > 8) return StrToFloatPDF(Run);
  return StrToIntDefault(Run, 0);
}

void TPDFArray::SetPacked(std::string Texts, std::vector<uint32_t> Ends) {
  // Only an empty array accepts packed texts. Ends holds end offsets, and each text after the
  // first starts one separator byte past the previous end.
  if (GetCount() != 0 || Ends.empty()) return;
  Items.clear();
  Spare = 0;
  PackedTexts = std::move(Texts);
  PackedEnds = std::move(Ends);
}

std::string_view TPDFArray::PackedText(int32_t Index) const {
  // Example: texts "1 22 333" with Ends {1, 4, 8}: item 1 starts at 2 with length 2, giving "22".
  const uint32_t start = Index == 0 ? 0 : PackedEnds[size_t(Index - 1)] + 1;
  return std::string_view(PackedTexts).substr(start, PackedEnds[size_t(Index)] - start);
}

bool TPDFArray::GetNumber(int32_t Index, double& Value) const {
  if (Index < 0 || Index >= GetCount()) return false;
  // Packed items are parsed straight from text, with no unpacking and no objects created.
  if (IsPacked()) {
    Value = PDFNumberFromText(PackedText(Index));
    return true;
  }
  const auto* number = PDFCast<TPDFNumeric>(Items[size_t(Index)]);
  if (number == nullptr) return false;
  Value = number->GetValue();
  return true;
}

// A const method that rewrites the representation, converting each text into a pooled numeric. The
// numeric keeps its source text, so writing back is unchanged.
void TPDFArray::Unpack() const {
  if (!IsPacked()) return;
  std::vector<TPDFObject*> numbers;
  numbers.reserve(PackedEnds.size());
  for (int32_t I = 0; I < static_cast<int32_t>(PackedEnds.size()); ++I) {
    const std::string_view text = PackedText(I);
    TPDFNumeric* number = Owner->NewNumeric(0);
    number->SetParsedValue(PDFNumberFromText(text), text);
    numbers.push_back(number);
  }
  Items = std::move(numbers);
  Spare = 0;
  PackedTexts = std::string();
  PackedEnds = std::vector<uint32_t>();
}

void TPDFArray::Add(TPDFObject* Obj) {
  Unpack();
  // The last Spare slots of Items are free. Items[Items.size() - Spare] is the first of them and
  // is filled before the vector grows.
  if (Spare > 0) {
    Items[Items.size() - Spare] = Obj;
    --Spare;
  } else {
    Items.push_back(Obj);
  }
}

TPDFObject* TPDFArray::GetItem(int32_t Index) const {
  if (Index < 0 || Index >= GetCount()) return nullptr;
  Unpack();
  return Items[Index];
}

void TPDFArray::InsertItem(int32_t Index, TPDFObject* Obj) {
  Unpack();
  int32_t Count = GetCount();
  if (Index < 0 || Index > Count) return;
  if (Spare > 0) {
    --Spare;
  } else {
    Items.push_back(nullptr);
  }
  // Items[Count] is now the free slot; move Index..Count-1 up by one.
  for (int32_t I = Count; I > Index; --I) Items[I] = Items[I - 1];
  Items[Index] = Obj;
}

// See TPDFDictionary::DeleteKey: the item is still held when it is offered, so it stays pooled.
void TPDFArray::DeleteItem(int32_t Index) {
  Unpack();
  int32_t Count = GetCount();
  if (Index < 0 || Index >= Count) return;
  // Later items shift down one place. The vacated last slot is cleared and becomes a spare.
  for (int32_t I = Index; I + 1 < Count; ++I) Items[I] = Items[I + 1];
  Items[Count - 1] = nullptr;
  ++Spare;
}

void TPDFArray::ReplaceItem(int32_t Index, TPDFObject* Obj) {
  // Bounds are checked before unpacking, so an out-of-range call leaves a packed array packed;
  // GetItem does the same.
  if (Index < 0 || Index >= GetCount()) return;
  Unpack();
  Items[Index] = Obj;
}

void TPDFArray::RemoveObject(const TPDFObject* Obj, bool ByText) {
  if (Obj == nullptr) return;
  Unpack();
  // By text, the first item whose written form matches is removed. For example, another TPDFIndRef
  // object that also writes "5 0 R" counts as a match. Otherwise only pointer identity counts, and
  // again only the first match is removed.
  if (ByText) {
    int32_t Index = IndexOfText(Obj);
    if (Index >= 0) DeleteItem(Index);
    return;
  }
  for (int32_t I = 0; I < GetCount(); ++I) {
    if (Items[I] == Obj) {
      DeleteItem(I);
      return;
    }
  }
}

bool TPDFArray::ContainsText(std::string_view Text) const {
  Unpack();
  for (int32_t I = 0; I < GetCount(); ++I)
    if (Items[I] != nullptr && Items[I]->WriteToString() == Text) return true;
  return false;
}

int32_t TPDFArray::IndexOfText(const TPDFObject* Obj) const {
  if (Obj == nullptr) return -1;
  std::string Text = Obj->WriteToString();
  Unpack();
  for (int32_t I = 0; I < GetCount(); ++I)
    if (Items[I] != nullptr && Items[I]->WriteToString() == Text) return I;
  return -1;
}

bool TPDFArray::IsAllNumeric() const {
  // Packed arrays hold nothing but numbers by construction.
  if (IsPacked()) return true;
  for (int32_t I = 0; I < GetCount(); ++I)
    if (PDFCast<TPDFNumeric>(Items[I]) == nullptr) return false;
  return true;
}

void TPDFArray::Reserve(int32_t N) {
  Unpack();
  // Guarantees at least N free slots. For example, with Spare 2 and N 5, three slots are added; N
  // at or below Spare does nothing.
  if (N > Spare) {
    Items.resize(Items.size() + static_cast<size_t>(N - Spare), nullptr);
    Spare = N;
  }
}

bool TPDFArray::References(const TPDFObject* Obj) const {
  if (IsPacked()) return false;  // numbers only
  for (int32_t I = 0; I < GetCount(); ++I)
    if (Items[I] == Obj) return true;
  return false;
}

void TPDFArray::WriteTo(std::string& Out, int32_t Depth) const {
  CheckDepth(Depth);
  size_t LineStart = Out.size();
  Out += "[ ";
  for (int32_t I = 0; I < GetCount(); ++I) {
    if (IsPacked()) Out += PackedText(I);  // as the number made of it writes itself
    else if (Items[I] != nullptr) WriteChild(Items[I], Out, Depth + 1);
    if (!EndsWithLineFeed(Out)) Out += ' ';
    // Once more than 80 characters have been written since the last break, a line feed is added
    // after the item.
    if (Out.size() - LineStart > 80) {
      Out += '\n';
      LineStart = Out.size();
    }
  }
  Out += ']';
}

void TPDFArray::RenumberAt(int32_t Offset, int32_t Depth) {
  // Packed arrays are skipped because they contain no references.
  if (Depth > PDFMaxNestingDepth || IsPacked()) return;
  for (int32_t I = 0; I < GetCount(); ++I)
    if (Items[I] != nullptr) RenumberChild(Items[I], Offset, Depth + 1);
}

// ---- TPDFStream ----------------------------------------------------------------------------

TPDFStream::TPDFStream(TPDFStructure* Owner)
    : TPDFObject(Owner, KindLetter), Dictionary(Owner->NewDictionary()) {}

TPDFStream::TPDFStream(TPDFStructure* Owner, TPDFDictionary* Dict, std::string Bytes)
    : TPDFObject(Owner, KindLetter),
      Dictionary(Dict != nullptr ? Dict : Owner->NewDictionary()),
      Data(std::move(Bytes)) {}

void TPDFStream::SetDictionary(TPDFDictionary* NewDictionary) {
  if (NewDictionary == nullptr || NewDictionary == Dictionary) return;
  // Offered while this stream still holds it, so it stays pooled (see References).
  Dictionary = NewDictionary;
}

void TPDFStream::SetRawData(std::string Bytes) {
  Data = std::move(Bytes);
  // A direct numeric /Length is updated in place. Anything else, such as a reference, is replaced
  // by a new numeric.
  double Length = static_cast<double>(Data.size());
  if (auto* Number = PDFCast<TPDFNumeric>(Dictionary->GetValue("Length", false)))
    Number->SetValue(Length);
  else
    Dictionary->SetValue("Length", Owner->NewNumeric(Length));
}

// The stream holds its dictionary: the dictionary is freed only after the stream itself, so no
// stream is ever left with a freed dictionary.
void TPDFStream::Delete() {
  TPDFDictionary* Dict = Dictionary;
  TPDFStructure* Pool = Owner;  // this is gone once the first call succeeds
  // The dictionary is offered for deletion only after the stream itself was actually deleted.
  if (Pool->DeleteObject(this)) Pool->DeleteObject(Dict);
}

bool TPDFStream::References(const TPDFObject* Obj) const {
  // This also covers values held inside the stream's dictionary, which keeps them pooled while the
  // stream lives.
  return Obj == Dictionary || Dictionary->References(Obj);
}

void TPDFStream::WriteTo(std::string& Out, int32_t Depth) const {
  CheckDepth(Depth);
  // The dictionary's output ends with ">>\n", so "stream" starts on its own line.
  WriteChild(Dictionary, Out, Depth + 1);
  Out += "stream\n";
  Out += Data;
  Out += "\nendstream";
}

void TPDFStream::RenumberAt(int32_t Offset, int32_t Depth) {
  if (Depth > PDFMaxNestingDepth) return;
  RenumberChild(Dictionary, Offset, Depth + 1);
}

// ---- Helpers -------------------------------------------------------------------------------

TPDFRectangle::TPDFRectangle(TPDFArray* Source) {
  // Anything other than exactly four numbers leaves Array as nullptr, so GetHeight gives 0.
  if (Source == nullptr || Source->GetCount() != 4 || !Source->IsAllNumeric()) return;
  auto* A = static_cast<TPDFNumeric*>(Source->GetItem(0));
  auto* B = static_cast<TPDFNumeric*>(Source->GetItem(1));
  auto* C = static_cast<TPDFNumeric*>(Source->GetItem(2));
  auto* D = static_cast<TPDFNumeric*>(Source->GetItem(3));
  Array = Source;
  // Example: [100 700 50 650] gives Left 50, Right 100, Bottom 650 and Top 700. The members point
  // at the array's numeric objects, so later edits to those numbers show through.
  bool SwapX = C->GetValue() < A->GetValue();
  bool SwapY = D->GetValue() < B->GetValue();
  Left = SwapX ? C : A;
  Right = SwapX ? A : C;
  Bottom = SwapY ? D : B;
  Top = SwapY ? B : D;
}

double TPDFRectangle::GetHeight() const {
  if (Array == nullptr) return 0;
  return Top->GetValue() - Bottom->GetValue();
}

void WalkDirectObjects(TPDFObject* Root, const std::function<void(TPDFObject*)>& Visit) {
  if (Root == nullptr) return;
  std::unordered_set<const TPDFObject*> Seen;
  // Explicit stack of (value, depth); each value is visited once even when shared.
  std::vector<std::pair<TPDFObject*, int32_t>> Stack{{Root, 0}};
  while (!Stack.empty()) {
    auto [Obj, Depth] = Stack.back();
    Stack.pop_back();
    // Null entries are skipped, and a value reached twice is visited only at its first meeting.
    if (Obj == nullptr || !Seen.insert(Obj).second) continue;
    Visit(Obj);
    // A node at the depth bound is still visited, but its children are not pushed.
    if (Depth >= PDFMaxNestingDepth) continue;
    if (auto* Dict = PDFCast<TPDFDictionary>(Obj)) {
      const auto& Entries = Dict->GetEntries();
      // Children are pushed in reverse so that pops come out in forward order: each key before its
      // value, entries in dictionary order.
      for (auto It = Entries.rbegin(); It != Entries.rend(); ++It) {
        Stack.push_back({It->Value, Depth + 1});
        Stack.push_back({It->Key, Depth + 1});
      }
    } else if (auto* Arr = PDFCast<TPDFArray>(Obj)) {
      for (int32_t I = Arr->GetCount() - 1; I >= 0; --I) Stack.push_back({Arr->GetItem(I), Depth + 1});
    } else if (auto* Stream = PDFCast<TPDFStream>(Obj)) {
      // Only the stream's dictionary is walked; its raw data holds no objects.
      Stack.push_back({Stream->Dictionary, Depth + 1});
    }
  }
}
