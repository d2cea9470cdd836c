// PDF values and their pool: exact text of every kind, dictionary and array operations, the
// deletion rule, common key names and rectangles.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/PDFStructure.h"
#include "support/TestSupport.h"

namespace {

std::string Text(const TPDFObject* Obj) { return Obj->WriteToString(); }

bool IsPooled(const TPDFStructure& Pool, const TPDFObject* Obj) {
  for (int32_t I = 0; I < Pool.GetObjectCount(); ++I)
    if (Pool.GetObject(I) == Obj) return true;
  return false;
}

// ---- Text of the simple kinds --------------------------------------------------------------

TEST(PDFObjectText, SimpleKinds) {
  TPDFStructure Pool;
  struct Case {
    TPDFObject* Obj;
    std::string Expected;
  };
  const double Nan = std::numeric_limits<double>::quiet_NaN();
  const double Inf = std::numeric_limits<double>::infinity();
  std::vector<Case> Cases = {
      {Pool.NewNull(), "null"},
      {Pool.NewBoolean(true), "true"},
      {Pool.NewBoolean(false), "false"},
      {Pool.NewNumeric(612), "612"},
      {Pool.NewNumeric(0.5), "0.5"},
      {Pool.NewNumeric(-12.34567), "-12.3457"},
      {Pool.NewNumeric(-0.00001), "0"},
      {Pool.NewNumeric(-0.0), "0"},
      {Pool.NewNumeric(1e18), "1000000000000000000"},
      {Pool.NewNumeric(-2.5e20), "-250000000000000000000"},
      {Pool.NewNumeric(Nan), "0"},
      {Pool.NewNumeric(Inf), "0"},
      {Pool.NewNumeric(-Inf), "0"},
      {Pool.NewIndRef(12, 0), "12 0 R"},
      {Pool.NewIndRef(7, 3), "7 3 R"},
      {Pool.NewName("Type"), "/Type"},
      {Pool.NewName("A B"), "/A#20B"},
      {Pool.NewName("#1"), "/#231"},
      {Pool.NewName("caf\xE9"), "/caf#E9"},
      {Pool.NewName(std::string("a\0b", 3)), "/a#00b"},
      {Pool.NewName("%()/<>[]{}\x7F"), "/#25#28#29#2F#3C#3E#5B#5D#7B#7D#7F"},
      {Pool.NewName(""), "/"},
      {Pool.NewString("a(b)\\\n"), "(a\\(b\\)\\\\\\n)"},
      {Pool.NewString("\b\t\f\r\x0B"), "(\\b\\t\\f\\r\x0B)"},
      {Pool.NewString(std::string("\0\xFF", 2)), std::string("(\0\xFF)", 4)},
      {Pool.NewString("\x01\xAB z", PDFStringHex), "<01AB207A>"},
      {Pool.NewString("", PDFStringHex), "<>"},
      {Pool.NewString("abc", 7), ""},
  };
  for (const auto& C : Cases) EXPECT_EQ(Text(C.Obj), C.Expected);
}

TEST(PDFObjectText, ComputedNumbersFollowPoolDecimals) {
  TPDFStructure Pool;
  TPDFNumeric* N = Pool.NewNumeric(1.0 / 3);
  EXPECT_EQ(Text(N), "0.3333");
  Pool.Decimals = 8;
  EXPECT_EQ(Text(N), "0.33333333");
  Pool.Clear();
  EXPECT_EQ(Pool.Decimals, 4);
  EXPECT_EQ(Pool.NumberPattern, "0.0000");
  EXPECT_TRUE(Pool.LineBreaks);
  EXPECT_EQ(Pool.GetObjectCount(), 0);
}

// Numbers read from file text write back unchanged, whatever the pool's decimals; a number the
// engine sets afterwards follows the decimals again.
TEST(PDFObjectText, ParsedNumbersAreLossless) {
  TPDFStructure Pool;
  struct Case {
    const char* In;
    const char* Out;
  };
  const Case Cases[] = {
      {"0.00048828", "0.00048828"}, {"0.00001", "0.00001"}, {"612", "612"},
      {"-3.1415926535", "-3.1415926535"}, {"+17", "17"}, {".5", ".5"},
      {"5.", "5."}, {"-", "0"}, {"123456789012", "123456789012"},
  };
  for (const auto& C : Cases) {
    TPDFObject* Obj = Pool.ParseObject(C.In);
    ASSERT_EQ(Obj->Kind, PDFKindNumeric) << C.In;
    EXPECT_EQ(Text(Obj), C.Out) << C.In;
  }
  auto* Matrix = PDFCast<TPDFArray>(Pool.ParseObject("[0.00048828 0 0 0.00048828 0 0]"));
  ASSERT_NE(Matrix, nullptr);
  EXPECT_EQ(Text(Matrix), "[ 0.00048828 0 0 0.00048828 0 0 ]");

  auto* N = PDFCast<TPDFNumeric>(Pool.ParseObject("0.00048828"));
  ASSERT_NE(N, nullptr);
  EXPECT_TRUE(N->IsExact());
  N->SetValue(N->GetValue() * 2);
  EXPECT_FALSE(N->IsExact());
  EXPECT_EQ(Text(N), "0.001");

  // Without source text the value is written in its shortest exact form.
  TPDFNumeric* M = Pool.NewNumeric(0);
  M->SetParsedValue(1e-7);
  EXPECT_EQ(Text(M), "0.0000001");
}

// ---- Arrays and dictionaries ---------------------------------------------------------------

TEST(PDFObjectText, Arrays) {
  TPDFStructure Pool;
  EXPECT_EQ(Text(Pool.NewIntegerArray({0, 0, 612, 792})), "[ 0 0 612 792 ]");
  EXPECT_EQ(Text(Pool.NewArray()), "[ ]");
  TPDFArray* WithNil = Pool.NewArray();
  WithNil->Add(Pool.NewNumeric(1));
  WithNil->Add(nullptr);
  WithNil->Add(Pool.NewNumeric(2));
  EXPECT_EQ(Text(WithNil), "[ 1  2 ]");

  // 30 numbers of 3 characters: "[ " + 20 items of 4 characters is 82 > 80 after the 20th item,
  // so the line feed follows the blank after the 20th item. Then 10 items make 40 characters.
  std::vector<int32_t> Values(30, 100);
  std::string Line1 = "[ ";
  for (int I = 0; I < 20; ++I) Line1 += "100 ";
  std::string Line2;
  for (int I = 0; I < 10; ++I) Line2 += "100 ";
  EXPECT_EQ(Text(Pool.NewIntegerArray(Values)), Line1 + "\n" + Line2 + "]");

  // A dictionary item ends with a line feed: no blank after it.
  TPDFArray* Mixed = Pool.NewArrayOf({Pool.NewDictionary(), Pool.NewNumeric(1)});
  EXPECT_EQ(Text(Mixed), "[ <<\n>>\n1 ]");
}

TEST(PDFObjectText, Dictionaries) {
  TPDFStructure Pool;
  EXPECT_EQ(Text(Pool.NewDictionary()), "<<\n>>\n");

  TPDFDictionary* Page = Pool.NewDictionary();
  Page->SetValue("Type", Pool.NewName("Page"));
  Page->SetValue("Parent", Pool.NewIndRef(1, 0));
  EXPECT_EQ(Text(Page), "<<\n/Type /Page\n/Parent 1 0 R\n>>\n");

  // A nested dictionary ends with a line feed, so the next key follows directly.
  TPDFDictionary* Outer = Pool.NewDictionary();
  TPDFDictionary* Inner = Pool.NewDictionary();
  Inner->SetValue("A", Pool.NewNumeric(1));
  Outer->SetValue("Inner", Inner);
  Outer->SetValue("B", Pool.NewBoolean(true));
  EXPECT_EQ(Text(Outer), "<<\n/Inner <<\n/A 1\n>>\n/B true\n>>\n");

  // A stream: dictionary, "stream", line feed, raw data, line feed, "endstream".
  TPDFStream* Stream = Pool.NewStreamWithDictionary("xyz", nullptr);
  EXPECT_EQ(Text(Stream), "<<\n>>\nstream\nxyz\nendstream");
}

// A cycle can only be built in code; writing it must end, and the entry that cannot be written
// becomes the "% bug" line.
TEST(PDFObjectText, CycleBuiltInCodeEnds) {
  TPDFStructure Pool;
  TPDFDictionary* Dict = Pool.NewDictionary();
  TPDFArray* Array = Pool.NewArray();
  Array->Add(Dict);
  Dict->SetValue("Self", Array);
  Dict->SetValue("After", Pool.NewNumeric(1));
  std::string Written = Text(Dict);
  EXPECT_NE(Written.find("% bug \n"), std::string::npos);
  EXPECT_EQ(Written.substr(Written.size() - 12), "/After 1\n>>\n");

  TPDFArray* SelfArray = Pool.NewArray();
  SelfArray->Add(SelfArray);
  EXPECT_EQ(Text(SelfArray), "null");
  SelfArray->Renumber(1);  // ends
  int Visited = 0;
  WalkDirectObjects(Dict, [&](TPDFObject*) { ++Visited; });
  EXPECT_EQ(Visited, 5);  // the dictionary, two keys, the array, the number; each once
}

TEST(PDFDictionary, SetValueKeepsPositionAndSharesCommonKeys) {
  TPDFStructure Pool;
  TPDFDictionary* A = Pool.NewDictionary();
  TPDFDictionary* B = Pool.NewDictionary();
  TPDFObject* Old = Pool.NewNumeric(1);
  A->SetValue("Type", Pool.NewName("X"));
  A->SetValue("Length", Old);
  A->SetValue("Zeta", Pool.NewNumeric(2));
  B->SetValue("Type", Pool.NewName("Y"));

  // The common key name is one object for both dictionaries.
  EXPECT_EQ(A->GetEntry(0).Key, B->GetEntry(0).Key);
  EXPECT_TRUE(A->GetEntry(0).Key->Common());
  // Keys outside the common list are new objects (marked common all the same).
  TPDFName* Zeta = A->GetEntry(2).Key;
  EXPECT_NE(Zeta, Pool.GetCommonName("Zeta"));
  EXPECT_TRUE(Zeta->Common());

  // Setting an existing key keeps its place; the old value stays pooled.
  TPDFObject* New = Pool.NewNumeric(5);
  A->SetValue("Length", New);
  EXPECT_EQ(A->IndexOfKey("Length"), 1);
  EXPECT_EQ(A->GetValue("Length", false), New);
  EXPECT_TRUE(IsPooled(Pool, Old));
  EXPECT_EQ(A->GetCount(), 3);

  // A dictionary never holds itself.
  A->SetValue("Self", A);
  EXPECT_EQ(A->IndexOfKey("Self"), -1);

  // DeleteKey and DeleteObject never free a common key.
  TPDFName* TypeKey = A->GetEntry(0).Key;
  A->DeleteKey("Type");
  B->DeleteKey("Type");
  EXPECT_FALSE(Pool.DeleteObject(TypeKey));
  EXPECT_TRUE(IsPooled(Pool, TypeKey));
  EXPECT_EQ(Pool.GetCommonName("Type"), TypeKey);
}

// A parsed /Type value is never handed out as the shared key, and renaming a key in one
// dictionary does not rename the others.
TEST(PDFDictionary, SharedKeysAreNeverMutatedThroughAHolder) {
  TPDFStructure Pool;
  auto* Parsed = PDFCast<TPDFDictionary>(Pool.ParseObject("<</Type /Page /Font 1 0 R>>"));
  ASSERT_NE(Parsed, nullptr);
  auto* PageValue = PDFCast<TPDFName>(Parsed->GetValue("Type", false));
  ASSERT_NE(PageValue, nullptr);
  EXPECT_NE(Pool.GetCommonName("Page"), PageValue);
  EXPECT_TRUE(PageValue->SetValue("Pages"));

  TPDFDictionary* A = Pool.NewDictionary();
  TPDFDictionary* B = Pool.NewDictionary();
  A->SetValue("Font", Pool.NewNull());
  B->SetValue("Font", Pool.NewNull());
  A->RenameKey("Font", "Fonts");
  EXPECT_EQ(A->IndexOfKey("Fonts"), 0);
  EXPECT_EQ(B->IndexOfKey("Font"), 0);
  EXPECT_FALSE(B->GetEntry(0).Key->SetValue("Other"));
  EXPECT_EQ(B->GetEntry(0).Key->GetValue(), "Font");
  EXPECT_EQ(Pool.GetCommonName("Font")->GetValue(), "Font");
}

TEST(PDFDictionary, Accessors) {
  TPDFStructure Pool;
  auto* D = PDFCast<TPDFDictionary>(
      Pool.ParseObject("<</Type /Catalog /A 2.5 /B 3.5 /C -2.5 /D (x) /E 5 0 R /Huge 99999999999>>"));
  ASSERT_NE(D, nullptr);
  EXPECT_EQ(D->GetTypeName(), "Catalog");
  EXPECT_EQ(D->GetInteger("A", -1), 2);
  EXPECT_EQ(D->GetInteger("B", -1), 4);
  EXPECT_EQ(D->GetInteger("C", -1), -2);
  EXPECT_EQ(D->GetInteger("D", -1), -1);
  EXPECT_EQ(D->GetInteger("Missing", 7), 7);
  EXPECT_EQ(D->GetInteger("Huge", 0), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(D->GetEntry(99).Key, nullptr);
  EXPECT_EQ(D->GetEntry(-1).Value, nullptr);

  // A reference resolves to nil without OnLookup, and through it when installed.
  EXPECT_EQ(D->GetValue("E", true), nullptr);
  EXPECT_EQ(D->GetInteger("E", 9), 9);
  TPDFObject* Target = Pool.NewNumeric(41.5);
  std::vector<int32_t> Asked;
  Pool.OnLookup = [&](TPDFIndRef* Sender, int32_t Number, int32_t Generation) -> TPDFObject* {
    Asked.push_back(Number);
    Asked.push_back(Generation);
    return Number == 5 ? Target : nullptr;
  };
  EXPECT_EQ(D->GetValue("E", true), Target);
  EXPECT_EQ(D->GetValue("E", false)->Kind, PDFKindIndRef);
  EXPECT_EQ(D->GetInteger("E", 0), 42);
  EXPECT_EQ(Asked, (std::vector<int32_t>{5, 0, 5, 0}));

  TPDFNumeric* N = Pool.NewNumeric(2.5);
  EXPECT_EQ(N->GetInteger(), 2);
  N->SetValue(3.5);
  EXPECT_EQ(N->GetInteger(), 4);
  N->SetValue(-1e300);
  EXPECT_EQ(N->GetInteger(), std::numeric_limits<int64_t>::min());
  N->SetValue(std::nan(""));
  EXPECT_EQ(N->GetInteger(), 0);

  D->RemoveKey("A");
  EXPECT_EQ(D->IndexOfKey("A"), -1);
  EXPECT_EQ(D->IndexOfKey("B"), 1);
  D->DeleteAll();
  EXPECT_EQ(D->GetCount(), 0);
}

TEST(PDFDictionary, AssignWithinAndAcrossPools) {
  TPDFStructure Pool;
  auto* Source = PDFCast<TPDFDictionary>(Pool.ParseObject("<</Width 0.00048828 /Sub <</X [1 2 0 R]>> /S (t)>>"));
  ASSERT_NE(Source, nullptr);

  TPDFDictionary* Same = Pool.NewDictionary();
  Same->SetValue("Gone", Pool.NewNull());
  Same->Assign(Source);
  EXPECT_EQ(Same->GetCount(), 3);
  EXPECT_EQ(Same->GetValue("Sub", false), Source->GetValue("Sub", false));  // shared

  TPDFStructure Other;
  Other.Decimals = 2;
  TPDFDictionary* Copy = Other.NewDictionary();
  Copy->Assign(Source);
  EXPECT_EQ(Text(Copy), Text(Source));  // numbers keep their text across pools
  EXPECT_NE(Copy->GetValue("Sub", false), Source->GetValue("Sub", false));
  EXPECT_EQ(Copy->GetValue("Sub", false)->Owner, &Other);
  EXPECT_EQ(Copy->GetEntry(0).Key->Owner, &Other);
}

// ---- Arrays --------------------------------------------------------------------------------

TEST(PDFArray, EditingAndSpareSlots) {
  TPDFStructure Pool;
  TPDFArray* A = Pool.NewIntegerArray({1, 2, 3});
  A->InsertItem(0, Pool.NewNumeric(0));
  A->InsertItem(4, Pool.NewNumeric(4));
  A->InsertItem(9, Pool.NewNumeric(9));   // ignored
  A->InsertItem(-1, Pool.NewNumeric(9));  // ignored
  EXPECT_EQ(Text(A), "[ 0 1 2 3 4 ]");

  TPDFObject* Two = A->GetItem(2);
  A->DeleteItem(2);
  EXPECT_EQ(Text(A), "[ 0 1 3 4 ]");
  EXPECT_EQ(A->GetSpare(), 1);
  EXPECT_TRUE(IsPooled(Pool, Two));
  A->Add(Pool.NewNumeric(5));  // fills the spare slot
  EXPECT_EQ(A->GetSpare(), 0);
  EXPECT_EQ(A->GetCount(), 5);

  A->Reserve(3);
  EXPECT_EQ(A->GetSpare(), 3);
  EXPECT_EQ(A->GetCount(), 5);
  EXPECT_EQ(A->GetItem(5), nullptr);
  A->InsertItem(5, Pool.NewNumeric(6));  // uses a spare slot
  EXPECT_EQ(A->GetSpare(), 2);

  A->ReplaceItem(0, Pool.NewName("Zero"));
  EXPECT_EQ(Text(A), "[ /Zero 1 3 4 5 6 ]");
  EXPECT_FALSE(A->IsAllNumeric());
  EXPECT_TRUE(Pool.NewArray()->IsAllNumeric());

  TPDFObject* Probe = Pool.NewNumeric(4);
  EXPECT_EQ(A->IndexOfText(Probe), 3);
  EXPECT_TRUE(A->ContainsText("/Zero"));
  A->RemoveObject(Probe, false);  // not an item: nothing
  EXPECT_EQ(A->GetCount(), 6);
  A->RemoveObject(Probe, true);
  EXPECT_EQ(Text(A), "[ /Zero 1 3 5 6 ]");
  A->RemoveObject(A->GetItem(0), false);
  EXPECT_EQ(Text(A), "[ 1 3 5 6 ]");
  EXPECT_EQ(A->IndexOfText(Probe), -1);
}

// Long arrays of plain numbers read from text (width tables) keep their numbers as text: they make
// no objects until an item is asked for as one, read and write exactly as the objects would, and
// any change turns them into objects first. Shorter arrays, and arrays with anything else in
// them, are read as before.
TEST(PDFArray, LongNumberArraysArePackedUntilAnItemIsAsked) {
  std::string numbers;
  const char* shapes[] = {"612", "+17", "-.5", "5.", "0.00048828", "123456789012", "-3"};
  for (int I = 0; I < 70; ++I) numbers += std::string(shapes[I % 7]) + (I % 3 ? " " : "\n% a comment\n");
  struct {
    std::string Text;
    bool Packed;
  } cases[] = {{"[" + numbers + "]", true},
               {"[ 1 2 3 ]", false},
               {"[" + numbers + "/Name]", false},
               {"[" + numbers + "1 0 R]", false},
               {"[" + numbers + "[1]]", false},
               {"[" + numbers, false}};  // no closing bracket
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text.size() > 12 ? c.Text.substr(c.Text.size() - 12) : c.Text);
    TPDFStructure Pool, Plain;
    auto* A = PDFCast<TPDFArray>(Pool.ParseObject(c.Text));
    ASSERT_NE(A, nullptr);
    EXPECT_EQ(A->IsPacked(), c.Packed);
    if (c.Packed) EXPECT_LE(Pool.GetObjectCount(), 1);  // the array alone
    const std::string written = Text(A);
    // The same numbers read one object each (a name after them keeps the array unpacked).
    auto* B = PDFCast<TPDFArray>(Plain.ParseObject(c.Text.substr(0, c.Text.rfind(']') == std::string::npos ? c.Text.size() : c.Text.rfind(']')) + " /End]"));
    ASSERT_NE(B, nullptr);
    ASSERT_FALSE(B->IsPacked());
    ASSERT_GE(B->GetCount(), A->GetCount());
    for (int32_t I = 0; I < A->GetCount(); ++I) {
      double a = 0, b = 0;
      const bool isNumber = B->GetNumber(I, b);
      EXPECT_EQ(A->GetNumber(I, a), isNumber) << I;
      if (isNumber) EXPECT_EQ(a, b) << I;
    }
    if (!c.Packed) continue;
    EXPECT_EQ(A->GetCount(), 70);
    EXPECT_TRUE(A->IsAllNumeric());
    B->DeleteItem(B->GetCount() - 1);
    EXPECT_EQ(written, Text(B));
    // An item asked for as an object: the array becomes objects with the same text.
    auto* Second = PDFCast<TPDFNumeric>(A->GetItem(1));
    ASSERT_NE(Second, nullptr);
    EXPECT_EQ(Second->GetValue(), 17);
    EXPECT_FALSE(A->IsPacked());
    EXPECT_EQ(Pool.GetObjectCount(), 71);
    EXPECT_EQ(Text(A), written);
    A->Add(Pool.NewNumeric(1));
    EXPECT_EQ(A->GetCount(), 71);
  }
  // Editing a packed array unpacks it first.
  TPDFStructure Pool;
  auto* A = PDFCast<TPDFArray>(Pool.ParseObject("[" + numbers + "]"));
  A->ReplaceItem(0, Pool.NewName("First"));
  EXPECT_FALSE(A->IsAllNumeric());
  EXPECT_EQ(Text(A->GetItem(0)), "/First");
  EXPECT_EQ(Text(A->GetItem(69)), "-3");
}

// ---- The pool ------------------------------------------------------------------------------

TEST(PDFStructure, GrowthKeepsCreationOrder) {
  TPDFStructure Pool;
  std::vector<TPDFObject*> Made;
  Made.push_back(Pool.NewNull());
  EXPECT_EQ(Pool.GetSpare(), 999);
  while (Pool.GetObjectCount() < 901) Made.push_back(Pool.NewNumeric(Pool.GetObjectCount()));
  EXPECT_EQ(Pool.GetSpare(), 99);  // 100 were left before the 901st: no new block yet
  Made.push_back(Pool.NewNull());
  EXPECT_EQ(Pool.GetSpare(), 999);  // fewer than 100 left: the pool reserved 1000 again
  for (size_t I = 0; I < Made.size(); ++I) EXPECT_EQ(Pool.GetObject(static_cast<int32_t>(I)), Made[I]);
  EXPECT_EQ(Pool.GetObject(-1), nullptr);
  EXPECT_EQ(Pool.GetObject(Pool.GetObjectCount()), nullptr);
}

TEST(PDFStructure, DeletionRule) {
  TPDFStructure Pool;
  TPDFArray* Holder = Pool.NewArray();
  TPDFDictionary* Dict = Pool.NewDictionary();
  TPDFObject* Value = Pool.NewNumeric(1);
  Dict->SetValue("Custom", Value);
  Holder->Add(Dict);

  // Held by a pooled container: stays.
  Dict->Delete();
  EXPECT_TRUE(IsPooled(Pool, Dict));
  EXPECT_FALSE(Pool.DeleteObject(Value));

  // No longer held: freed, later objects move down; its members stay pooled.
  Holder->DeleteItem(0);
  int32_t Before = Pool.GetObjectCount();
  TPDFName* Key = Dict->GetEntry(0).Key;
  Dict->Delete();
  EXPECT_EQ(Pool.GetObjectCount(), Before - 1);
  EXPECT_EQ(Pool.GetObject(1), Value);  // created after the dictionary: moved down
  EXPECT_EQ(Pool.GetObject(2), Key);
  EXPECT_TRUE(IsPooled(Pool, Value));
  EXPECT_TRUE(Pool.DeleteObject(Value));  // now nobody holds it

  // Not pooled here: nothing.
  TPDFStructure Other;
  EXPECT_FALSE(Pool.DeleteObject(Other.NewNull()));
  EXPECT_FALSE(Pool.DeleteObject(nullptr));

  // A stream holds its dictionary: the dictionary is never freed before the stream.
  TPDFStream* Stream = Pool.NewStreamWithDictionary("", nullptr);
  Stream->SetRawData("abc");
  TPDFDictionary* StreamDict = Stream->Dictionary;
  EXPECT_FALSE(Pool.DeleteObject(StreamDict));
  TPDFArray* StreamHolder = Pool.NewArrayOf({Stream});
  Stream->Delete();  // held: neither goes
  EXPECT_TRUE(IsPooled(Pool, Stream));
  EXPECT_TRUE(IsPooled(Pool, StreamDict));
  EXPECT_EQ(Stream->Dictionary->GetInteger("Length", 0), 3);
  StreamHolder->DeleteItem(0);
  Stream->Delete();
  EXPECT_FALSE(IsPooled(Pool, Stream));
  EXPECT_FALSE(IsPooled(Pool, StreamDict));
}

TEST(PDFStructure, FactoriesAndRenumber) {
  TPDFStructure Pool;
  TPDFString* T = Pool.NewTextString(u"R\u00E9sum\u00E9");
  EXPECT_EQ(T->Value, "R\xE9sum\xE9");
  EXPECT_EQ(T->GetTextValue(), u"R\u00E9sum\u00E9");
  T->Mode = PDFStringHex;
  T->SetTextValue(u"\u03A9");
  EXPECT_EQ(T->Mode, PDFStringLiteral);
  EXPECT_EQ(T->Value, "\xFE\xFF\x03\xA9");

  EXPECT_EQ(Text(Pool.NewNumberArray({0.5, -1})), "[ 0.5 -1 ]");
  EXPECT_EQ(Pool.FindName("nothing"), nullptr);
  TPDFName* Found = Pool.NewName("Here");
  EXPECT_EQ(Pool.FindName("Here"), Found);

  auto* Tree = PDFCast<TPDFDictionary>(Pool.ParseObject("<</Kids [3 0 R 4 1 R] /P 2 0 R /N 3>>"));
  ASSERT_NE(Tree, nullptr);
  Tree->SetIndirect(9, 0);
  Tree->Renumber(10);
  EXPECT_EQ(Text(Tree), "<<\n/Kids [ 13 0 R 14 1 R ]\n/P 12 0 R\n/N 3\n>>\n");
  EXPECT_EQ(Tree->ObjectNumber, 9);  // the value's own number is not changed
  EXPECT_TRUE(Tree->IsIndirect);

  // A reference that is itself the value of an indirect object keeps both numbers apart.
  TPDFIndRef* Ref = Pool.NewIndRef(3, 0);
  Ref->SetIndirect(5, 0);
  EXPECT_EQ(Ref->ObjectNumber, 3);
  EXPECT_EQ(static_cast<TPDFObject*>(Ref)->ObjectNumber, 5);
}

// ---- Rectangles ----------------------------------------------------------------------------

TEST(PDFRectangle, NormalisesWithoutReordering) {
  TPDFStructure Pool;
  struct Case {
    const char* Array;
    bool Valid;
    double Left, Bottom, Right, Top;
  };
  const Case Cases[] = {
      {"[0 0 612 792]", true, 0, 0, 612, 792},
      {"[612 792 0 0]", true, 0, 0, 612, 792},
      {"[10 800 600 20]", true, 10, 20, 600, 800},
      {"[0 0 612]", false, 0, 0, 0, 0},
      {"[0 0 612 /X]", false, 0, 0, 0, 0},
      {"[0 0 1 2 3]", false, 0, 0, 0, 0},
  };
  for (const auto& C : Cases) {
    auto* A = PDFCast<TPDFArray>(Pool.ParseObject(C.Array));
    ASSERT_NE(A, nullptr);
    std::string Before = Text(A);
    TPDFRectangle R(A);
    EXPECT_EQ(Text(A), Before);
    if (!C.Valid) {
      EXPECT_EQ(R.Array, nullptr) << C.Array;
      EXPECT_EQ(R.GetHeight(), 0);
      continue;
    }
    ASSERT_EQ(R.Array, A);
    EXPECT_EQ(R.Left->GetValue(), C.Left) << C.Array;
    EXPECT_EQ(R.Bottom->GetValue(), C.Bottom) << C.Array;
    EXPECT_EQ(R.Right->GetValue(), C.Right) << C.Array;
    EXPECT_EQ(R.Top->GetValue(), C.Top) << C.Array;
    EXPECT_EQ(R.GetHeight(), C.Top - C.Bottom);
  }
  // Equal values keep the array's order.
  auto* Flat = PDFCast<TPDFArray>(Pool.ParseObject("[5 5 5 5]"));
  TPDFRectangle R(Flat);
  EXPECT_EQ(R.Left, Flat->GetItem(0));
  EXPECT_EQ(R.Right, Flat->GetItem(2));
  EXPECT_EQ(TPDFRectangle(nullptr).Array, nullptr);
}

}  // namespace
