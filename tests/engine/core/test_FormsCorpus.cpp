// Form fields of the public corpus against qpdf. For every readable, unencrypted file that
// mentions /AcroForm, the document is loaded and its form's field list built; each field that
// qpdf reports (qpdf lists the fields that own widget annotations) must be in our list with the
// same /T text and the kind that its inherited /FT and /Ff give.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/OrvelPDFTextCodecs.h"
#include "engine/core/PDFDocument.h"
#include "engine/core/PDFForm.h"
#include "support/TestSupport.h"

namespace {

// Runs qpdf on every file given and reduces its JSON view of each form to one line per field:
// file index, object number, field type, field flags, /T as UTF-8 in hexadecimal. Widgets
// that qpdf warns are not reachable from the form are left out. One Python
// process serves every file (starting one is slow on a busy machine).
const char* const kQpdfFields = R"(
import json, re, subprocess, sys
for i, path in enumerate(sys.argv[1:]):
    r = subprocess.run(["qpdf", "--json", "--json-key=acroform", path], capture_output=True, timeout=120)
    if r.returncode not in (0, 3):
        print(i, "failed", sep="\t")
        continue
    # Widgets that qpdf itself finds outside the form are no fields of it.
    outside = set(re.findall(r"object (\d+) \d+ at offset \d+: this widget annotation is not reachable",
                             r.stderr.decode(errors="replace")))
    for f in json.loads(r.stdout).get("acroform", {}).get("fields", []):
        o = f.get("object") or "0 0 R"
        if o.split()[0] in outside:
            continue
        print(i, o.split()[0], f.get("fieldtype") or "-", f.get("fieldflags") or 0,
              (f.get("partialname") or "").encode().hex() or "-", sep="\t")
)";

struct TQpdfField {
  int32_t Number = 0;
  std::string Type;
  int64_t Flags = 0;
  std::string Name;  // UTF-8
};

std::string FromHex(const std::string& Hex) {
  std::string Out;
  if (Hex == "-") return Out;
  for (size_t I = 0; I + 1 < Hex.size(); I += 2) Out += static_cast<char>(std::stoi(Hex.substr(I, 2), nullptr, 16));
  return Out;
}

// The fields qpdf reports for each file (by index in Paths); false when a run failed.
bool QpdfFields(const std::vector<std::string>& Paths, std::vector<std::vector<TQpdfField>>& Fields) {
  std::vector<std::string> Argv = {"python3", "-c", kQpdfFields};
  Argv.insert(Argv.end(), Paths.begin(), Paths.end());
  const auto Lines = orvtest::RunTool(Argv, {}, 1200);
  if (Lines.exit_code != 0) return false;
  Fields.assign(Paths.size(), {});
  std::istringstream In(Lines.out);
  std::string Line;
  while (std::getline(In, Line)) {
    std::istringstream L(Line);
    size_t Index = 0;
    std::string Number, Hex;
    TQpdfField F;
    if (!(L >> Index >> Number) || Index >= Paths.size() || Number == "failed") return false;
    if (!(L >> F.Type >> F.Flags >> Hex)) return false;
    F.Number = std::stoi(Number);
    F.Name = FromHex(Hex);
    Fields[Index].push_back(F);
  }
  return true;
}

// The kind qpdf's reading of /FT and /Ff stands for, by our kind rules.
uint8_t ExpectedKind(const TQpdfField& Q, bool HasKids) {
  if (Q.Type == "/Tx") return PDFFieldText;
  if (Q.Type == "/Ch") return PDFFieldChoice;
  if (Q.Type == "/Sig") return PDFFieldSignature;
  if (Q.Type == "/Btn") {
    if (Q.Flags & PDFFieldFlagPushButton) return PDFFieldPushButton;
    if ((Q.Flags & PDFFieldFlagRadio) || HasKids) return PDFFieldRadioButton;
    return PDFFieldCheckBox;
  }
  return HasKids ? PDFFieldNonTerminal : PDFFieldUnknown;
}

// Whether object Number is a widget below a check box or radio group of our list.
bool IsButtonWidget(TPDFDocument& Doc, const std::map<int32_t, TPDFField*>& Ours, int32_t Number) {
  TPDFDictionary* Dict = PDFCast<TPDFDictionary>(Doc.Pool.NewIndRef(Number, 0)->Resolve());
  for (int32_t Depth = 0; Dict != nullptr && Depth < 64; ++Depth) {
    TPDFIndRef* Parent = PDFCast<TPDFIndRef>(Dict->GetValue("Parent", false));
    if (Parent == nullptr) return false;
    auto It = Ours.find(Parent->ObjectNumber);
    if (It != Ours.end()) return It->second->Kind() == PDFFieldCheckBox || It->second->Kind() == PDFFieldRadioButton;
    Dict = PDFCast<TPDFDictionary>(Parent->Resolve());
  }
  return false;
}

}  // namespace

TEST(FormsCorpus, FieldsMatchQpdf) {
  ORV_REQUIRE_CORPUS();
  ORV_REQUIRE_TOOL("qpdf");
  ORV_REQUIRE_TOOL("python3");
  std::vector<orvtest::CorpusEntry> Entries;
  std::vector<std::string> Paths;
  for (const orvtest::CorpusEntry& E : orvtest::CorpusManifest()) {
    if (E.encrypted || E.qpdf_pages < 0 || E.qpdf_pages != E.pdfinfo_pages || E.qpdf_rebuilt) continue;
    if (E.bytes > 2u * 1024 * 1024) continue;  // keeps the run short
    if (orvtest::ReadFileBytes(E.Path()).find("/AcroForm") == std::string::npos) continue;
    Entries.push_back(E);
    Paths.push_back(E.Path().string());
  }
  std::vector<std::vector<TQpdfField>> Theirs;
  ASSERT_TRUE(QpdfFields(Paths, Theirs));

  int32_t Files = 0, Compared = 0;
  for (size_t I = 0; I < Entries.size(); ++I) {
    SCOPED_TRACE(Entries[I].file);
    TPDFDocument Doc;
    if (Doc.LoadFromString(orvtest::ReadFileBytes(Entries[I].Path())) != TPDFDocument::LoadOk) continue;
    TPDFDictionary* FormDictionary = PDFCast<TPDFDictionary>(Doc.GetRoot()->GetValue("AcroForm", true));
    if (FormDictionary == nullptr) continue;
    TPDFForm Form(&Doc.Pool);
    Form.Load(FormDictionary);
    std::map<int32_t, TPDFField*> Ours;
    for (const auto& F : Form.Fields) Ours.emplace(F->Reference->ObjectNumber, F.get());
    // Without a /Fields array the form has no fields, whatever widgets the pages carry.
    if (Form.FieldsArray == nullptr) continue;
    ++Files;
    for (const TQpdfField& Q : Theirs[I]) {
      auto It = Ours.find(Q.Number);
      if (It == Ours.end()) {
        // qpdf lists the widgets of a button group one by one; our list keeps the group.
        EXPECT_TRUE(IsButtonWidget(Doc, Ours, Q.Number)) << "field " << Q.Number << " is missing";
        continue;
      }
      ++Compared;
      TPDFField* F = It->second;
      const bool HasKids = PDFCast<TPDFArray>(F->Resolve(F->Dictionary->GetValue("Kids", false))) != nullptr;
      EXPECT_EQ(F->Kind(), ExpectedKind(Q, HasKids)) << "field " << Q.Number;
      EXPECT_EQ(WideToUTF8(F->Name), Q.Name) << "field " << Q.Number;
    }
  }
  std::printf("form files %d, fields compared %d\n", Files, Compared);
  EXPECT_GT(Compared, 0);
}
