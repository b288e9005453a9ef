// Report scripts driving the report library through its bindings, one small report per class:
// the engine's placing operations and anchors (with a hyperlink that follows an anchor), the
// outline, the prepared pages, the post-processor, the report's variables and styles, wide string
// lists, variable lists and arrays, a component's lists, a memo's lines and 8-bit text; IIF and
// the aggregates; and Free, which destroys only what the script made.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/rt/Unicode.h"
#include "report/engine/repClass.h"
#include "report/engine/repClassRTTI.h"
#include "report/engine/repEngine.h"
#include "report/engine/repExpression.h"
#include "report/engine/repPreviewPages.h"
#include "report/engine/repVariables.h"
#include "tests/report/EngineSetup.h"
#include "tests/report/engine/NullPreview.h"
#include "tests/report/MemoText.h"
#include "tests/report/engine/A4Page.h"

namespace {

using memotext::Plain;

// A preview that notes the pages it is asked to show.
struct TPageLog : TNullPreview {
  std::vector<std::string> Shown;
  void ShowPage(int PageNo, int Top) override { Shown.push_back(std::to_string(PageNo) + "/" + std::to_string(Top)); }
};

// A4 with 10 mm margins: a title (40 high, memo TitleMemo), three master rows (30 high, memo
// RowMemo "[Line#]"), a summary (30 high, memo SumMemo) and a child band Extra (20 high, memo
// ExtraMemo "extra") that nothing prints unless a script shows it. Each band's OnBeforePrint
// calls the script procedure <band name>Print when the script has one.
struct Bindings {
  enginesetup::TStartedWithScripts Started;
  TrepReport Report{nullptr};
  TrepReportPage* Page;
  TrepMemoView* TitleMemo;

  Bindings() {
    Report.EngineOptions.SilentMode = simSilent;
    Report.EngineOptions.DestroyForms = false;
    Page = a4page::New(Report, "Page1");
    auto* Title = Band<TrepReportTitle>("Title", 0, 40);
    TitleMemo = a4page::Memo(Title, "TitleMemo", 0, 0, 300, 20, u"title");
    auto* Rows = Band<TrepMasterData>("Rows", 60, 30);
    Rows->SetRowCount(3);
    a4page::Memo(Rows, "RowMemo", 0, 0, 200, 20, u"[Line#]");
    a4page::Memo(Band<TrepReportSummary>("Summary", 120, 30), "SumMemo", 0, 0, 600, 20, u"");
    a4page::Memo(Band<TrepChild>("Extra", 180, 20), "ExtraMemo", 0, 0, 200, 20, u"extra");
  }
  template <class T>
  T* Band(const char* Name, double Top, double Height) {
    auto* B = new T(Page);
    B->SetName(Name);
    B->SetBounds(0, Top, 700, Height);
    return B;
  }
  // Prepares with Script; the events of the bands whose procedures the script declares.
  bool Prepare(const std::string& Script) {
    for (const char* B : {"Title", "Rows", "Summary", "Extra"})
      if (Script.find(std::string("procedure ") + B + "Print") != std::string::npos)
        dynamic_cast<TrepBand*>(Report.FindObject(B))->OnBeforePrint = std::string(B) + "Print";
    Report.ScriptText().SetText(Script);
    return Report.PrepareReport();
  }
  TrepPreviewPages& Pages() { return *static_cast<TrepPreviewPages*>(Report.PreviewPages()); }
  // "text@page/top" of every prepared memo named Name, pages counted from 1, tops rounded.
  std::vector<std::string> Placed(const std::string& Name) {
    std::vector<std::string> R;
    for (int I = 0; I < Pages().Count(); ++I)
      for (TrepComponent* C : Pages().GetPage(I)->AllObjects())
        if (auto* M = dynamic_cast<TrepMemoView*>(C); M && M->Name() == Name)
          R.push_back(Plain(M) + "@" + std::to_string(I + 1) + "/" + std::to_string(std::lround(M->AbsTop())));
    return R;
  }
  std::string Text(const std::string& Name) {
    std::vector<std::string> P = Placed(Name);
    return P.empty() ? std::string("<none>") : P[0].substr(0, P[0].find('@'));
  }
};

// Page tops: the title at 0, rows below it from 40.
struct Case {
  const char* What;
  std::function<void(Bindings&)> Setup;
  const char* Script;
  std::function<void(Bindings&)> Check;
};

void NoSetup(Bindings&) {}

const Case Cases[] = {
    {"the engine places pages, bands and anchors",
     NoSetup,
     "var N: Integer;\n"
     "procedure RowsPrint(Sender: TrepComponent);\n"
     "begin\n"
     "  N := N + 1;\n"
     "  if N = 2 then begin Engine.NewPage; Engine.AddAnchor('Second'); end;\n"
     "end;\n"
     "procedure SummaryPrint(Sender: TrepComponent);\n"
     "begin\n"
     "  Engine.ShowBand(Extra);\n"
     "  SumMemo.Text := IntToStr(Engine.GetAnchorPage('Second')) + ' ' + IntToStr(Engine.GetAnchorPage('Nowhere')) +\n"
     "    ' ' + FloatToStr(Round(Engine.FreeSpace));\n"
     "end;\n"
     "begin end.",
     [](Bindings& B) {
       EXPECT_EQ(B.Placed("RowMemo"), (std::vector<std::string>{"1@1/40", "2@2/0", "3@2/30"}));
       EXPECT_EQ(B.Placed("ExtraMemo"), (std::vector<std::string>{"extra@2/60"}));
       // The anchor's page, 1 for an unknown anchor, and 1046.93 - 80 pixels left under Extra.
       EXPECT_EQ(B.Placed("SumMemo"), (std::vector<std::string>{"2 1 967@2/80"}));
     }},
    {"the engine moves to the next column",
     [](Bindings& B) { B.Page->SetColumns(2); },
     "var N: Integer;\n"
     "procedure RowsPrint(Sender: TrepComponent);\n"
     "begin\n"
     "  N := N + 1;\n"
     "  if N = 3 then Engine.NewColumn;\n"
     "end;\n"
     "begin end.",
     [](Bindings& B) {
       // The third row heads the second column, under the title.
       EXPECT_EQ(B.Placed("RowMemo"), (std::vector<std::string>{"1@1/40", "2@1/70", "3@1/40"}));
       std::vector<double> Lefts;
       for (TrepComponent* C : B.Pages().GetPage(0)->AllObjects())
         if (C->Name() == "RowMemo") Lefts.push_back(C->AbsLeft());
       ASSERT_EQ(Lefts.size(), 3u);
       EXPECT_NEAR(Lefts[2] - Lefts[0], B.Page->ColumnWidth * fr01cm, 1e-6);
     }},
    {"the engine stops the report",
     NoSetup,
     "var N: Integer;\n"
     "procedure RowsPrint(Sender: TrepComponent);\n"
     "begin\n"
     "  N := N + 1;\n"
     "  if N = 2 then Engine.StopReport;\n"
     "end;\n"
     "begin end.",
     [](Bindings& B) {
       EXPECT_EQ(B.Placed("SumMemo"), std::vector<std::string>{});
       EXPECT_TRUE(B.Report.Terminated());
     }},
    {"a late value waits for ProcessObject and shows in the macro list",
     [](Bindings& B) { B.TitleMemo->Processing().ProcessAt = paCustom; B.TitleMemo->SetText(u"[N]"); },
     "var N: Integer;\n"
     "procedure RowsPrint(Sender: TrepComponent);\n"
     "begin N := N + 1; end;\n"
     "procedure SummaryPrint(Sender: TrepComponent);\n"
     "var L: TWideStrings;\n"
     "begin\n"
     "  Engine.ProcessObject(TitleMemo);\n"
     "  L := Engine.GetPostProcessor.GetMacroList('TitleMemo');\n"
     "  SumMemo.Text := IntToStr(L.Count) + ' ' + Trim(L[0]) + ' ' +\n"
     "    BoolToStr(Engine.GetPostProcessor.GetMacroList('Nothing') = nil);\n"
     "end;\n"
     "begin N := 0; end.",
     [](Bindings& B) {
       EXPECT_EQ(B.Text("TitleMemo"), "3");
       EXPECT_EQ(B.Text("SumMemo"), "1 3 -1");
     }},
    {"the outline takes items at the engine's position, nested by level",
     NoSetup,
     "var N: Integer;\n"
     "procedure RowsPrint(Sender: TrepComponent);\n"
     "begin\n"
     "  N := N + 1;\n"
     "  Outline.LevelRoot;\n"
     "  Outline.AddItem('Row ' + IntToStr(N));\n"
     "  Outline.AddItem('Detail ' + IntToStr(N));\n"
     "  Outline.LevelUp;\n"
     "  Outline.LevelUp;\n"
     "  if N = 3 then Outline.AddItem('Last');\n"
     "end;\n"
     "begin end.",
     [](Bindings& B) {
       TrepCustomOutline& O = *B.Pages().Outline();
       auto Items = [&O] {
         std::vector<std::string> R;
         for (int I = 0; I < O.Count(); ++I) {
           std::string Text;
           int Page = 0, Top = 0;
           O.GetItem(I, Text, Page, Top);
           R.push_back(Text + "@" + std::to_string(Page + 1) + "/" + std::to_string(Top));
         }
         return R;
       };
       O.LevelRoot();
       EXPECT_EQ(Items(), (std::vector<std::string>{"Row 1@1/40", "Row 2@1/70", "Row 3@1/100", "Last@1/100"}));
       O.LevelDown(1);
       EXPECT_EQ(Items(), (std::vector<std::string>{"Detail 2@1/70"}));
     }},
    {"the prepared pages: count, current page, a page's objects, a changed object, writing elsewhere",
     NoSetup,
     "var N: Integer;\n"
     "procedure RowsPrint(Sender: TrepComponent);\n"
     "begin\n"
     "  N := N + 1;\n"
     "  if N = 2 then Engine.NewPage;\n"
     "end;\n"
     "procedure SummaryPrint(Sender: TrepComponent);\n"
     "var M: TrepMemoView; Y: Extended;\n"
     "begin\n"
     "  M := TrepMemoView(PreviewPages.Page[0].FindObject('TitleMemo'));\n"
     "  SumMemo.Text := IntToStr(PreviewPages.Count) + ' ' + IntToStr(PreviewPages.CurPage) + ' ' + Trim(M.Text);\n"
     "  M.Text := 'changed';\n"
     "  PreviewPages.ModifyObject(M);\n"
     "  Y := Engine.CurY;\n"
     "  PreviewPages.CurPage := 0;\n"
     "  Engine.CurY := 500;\n"
     "  Engine.ShowBand(Extra);\n"
     "  PreviewPages.CurPage := PreviewPages.Count - 1;\n"
     "  Engine.CurY := Y;\n"
     "end;\n"
     "begin end.",
     [](Bindings& B) {
       EXPECT_EQ(B.Placed("SumMemo"), (std::vector<std::string>{"2 1 title@2/60"}));
       EXPECT_EQ(B.Placed("TitleMemo"), (std::vector<std::string>{"changed@1/0"}));
       EXPECT_EQ(B.Placed("ExtraMemo"), (std::vector<std::string>{"extra@1/500"}));
     }},
    {"the report: its variables, styles, expressions and datasets",
     [](Bindings& B) { B.TitleMemo->SetText(u"[Valve]"); },
     "var S: TrepStyleItem; L: TStringList;\n"
     "begin\n"
     "  Report.Variables['Valve'] := '''FV-101''';\n"
     "  S := Report.Styles.Add;\n"
     "  S.Name := 'Big';\n"
     "  S.Color := 255;\n"
     "  TitleMemo.Style := 'Big';\n"
     "  Report.Styles.Apply;\n"
     "  L := TStringList.Create;\n"
     "  Report.Styles.GetList(L);\n"
     "  SumMemo.Text := L.Text + IntToStr(Report.Styles.Count) + ' ' + Report.Styles[0].Name + ' ' +\n"
     "    Report.Styles.Find('big').Name + ' ' + IntToStr(Report.Calc('1 + 2')) + ' ' +\n"
     "    BoolToStr(Report.GetDataset('Nothing') = nil) + ' ' + BoolToStr(Report.Terminated);\n"
     "  L.Free;\n"
     "end.",
     [](Bindings& B) {
       EXPECT_EQ(B.Text("TitleMemo"), "FV-101");
       EXPECT_EQ(B.Text("SumMemo"), "Big\r\n1 Big Big 3 -1 0");
       for (TrepComponent* C : B.Pages().GetPage(0)->AllObjects()) {
         if (C->Name() == "TitleMemo") {
           EXPECT_EQ(dynamic_cast<TrepView*>(C)->Color(), 255);
         }
       }
     }},
    {"lists of the script's own: wide strings, variables, arrays, styles; the global variables",
     NoSetup,
     "var W: TWideStrings; V: TrepVariables; A: TrepArray; S: TrepStyles; M: TMemoryStream; T: TStringList;\n"
     "  Out: String;\n"
     "begin\n"
     "  W := TWideStrings.Create;\n"
     "  W.Add('b'); W.Add('x'); W.Insert(2, 'd'); W.AddObject('e', Report);\n"
     "  W[0] := 'a';\n"
     "  W.Delete(1);\n"
     "  Out := W.Text + IntToStr(W.Count) + IntToStr(W.IndexOf('e')) + ' ' + BoolToStr(W.Objects[2] = Report);\n"
     "  W.Objects[2] := nil;\n"
     "  M := TMemoryStream.Create;\n"
     "  W.SaveToStream(M);\n"
     "  Out := Out + ' ' + IntToStr(M.Size) + BoolToStr(W.Objects[2] = nil);\n"
     "  T := TStringList.Create;\n"
     "  T.Text := 'p' + #13#10 + 'q';\n"
     "  M.Clear;\n"
     "  T.SaveToStream(M);\n"
     "  M.Position := 0;\n"
     "  W.LoadFromStream(M);\n"
     "  Out := Out + ' ' + W[1] + IntToStr(W.Count);\n"
     "  W.Text := 'x' + #13#10 + 'y';\n"
     "  Out := Out + ' ' + W[1];\n"
     "  V := TrepVariables.Create;\n"
     "  V['k'] := 7; V['K'] := V['k'] + 1;\n"
     "  Out := Out + ' ' + IntToStr(V['k']) + IntToStr(V.Count);\n"
     "  A := TrepArray.Create;\n"
     "  A[1] := 'one'; A['two'] := 2;\n"
     "  Out := Out + ' ' + A[1] + IntToStr(A['two']);\n"
     "  S := TrepStyles.Create(Report);\n"
     "  S.Add.Name := 'Own';\n"
     "  Out := Out + ' ' + S[0].Name + IntToStr(Report.Styles.Count);\n"
     "  Out := Out + ' ' + repGlobalVariables['Plant'];\n"
     "  repGlobalVariables['Plant'] := 'changed';\n"
     "  Out := Out + ' ' + repGlobalVariables['Plant'];\n"
     "  SumMemo.Text := Out;\n"
     "  W.Free; V.Free; A.Free; S.Free; M.Free; T.Free;\n"
     "end.",
     [](Bindings& B) {
       EXPECT_EQ(B.Text("SumMemo"), "a\r\nd\r\ne\r\n32 -1 18-1 q2 y 81 one2 Own0 North changed");
       // The script wrote its own copy of the process-wide variables.
       EXPECT_EQ(rt::VarToStr(GlobalVariables().Variables("Plant")), "North");
     }},
    {"a script's Insert puts a new line before the one at its index",
     NoSetup,
     "var L: TWideStrings; Out: String;\n"
     "begin\n"
     "  L := TWideStrings.Create;\n"
     "  L.Add('a'); L.Add('b');\n"
     "  L.Insert(0, 'z'); L.Insert(2, 'y'); L.Insert(4, 'x');\n"
     "  Out := IntToStr(L.Count) + ' ' + L[0] + L[1] + L[2] + L[3] + L[4];\n"
     "  try L.Insert(6, 'w'); except Out := Out + ' refused'; end;\n"
     "  SumMemo.Text := Out + ' ' + IntToStr(L.Count);\n"
     "  L.Free;\n"
     "end.",
     [](Bindings& B) { EXPECT_EQ(B.Text("SumMemo"), "5 zaybx refused 5"); }},
    {"a component's lists, a memo's lines and its text in the font's 8-bit code page",
     [](Bindings& B) { B.TitleMemo->Font().SetCharset(204); },
     "var L: TWideStrings; I: Integer; Names: String;\n"
     "procedure SummaryPrint(Sender: TrepComponent);\n"
     "begin\n"
     "  Engine.ShowBand(Extra);\n"
     "end;\n"
     "begin\n"
     "  for I := 0 to Page1.Objects.Count - 1 do Names := Names + TrepComponent(Page1.Objects[I]).Name + ',';\n"
     "  Names := Names + ' ' + IntToStr(Page1.AllObjects.Count) + ' ' + IntToStr(Rows.Objects.Count);\n"
     "  L := TWideStrings.Create;\n"
     "  L.Add('first');\n"
     "  ExtraMemo.Lines := L;\n"
     "  ExtraMemo.Lines.Add('second');\n"
     "  L.Free;\n"
     "  TitleMemo.AnsiText := #$CF#$F0#$E8;\n"
     "  SumMemo.Text := Names + ' ' + IntToStr(ExtraMemo.Lines.Count) + ' ' + IntToStr(Ord(Copy(TitleMemo.AnsiText, 3, 1)));\n"
     "end.",
     [](Bindings& B) {
       EXPECT_EQ(B.Text("SumMemo"), "Title,Rows,Summary,Extra, 8 1 2 232");
       EXPECT_EQ(B.Text("TitleMemo"), "\xd0\x9f\xd1\x80\xd0\xb8");  // the Cyrillic text, read by code page 1251
       EXPECT_EQ(B.Text("ExtraMemo"), "first\r\nsecond");
     }},
    {"IIF and the aggregates in expressions",
     [](Bindings& B) {
       dynamic_cast<TrepMemoView*>(B.Report.FindObject("SumMemo"))
           ->SetText(u"[COUNT(Rows)] [SUM(<Line#>, Rows)] [MAX(<Line#>, Rows)] [IIF(COUNT(Rows) = 3, 'three', 'other')]");
     },
     "begin end.",
     [](Bindings& B) { EXPECT_EQ(B.Text("SumMemo"), "3 6 3 three"); }},
};

} // namespace

TEST(ScriptBindings, ScriptsDriveTheReportClasses) {
  GlobalVariables().SetVariables("Plant", rt::Variant("North"));
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    Bindings B;
    C.Setup(B);
    const bool Prepared = B.Prepare(C.Script);
    EXPECT_EQ(B.Report.Errors().Text(), "");
    if (!B.Report.Terminated()) {
      EXPECT_TRUE(Prepared);
    }
    C.Check(B);
  }
  GlobalVariables().DeleteVariable("Plant");
}

// Bracketed expressions, a variable holding one and an aggregate are compiled in the report's
// own script language, whichever of the four it is.
TEST(ScriptBindings, ExpressionsCompileInEveryScriptLanguage) {
  const struct {
    const char* Language;
    const char* Script;
  } Languages[] = {{"PascalScript", "begin end."}, {"D++Uderir", "{}"}, {"RiravUdevad", ""}, {"JScript", ""}};
  for (const auto& L : Languages) {
    SCOPED_TRACE(L.Language);
    Bindings B;
    B.Report.ScriptLanguage = L.Language;
    B.Report.Variables().SetVariables("Twice", u"<Line#> * 2");
    dynamic_cast<TrepMemoView*>(B.Report.FindObject("RowMemo"))->SetText(u"1+2 is [1+2], [Twice]");
    dynamic_cast<TrepMemoView*>(B.Report.FindObject("SumMemo"))->SetText(u"[SUM(<Line#> * 10, Rows)] [(2+3)*4]");
    EXPECT_TRUE(B.Prepare(L.Script));
    EXPECT_EQ(B.Report.Errors().Text(), "");
    EXPECT_EQ(B.Placed("RowMemo"), (std::vector<std::string>{"1+2 is 3, 2@1/40", "1+2 is 3, 4@1/70", "1+2 is 3, 6@1/100"}));
    EXPECT_EQ(B.Text("SumMemo"), "60 20");
  }
}

// Assign between the runtime's string lists and a memo's wide lines, every way and in every
// syntax: list to lines, lines to lines, lines to list, and Lines := a list; each line keeps its
// object through all four. Each stopped the preparation with "Cannot assign a TStringList to a
// TWideStrings" (and the like) before.
TEST(ScriptBindings, AMemosLinesAndAStringListAssignEachOtherInEverySyntax) {
  const struct {
    const char* Language;
    const char* Script;
  } Languages[] = {
      {"PascalScript",
       "var SL, Back: TStringList;\n"
       "begin\n"
       "  SL := TStringList.Create; SL.AddObject('one', TitleMemo); SL.Add('two');\n"
       "  TitleMemo.Lines.Assign(SL);\n"
       "  SumMemo.Lines.Assign(TitleMemo.Lines);\n"
       "  Back := TStringList.Create; Back.Add('gone'); Back.Assign(SumMemo.Lines);\n"
       "  ExtraMemo.Lines := Back;\n"
       "  SumMemo.Lines.Add(IntToStr(Back.Count) + Back[1] + IntToStr(ExtraMemo.Lines.Count));\n"
       "  Back.Free; SL.Free;\n"
       "end."},
      {"D++Uderir",
       "TStringList SL, Back;\n"
       "{\n"
       "  SL = new TStringList; SL.AddObject(\"one\", TitleMemo); SL.Add(\"two\");\n"
       "  TitleMemo.Lines.Assign(SL);\n"
       "  SumMemo.Lines.Assign(TitleMemo.Lines);\n"
       "  Back = new TStringList; Back.Add(\"gone\"); Back.Assign(SumMemo.Lines);\n"
       "  ExtraMemo.Lines = Back;\n"
       "  SumMemo.Lines.Add(IntToStr(Back.Count) + Back[1] + IntToStr(ExtraMemo.Lines.Count));\n"
       "  delete Back; delete SL;\n"
       "}"},
      {"RiravUdevad",
       "Dim SL, Back\n"
       "Set SL = New TStringList\nSL.AddObject(\"one\", TitleMemo)\nSL.Add(\"two\")\n"
       "TitleMemo.Lines.Assign(SL)\n"
       "SumMemo.Lines.Assign(TitleMemo.Lines)\n"
       "Set Back = New TStringList\nBack.Add(\"gone\")\nBack.Assign(SumMemo.Lines)\n"
       "ExtraMemo.Lines = Back\n"
       // (Back's lines are read back through ExtraMemo's below.)
       "SumMemo.Lines.Add(IntToStr(Back.Count) + \"two\" + IntToStr(ExtraMemo.Lines.Count))\n"
       "Delete Back\nDelete SL\n"},
      {"JScript",
       "var SL = new TStringList; SL.AddObject(\"one\", TitleMemo); SL.Add(\"two\");\n"
       "TitleMemo.Lines.Assign(SL);\n"
       "SumMemo.Lines.Assign(TitleMemo.Lines);\n"
       "var Back = new TStringList; Back.Add(\"gone\"); Back.Assign(SumMemo.Lines);\n"
       "ExtraMemo.Lines = Back;\n"
       "SumMemo.Lines.Add(IntToStr(Back.Count) + Back[1] + IntToStr(ExtraMemo.Lines.Count));\n"
       "delete Back; delete SL;\n"},
  };
  for (const auto& L : Languages) {
    SCOPED_TRACE(L.Language);
    Bindings B;
    B.Report.ScriptLanguage = L.Language;
    EXPECT_TRUE(B.Prepare(L.Script)) << B.Report.Errors().Text();
    EXPECT_EQ(B.Report.Errors().Text(), "");
    EXPECT_EQ(B.Text("TitleMemo"), "one\r\ntwo");
    EXPECT_EQ(B.Text("SumMemo"), "one\r\ntwo\r\n2two2");
    const TrepWideStrings& Extra = dynamic_cast<TrepMemoView*>(B.Report.FindObject("ExtraMemo"))->Lines();
    ASSERT_EQ(Extra.Count(), 2);
    EXPECT_EQ(Extra.Get(1), u"two");
    EXPECT_EQ(Extra.GetObject(0), B.TitleMemo);
    EXPECT_EQ(Extra.GetObject(1), nullptr);
  }
  // The engine's own lists: a wide list and a runtime list into each other, objects kept.
  TrepWideStrings Wide;
  rt::TStringList List;
  List.AddObject("a", &List);
  List.Add("b");
  Wide.Add(u"gone");
  Wide.Assign(List);
  ASSERT_EQ(Wide.Count(), 2);
  EXPECT_EQ(Wide.GetObject(0), &List);
  rt::TStringList Again;
  Wide.AssignTo(Again);
  EXPECT_EQ(Again.Text(), "a\r\nb\r\n");
  EXPECT_EQ(Again.Objects(0), &List);
}

// What a list does not take, nil included, is refused as the base class refuses it, in the name of
// the list's own class: a runtime string list, a memo's lines (a TrepWideStrings, whatever name
// scripts know the class by) by Assign, and nil by setting Lines. The list keeps its lines.
// Assign(nil) emptied both before, and a band named the abstract TWideStrings.
TEST(ScriptBindings, AssignRefusesWhatAListDoesNotTakeInEverySyntax) {
  const struct {
    const char* Language;
    const char* Script;  // %s: the statement
  } Languages[] = {
      {"PascalScript", "var SL: TStringList;\nbegin\n  SL := TStringList.Create; SL.Add('kept');\n  %s;\nend."},
      {"D++Uderir", "TStringList SL;\n{\n  SL = new TStringList; SL.Add(\"kept\");\n  %s;\n}"},
      {"RiravUdevad", "Dim SL\nSet SL = New TStringList\nSL.Add(\"kept\")\n%s\n"},
      {"JScript", "var SL = new TStringList; SL.Add(\"kept\");\n%s;\n"},
  };
  const struct {
    const char* Statement;
    const char* Error;
  } Statements[] = {
      {"SL.Assign(nil)", "Cannot assign a Nil to a TStringList"},
      {"SL.Assign(Rows)", "Cannot assign a TrepMasterData to a TStringList"},
      {"TitleMemo.Lines.Assign(nil)", "Cannot assign a Nil to a TrepWideStrings"},
      {"TitleMemo.Lines.Assign(Rows)", "Cannot assign a TrepMasterData to a TrepWideStrings"},
  };
  for (const auto& L : Languages) {
    for (const auto& St : Statements) {
      std::string Script = L.Script;
      Script.replace(Script.find("%s"), 2, St.Statement);
      SCOPED_TRACE(std::string(L.Language) + ": " + St.Statement);
      Bindings B;
      B.Report.ScriptLanguage = L.Language;
      EXPECT_FALSE(B.Prepare(Script));
      EXPECT_NE(B.Report.Errors().Text().find(St.Error), std::string::npos) << B.Report.Errors().Text();
      EXPECT_EQ(B.TitleMemo->Lines().GetText(), u"title\r\n");
    }
  }
  // Pascal sets the lines to nil as well.
  Bindings B;
  EXPECT_FALSE(B.Prepare("begin TitleMemo.Lines := nil; end."));
  EXPECT_NE(B.Report.Errors().Text().find("Cannot assign a Nil to a TrepWideStrings"), std::string::npos)
      << B.Report.Errors().Text();
}

// An anchor exists only when a script makes one: a hyperlink to it shows the anchor's page at
// its position.
TEST(ScriptBindings, AHyperlinkFollowsAnAnchorTheScriptMade) {
  Bindings B;
  B.TitleMemo->Hyperlink().Kind = hkAnchor;
  B.TitleMemo->Hyperlink().Value = "Second";
  ASSERT_TRUE(B.Prepare("var N: Integer;\n"
                        "procedure RowsPrint(Sender: TrepComponent);\n"
                        "begin\n"
                        "  N := N + 1;\n"
                        "  if N = 3 then begin Engine.NewPage; Engine.AddAnchor('Second'); end;\n"
                        "end;\n"
                        "begin end."))
      << B.Report.Errors().Text();
  ASSERT_EQ(B.Pages().Count(), 2);
  TPageLog Preview;
  B.Report.SetPreview(&Preview);
  const int M = static_cast<int>(std::lround(10 * fr01cm));
  for (TrepMouseIntEvents E : {meMouseMove, meClick}) {
    TrepPreviewIntEventParams P;
    P.MouseEventType = E;
    B.Pages().ObjectOver(0, M + 10, M + 10, rt::mbLeft, 0, 1, 0, 0, P);
  }
  B.Report.SetPreview(nullptr);
  EXPECT_EQ(Preview.Shown, std::vector<std::string>{"2/0"});
}

// The objects the report hands its script are the report's: freeing one is a script error that
// names it, the report stops with that message, and everything is still there. What the script
// made it frees.
TEST(ScriptBindings, AScriptFreesOnlyWhatItMade) {
  struct FreeCase {
    const char* Statement;
    const char* Error;  // empty: none
  } Cases[] = {
      {"Report.Free", "Cannot free Report: the script did not create it"},
      {"Engine.Free", "Cannot free Engine: the script did not create it"},
      {"PreviewPages.Free", "Cannot free PreviewPages: the script did not create it"},
      {"Outline.Free", "Cannot free Outline: the script did not create it"},
      {"Report.Variables.Free", "Cannot free TrepVariables: the script did not create it"},
      {"TitleMemo.Free", "Cannot free TitleMemo: the script did not create it"},
      {"L := TStringList.Create; L.Add('x'); L.Free; TitleMemo.Text := 'freed'", ""},
      {"M := TrepMemoView.Create(Title); M.Name := 'Made'; M.Free; TitleMemo.Text := 'freed'", ""},
  };
  for (const FreeCase& C : Cases) {
    SCOPED_TRACE(C.Statement);
    Bindings B;
    const bool Prepared = B.Prepare(std::string("var L: TStringList; M: TrepMemoView;\nbegin\n  ") + C.Statement + ";\nend.");
    if (*C.Error) {
      EXPECT_FALSE(Prepared);
      EXPECT_NE(B.Report.Errors().Text().find(C.Error), std::string::npos) << B.Report.Errors().Text();
      // The report and its parts live on: it prepares again without the call.
      ASSERT_TRUE(B.Prepare("begin end.")) << B.Report.Errors().Text();
      EXPECT_EQ(B.Text("TitleMemo"), "title");
    } else {
      EXPECT_TRUE(Prepared) << B.Report.Errors().Text();
      EXPECT_EQ(B.Text("TitleMemo"), "freed");
    }
  }
}

// The engine's placing operations and the page it fills belong to a preparation: outside one, for
// a page that does not exist, or showing a band from its own event without end, the script stops
// with an error.
TEST(ScriptBindings, PlacingThatCannotWorkIsAScriptError) {
  const std::pair<const char*, const char*> Cases[] = {
      {"begin Engine.NewPage; end.", "Engine.NewPage works only while the report is being prepared"},
      {"begin Engine.ShowBand(Extra); end.", "Engine.ShowBand works only while the report is being prepared"},
      {"procedure SummaryPrint(Sender: TrepComponent); begin PreviewPages.CurPage := 5; end; begin end.",
       "PreviewPages.CurPage: there is no page 5"},
      {"procedure TitlePrint(Sender: TrepComponent); begin Engine.ShowBand(Title); end; begin end.",
       "Stack overflow"},
  };
  for (const auto& [Script, Error] : Cases) {
    SCOPED_TRACE(Script);
    Bindings B;
    EXPECT_FALSE(B.Prepare(Script));
    EXPECT_NE(B.Report.Errors().Text().find(Error), std::string::npos) << B.Report.Errors().Text();
  }
}

// The classes the module registers with the ancestors scripts see, and IIF and the aggregates
// registered as functions of their own categories that give 0 outside a report.
TEST(ScriptBindings, RegistrationsOfTheModule) {
  enginesetup::StartEngine();
  enginesetup::AddScriptModules();
  TscScript S;
  S.AddRTTI();
  const std::pair<const char*, const char*> Ancestors[] = {
      {"TrepCustomEngine", "TPersistent"},     {"TrepEngine", "TrepCustomEngine"},
      {"TrepCustomOutline", "TPersistent"},    {"TrepOutline", "TrepCustomOutline"},
      {"TrepPostProcessor", "TPersistent"},    {"TrepCustomPreviewPages", "TObject"},
      {"TrepPreviewPages", "TrepCustomPreviewPages"}, {"TWideStrings", "TPersistent"},
      {"TrepVariables", "TCollection"},        {"TrepStyles", "TCollection"},
      {"TrepArray", "TCollection"},            {"TPngImage", "TGraphic"},
      {"TrepCustomPreview", "TCustomControl"}, {"TrepDMPPage", "TrepReportPage"},
      {"TrepSysMemoView", "TrepCustomMemoView"}, {"TrepOverlay", "TrepBand"},
  };
  for (const auto& [Class, Ancestor] : Ancestors) {
    TscClassVariable* C = S.FindClass(Class);
    ASSERT_NE(C, nullptr) << Class;
    EXPECT_EQ(C->Ancestor(), Ancestor) << Class;
  }
  const std::pair<const char*, const char*> Functions[] = {
      {"DayOf", "ctDate"}, {"IIF", "ctOther"}, {"SUM", "ctAggregate"}, {"AVG", "ctAggregate"},
      {"MIN", "ctAggregate"}, {"MAX", "ctAggregate"}, {"COUNT", "ctAggregate"}};
  for (const auto& [Name, Category] : Functions) {
    auto* F = dynamic_cast<TscMethodHelper*>(S.Find(Name));
    ASSERT_NE(F, nullptr) << Name;
    EXPECT_EQ(F->Category, Category) << Name;
    EXPECT_FALSE(F->IsMacro) << Name;
  }
  EXPECT_EQ(rt::VarToStr(S.Evaluate("IIF(True, 1, 2) + SUM(5) + COUNT")), "0");
  EXPECT_NE(S.Find("repGlobalVariables"), nullptr);

  // A script that knows no TPersistent gets no TWideStrings, and the rest all the same.
  TscScript Bare;
  repClassRTTI::TFunctions Module(&Bare);
  EXPECT_EQ(Bare.FindClass("TWideStrings"), nullptr);
  EXPECT_NE(Bare.FindClass("TrepReport"), nullptr);
  EXPECT_NE(Bare.FindClass("TrepOutline"), nullptr);
}

