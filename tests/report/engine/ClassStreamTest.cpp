// Report objects through their XML form: copies, saving and loading a small template, the
// published properties of the report, its options and fonts, and prepared-object differences.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/gfx/Picture.h"
#include "platform/rt/Unicode.h"
#include "report/engine/repClass.h"
#include "report/engine/repClassStyles.h"
#include "report/engine/repRes.h"
#include "report/engine/repXMLSerializer.h"
#include "tests/report/EngineSetup.h"

namespace {

// The static's initializer runs only once per process, however many tests call Start. It starts
// the engine and registers the two classes the templates below use, so loading can create them by
// name.
void Start() {
  static const bool Started = [] {
    enginesetup::StartEngine();
    rt::RegisterClass(TrepReportComponent::ClassInfo());
    rt::RegisterClass(TrepBand::ClassInfo());
    return true;
  }();
  (void)Started;
}

// Turns the serializer's UTF-16 output into UTF-8 for comparison with std::string literals.
std::string U8(const std::u16string& S) { return rt::Utf16ToUtf8(S); }

// Returns the component's XML. Children selects whether the child objects are written as well.
std::string Saved(TrepComponent& C, bool Children = true) {
  rt::TStringStream S;
  C.SaveToStream(S, Children);
  return S.DataString();
}

// The object tree's own reader: the report's file layer (options the caller keeps, the data
// page) is tested with the report storage.
void Load(TrepComponent& C, const std::string& Xml) {
  // The qualified call skips the report's own LoadFromStream, so only the object tree is read.
  rt::TStringStream S(Xml);
  C.TrepComponent::LoadFromStream(S);
}

} // namespace

// A report with options, a visible page with its own bold font, a hidden page, a band and a
// component is saved, read into a new report and saved again. The second text must match the
// first.
TEST(ClassStreams, ATemplateReadsBackWithItsTreeFontsAndOptions) {
  Start();
  TrepReport R(nullptr);
  R.EngineOptions.DoublePass = true;
  R.EngineOptions.SilentMode = simReThrow;
  R.PrintOptions.Copies = 2;
  R.PreviewOptions.ZoomMode = zmPageWidth;
  R.ReportOptions.Author = "Engineering";
  R.ReportOptions.Description.Add("Sizing report");
  R.OnStartReport = "StartIt";
  auto* Page = new TrepReportPage(&R);
  Page->SetName("Page1");
  Page->Font().SetName("Tahoma");
  Page->Font().SetStyle(gfx::FontStyles({gfx::fsBold}));
  auto* Hidden = new TrepReportPage(&R);
  Hidden->SetName("Page2");
  Hidden->SetVisible(false);
  Hidden->Tag = 5;
  auto* Band = new TrepBand(Page);
  Band->SetName("Band1");
  auto* Memo = new TrepReportComponent(Band);
  Memo->SetName("Memo1");
  // The <, & and quote characters must survive escaping and come back unchanged.
  Memo->Description = "P1 <min> & \"max\"";
  Memo->IndexTag = 3;

  const std::string Xml = Saved(R);
  TrepReport Back(nullptr);
  Load(Back, Xml);
  EXPECT_EQ(Back.Errors().Count(), 0) << Back.Errors().Text();
  EXPECT_EQ(Saved(Back), Xml);

  EXPECT_EQ(Back.PagesCount(), 2);
  EXPECT_FALSE(Back.GetPages(1)->Visible());
  EXPECT_EQ(Back.GetPages(1)->Tag, 5);
  TrepComponent* M = Back.FindObject("memo1");
  ASSERT_NE(M, nullptr);
  EXPECT_EQ(M->Description, "P1 <min> & \"max\"");
  EXPECT_EQ(M->IndexTag, 3);
  EXPECT_EQ(M->Parent()->Name(), "Band1");
  // The page's own font came back and its children follow it again.
  EXPECT_EQ(Back.GetPages(0)->Font().Name(), "Tahoma");
  // Setting the page's font cleared its ParentFont. The hidden page never had a font of its own,
  // so it still follows its parent.
  EXPECT_FALSE(Back.GetPages(0)->ParentFont());
  EXPECT_EQ(M->Font().Name(), "Tahoma");
  EXPECT_EQ(M->Font().Style(), gfx::FontStyles({gfx::fsBold}));
  EXPECT_TRUE(Back.GetPages(1)->ParentFont());

  EXPECT_TRUE(Back.EngineOptions.DoublePass);
  EXPECT_EQ(Back.EngineOptions.SilentMode, simReThrow);
  EXPECT_EQ(Back.PrintOptions.Copies, 2);
  EXPECT_EQ(Back.PreviewOptions.ZoomMode, zmPageWidth);
  EXPECT_EQ(Back.ReportOptions.Author, "Engineering");
  // The description list reads back with a "\r\n" line end after its single line.
  EXPECT_EQ(Back.ReportOptions.Description.Text(), "Sizing report\r\n");
  EXPECT_EQ(Back.OnStartReport, "StartIt");

  // The names are in the new report's index.
  auto* Other = new TrepReportComponent(Back.GetPages(1));
  // Loaded names are registered across the whole report: "Band1" lives on the first page, yet
  // naming a component on the second page "Band1" throws EDuplicateName.
  EXPECT_THROW(Other->SetName("Band1"), EDuplicateName);
}

// A font is written by Height rather than Size: size 12 is written as Height -16 and size 14 as
// -19. Reading the text back gives an equal font.
TEST(ClassStreams, FontsAreStoredByHeightAndOnlyWhenTheirOwn) {
  Start();
  gfx::TFont F;
  F.SetSize(12);
  F.SetColor(0xFF);
  TrepXMLSerializer S(nullptr);
  const std::string Text = U8(S.ObjToXML(&F));
  EXPECT_EQ(Text.find("Size"), std::string::npos);
  EXPECT_NE(Text.find("Height=\"-16\""), std::string::npos) << Text;
  gfx::TFont G;
  S.XMLToObj(rt::Utf8ToUtf16(Text), &G);
  EXPECT_TRUE(G.SameAs(F));

  TrepReport R(nullptr);
  auto* Page = new TrepReportPage(&R);
  // A new page's font follows its parent and is not written. Once its size is set, the page's font
  // is written as its own, under Font.Height.
  EXPECT_EQ(U8(S.ObjToXML(Page)).find("Font"), std::string::npos) << "a following font is not written";
  Page->Font().SetSize(14);
  EXPECT_NE(U8(S.ObjToXML(Page)).find("Font.Height=\"-19\""), std::string::npos);
}

// The mode is written twice: as the boolean SilentMode and as the named NewSilentMode. Either
// attribute alone is read: NewSilentMode "simReThrow" gives simReThrow, and SilentMode "True"
// gives simSilent.
TEST(ClassStreams, EngineOptionsStoreTheSilentModeBothWays) {
  Start();
  TrepXMLSerializer S(nullptr);
  TrepEngineOptions O;
  O.SilentMode = simSilent;
  const std::string Text = U8(S.ObjToXML(&O));
  EXPECT_NE(Text.find("SilentMode=\"True\""), std::string::npos) << Text;
  EXPECT_NE(Text.find("NewSilentMode=\"simSilent\""), std::string::npos) << Text;
  TrepEngineOptions Back;
  S.XMLToObj(u" NewSilentMode=\"simReThrow\"", &Back);
  EXPECT_EQ(Back.SilentMode, simReThrow);
  S.XMLToObj(u" SilentMode=\"True\"", &Back);
  EXPECT_EQ(Back.SilentMode, simSilent);
}

// Loading first empties the report, so "Gone" disappears. An unknown class name becomes one entry
// in Errors while reading continues, and "Page1" is still created. The serializer is released once
// loading ends.
TEST(ClassStreams, ReadingProblemsGoToTheReportsErrors) {
  Start();
  TrepReport R(nullptr);
  auto* Old = new TrepReportPage(&R);
  Old->SetName("Gone");
  Load(R, "<?xml version=\"1.0\" encoding=\"utf-8\"?><TrepReport><TrepReportPage Name=\"Page1\">"
          "<TrepMissingView Name=\"X\"/></TrepReportPage></TrepReport>");
  EXPECT_EQ(R.FindObject("Gone"), nullptr) << "reading starts from an empty report";
  EXPECT_NE(R.FindObject("Page1"), nullptr);
  ASSERT_EQ(R.Errors().Count(), 1);
  EXPECT_EQ(R.Errors()[0], "Cannot find class TrepMissingView");
  EXPECT_EQ(R.XMLSerializer(), nullptr);

  rt::TStringStream Bad("not xml");
  // Text that is not XML throws TrepInvalidXMLException. The serializer is released on this path
  // as well.
  EXPECT_THROW(R.TrepComponent::LoadFromStream(Bad), TrepInvalidXMLException);
  EXPECT_EQ(R.XMLSerializer(), nullptr);

  // Thread-safe reading holds the process-wide lock and gives it back.
  R.EngineOptions.EnableThreadSafe = true;
  Load(R, "<?xml version=\"1.0\"?><TrepReport/>");
  // try_lock succeeds only because the thread-safe load released FormsLock.
  EXPECT_TRUE(FormsLock().try_lock());
  FormsLock().unlock();
}

// Two inputs are refused: a broken declaration, and 100000 nested page elements that are never
// closed. The base reader throws for both. The report's own LoadFromStream, in silent mode,
// records exactly one error and leaves StreamLoaded false.
TEST(ClassStreams, HostileReportFilesRaiseTheXMLError) {
  Start();
  std::string Deep = "<?xml version=\"1.0\"?><TrepReport>";
  for (int I = 0; I < 100000; ++I) Deep += "<TrepReportPage>";
  const std::string Files[] = {"<?xml version=>", Deep};
  for (const std::string& File : Files) {
    TrepReport R(nullptr);
    rt::TStringStream S(File);
    EXPECT_THROW(R.TrepComponent::LoadFromStream(S), TrepInvalidXMLException) << File.substr(0, 40);
    EXPECT_EQ(R.XMLSerializer(), nullptr);
    // The report's own load records the refusal instead.
    R.EngineOptions.SilentMode = simSilent;
    rt::TStringStream Again(File);
    R.LoadFromStream(Again);
    EXPECT_FALSE(R.StreamLoaded);
    EXPECT_EQ(R.Errors().Count(), 1) << File.substr(0, 40);
  }
}

// A new report holds a three-line script, which is written as ScriptText.Text. With StoreInDFM
// false the text is not saved but stays in memory.
TEST(ClassStreams, TheScriptIsLeftOutWhenTheReportKeepsItElsewhere) {
  Start();
  TrepReport R(nullptr);
  EXPECT_NE(Saved(R).find("ScriptText.Text=\"begin"), std::string::npos);
  R.StoreInDFM = false;
  EXPECT_EQ(Saved(R).find("begin"), std::string::npos);
  EXPECT_EQ(R.ScriptText().Count(), 3);
}

// Assign copies properties but not the name, and drops the target's existing children, such as
// "Doomed". AssignAllWithOriginals also copies the children with their names, AliasName and
// OriginalComponent. Assign(nullptr) changes nothing.
TEST(ClassStreams, CopiesTakePropertiesAndOptionallyChildrenAndOriginals) {
  Start();
  TrepReport R(nullptr);
  auto* Page = new TrepReportPage(&R);
  auto* Band = new TrepBand(Page);
  Band->SetName("Band1");
  Band->Description = "source";
  Band->SetBounds(1, 2, 3, 4);
  auto* Child = new TrepReportComponent(Band);
  Child->SetName("Child1");
  Child->AliasName = "m1";
  Child->OriginalComponent = Page;

  // A page that belongs to no report, so the copies below are not entered in R's name index.
  TrepReportPage Loose(nullptr);
  auto* Copy = new TrepBand(&Loose);
  auto* Doomed = new TrepReportComponent(Copy);
  Doomed->SetName("Doomed");
  Copy->Assign(Band);
  EXPECT_EQ(Copy->Description, "source");
  EXPECT_EQ(Copy->Name(), "") << "the name is not copied";
  EXPECT_EQ(Copy->Objects().Count(), 0) << "reading drops the children";

  Copy->AssignAllWithOriginals(Band);
  ASSERT_EQ(Copy->Objects().Count(), 1);
  TrepComponent* C = Copy->Objects()[0];
  EXPECT_EQ(C->Name(), "Child1");
  EXPECT_EQ(C->AliasName, "m1");
  EXPECT_EQ(C->OriginalComponent, Page);

  Copy->Assign(nullptr);  // nothing to copy from
  EXPECT_EQ(Copy->Description, "source");
}

// AllDiff writes only the properties that differ from the source, with the left position as l. For
// example, B differs from A in Description "x" and left 5. Against nullptr, a plain component
// writes nothing, while a null band writes every stored property and then l and t.
TEST(ClassStreams, AllDiffWritesStoredPropertiesThenTheDifferences) {
  Start();
  TrepReport R(nullptr);
  auto* Page = new TrepReportPage(&R);
  auto* A = new TrepReportComponent(Page);
  auto* B = new TrepReportComponent(Page);
  B->Description = "x";
  B->SetLeft(5);
  EXPECT_EQ(U8(B->AllDiff(A)), "Description=\"x\"  l=\"5\"");
  EXPECT_EQ(U8(A->AllDiff(B)), "Description=\"\"  l=\"0\"") << "an emptied text differs from its source";
  EXPECT_EQ(U8(A->AllDiff(nullptr)), "");
  auto* Null = new TrepNullBand(Page);
  Null->SetBounds(7, 8, 0, 0);
  // Without a source object every stored property is written, and a null band adds its place.
  EXPECT_EQ(U8(Null->AllDiff(nullptr)), "Frame.Typ=\"0\" Height=\"0\" Left=\"7\" Top=\"8\" Width=\"0\" l=\"7\" t=\"8\"");

  // The prepared-pages store may keep other text in place of the base name.
  A->SetBaseName("TrepReportComponent Description=\"\"");
  EXPECT_EQ(A->BaseName(), "TrepReportComponent Description=\"\"");
}

// The seed template is read from a file beside this source. Each object except the report is
// copied into two new instances of its registered class: one through Assign, one through the text
// SaveToStream writes. Both copies must save the same.
TEST(ClassStreams, ACopyTakesWhatTheXMLTextWouldCarry) {
  // Every object of a full template (pages, memos with fonts and frames, shapes, pictures),
  // copied with Assign and through the text a stream carries, saves the same.
  Start();
  // Registers the engine's classes, so FindClass knows every class the template uses.
  repClassInitialization();
  TrepReport R(nullptr);
  std::ifstream In(std::filesystem::path(__FILE__).parent_path() / "fuzz/PrepareReport/seed-sizing-template.xml",
                  std::ios::binary);
  rt::TStringStream S(std::string((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>()));
  ASSERT_GT(S.Size(), 0);
  R.LoadFromStream(S);
  ASSERT_EQ(R.Errors().Count(), 0) << R.Errors().Text();
  int Copied = 0;
  for (TrepComponent* Source : R.AllObjects()) {
    if (Source == &R) continue;
    const rt::TClass Class = rt::FindClass(Source->ClassName());
    ASSERT_NE(Class, nullptr) << Source->ClassName();
    // NewInstance creates parentless objects, and unique_ptr frees them after each round.
    std::unique_ptr<rt::TObject> A(Class->NewInstance()), B(Class->NewInstance());
    auto* CopyA = dynamic_cast<TrepComponent*>(A.get());
    auto* CopyB = dynamic_cast<TrepComponent*>(B.get());
    ASSERT_TRUE(CopyA && CopyB) << Source->ClassName();
    CopyA->Assign(Source);
    rt::TMemoryStream Text;
    Source->SaveToStream(Text, false, true, false);
    Text.SetPosition(0);
    CopyB->LoadFromStream(Text);
    EXPECT_EQ(Saved(*CopyA, false), Saved(*CopyB, false)) << Source->Name();
    ++Copied;
  }
  // More than 200 copies shows that the template's objects were actually walked.
  EXPECT_GT(Copied, 200);
}

TEST(ClassStreams, PagesTheEngineNamesAndTheRegisteredItemClasses) {
  Start();
  repClassInitialization();
  EXPECT_EQ(rt::GetClass("TrepHighlight"), TrepHighlight::ClassInfo());
  EXPECT_EQ(rt::GetClass("TrepStyleItem"), TrepStyleItem::ClassInfo());
  TrepReport R(nullptr);
  auto* First = new TrepReportPage(&R);
  // CreateUniqueName numbers pages in creation order, giving Page1 and then Page2.
  First->CreateUniqueName();
  auto* Second = new TrepReportPage(&R);
  Second->CreateUniqueName();
  EXPECT_EQ(First->Name(), "Page1");
  EXPECT_EQ(Second->Name(), "Page2");
}

// What a template carries beside its objects' published properties comes back from its file:
// the position of a dataset on the data page and the template's own picture.
TEST(ClassStreams, DataPagePositionsAndTheReportPictureThroughSaveAndLoad) {
  Start();
  repClassInitialization();
  TrepReport Source(nullptr);
  // Both reports use silent mode, so reading problems are recorded in Errors instead of thrown.
  Source.EngineOptions.SilentMode = simSilent;
  auto* Data = new TrepDataPage(&Source);
  Data->SetName("Data");
  auto* DS = new TrepUserDataSet(Data);
  DS->SetName("Pumps");
  DS->SetLeft(10.6);
  DS->SetTop(20.4);
  // A 3 by 2 bitmap becomes the report picture, which is saved as ReportOptions.Picture.PropData.
  Source.ReportOptions.Picture().SetGraphic(std::make_unique<gfx::TBitmap>(3, 2));
  rt::TStringStream Out;
  Source.SaveToStream(Out);
  const std::string Xml = Out.DataString();
  EXPECT_NE(Xml.find("ReportOptions.Picture.PropData=\""), std::string::npos) << Xml;

  TrepReport Loaded(nullptr);
  Loaded.EngineOptions.SilentMode = simSilent;
  rt::TStringStream In(Xml);
  Loaded.LoadFromStream(In);
  EXPECT_EQ(Loaded.Errors().Count(), 0) << Loaded.Errors().Text();
  auto* Back = dynamic_cast<TrepUserDataSet*>(Loaded.FindObject("Pumps"));
  ASSERT_NE(Back, nullptr);
  // Whole pixels: 10.6 is kept as 11.
  EXPECT_EQ(Back->Left(), 11);
  // The top of 20.4 is kept as 20.
  EXPECT_EQ(Back->Top(), 20);
  EXPECT_EQ(Loaded.ReportOptions.Picture().Width(), 3);
  EXPECT_EQ(Loaded.ReportOptions.Picture().Height(), 2);
  rt::TStringStream Again;
  Loaded.SaveToStream(Again);
  // The second save matches the first byte for byte, so positions that were already rounded stay
  // the same.
  EXPECT_EQ(Again.DataString(), Xml);
  // A report without a picture writes none.
  Loaded.ReportOptions.Clear();
  rt::TStringStream Cleared;
  Loaded.SaveToStream(Cleared);
  EXPECT_EQ(Cleared.DataString().find("ReportOptions.Picture"), std::string::npos);
}
