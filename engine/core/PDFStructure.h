#pragma once
// The pool of PDF values. A TPDFStructure creates, owns and frees every value of one document,
// reader or private parse; it parses PDF object syntax, resolves references through its owner's
// OnLookup event and carries the number of decimals for writing computed numbers.
//
// Ownership: the pool holds each value in a std::unique_ptr; pointers handed out are non-owning
// and stay valid until Clear, destruction, or a successful DeleteObject of that value.
// Not thread-safe: one pool and its values are used by one thread at a time.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/PDFObjects.h"

class TPDFStructure {
 public:
  // Resolves a reference: (the reference, its object number, its generation) -> the value or
  // nullptr. Installed by the pool's owner; without it every reference resolves to nullptr.
  using TLookupEvent = std::function<TPDFObject*(TPDFIndRef* Sender, int32_t ObjectNumber, int32_t Generation)>;
  // Registers Obj as a new indirect object of the owning document and gives its numbers.
  using TNewIndirectEvent = std::function<void(TPDFObject* Obj, int32_t& ObjectNumber, int32_t& Generation)>;

  TLookupEvent OnLookup;
  TNewIndirectEvent OnNewIndirect;
  bool LineBreaks = true;                 // dictionaries are written one entry per line
  std::string NumberPattern = "0.0000";   // kept beside Decimals; the writer uses Decimals
  int32_t Decimals = 4;                   // decimals of computed numbers when written

  TPDFStructure();
  virtual ~TPDFStructure();
  TPDFStructure(const TPDFStructure&) = delete;
  TPDFStructure& operator=(const TPDFStructure&) = delete;

  // Frees every value and restores NumberPattern, Decimals and LineBreaks. Events stay.
  void Clear();

  // Takes ownership of Obj (whose Owner must be this pool) and appends it; returns it.
  TPDFObject* AddObject(std::unique_ptr<TPDFObject> Obj);
  template <class T>
  T* AddObject(std::unique_ptr<T> Obj) {
    T* Raw = Obj.get();
    AddObject(std::unique_ptr<TPDFObject>(std::move(Obj)));
    return Raw;
  }
  // Ensures at least N empty slots after the used ones (slots are counted, not held).
  void Reserve(int32_t N);
  int32_t GetObjectCount() const { return static_cast<int32_t>(Objects.size()); }
  TPDFObject* GetObject(int32_t Index) const;  // in creation order; nullptr out of range
  int32_t GetSpare() const { return Spare; }

  // ---- Factories: each creates, pools and returns a new value ----
  TPDFBoolean* NewBoolean(bool Value);
  TPDFNull* NewNull();
  TPDFName* NewName(std::string Text);  // never shared
  TPDFNumeric* NewNumeric(double Value);  // a computed number (written with Decimals)
  TPDFString* NewString(std::string Bytes, uint8_t Mode = PDFStringLiteral);
  TPDFString* NewTextString(std::u16string_view Text);  // PDF text-string bytes, literal mode
  TPDFDictionary* NewDictionary();
  TPDFArray* NewArray();
  TPDFArray* NewArrayOf(const std::vector<TPDFObject*>& Items);
  TPDFArray* NewIntegerArray(const std::vector<int32_t>& Values);
  TPDFArray* NewNumberArray(const std::vector<double>& Values);
  TPDFIndRef* NewIndRef(int32_t ObjectNumber, int32_t Generation);
  // A stream with a new dictionary; the data is set with TPDFStream::SetData.
  TPDFStream* NewStream(const std::string& Data, bool Compress);
  // A stream adopting Dictionary (a new one when nullptr) and the raw Data; /Length unchanged.
  TPDFStream* NewStreamWithDictionary(std::string Data, TPDFDictionary* Dictionary);

  // The key-name object for Text. For the pool's common key names (Type, Length, Pages, ...)
  // every call gives the same object; for other texts a new name. Either way the result is
  // marked Common: it is never freed one by one and never renamed in place.
  TPDFName* GetCommonName(std::string_view Text);
  static bool IsCommonNameText(std::string_view Text);
  // The first pooled name whose text equals Text (a scan of the pool), or nullptr.
  TPDFName* FindName(std::string_view Text) const;

  // Frees Obj unless it is not pooled, is a common name, or is held by a pooled value (see
  // TPDFObject::References). Returns whether it was freed.
  bool DeleteObject(TPDFObject* Obj);

  // ---- Parsing (never throws; what does not parse becomes a new TPDFNull) ----
  // The first value of Text. Consumed is the number of bytes up to the end of that value,
  // leading white space and comments included.
  TPDFObject* ParseObject(std::string_view Text);
  TPDFObject* ParseObjectEx(std::string_view Text, std::size_t& Consumed);
  // Bytes of a literal string of a content stream, given with its parentheses.
  std::string UnescapeLiteralString(std::string_view Text) const;
  // Bytes of a hexadecimal string given with its angle brackets (HexStringToBytes).
  std::string HexToBytes(std::string_view Text) const;

 private:
  int32_t Spare = 0;  // empty slots after the used ones (counted only)
  std::vector<std::unique_ptr<TPDFObject>> Objects;  // the pooled values, in creation order
  std::unordered_map<std::string, TPDFName*> CommonNames;  // names made by GetCommonName
};

// Bytes of a hexadecimal string given with its angle brackets: every ASCII letter and digit
// between them counts, upper-cased; others are dropped; an odd count gets a "0"; a pair that is
// not hexadecimal gives 0. Text not framed by "<" and ">" gives empty bytes.
std::string HexStringToBytes(std::string_view Text);
