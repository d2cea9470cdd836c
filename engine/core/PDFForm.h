#pragma once
// The interactive form of a document (the catalog's /AcroForm dictionary): the list of its
// fields found through /Fields and /Kids, the /CO and /DR entries, and the fonts of the form's
// default resources.
//
// Form and fields read indirect values through the OnResolve event of their owner (set by the
// direct-access document); without it a reference resolves through its own pool.
//
// Damaged files: every walk up /Parent or down /Kids remembers what it has visited and stops at
// a dictionary met twice or PDFMaxNestingDepth levels down, so cycles always end.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/core/OrvelPDFLists.h"
#include "engine/core/PDFObjects.h"
#include "engine/core/PDFStructure.h"

class TPDFForm;
class TPDFFont;

// Resolves a reference for a form: the referenced value, or nullptr.
using TPDFResolveEvent = std::function<TPDFObject*(TPDFIndRef* Reference)>;
// Creates standard font number Index (0..13) for the form and gives its reference.
using TPDFStandardFontEvent = std::function<TPDFIndRef*(int32_t Index)>;

// Field kinds.
constexpr uint8_t PDFFieldUnknown = 0;
constexpr uint8_t PDFFieldText = 1;         // /FT /Tx
constexpr uint8_t PDFFieldPushButton = 2;   // /FT /Btn with the push-button flag
constexpr uint8_t PDFFieldCheckBox = 3;     // /FT /Btn with neither flag
constexpr uint8_t PDFFieldRadioButton = 4;  // /FT /Btn with the radio flag, or a check box with /Kids
constexpr uint8_t PDFFieldChoice = 5;       // /FT /Ch
constexpr uint8_t PDFFieldSignature = 6;    // /FT /Sig
constexpr uint8_t PDFFieldNonTerminal = 7;  // no kind of its own, but /Kids

// /Ff flags that choose the kind of a button field.
constexpr int64_t PDFFieldFlagRadio = 0x8000;
constexpr int64_t PDFFieldFlagPushButton = 0x10000;

class TPDFField {
 public:
  TPDFResolveEvent OnResolve;             // copied from the form
  TPDFStructure* Pool = nullptr;
  TPDFDictionary* Dictionary = nullptr;   // the field dictionary
  TOrvelPDFStringList Strings;            // owned, empty
  // Rectangle from /Rect: left = smaller x, top = larger y, width and height the distances.
  double Left = 0, Top = 0, Width = 0, Height = 0;
  std::u16string Name;                    // the /T text, empty without a string /T
  int32_t Index = -1;
  TPDFForm* Form = nullptr;
  TPDFField* Parent = nullptr;            // nullptr for a top-level field
  TPDFIndRef* Reference = nullptr;        // the field's indirect reference
  bool NonTerminal = false;               // its /Kids were loaded as fields

  explicit TPDFField(TPDFStructure* Pool) : Pool(Pool) {}

  // Reads the kind, the rectangle and the name of a field dictionary.
  void Load(TPDFDictionary* FieldDictionary);
  // The kind code (PDFField*), worked out on first need and kept. /FT and /Ff are looked up in
  // the field and then its ancestors.
  uint8_t Kind();
  // The value of Key in Dict, else in its /Parent (resolved), and so on up the chain; nullptr
  // at the end of the chain. The value itself is returned as stored (not resolved).
  TPDFObject* InheritedEntry(TPDFDictionary* Dict, std::string_view Key) const;

  // The value, resolved when it is a reference.
  TPDFObject* Resolve(TPDFObject* Value) const;

 private:
  int16_t FKind = -1;  // -1 until worked out
};

class TPDFForm {
 public:
  TPDFResolveEvent OnResolve;                      // set by the direct-access document
  TPDFStructure::TNewIndirectEvent OnNewObject;    // set by the whole-file document
  TPDFStandardFontEvent OnStandardFont;            // set by the whole-file document
  TPDFStructure* Pool = nullptr;
  TPDFDictionary* Dictionary = nullptr;            // the form dictionary
  std::vector<std::unique_ptr<TPDFField>> Fields;  // in the order found
  TPDFArray* FieldsArray = nullptr;                // /Fields
  TPDFArray* CO = nullptr;                         // /CO
  TPDFDictionary* DR = nullptr;                    // /DR

  explicit TPDFForm(TPDFStructure* Pool) : Pool(Pool) {}
  TPDFForm(const TPDFForm&) = delete;
  TPDFForm& operator=(const TPDFForm&) = delete;

  // Lists the fields of /Fields and their /Kids (check boxes and radio buttons keep their kids,
  // which are widgets), and makes sure /CO and /DR exist.
  void Load(TPDFDictionary* FormDictionary);

  // Puts a font into /DR /Font under its resource name (/DR and /Font are made when they are
  // not dictionaries) and gives the form the default appearance "/<name> 0 Tf 0 0 0 rg" when it
  // has no /DA; returns the number of entries in /DR /Font. The font dictionary is first given
  // the resource name as its /Name, the name under which forms know it.
  // (A template over the font type: the font unit's TPDFFont sits above this library.)
  template <class Font>
    requires requires(Font* F) { F->ResourceName; F->Reference; F->SetName(F->ResourceName); }
  int32_t AddFontResource(Font* F) {
    if (F == nullptr || F->Reference == nullptr) return 0;
    F->SetName(F->ResourceName);
    return AddFontResource(F->ResourceName, F->Reference);
  }
  // The same for a font given by its resource name and the reference of its dictionary.
  int32_t AddFontResource(const std::string& ResourceName, TPDFIndRef* FontReference);

  int32_t FieldCount() const { return static_cast<int32_t>(Fields.size()); }
  TPDFField* GetField(int32_t Index) const;  // nullptr out of range

  // The value, resolved when it is a reference.
  TPDFObject* Resolve(TPDFObject* Value) const;

 private:
  void LoadField(TPDFIndRef* Reference, TPDFField* ParentField, int32_t Depth, std::unordered_set<int32_t>& Visited);
};
