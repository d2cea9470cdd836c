#pragma once
// PDF values. Every value the engine reads, builds or writes is one of the nine kinds below, all
// derived from TPDFObject and all owned by exactly one pool (TPDFStructure, PDFStructure.h).
//
// Ownership: the pool creates every value (its New* factories, or a kind's constructor handed to
// TPDFStructure::AddObject) and frees it when the pool is cleared or destroyed. Everything outside
// the pool holds raw, non-owning pointers. Values are not freed one by one: removing a value from
// a dictionary or array leaves it in its pool; TPDFStructure::DeleteObject frees a value only when
// no pooled container holds it. Several containers may hold the same value (a shared common key
// name, entries copied by TPDFDictionary::Assign).
//
// Kind tests: PDFCast<TPDFDictionary>(Obj) gives the dictionary or nullptr (Obj may be nullptr).
//
// Text: WriteToString gives the exact PDF syntax of a value, the same text used for saving files,
// for comparing values by text and for copying values between pools.
//
// Numbers: a number read from file text (TPDFNumeric::SetParsedValue, used by the parser) writes
// back as the text it had, so a load-then-save never changes a value; a number the engine sets
// (SetValue, NewNumeric) is written with the pool's Decimals (4 by default).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/OrvelPDFLimits.h"

class TPDFStructure;
class TPDFObjectStream;  // the decoded object-stream holder of the whole-file document

// Kind letters.
constexpr char PDFKindBoolean = 'B';
constexpr char PDFKindDictionary = 'D';
constexpr char PDFKindName = 'N';
constexpr char PDFKindNumeric = 'n';
constexpr char PDFKindString = 's';
constexpr char PDFKindArray = 'A';
constexpr char PDFKindStream = 'S';
constexpr char PDFKindIndRef = 'I';
constexpr char PDFKindNull = '0';

// Nesting limit for every walk over values (writing, renumbering, parsing).
constexpr int32_t PDFMaxNestingDepth = TOrvelPDFLimits::MaxNestingDepth;

// ---- TPDFObject ----------------------------------------------------------------------------

class TPDFObject {
 public:
  TPDFStructure* const Owner;  // the pool that owns this value (never nullptr for pooled values)
  bool IsIndirect = false;     // set when the value is the value of an indirect object
  int32_t ObjectNumber = 0;    // 0 unless indirect
  int32_t Generation = 0;      // 0 unless indirect
  const char Kind;             // one of the PDFKind* letters

  virtual ~TPDFObject() = default;
  TPDFObject(const TPDFObject&) = delete;
  TPDFObject& operator=(const TPDFObject&) = delete;

  // The value's PDF syntax. Never throws: a dictionary entry that cannot be written is replaced
  // by the line "% bug \n"; a value nested deeper than PDFMaxNestingDepth (only possible through
  // a cycle built in code) cannot be written.
  std::string WriteToString() const;
  void WriteToString(std::string& Text) const;  // replaces Text

  // Asks the pool to free this value (TPDFStructure::DeleteObject). The value stays pooled while
  // any pooled container holds it. After a successful Delete the pointer is dangling.
  virtual void Delete();
  // Adds Offset to the object number of every reference below this value (not to this value's
  // own ObjectNumber). Only references and containers react.
  void Renumber(int32_t Offset);
  // True when this value directly holds Obj (as a dictionary key or value, an array item, or the
  // dictionary of a stream).
  virtual bool References(const TPDFObject* Obj) const;

  // Marks the value as the value of indirect object (Number, Generation).
  void SetIndirect(int32_t Number, int32_t Gen);

 protected:
  TPDFObject(TPDFStructure* Owner, char Kind) : Owner(Owner), Kind(Kind) {}

  // Appends the text; Depth counts the enclosing containers. Throws EPDFNesting past the limit.
  virtual void WriteTo(std::string& Out, int32_t Depth) const = 0;
  virtual void RenumberAt(int32_t Offset, int32_t Depth);
  // For containers: the same on a held value.
  static void WriteChild(const TPDFObject* Obj, std::string& Out, int32_t Depth) { Obj->WriteTo(Out, Depth); }
  static void RenumberChild(TPDFObject* Obj, int32_t Offset, int32_t Depth) { Obj->RenumberAt(Offset, Depth); }
};

// Thrown inside writing when values nest deeper than PDFMaxNestingDepth (a cycle built in code).
struct EPDFNesting {};

// The value as kind T, or nullptr when Obj is nullptr or of another kind.
template <class T>
T* PDFCast(TPDFObject* Obj) {
  return Obj != nullptr && Obj->Kind == T::KindLetter ? static_cast<T*>(Obj) : nullptr;
}
template <class T>
const T* PDFCast(const TPDFObject* Obj) {
  return Obj != nullptr && Obj->Kind == T::KindLetter ? static_cast<const T*>(Obj) : nullptr;
}

// ---- Simple kinds --------------------------------------------------------------------------

class TPDFNull final : public TPDFObject {
 public:
  static constexpr char KindLetter = PDFKindNull;
  explicit TPDFNull(TPDFStructure* Owner) : TPDFObject(Owner, KindLetter) {}

 protected:
  void WriteTo(std::string& Out, int32_t Depth) const override;
};

class TPDFBoolean final : public TPDFObject {
 public:
  static constexpr char KindLetter = PDFKindBoolean;
  bool Value = false;

  TPDFBoolean(TPDFStructure* Owner, bool Value) : TPDFObject(Owner, KindLetter), Value(Value) {}
  bool GetValue() const { return Value; }
  void SetValue(bool NewValue) { Value = NewValue; }

 protected:
  void WriteTo(std::string& Out, int32_t Depth) const override;
};

// A name, held without its "/" and with "#xx" escapes already decoded.
class TPDFName final : public TPDFObject {
 public:
  static constexpr char KindLetter = PDFKindName;

  TPDFName(TPDFStructure* Owner, std::string Text)
      : TPDFObject(Owner, KindLetter), Value(std::move(Text)) {}
  const std::string& GetValue() const { return Value; }
  // Changes the text. A common name (shared by every dictionary of the pool that uses that key,
  // see TPDFStructure::GetCommonName) is never changed through one of its holders: the call is
  // refused and returns false.
  bool SetValue(std::string Text);
  // Set on names made by TPDFStructure::GetCommonName; such names are never freed one by one.
  bool Common() const { return IsCommon; }

 protected:
  void WriteTo(std::string& Out, int32_t Depth) const override;

 private:
  std::string Value;
  bool IsCommon = false;
  friend class TPDFStructure;
};

class TPDFNumeric final : public TPDFObject {
 public:
  static constexpr char KindLetter = PDFKindNumeric;

  TPDFNumeric(TPDFStructure* Owner, double Value) : TPDFObject(Owner, KindLetter), Value(Value) {}
  double GetValue() const { return Value; }
  // A computed value: written with the pool's Decimals.
  void SetValue(double NewValue) {
    Value = NewValue;
    SourceText.clear();
  }
  // A value read from file text: written back as that text (a leading "+" dropped, a text without
  // digits written 0), so a load-then-save never changes a number. Without SourceText the value
  // is written in its shortest exact decimal form. Either way the pool's Decimals do not apply.
  void SetParsedValue(double NewValue, std::string_view SourceText = {});
  // Whether the value came from file text (SetParsedValue) rather than from a computation.
  bool IsExact() const { return !SourceText.empty(); }
  // Rounded to the nearest integer, halves to even; clamped to the 64-bit range, NaN gives 0.
  int64_t GetInteger() const;

 protected:
  void WriteTo(std::string& Out, int32_t Depth) const override;

 private:
  double Value;
  std::string SourceText;  // empty for computed values
};

// Mode values of TPDFString.
constexpr uint8_t PDFStringLiteral = 0;
constexpr uint8_t PDFStringHex = 1;

// A string: raw bytes (already unescaped). Mode chooses the written form.
class TPDFString final : public TPDFObject {
 public:
  static constexpr char KindLetter = PDFKindString;
  std::string Value;
  uint8_t Mode = PDFStringLiteral;  // PDFStringLiteral or PDFStringHex; others write nothing

  TPDFString(TPDFStructure* Owner, std::string Bytes, uint8_t Mode)
      : TPDFObject(Owner, KindLetter), Value(std::move(Bytes)), Mode(Mode) {}
  const std::string& GetValue() const { return Value; }
  void SetValue(std::string Bytes) { Value = std::move(Bytes); }  // keeps the mode
  // The bytes decoded as a PDF text string (PDFDocEncoding or UTF-16BE with a byte-order mark).
  std::u16string GetTextValue() const;
  // Stores the text as a PDF text string; the mode becomes literal.
  void SetTextValue(std::u16string_view Text);

 protected:
  void WriteTo(std::string& Out, int32_t Depth) const override;
};

// An indirect reference "N G R". Its ObjectNumber and Generation are the target's numbers; they
// hide the base fields of the same names (which tell whether the reference value itself is the
// value of an indirect object, as in "5 0 obj 3 0 R endobj").
class TPDFIndRef final : public TPDFObject {
 public:
  static constexpr char KindLetter = PDFKindIndRef;
  int32_t Generation;
  int32_t ObjectNumber;

  TPDFIndRef(TPDFStructure* Owner, int32_t ObjectNumber, int32_t Generation)
      : TPDFObject(Owner, KindLetter), Generation(Generation), ObjectNumber(ObjectNumber) {}
  // The target through the pool's OnLookup event (one step); nullptr without an event.
  TPDFObject* Resolve();

 protected:
  void WriteTo(std::string& Out, int32_t Depth) const override;
  void RenumberAt(int32_t Offset, int32_t Depth) override;
};

// ---- Containers ----------------------------------------------------------------------------

struct TPDFDictionaryEntry {
  TPDFName* Key = nullptr;
  TPDFObject* Value = nullptr;
};

class TPDFDictionary final : public TPDFObject {
 public:
  static constexpr char KindLetter = PDFKindDictionary;
  explicit TPDFDictionary(TPDFStructure* Owner) : TPDFObject(Owner, KindLetter) {}

  // The value of the first entry whose key is Key (exact bytes), nullptr when absent. With
  // Resolve, a reference value is resolved once through TPDFIndRef::Resolve.
  TPDFObject* GetValue(std::string_view Key, bool Resolve) const;
  // Sets Key (a shared common key name of the pool) to Value. An existing entry keeps its place
  // and takes the new key object and value (the old value stays pooled). Ignored when Value is
  // this dictionary.
  void SetValue(std::string_view Key, TPDFObject* Value);
  // The same with a given key object (ignored when KeyName is nullptr).
  void SetEntry(TPDFName* KeyName, TPDFObject* Value);

  int32_t IndexOfKey(std::string_view Key) const;  // -1 when absent
  int32_t GetCount() const { return static_cast<int32_t>(Entries.size()); }
  TPDFDictionaryEntry GetEntry(int32_t Index) const;  // {nullptr, nullptr} out of range
  const std::vector<TPDFDictionaryEntry>& GetEntries() const { return Entries; }
  // The text of /Type when it is a name (not resolved), else empty.
  std::string GetTypeName() const;
  // The value (resolved when a reference) rounded to an integer (halves to even, clamped to the
  // 32-bit range) when it is a number, else Default.
  int32_t GetInteger(std::string_view Key, int32_t Default) const;

  // Drops the entry; nothing is freed.
  void RemoveKey(std::string_view Key);
  // Drops the entry after offering its objects for deletion. Since they are still held by this
  // dictionary at that moment, they stay pooled until the pool is cleared.
  void DeleteKey(std::string_view Key);
  // Empties the dictionary (the keys and values stay pooled, see DeleteKey).
  void DeleteAll();
  // Every key whose text is Old becomes the key New (the key object is replaced by the pool's
  // common name for New; a shared key object is never renamed in place).
  void RenameKey(std::string_view Old, std::string_view New);
  // Copies Source's entries. From the same pool the key and value objects are shared; from
  // another pool Source is written to text and parsed in this pool first.
  void Assign(const TPDFDictionary* Source);

  bool References(const TPDFObject* Obj) const override;

 protected:
  void WriteTo(std::string& Out, int32_t Depth) const override;
  void RenumberAt(int32_t Offset, int32_t Depth) override;

 private:
  std::vector<TPDFDictionaryEntry> Entries;  // in insertion order
  friend class TPDFDictionaryBuilder;         // the parser's fast path for large dictionaries
};

// The value of a number's text as the parser reads it: an optional sign, digits with at most one
// "." ("+17" is 17, ".5" is 0.5, "5." is 5).
double PDFNumberFromText(std::string_view Text);

class TPDFArray final : public TPDFObject {
 public:
  static constexpr char KindLetter = PDFKindArray;
  explicit TPDFArray(TPDFStructure* Owner) : TPDFObject(Owner, KindLetter) {}

  // Long arrays of plain numbers read from file text (a font's width tables list hundreds of
  // thousands) are packed: they keep the numbers' text, a few bytes a number, and make no objects
  // until an item is asked for as an object (GetItem and every change turn the array into pooled
  // numbers first). GetNumber reads a number of either kind of array without making objects, and a
  // packed array is written back with the text it was read from.
  static constexpr int32_t PackedMinimum = 64;
  // Packs the array (empty before) from Texts: the numbers' texts, each followed by one space
  // (without a "+" sign, each with a digit), and the end of each text in it.
  void SetPacked(std::string Texts, std::vector<uint32_t> Ends);
  bool IsPacked() const { return !PackedEnds.empty(); }
  // The number at Index when that item is a number (not resolved when a reference); false otherwise.
  bool GetNumber(int32_t Index, double& Value) const;

  void Add(TPDFObject* Obj);  // nullptr items are allowed and write as nothing
  int32_t GetCount() const {
    return IsPacked() ? static_cast<int32_t>(PackedEnds.size()) : static_cast<int32_t>(Items.size()) - Spare;
  }
  TPDFObject* GetItem(int32_t Index) const;  // nullptr out of range
  // Index 0..Count, otherwise ignored; later items move up.
  void InsertItem(int32_t Index, TPDFObject* Obj);
  // Removes the item (it stays pooled, see TPDFDictionary::DeleteKey); the slot becomes spare.
  void DeleteItem(int32_t Index);
  // Stores Obj in place of the item at Index (the old item stays pooled).
  void ReplaceItem(int32_t Index, TPDFObject* Obj);
  // Deletes the first item that is Obj, or with ByText the first whose text equals Obj's text.
  void RemoveObject(const TPDFObject* Obj, bool ByText);
  bool ContainsText(std::string_view Text) const;
  int32_t IndexOfText(const TPDFObject* Obj) const;  // -1 when none
  bool IsAllNumeric() const;                         // true for an empty array
  // Ensures at least N spare (reserved, empty) slots at the end.
  void Reserve(int32_t N);
  int32_t GetSpare() const { return Spare; }

  bool References(const TPDFObject* Obj) const override;

 protected:
  void WriteTo(std::string& Out, int32_t Depth) const override;
  void RenumberAt(int32_t Offset, int32_t Depth) override;

 private:
  // Turns a packed array into pooled numbers (const: the array's items stay what they were).
  void Unpack() const;
  std::string_view PackedText(int32_t Index) const;

  mutable int32_t Spare = 0;                // reserved empty slots at the end of Items
  mutable std::vector<TPDFObject*> Items;  // GetCount() items, then Spare empty slots
  mutable std::string PackedTexts;         // a packed array's number texts, each with a space after
  mutable std::vector<uint32_t> PackedEnds;  // where each text ends in PackedTexts
};

class TPDFStream final : public TPDFObject {
 public:
  static constexpr char KindLetter = PDFKindStream;
  // The stream's dictionary (a pooled value, never nullptr). Change it with SetDictionary.
  TPDFDictionary* Dictionary;
  // The raw (encoded) data as stored in the file.
  std::string Data;
  // The decoded object-stream holder when this is an object stream the document has read.
  std::shared_ptr<TPDFObjectStream> Linked;

  // A new empty dictionary (pooled in Owner) and empty data.
  explicit TPDFStream(TPDFStructure* Owner);
  // Adopts Dictionary (a new one when nullptr) and the raw Data; /Length is not changed.
  TPDFStream(TPDFStructure* Owner, TPDFDictionary* Dictionary, std::string Data);

  // Offers the old dictionary for deletion, then adopts Dictionary (ignored when nullptr).
  void SetDictionary(TPDFDictionary* NewDictionary);
  // Stores the bytes and sets /Length to their count (an existing number is updated in place).
  void SetRawData(std::string Bytes);
  // Stores Bytes, compressed with zlib and marked /Filter /FlateDecode when Compress is set,
  // else plain with no /Filter. /DecodeParms and /DP are dropped: they described the old data.
  void SetData(const std::string& Bytes, bool Compress);
  // The data with /Filter applied (FlateDecode, ASCII85Decode, ASCIIHexDecode, LZWDecode and the
  // abbreviations Fl and A85; other filters pass the data on unchanged). The decoded size is
  // limited to Budget bytes (the process-wide decoded-stream cap by default); a stream that
  // exceeds it decodes to empty bytes and sets *OverBudget when given.
  std::string GetDecodedData() const;
  std::string GetDecodedData(int64_t Budget, bool* OverBudget = nullptr) const;

  void Delete() override;
  bool References(const TPDFObject* Obj) const override;

 protected:
  void WriteTo(std::string& Out, int32_t Depth) const override;
  void RenumberAt(int32_t Offset, int32_t Depth) override;
};

// ---- Helpers -------------------------------------------------------------------------------

// A view of a four-number array in normalised order. Array is nullptr (and the four numbers are
// nullptr) unless the array holds exactly four numbers. The array itself is not reordered.
class TPDFRectangle {
 public:
  TPDFArray* Array = nullptr;
  TPDFNumeric* Left = nullptr;
  TPDFNumeric* Bottom = nullptr;
  TPDFNumeric* Right = nullptr;
  TPDFNumeric* Top = nullptr;

  explicit TPDFRectangle(TPDFArray* Source);
  double GetHeight() const;  // top minus bottom; 0 without an array
};

// Visits Root and every value directly below it (dictionary keys and values, array items, a
// stream's dictionary), depth first, without following references, at most PDFMaxNestingDepth
// levels deep. Used to decrypt or encrypt the strings and streams of one indirect object.
void WalkDirectObjects(TPDFObject* Root, const std::function<void(TPDFObject*)>& Visit);
