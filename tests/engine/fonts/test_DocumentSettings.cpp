// Viewer settings, optional-content states, page rotation, the page object list, the form entry point
// and the font list
// of the whole-file document.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/core/DocumentInfoFixture.h"
#include "engine/core/PDFForm.h"
#include "engine/core/PDFPageTree.h"
#include "engine/fonts/PDFFont.h"

namespace {

using orvtest::DocumentWith;
using orvtest::LoadDocument;
using orvtest::Text;

// ---- Page mode and layout ---------------------------------------------------------------------

TEST(DocumentSettings, PageModeAndLayoutReadByName) {
  struct Case {
    std::string Catalog;
    int32_t Mode, Layout;
  };
  const std::vector<Case> cases = {
      {"", 0, 0},
      {"/PageMode /UseOutlines /PageLayout /TwoColumnRight", 1, 3},
      {"/PageMode /UseAttachments /PageLayout /OneColumn", 5, 1},
      {"/PageMode /FullScreen /PageLayout /TwoColumnLeft", 3, 2},
      // Names outside the tables and other kinds read as 0; values are not resolved.
      {"/PageMode /TwoPageLeft /PageLayout /TwoPageRight", 0, 0},
      {"/PageMode (UseOutlines) /PageLayout 1", 0, 0},
      {"/PageMode 4 0 R /PageLayout 4 0 R", 0, 0},
  };
  for (const Case& c : cases) {
    // The extra object, 4 0 R here, holds a valid mode name, so the two reference cases would give
    // a nonzero mode if references were followed; reading 0 shows the value is taken as written.
    auto doc = LoadDocument(DocumentWith(c.Catalog, {"/UseThumbs"}));
    EXPECT_EQ(doc->PageMode(), c.Mode) << c.Catalog;
    EXPECT_EQ(doc->PageLayout(), c.Layout) << c.Catalog;
  }
}

TEST(DocumentSettings, SetPageModeAndLayoutWriteNames) {
  // The catalog starts with a real mode and a string as the layout; each setter replaces the entry
  // instead of adding a second one.
  auto doc = LoadDocument(DocumentWith("/PageMode /UseThumbs /PageLayout (x)"));
  // Every mode index from 0 to 5 is written and read back, so the writer's name table and the
  // reader's agree in both directions; the last write, 5, is the one checked below.
  for (int32_t i = 0; i < 6; ++i) {
    ASSERT_TRUE(doc->SetPageMode(i));
    EXPECT_EQ(doc->PageMode(), i);
  }
  // Layout indexes run 0 to 3; the last write, 3, leaves /TwoColumnRight in the catalog.
  for (int32_t i = 0; i < 4; ++i) {
    ASSERT_TRUE(doc->SetPageLayout(i));
    EXPECT_EQ(doc->PageLayout(), i);
  }
  EXPECT_EQ(Text(doc->GetRoot()->GetValue("PageMode", false)), "/UseAttachments");
  EXPECT_EQ(Text(doc->GetRoot()->GetValue("PageLayout", false)), "/TwoColumnRight");
  // An index outside the table writes an empty name, which reads as 0.
  ASSERT_TRUE(doc->SetPageMode(7));
  // A negative index behaves like one past the end: an empty name is written and the call still
  // reports success.
  ASSERT_TRUE(doc->SetPageLayout(-1));
  // Text prints the empty name as a lone slash.
  EXPECT_EQ(Text(doc->GetRoot()->GetValue("PageMode", false)), "/");
  EXPECT_EQ(Text(doc->GetRoot()->GetValue("PageLayout", false)), "/");
  // The empty name is in neither table, so both readers fall back to 0, the same value as a
  // catalog without the keys.
  EXPECT_EQ(doc->PageMode(), 0);
  EXPECT_EQ(doc->PageLayout(), 0);
  // One entry per key.
  const std::string catalog = Text(doc->GetRoot());
  // find and rfind give the same offset only when "/PageMode" occurs once, and the checks above
  // show it occurs at least once.
  EXPECT_EQ(catalog.find("/PageMode"), catalog.rfind("/PageMode"));
}

// ---- Viewer preferences -----------------------------------------------------------------------

TEST(DocumentSettings, ViewerPreferencesAreSetAndRead) {
  auto doc = LoadDocument(DocumentWith(""));
  // A catalog without /ViewerPreferences gives nullptr for any key.
  EXPECT_EQ(doc->GetViewerPreference("HideToolbar"), nullptr);
  ASSERT_TRUE(doc->SetViewerPreferenceFlag("HideToolbar", true));
  ASSERT_TRUE(doc->SetViewerPreferenceName("Direction", "R2L"));
  ASSERT_TRUE(doc->SetViewerPreferenceNumber("NumCopies", 3));
  ASSERT_TRUE(doc->SetViewerPreferenceFlag("HideToolbar", false));  // replaces, never duplicates
  // The boolean written last wins, and Text prints it as the PDF keyword.
  EXPECT_EQ(Text(doc->GetViewerPreference("HideToolbar")), "false");
  EXPECT_EQ(Text(doc->GetViewerPreference("Direction")), "/R2L");
  EXPECT_EQ(Text(doc->GetViewerPreference("NumCopies")), "3");
  // A direct dictionary; a key set again moves to the end.
  EXPECT_EQ(Text(doc->GetRoot()->GetValue("ViewerPreferences", false)),
            "<<\n/Direction /R2L\n/NumCopies 3\n/HideToolbar false\n>>\n");
}

// The preferences dictionary may be held through a reference: setting one keeps the others.
// A value that is not a dictionary is replaced by a new one.
TEST(DocumentSettings, ViewerPreferencesKeepOtherEntries) {
  // The preferences live in object 4 behind a reference, so writes must go into that object rather
  // than into a new direct dictionary.
  auto doc = LoadDocument(DocumentWith("/ViewerPreferences 4 0 R", {"<< /FitWindow true /PrintScaling /None >>"}));
  EXPECT_EQ(Text(doc->GetViewerPreference("FitWindow")), "true");
  ASSERT_TRUE(doc->SetViewerPreferenceFlag("CenterWindow", true));
  // The catalog entry is still the reference after the write, so no second preferences dictionary
  // was made.
  EXPECT_EQ(Text(doc->GetRoot()->GetValue("ViewerPreferences", false)), "4 0 R");
  EXPECT_EQ(Text(doc->GetViewerPreference("FitWindow")), "true");
  EXPECT_EQ(Text(doc->GetViewerPreference("PrintScaling")), "/None");
  EXPECT_EQ(Text(doc->GetViewerPreference("CenterWindow")), "true");

  // An array is not a dictionary, so the setter replaces it with a new direct one; the /FitWindow
  // name inside the array is not carried over.
  auto other = LoadDocument(DocumentWith("/ViewerPreferences [ /FitWindow ]"));
  ASSERT_TRUE(other->SetViewerPreferenceName("Duplex", "Simplex"));
  EXPECT_EQ(Text(other->GetRoot()->GetValue("ViewerPreferences", false)), "<<\n/Duplex /Simplex\n>>\n");
}

// ---- Optional content -------------------------------------------------------------------------

struct OCGCase {
  // Label shown by SCOPED_TRACE when a case fails.
  const char* What;
  std::string Properties;                  // the /OCProperties dictionary
  // Parallel to Visible: one entry per /OCGs item, in array order.
  std::vector<std::string> References;     // the references reported, "" for nil
  std::vector<bool> Visible;
};

TEST(DocumentSettings, OptionalContentVisibilityByObjectNumber) {
  // The fourth item is a string, not a reference; it still gets a state entry, with a nil
  // reference, and reads invisible in every case.
  const std::string groups = "/OCGs [2 0 R 5 0 R 12 0 R (not a reference) 20 0 R]";
  const std::vector<std::string> refs = {"2 0 R", "5 0 R", "12 0 R", "", "20 0 R"};
  // Without /BaseState every group starts visible, as in the third case where only 12 is turned
  // off; with no /D at all, every group reads invisible.
  const std::vector<OCGCase> cases = {
      {"base state OFF", "<< " + groups + " /D << /BaseState /OFF /ON [5 0 R] >> >>", refs, {false, true, false, false, false}},
      // "2 0 R" is text inside "12 0 R": groups 2 and 12 are told apart by number.
      {"ON holds 12 only", "<< " + groups + " /D << /BaseState /OFF /ON [12 0 R] >> >>", refs, {false, false, true, false, false}},
      {"OFF holds 12 only", "<< " + groups + " /D << /OFF [12 0 R] >> >>", refs, {true, true, false, false, true}},
      {"OFF holds 2 and 20", "<< " + groups + " /D << /BaseState /ON /OFF [2 0 R 20 0 R] >> >>", refs, {false, true, true, false, false}},
      {"indirect configuration and array", "<< " + groups + " /D 6 0 R >>", refs, {true, true, true, false, false}},
      {"no configuration", "<< " + groups + " >>", refs, {false, false, false, false, false}},
      {"no groups", "<< /D << >> >>", {}, {}},
  };
  for (const OCGCase& c : cases) {
    SCOPED_TRACE(c.What);
    // The extra objects are 4 to 7: two group dictionaries, a configuration at 6 whose /OFF is the
    // reference 7 0 R, and at 7 the array [20 0 R]. Resolving both references turns only group 20
    // off in the indirect case.
    auto doc = LoadDocument(DocumentWith("/OCProperties " + c.Properties, {"<< /Type /OCG /Name (A) >>",
                                                                           "<< /Type /OCG /Name (B) >>",
                                                                           "<< /OFF 7 0 R >>", "[20 0 R]"}));
    TORVOCGStateList states;
    states.push_back({nullptr, true});  // the list is refilled, not appended to
    doc->OptionalContentStates(states);
    // The size equals the number of /OCGs items, so the stale entry pushed above is gone.
    ASSERT_EQ(states.size(), c.References.size());
    for (std::size_t i = 0; i < states.size(); ++i) {
      // A nil reference is compared as the empty text used for it in References.
      EXPECT_EQ(states[i].Reference ? Text(states[i].Reference) : "", c.References[i]) << i;
      EXPECT_EQ(states[i].Visible, c.Visible[i]) << i;
    }
  }
}

// ---- Page rotation and the page object list ---------------------------------------------------

TEST(DocumentSettings, PageRotationIsInheritedAndRounded) {
  // Pages in order are objects 3, 5, 6, 7, 8 and 9; objects 5 to 9 sit under node 4, which has no
  // /Rotate and so passes on the 270 of node 2.
  orvtest::TPdfFixtureBuilder b;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 6 /Rotate 270 >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R /Rotate 90 >>");
  b.Add(4, "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R] /Count 5 >>");
  b.Add(5, "<< /Type /Page /Parent 4 0 R >>");
  // 89.6 rounds to 90.
  b.Add(6, "<< /Type /Page /Parent 4 0 R /Rotate 89.6 >>");
  // A name is not a number, so page 7 reads 0 rather than inheriting 270.
  b.Add(7, "<< /Type /Page /Parent 4 0 R /Rotate /Ninety >>");
  // The reference is followed to object 10, giving -180, which is returned as it is, not brought
  // into 0 to 359.
  b.Add(8, "<< /Type /Page /Parent 4 0 R /Rotate 10 0 R >>");
  // Page 9 is listed under node 4, but inheritance follows /Parent, which points back to page 9
  // itself; the walk stops and gives 0, not 270.
  b.Add(9, "<< /Type /Page /Parent 9 0 R >>");  // a /Parent loop
  b.Add(10, "-180");
  auto doc = LoadDocument(b.WithTable("/Root 1 0 R"));
  TPDFPageTree* tree = PageTreeOf(*doc);
  ASSERT_NE(tree, nullptr);
  // Six leaves are found through /Kids, matching the root's /Count.
  ASSERT_EQ(doc->PageCount(), 6);
  const std::vector<int32_t> expected = {90, 270, 90, 0, -180, 0};
  // Pages are numbered from 1, and PageRotation reads the page that was selected last, so each
  // select has to come before its read.
  for (int32_t page = 1; page <= 6; ++page) {
    tree->SelectPage(page);
    EXPECT_EQ(doc->PageRotation(), expected[static_cast<std::size_t>(page - 1)]) << "page " << page;
  }
  // A document that was never loaded has no selected page and gives 0.
  TPDFDocument empty;
  EXPECT_EQ(empty.PageRotation(), 0);
}

TEST(DocumentSettings, PageTreeListGivesThePageObjects) {
  auto doc = LoadDocument(DocumentWith(""));
  ASSERT_EQ(doc->PageTreeListCount(), static_cast<int32_t>(doc->PageObjects.size()));
  for (int32_t i = 0; i < doc->PageTreeListCount(); ++i) EXPECT_EQ(doc->PageTreeListItem(i), doc->PageObjects[i]);
  // Indexes below 0 or at the count give nullptr instead of reading outside PageObjects.
  EXPECT_EQ(doc->PageTreeListItem(-1), nullptr);
  EXPECT_EQ(doc->PageTreeListItem(doc->PageTreeListCount()), nullptr);
}

// ---- Form -------------------------------------------------------------------------------------

TEST(DocumentSettings, FormLoadedFindsTheFormOnce) {
  struct Case {
    const char* What;
    std::string Catalog;
    bool Loaded;
    int32_t Fields;
  };
  // The misspelt /Acroform key is still found, also when a /AcroForm entry beside it holds a
  // number and not a dictionary.
  const std::vector<Case> cases = {
      {"no form", "", false, 0},
      {"indirect form", "/AcroForm 4 0 R", true, 1},
      {"direct form", "/AcroForm << /Fields [5 0 R] >>", true, 1},
      {"form that is not a dictionary", "/AcroForm [ ]", false, 0},
      {"misspelt key", "/Acroform 4 0 R", true, 1},
      {"misspelt key beside a broken one", "/AcroForm 7 /Acroform 4 0 R", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Object 4 is the indirect form and object 5 its one text field; the direct form also lists 5
    // 0 R, so both hold one field.
    auto doc = LoadDocument(DocumentWith(c.Catalog, {"<< /Fields [5 0 R] >>", "<< /FT /Tx /T (Name) >>"}));
    EXPECT_EQ(doc->FormLoaded(), c.Loaded);
    // A second call gives the same result as the first once the form has been found or not found.
    EXPECT_EQ(doc->FormLoaded(), c.Loaded);
    if (!c.Loaded) continue;
    ASSERT_NE(doc->Form, nullptr);
    EXPECT_EQ(doc->Form->FieldCount(), c.Fields);
    // With true the value is looked up through its reference, so the loaded form holds the same
    // dictionary the catalog reaches.
    EXPECT_EQ(doc->Form->Dictionary, doc->GetRoot()->GetValue("AcroForm", true));
    const std::string catalog = Text(doc->GetRoot());
    // After loading, a misspelt key has become /AcroForm, and a broken entry beside it is not kept
    // as a second /AcroForm.
    EXPECT_EQ(catalog.find("/Acroform"), std::string::npos) << catalog;
    EXPECT_EQ(catalog.find("/AcroForm"), catalog.rfind("/AcroForm")) << catalog;
  }
}

TEST(DocumentSettings, NewAcroFormGivesAnEmptyForm) {
  auto doc = LoadDocument(DocumentWith(""));
  EXPECT_FALSE(doc->FormLoaded());
  doc->NewAcroForm();
  // false keeps the reference unresolved, so the entry can be cast to an indirect reference.
  auto* ref = PDFCast<TPDFIndRef>(doc->GetRoot()->GetValue("AcroForm", false));
  ASSERT_NE(ref, nullptr);
  // The new form is an indirect dictionary holding only an empty /Fields array.
  EXPECT_EQ(Text(doc->GetIndObj(ref->ObjectNumber)->GetParsed()), "<<\n/Fields [ ]\n>>\n");
  ASSERT_TRUE(doc->FormLoaded());
  EXPECT_EQ(doc->Form->FieldCount(), 0);
  // A second call keeps the form dictionary and loads it again.
  doc->NewAcroForm();
  // Same text means the same object number, so the second call made no new form object.
  EXPECT_EQ(Text(doc->GetRoot()->GetValue("AcroForm", false)), Text(ref));
  EXPECT_TRUE(doc->FormLoaded());
  // A form under the misspelt key is not shadowed by a new one.
  auto misspelt = LoadDocument(DocumentWith("/Acroform 4 0 R", {"<< /Fields [ ] /NeedAppearances true >>"}));
  misspelt->NewAcroForm();
  ASSERT_TRUE(misspelt->FormLoaded());
  // The misspelt entry was renamed and keeps its object 4; NewAcroForm did not replace it with an
  // empty form.
  EXPECT_EQ(Text(misspelt->GetRoot()->GetValue("AcroForm", false)), "4 0 R");
  // An entry that is not a dictionary gives way to the new form, so asking for a form gives one.
  auto broken = LoadDocument(DocumentWith("/AcroForm [ ]"));
  EXPECT_FALSE(broken->FormLoaded());
  broken->NewAcroForm();
  ASSERT_TRUE(broken->FormLoaded());
  // The array entry was replaced by a reference to a new form object.
  EXPECT_NE(PDFCast<TPDFIndRef>(broken->GetRoot()->GetValue("AcroForm", false)), nullptr);
  EXPECT_EQ(broken->Form->FieldCount(), 0);
}

// ---- Fonts ------------------------------------------------------------------------------------

TEST(DocumentSettings, AddStandardFontBuildsEachOfTheFourteen) {
  auto doc = LoadDocument(DocumentWith(""));
  for (int32_t i = 0; i < PDFStandardFontCount; ++i) {
    TPDFFont* font = doc->AddStandardFont(i);
    ASSERT_NE(font, nullptr) << i;
    EXPECT_EQ(font->BaseFontName, PDFStandardFonts[static_cast<std::size_t>(i)].BaseFont);
    EXPECT_EQ(font->Kind, PDFFontKindStandard);
    // "OrvelPDFF" is 9 bytes, so a total length of 17 leaves 8 more bytes for each font.
    EXPECT_EQ(font->ResourceName.rfind("OrvelPDFF", 0), 0u) << font->ResourceName;
    EXPECT_EQ(font->ResourceName.size(), 17u) << font->ResourceName;
    ASSERT_NE(font->Reference, nullptr);
    auto* dict = PDFCast<TPDFDictionary>(font->Reference->Resolve());
    ASSERT_NE(dict, nullptr);
    EXPECT_EQ(Text(dict->GetValue("BaseFont", false)), "/" + std::string(font->BaseFontName));
    // Widths come filled from the built-in metrics, as the standard fonts embed no program.
    EXPECT_FALSE(font->Widths.empty());
    EXPECT_EQ(doc->GetFont(i), font);
    EXPECT_TRUE(doc->HasFont(font));
  }
  EXPECT_EQ(doc->FontCount(), PDFStandardFontCount);
  EXPECT_NE(doc->GetFont(0)->ResourceName, doc->GetFont(1)->ResourceName);
  // Indexes outside 0 to 13 return nullptr and, as the next check shows, add nothing to the list.
  for (int32_t bad : {-1, 14, 20}) EXPECT_EQ(doc->AddStandardFont(bad), nullptr) << bad;
  EXPECT_EQ(doc->FontCount(), PDFStandardFontCount);
  EXPECT_EQ(doc->GetFont(PDFStandardFontCount), nullptr);
  EXPECT_EQ(doc->GetFont(-1), nullptr);
  // The stranger shares the pool but was never added, so HasFont goes by list membership, not by
  // pool.
  TPDFFont stranger(&doc->Pool, "X");
  EXPECT_FALSE(doc->HasFont(&stranger));
  EXPECT_FALSE(doc->HasFont(nullptr));
}

TEST(DocumentSettings, NewStandardFontGoesIntoTheFormResources) {
  auto doc = LoadDocument(DocumentWith("/AcroForm 4 0 R", {"<< /Fields [ ] >>"}));
  ASSERT_TRUE(doc->FormLoaded());
  struct Case {
    int32_t Index;
    const char* BaseFont;
    const char* Resource;
  };
  // Indexes outside 0..13 give Helvetica; the form callback is the same operation.
  const std::vector<Case> cases = {{20, "Helvetica", "Helv"}, {0, "Courier", "Cour"}, {13, "ZapfDingbats", "ZaDb"},
                                   {-3, "Helvetica", "Helv"}, {11, "Times-BoldItalic", "TiBI"}};
  for (const Case& c : cases) {
    // Each call appends one font, so the newest one sits at FontCount() - 1.
    TPDFIndRef* ref = doc->Form->OnStandardFont(c.Index);
    ASSERT_NE(ref, nullptr) << c.Index;
    TPDFFont* font = doc->GetFont(doc->FontCount() - 1);
    EXPECT_EQ(font->Reference, ref);
    EXPECT_EQ(font->BaseFontName, c.BaseFont);
    EXPECT_EQ(font->ResourceName, c.Resource);
    auto* dict = PDFCast<TPDFDictionary>(ref->Resolve());
    ASSERT_NE(dict, nullptr);
    // The font dictionary's /Name is the short resource name, not a generated one.
    EXPECT_EQ(Text(dict->GetValue("Name", false)), std::string("/") + c.Resource);
    // /DR /Font holds the newest font of that name.
    auto* fonts = PDFCast<TPDFDictionary>(doc->Form->DR->GetValue("Font", true));
    ASSERT_NE(fonts, nullptr);
    EXPECT_EQ(Text(fonts->GetValue(c.Resource, false)), Text(ref));
  }
  // After these calls the form carries a default appearance naming /Helv at size 0 with a black
  // fill, though the form dictionary had no /DA at the start.
  EXPECT_EQ(Text(doc->Form->Dictionary->GetValue("DA", false)), "(/Helv 0 Tf 0 0 0 rg)");
  // Without a form the font is still made.
  auto plain = LoadDocument(DocumentWith(""));
  EXPECT_NE(plain->NewStandardFont(4), nullptr);
  EXPECT_EQ(plain->FontCount(), 1);
  // Without a form there is no /DR to fill, and no form is made for the font.
  EXPECT_EQ(plain->GetRoot()->GetValue("AcroForm", false), nullptr);
}

TEST(DocumentSettings, RegisterAllFontsAddsEachFontObjectOnce) {
  auto doc = LoadDocument(DocumentWith(
      "", {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
           "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /FirstChar 32 /LastChar 33 /Widths [278 300] >>",
           "<< /Type /FontDescriptor /FontName /Arial >>", "<< /Type /XObject >>", "[ /Type /Font ]"}));
  // Index 8 makes a font with its own new object; RegisterAllFonts finds that object already
  // listed and skips it.
  TPDFFont* own = doc->AddStandardFont(8);  // already in the list: not registered again
  ASSERT_NE(own, nullptr);
  // Of objects 4 to 8, only the two font dictionaries count; the descriptor, the XObject and the
  // array with /Type /Font are skipped.
  EXPECT_EQ(doc->RegisterAllFonts(), 2);
  ASSERT_EQ(doc->FontCount(), 3);
  // Registered fonts follow the one already listed, in object order.
  EXPECT_EQ(doc->GetFont(1)->BaseFontName, "Helvetica");
  EXPECT_EQ(Text(doc->GetFont(1)->Reference), "4 0 R");
  EXPECT_EQ(doc->GetFont(2)->BaseFontName, "Arial");
  EXPECT_EQ(doc->GetFont(2)->Kind, PDFFontKindTrueType);
  EXPECT_EQ(doc->GetFont(2)->ResourceName.rfind("OrvelPDFF", 0), 0u);
  // A second pass finds every font object already listed and adds none.
  EXPECT_EQ(doc->RegisterAllFonts(), 0);
  EXPECT_EQ(doc->FontCount(), 3);
}

// Settings survive a save and read the same in qpdf.
TEST(DocumentSettings, SavedSettingsReadBackInQpdf) {
  ORV_REQUIRE_TOOL("qpdf");
  // The preferences sit behind reference 4, so the saved file must keep /FitWindow next to the new
  // /NumCopies.
  auto doc = LoadDocument(DocumentWith("/ViewerPreferences 4 0 R", {"<< /FitWindow true >>"}));
  // Mode 1 and layout 2 are written as /UseOutlines and /TwoColumnLeft, the names looked for
  // below.
  doc->SetPageMode(1);
  doc->SetPageLayout(2);
  doc->SetViewerPreferenceNumber("NumCopies", 2);
  doc->NewAcroForm();
  ASSERT_TRUE(doc->FormLoaded());
  // The form has to be loaded first, since only then does the font reach /DR and the form's /DA;
  // without a form the font is made but no form is written.
  doc->NewStandardFont(4);
  ORV_SAVE_OR_SKIP(saved, *doc);
  orvtest::TempDir dir;
  orvtest::WriteFileBytes(dir / "settings.pdf", *saved);
  const auto check = orvtest::RunTool({"qpdf", "--check", (dir / "settings.pdf").string()});
  // qpdf --check exits with 0 only when it reports no errors for the saved file.
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  // qpdf's normalised form writes one entry per line.
  const auto qdf = orvtest::RunTool({"qpdf", "--qdf", "--object-streams=disable", (dir / "settings.pdf").string(), "-"});
  // The qdf output is what the checks below search.
  ASSERT_EQ(qdf.exit_code, 0) << qdf.err;
  // The trailing newlines make each check match a whole entry; "/Helv " ends in a space because
  // its value, a reference, follows on the same line.
  for (const char* expected : {"/PageMode /UseOutlines\n", "/PageLayout /TwoColumnLeft\n", "/FitWindow true\n",
                               "/NumCopies 2\n", "/Helv ", "/BaseFont /Helvetica\n", "/DA (/Helv 0 Tf 0 0 0 rg)\n"})
    EXPECT_NE(qdf.out.find(expected), std::string::npos) << expected << "\n" << qdf.out;
}

}  // namespace
