// Interactive form fields: the field list built from /Fields and /Kids, kinds, rectangles,
// names, inherited entries, the form's /CO, /DR and font resources, and damaged chains.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/PDFForm.h"
#include "engine/core/PDFStructure.h"
#include "engine/fonts/PDFFont.h"

namespace {

// A pool holding numbered objects parsed from text, resolving references by number.
struct TFixture {
  TPDFStructure Pool;
  std::map<int32_t, TPDFObject*> Objects;

  explicit TFixture(const std::vector<std::pair<int32_t, std::string>>& Texts, bool InstallLookup = true) {
    if (InstallLookup) Pool.OnLookup = [this](TPDFIndRef*, int32_t N, int32_t) { return Find(N); };
    for (const auto& [N, Text] : Texts) {
      TPDFObject* Obj = Pool.ParseObject(Text);
      Obj->SetIndirect(N, 0);
      Objects[N] = Obj;
    }
  }
  TPDFObject* Find(int32_t N) const {
    auto It = Objects.find(N);
    return It == Objects.end() ? nullptr : It->second;
  }
  TPDFDictionary* Dict(int32_t N) const { return PDFCast<TPDFDictionary>(Find(N)); }
};

std::vector<std::u16string> FieldNames(const TPDFForm& Form) {
  std::vector<std::u16string> Names;
  for (const auto& F : Form.Fields) Names.push_back(F->Name);
  return Names;
}

}  // namespace

TEST(Forms, RadioGroupKeepsItsWidgets) {
  TFixture F({{1, "<< /Fields [2 0 R] >>"},
              {2, "<< /FT /Btn /Ff 49152 /T (group) /Kids [3 0 R 4 0 R 5 0 R] >>"},
              {3, "<< /Parent 2 0 R /Rect [0 0 10 10] >>"},
              {4, "<< /Parent 2 0 R /Rect [20 0 30 10] >>"},
              {5, "<< /Parent 2 0 R /Rect [40 0 50 10] >>"}});
  TPDFForm Form(&F.Pool);
  Form.Load(F.Dict(1));
  ASSERT_EQ(Form.FieldCount(), 1);
  EXPECT_EQ(Form.GetField(0)->Kind(), PDFFieldRadioButton);
  EXPECT_FALSE(Form.GetField(0)->NonTerminal);
  EXPECT_EQ(Form.GetField(0)->Reference->ObjectNumber, 2);
  EXPECT_EQ(Form.GetField(1), nullptr);
}

TEST(Forms, TextFieldWithNamedKids) {
  TFixture F({{1, "<< /Fields [2 0 R] >>"},
              {2, "<< /FT /Tx /T (name) /Kids [3 0 R 4 0 R] >>"},
              {3, "<< /Parent 2 0 R /T (first) /Rect [0 0 10 10] >>"},
              {4, "<< /Parent 2 0 R /T <FEFF00E9004E> /Rect [0 0 10 10] >>"}});
  TPDFForm Form(&F.Pool);
  Form.Load(F.Dict(1));
  ASSERT_EQ(Form.FieldCount(), 3);
  EXPECT_EQ(FieldNames(Form), (std::vector<std::u16string>{u"name", u"first", u"\u00E9N"}));
  EXPECT_TRUE(Form.GetField(0)->NonTerminal);
  EXPECT_FALSE(Form.GetField(1)->NonTerminal);
  EXPECT_EQ(Form.GetField(0)->Parent, nullptr);
  EXPECT_EQ(Form.GetField(1)->Parent, Form.GetField(0));
  EXPECT_EQ(Form.GetField(2)->Parent, Form.GetField(0));
  EXPECT_EQ(Form.GetField(1)->Form, &Form);
  for (const auto& Field : Form.Fields) EXPECT_EQ(Field->Kind(), PDFFieldText);  // /FT inherited
}

TEST(Forms, Rectangles) {
  struct Case {
    const char* Rect;
    double Left, Top, Width, Height;
  };
  const std::vector<Case> Cases = {
      {"[200 700 100 650]", 100, 700, 100, 50},
      {"[100 650 200 700]", 100, 700, 100, 50},
      {"[-10.5 -20 10.5 20]", -10.5, 20, 21, 40},
      {"[10 (x) /N 30]", 0, 30, 10, 30},  // items that are not numbers count 0
      {"[10 20]", 0, 20, 10, 20},         // missing items too
      {"7", 0, 0, 0, 0},                  // not an array
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Rect);
    TFixture F({{1, std::string("<< /FT /Tx /Rect ") + C.Rect + " >>"}});
    TPDFField Field(&F.Pool);
    Field.Load(F.Dict(1));
    EXPECT_DOUBLE_EQ(Field.Left, C.Left);
    EXPECT_DOUBLE_EQ(Field.Top, C.Top);
    EXPECT_DOUBLE_EQ(Field.Width, C.Width);
    EXPECT_DOUBLE_EQ(Field.Height, C.Height);
  }
  // A /Rect stored as its own object is read through the reference.
  TFixture F({{1, "<< /Rect 2 0 R >>"}, {2, "[200 700 100 650]"}});
  TPDFField Field(&F.Pool);
  Field.Load(F.Dict(1));
  EXPECT_DOUBLE_EQ(Field.Width, 100);
}

TEST(Forms, Kinds) {
  struct Case {
    const char* Parent;  // the field's parent dictionary (object 2)
    const char* Field;   // the field (object 3), whose /Parent is 2 0 R
    uint8_t Kind;
  };
  const std::vector<Case> Cases = {
      {"<< >>", "<< /FT /Tx >>", PDFFieldText},
      {"<< /FT /Tx >>", "<< >>", PDFFieldText},
      {"<< >>", "<< /FT /Btn >>", PDFFieldCheckBox},
      {"<< >>", "<< /FT /Btn /Ff 32768 >>", PDFFieldRadioButton},
      {"<< >>", "<< /FT /Btn /Ff 65536 >>", PDFFieldPushButton},
      {"<< >>", "<< /FT /Btn /Ff 98304 >>", PDFFieldPushButton},
      {"<< >>", "<< /FT /Btn /Kids [] >>", PDFFieldRadioButton},  // a check box with kids
      {"<< /FT /Btn /Ff 65536 >>", "<< >>", PDFFieldPushButton},   // both inherited
      {"<< /Ff 32768 >>", "<< /FT /Btn >>", PDFFieldRadioButton},
      {"<< /FT /Btn /Ff 32768 >>", "<< /Ff 0 >>", PDFFieldCheckBox},  // the nearest /Ff wins
      {"<< >>", "<< /FT /Ch >>", PDFFieldChoice},
      {"<< >>", "<< /FT /Sig >>", PDFFieldSignature},
      {"<< >>", "<< /Kids [] >>", PDFFieldNonTerminal},
      {"<< >>", "<< /FT /Foo /Kids [] >>", PDFFieldNonTerminal},
      {"<< >>", "<< /FT (Tx) >>", PDFFieldUnknown},
      {"<< >>", "<< >>", PDFFieldUnknown},
      {"<< >>", "<< /FT 4 0 R >>", PDFFieldChoice},  // /FT through a reference
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.Parent) + " / " + C.Field);
    std::string Field = C.Field;
    Field.insert(Field.size() - 2, "/Parent 2 0 R ");
    TFixture F({{2, C.Parent}, {3, Field}, {4, "/Ch"}});
    TPDFField Fld(&F.Pool);
    Fld.Load(F.Dict(3));
    EXPECT_EQ(Fld.Kind(), C.Kind);
  }
}

TEST(Forms, InheritedEntry) {
  TFixture F({{1, "<< /T (top) /DA (/Helv 0 Tf) /Q 1 >>"},
              {2, "<< /Parent 1 0 R /Q 2 >>"},
              {3, "<< /Parent 2 0 R >>"}});
  TPDFField Field(&F.Pool);
  Field.Load(F.Dict(3));
  auto Text = [](TPDFObject* V) { return V != nullptr ? V->WriteToString() : std::string("none"); };
  EXPECT_EQ(Text(Field.InheritedEntry(F.Dict(3), "DA")), "(/Helv 0 Tf)");
  EXPECT_EQ(Text(Field.InheritedEntry(F.Dict(3), "Q")), "2");
  EXPECT_EQ(Text(Field.InheritedEntry(F.Dict(1), "Q")), "1");
  EXPECT_EQ(Text(Field.InheritedEntry(F.Dict(3), "V")), "none");
  EXPECT_EQ(Field.InheritedEntry(nullptr, "Q"), nullptr);
  Field.Load(nullptr);  // no dictionary: nothing to read
  EXPECT_EQ(Field.Kind(), PDFFieldUnknown);
  EXPECT_TRUE(Field.Name.empty());
}

// Damaged files: chains that loop or run very deep end, and nothing is listed twice.
TEST(Forms, CyclesEnd) {
  // /Parent loops: 2 -> 3 -> 2, and a field that is its own parent.
  TFixture F({{1, "<< /Fields [2 0 R 4 0 R 2 0 R] >>"},
              {2, "<< /Parent 3 0 R /T (a) >>"},
              {3, "<< /Parent 2 0 R >>"},
              {4, "<< /Parent 4 0 R /T (b) /Kids [5 0 R 4 0 R] >>"},
              {5, "<< /Parent 4 0 R /T (c) /Kids [4 0 R 2 0 R 5 0 R] >>"}});
  TPDFForm Form(&F.Pool);
  Form.Load(F.Dict(1));
  EXPECT_EQ(FieldNames(Form), (std::vector<std::u16string>{u"a", u"b", u"c"}));
  EXPECT_EQ(Form.GetField(0)->Kind(), PDFFieldUnknown);
  EXPECT_EQ(Form.GetField(1)->Kind(), PDFFieldNonTerminal);
  EXPECT_EQ(Form.GetField(0)->InheritedEntry(F.Dict(2), "FT"), nullptr);

  // A chain far deeper than any real form: loading and lookups stop at the nesting limit.
  std::vector<std::pair<int32_t, std::string>> Deep = {{1, "<< /Fields [2 0 R] >>"}};
  const int32_t Levels = 2000;
  for (int32_t N = 2; N < Levels; ++N)
    Deep.push_back({N, "<< /FT /Tx /Parent " + std::to_string(N == 2 ? Levels : N - 1) +
                           " 0 R /Kids [" + std::to_string(N + 1) + " 0 R] >>"});
  Deep.push_back({Levels, "<< /Parent " + std::to_string(Levels - 1) + " 0 R /T (deep) >>"});
  TFixture D(Deep);
  TPDFForm DeepForm(&D.Pool);
  DeepForm.Load(D.Dict(1));
  EXPECT_EQ(DeepForm.FieldCount(), PDFMaxNestingDepth + 1);
  TPDFField Last(&D.Pool);
  Last.Load(D.Dict(Levels));
  EXPECT_EQ(Last.Kind(), PDFFieldText);                        // the nearest /FT is one step up
  EXPECT_EQ(Last.InheritedEntry(D.Dict(Levels), "Q"), nullptr);  // the loop of 2000 ends
}

// /CO and /DR are made when missing and kept when present; /Fields items that are not
// references, or that do not lead to dictionaries, give no field.
TEST(Forms, FormEntries) {
  TFixture F({{1, "<< /Fields [2 0 R << /T (direct) >> 9 0 R 3 0 R] >>"},
              {2, "<< /FT /Tx /T (a) >>"},
              {3, "[ /not-a-field ]"},
              {4, "<< /Fields 5 0 R /CO [2 0 R] /DR 6 0 R >>"},
              {5, "[2 0 R]"},
              {6, "<< /Font << /Helv 7 0 R >> >>"},
              {10, "<< /Fields (none) >>"}});
  TPDFForm A(&F.Pool);
  A.Load(F.Dict(1));
  EXPECT_EQ(FieldNames(A), (std::vector<std::u16string>{u"a"}));
  EXPECT_EQ(F.Dict(1)->GetValue("CO", false), A.CO);
  EXPECT_EQ(F.Dict(1)->GetValue("DR", false), A.DR);
  ASSERT_NE(A.CO, nullptr);
  ASSERT_NE(A.DR, nullptr);
  EXPECT_EQ(A.CO->GetCount(), 0);
  EXPECT_EQ(A.DR->GetCount(), 0);

  TPDFForm B(&F.Pool);
  B.Load(F.Dict(4));
  EXPECT_EQ(FieldNames(B), (std::vector<std::u16string>{u"a"}));
  EXPECT_EQ(B.FieldsArray, F.Find(5));
  EXPECT_EQ(B.CO->WriteToString(), "[ 2 0 R ]");
  EXPECT_EQ(B.DR, F.Dict(6));
  EXPECT_EQ(F.Dict(4)->GetValue("DR", false)->Kind, PDFKindIndRef);  // the reference stays

  TPDFForm C(&F.Pool);
  C.Load(F.Dict(10));
  EXPECT_EQ(C.FieldCount(), 0);
  EXPECT_EQ(C.FieldsArray, nullptr);
}

TEST(Forms, AddFontResource) {
  TFixture F({{1, "<< /Fields [] >>"}, {2, "<< /Fields [] /DA (/Cour 10 Tf 0 g) /DR << /Font 3 0 R >> >>"},
              {3, "<< /Cour 8 0 R >>"}, {4, "<< /Fields [] /DR << /Font (bad) >> >>"}});
  TPDFIndRef* Helv = F.Pool.NewIndRef(20, 0);
  TPDFIndRef* ZaDb = F.Pool.NewIndRef(21, 0);

  // A form without /DR gets one; the first font makes /DR /Font and the default /DA.
  TPDFForm A(&F.Pool);
  A.Load(F.Dict(1));
  EXPECT_EQ(A.AddFontResource("Helv", Helv), 1);
  EXPECT_EQ(A.AddFontResource("ZaDb", ZaDb), 2);
  EXPECT_EQ(A.AddFontResource("Helv", Helv), 2);  // the same name again replaces its entry
  EXPECT_EQ(F.Dict(1)->GetValue("DR", false)->WriteToString(),
            "<<\n/Font <<\n/Helv 20 0 R\n/ZaDb 21 0 R\n>>\n>>\n");
  EXPECT_EQ(F.Dict(1)->GetValue("DA", false)->WriteToString(), "(/Helv 0 Tf 0 0 0 rg)");

  // An existing /DA stays; a /Font stored as its own object is filled in place.
  TPDFForm B(&F.Pool);
  B.Load(F.Dict(2));
  EXPECT_EQ(B.AddFontResource("Helv", Helv), 2);
  EXPECT_EQ(F.Dict(3)->WriteToString(), "<<\n/Cour 8 0 R\n/Helv 20 0 R\n>>\n");
  EXPECT_EQ(F.Dict(2)->GetValue("DA", false)->WriteToString(), "(/Cour 10 Tf 0 g)");

  // A /Font that is not a dictionary is replaced by a new one.
  TPDFForm C(&F.Pool);
  C.Load(F.Dict(4));
  EXPECT_EQ(C.AddFontResource("Helv", Helv), 1);
  EXPECT_EQ(C.AddFontResource("Helv", nullptr), 0);
}

// A document font: its dictionary is named for the form and listed under that name.
TEST(Forms, AddDocumentFont) {
  TFixture F({{1, "<< /Fields [] >>"}});
  F.Pool.OnNewIndirect = [&F](TPDFObject* Obj, int32_t& Number, int32_t& Generation) {
    Number = F.Objects.rbegin()->first + 1;
    Generation = 0;
    Obj->SetIndirect(Number, 0);
    F.Objects[Number] = Obj;
  };
  TPDFForm Form(&F.Pool);
  Form.Load(F.Dict(1));
  TPDFFont Helv(&F.Pool, "Helv");
  Helv.BuildStandardFont("Helvetica", 5);
  ASSERT_NE(Helv.Reference, nullptr);
  EXPECT_EQ(Form.AddFontResource(&Helv), 1);
  EXPECT_EQ(F.Dict(1)->WriteToString(),
            "<<\n/Fields [ ]\n/CO [ ]\n/DR <<\n/Font <<\n/Helv 2 0 R\n>>\n>>\n/DA (/Helv 0 Tf 0 0 0 rg)\n>>\n");
  EXPECT_EQ(F.Dict(2)->GetValue("Name", false)->WriteToString(), "/Helv");
  EXPECT_EQ(F.Dict(2)->GetValue("BaseFont", false)->WriteToString(), "/Helvetica");

  TPDFFont Empty(&F.Pool, "Empty");  // a font without a dictionary adds nothing
  EXPECT_EQ(Form.AddFontResource(&Empty), 0);
  EXPECT_EQ(Form.AddFontResource(static_cast<TPDFFont*>(nullptr)), 0);
}

// The direct-access document resolves through its own event; the pool then needs no lookup.
TEST(Forms, ResolverEvent) {
  TFixture F({{1, "<< /Fields [2 0 R] /DR 4 0 R >>"},
              {2, "<< /FT /Tx /T (p) /Kids [3 0 R] /Rect 5 0 R >>"},
              {3, "<< /Parent 2 0 R /T (k) >>"},
              {4, "<< >>"},
              {5, "[1 2 3 4]"}},
             /*InstallLookup=*/false);
  int32_t Calls = 0;
  TPDFForm Form(&F.Pool);
  Form.OnResolve = [&](TPDFIndRef* Ref) {
    ++Calls;
    return F.Find(Ref->ObjectNumber);
  };
  Form.Load(F.Dict(1));
  ASSERT_EQ(FieldNames(Form), (std::vector<std::u16string>{u"p", u"k"}));
  EXPECT_EQ(Form.GetField(1)->Kind(), PDFFieldText);  // /FT found through the event
  EXPECT_DOUBLE_EQ(Form.GetField(0)->Width, 2);
  EXPECT_EQ(Form.DR, F.Dict(4));
  EXPECT_GT(Calls, 0);

  TPDFForm Plain(&F.Pool);  // without the event and without a lookup nothing resolves
  Plain.Load(F.Dict(1));
  EXPECT_EQ(Plain.FieldCount(), 0);
}
