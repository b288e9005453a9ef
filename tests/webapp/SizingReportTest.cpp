// The data sheet and chart page fill over the shipped template: every valve case, Cv and flow
// mode, liquid, gas and steam, gauge and absolute; each run starting from the stored template;
// typed texts kept literal.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>

#include "platform/gfx/MetafileCanvas.h"
#include "platform/gfx/Picture.h"
#include "platform/rt/Unicode.h"
#include "report/engine/repClass.h"
#include "webapp/SizingReport.h"
#include "webapp/SizingTemplate.h"
#include "tests/webapp/SizingInputs.h"

using webapp::TSizingReportInputs;

namespace {

// A gate valve sized for a liquid in Cv mode, gauge psig; every grid cell names its place
// ("r3c2"), so a cell read from the wrong row or column shows.
TSizingReportInputs GateLiquid() {
  TSizingReportInputs In = webtest::WaterOnSlidingGate();
  In.Version = "3.1";
  In.Prefs.NameApply = true;
  In.Prefs.EmailApply = false;
  In.SelectedSize = 0.75f;
  In.GageP = true;
  In.TagNo = "FV-101";
  In.CvMode = true;
  In.DesignCvText = "12.5";
  In.UpDiam = "1.50 in";
  In.Notes = "First note\r\nSecond note";
  In.Grid.resize(10);
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 5; ++c)
      In.Grid[static_cast<std::size_t>(r)].push_back("r" + std::to_string(r) + "c" + std::to_string(c));
  return In;
}

// Each test gets a fresh fixture, so SetUp loads the shipped template into R once per test. M
// throws with the memo's name when FindObject finds nothing or finds an object that is not a memo,
// since dynamic_cast gives null in both cases, so a renamed or retyped template object fails the
// test by name.
class SizingReport : public ::testing::Test {
protected:
  void SetUp() override { webapp::LoadSizingTemplate(R); }
  TrepCustomMemoView& M(const std::string& Name) {
    auto* Memo = dynamic_cast<TrepCustomMemoView*>(R.FindObject(Name));
    if (!Memo) throw std::runtime_error("no memo " + Name);
    return *Memo;
  }
  // The memo's text without the line end the memo adds after its last line.
  std::string T(const std::string& Name) {
    std::string S = rt::Utf16ToUtf8(M(Name).Text());
    // Only one trailing CRLF is removed. For example, "Lin\r\n" reads as "Lin", while "a\r\n\r\n"
    // keeps its inner "\r\n", so an extra blank line would still show in a comparison.
    if (S.size() >= 2 && S.compare(S.size() - 2, 2, "\r\n") == 0) S.resize(S.size() - 2);
    return S;
  }
  // Works for any report object, not only memos, so pages and pictures are checked through it too.
  bool Shown(const std::string& Name) { return R.FindObject(Name)->Visible(); }
  // The restore comes before the fill, so each fill starts from the stored texts, font sizes,
  // heights and positions rather than from what the previous fill left behind.
  // EachRunStartsFromTheStoredTemplate and the end of the long-text test depend on this order.
  void Run(const TSizingReportInputs& In) {
    webapp::RestoreReportTemplate(R);
    webapp::FillSizingReport(R, In);
  }
  TrepReport R{nullptr};
};

// A named change applied to fresh GateLiquid inputs, and the memo texts expected after the fill.
// Memos not named in Expect are not checked for that case.
struct TFillCase {
  const char* Name;
  std::function<void(TSizingReportInputs&)> Change;
  std::map<std::string, std::string> Expect;
};

}  // namespace

TEST_F(SizingReport, FillTablesOfEveryCase) {
  // The first case spells out the whole gate data sheet. Each later case lists only the cells its
  // change touches. "A. Engineer" and "Acme" are not set in GateLiquid, so they come from the base
  // WebTest inputs.
  const TFillCase Cases[] = {
      {"gate liquid, Cv mode, gauge",
       [](TSizingReportInputs&) {},
       {{"AppVersion", "3.1"}, {"SubmitBy", "A. Engineer"}, {"Email", ""}, {"TagNO", "FV-101"},
        {"CustName", "Acme"}, {"FluidState", "Liquid"}, {"FluidName", "Water"},
        {"CvorFlowResultslabel", "Calculated Cv"}, {"CvorFlowSelectedlabel", "Selected Flow"},
        {"CalcCvorFlowMin", "r1c2"}, {"CalcCvorFlowMax", "r1c4"}, {"SelCvorFlowNorm", "20"},
        {"CvFlowCalcUnits", ""}, {"CvFlowSelUnits", "gpm"}, {"ListCvLabel", "Selected Cv"},
        {"ListCvMin", "28"}, {"ListCvMax", "28"}, {"P1units", "psig"}, {"P2Units", "psig"},
        {"P1Label", "Inlet Pressure"}, {"P2Label", "Outlet Pressure"}, {"P1Max", "120"}, {"P2Min", "50"},
        {"DPactualUnits", "psi"}, {"DPactualNorm", "60"}, {"TempUnits", "°F"}, {"TempMax", "62"},
        {"VPorSHLabel", "Vapor Pressure"}, {"CPorCompLabel", "Critical Pressure"}, {"VPorSHUnits", "psia"},
        {"CPorCompUnits", "psia"}, {"VPorSHMin", "0.26"}, {"SGLabel", "Specific Gravity"}, {"ViscUnits", "cP"},
        {"ViscMax", "1.3"}, {"ValveSizeUnits", "in."}, {"ValveSizeIn", "0.75"}, {"ValveSizeOut", "0.75"},
        {"PipeSizeIn", "1.50"}, {"PipeSizeOut", "2.00"}, {"SchedIn", "40"}, {"FLLabel", "Operational FL"},
        {"FLMin", "r9c2"}, {"FLMax", "r9c4"}, {"DPP1AbsLabel", "Delta P/P1Abs"}, {"DPP1AbsUnits", "r7c1"},
        {"DPP1AbsNorm", "r7c3"}, {"WarningsUnits", "r8c1"}, {"WarningsMax", "r8c4"},
        {"WarningMemo", "First note Second note"}, {"CvLinorEq", "Lin"}, {"VelUnits", "ft/s (m/s)"},
        {"VelUnitsOut", "ft/s (m/s)"}, {"VelInMin", "r4c2"}, {"VelOutMax", "r5c4"}, {"DPMUnits", "psi"},
        {"DPMNorm", "r2c3"}, {"DPMaxLabel", "Delta P Max"}, {"TravelUnits", "r3c1"}, {"TravelMin", "r3c2"},
        {"TravelLabel", "Travel"}, {"NoiseUnits", "r6c1"}, {"NoiseMax", "r6c4"},
        {"NoiseLabel", "Predicted Noise"}}},
      {"absolute psig reads psia, the pressure drop psi",
       [](TSizingReportInputs& In) { In.GageP = false; },
       {{"P1units", "psia"}, {"P2Units", "psia"}, {"P1Label", "Inlet Pressure (abs)"},
        {"P2Label", "Outlet Pressure (abs)"}, {"DPactualUnits", "psi"}, {"DPMUnits", "psi"}}},
      {"absolute in another unit gets (abs)",
       [](TSizingReportInputs& In) {
         // With absolute pressure in bar, only the pressure units get " (abs)": P1units reads "bar
         // (abs)", while the pressure drop and the vapor and critical pressure units stay plain
         // "bar".
         In.GageP = false;
         In.PressureUnit = "bar";
       },
       {{"P1units", "bar (abs)"}, {"DPactualUnits", "bar"}, {"VPorSHUnits", "bar"}, {"CPorCompUnits", "bar"}}},
      {"gas: no unit for the properties, Xt instead of FL",
       [](TSizingReportInputs& In) { In.FluidState = "Gas"; },
       {{"VPorSHLabel", "Specific Heat Ratio"}, {"CPorCompLabel", "Compressibility"}, {"VPorSHUnits", ""},
        {"CPorCompUnits", ""}, {"VPorSHNorm", "0.27"}, {"ViscUnits", "cP"}, {"FLLabel", "Calculated Xt"}}},
      {"steam clears every property row",
       [](TSizingReportInputs& In) { In.FluidState = "Steam"; },
       {{"VPorSHLabel", ""}, {"CPorCompLabel", ""}, {"VPorSHUnits", ""}, {"CPorCompUnits", ""},
        {"VPorSHMin", ""}, {"CPorCompMax", ""}, {"SGLabel", ""}, {"SGNorm", ""}, {"ViscLabel", ""},
        {"ViscMin", ""}, {"ViscUnits", " "}, {"FLLabel", "Calculated Xt"}}},
      {"flow mode",
       [](TSizingReportInputs& In) {
         // Both flags are cleared for flow mode. The result labels then swap, with "Calculated
         // Flow" as the result and "Selected Cv" as the chosen value, and the Cv list row and the
         // Lin/Eq cell go blank.
         In.CvMode = false;
         In.SessionCalcForCv = false;
       },
       {{"CvorFlowResultslabel", "Calculated Flow"}, {"CvorFlowSelectedlabel", "Selected Cv"},
        {"CvFlowCalcUnits", "r1c1"}, {"CvFlowSelUnits", ""}, {"ListCvLabel", ""}, {"ListCvMin", ""},
        {"SelCvorFlowMin", "10"}, {"CvLinorEq", ""}}},
      {"design Cv with an empty Norm flow",
       [](TSizingReportInputs& In) {
         // With a design Cv, the Cv list shows DesignCvText "12.5" in Min and Max, but Norm stays
         // empty because the Norm flow at index 1 was cleared.
         In.DesignCv = true;
         In.Flow[1].clear();
       },
       {{"ListCvLabel", "Design Cv"}, {"ListCvMin", "12.5"}, {"ListCvNorm", ""}, {"ListCvMax", "12.5"}}},
      {"equal percentage",
       [](TSizingReportInputs& In) { In.Linear = false; },
       {{"CvLinorEq", "Eq %"}}},
      {"no schedule",
       [](TSizingReportInputs& In) { In.Schedule = "No available schedules"; },
       {{"SchedIn", "None Available"}}},
      {"globe: no FL row",
       [](TSizingReportInputs& In) {
         // The chained assignment sets both the line and the type, because these two inputs can
         // decide things differently (see the header picture and case tests).
         In.ValveLine = In.Valvetype = "Globe";
       },
       {{"FLLabel", ""}, {"FLMin", ""}, {"DPP1AbsLabel", "Delta P/P1Abs"}, {"DPP1AbsMin", "r7c2"},
        {"WarningsMin", "r8c2"}, {"VelInNorm", "r4c3"}, {"ValveSizeIn", "0.75"}}},
      {"low flow, Cv mode",
       [](TSizingReportInputs& In) {
         // Low flow reuses rows of the sheet. Delta P Max becomes "Trimcode" and Travel becomes
         // "Capacity" with "%" units. The grid rows feeding the cells also shift, for example
         // ListCvMin reads r2c2 where the gate case read the Cv row. Sizes, velocity, noise and FL
         // are blanked.
         In.ValveLine = In.Valvetype = "Low Flow";
       },
       {{"CvorFlowResultslabel", "Nominal Cv"}, {"ListCvLabel", ""}, {"DPMaxLabel", "Trimcode"},
        {"TravelLabel", "Capacity"}, {"ListCvMin", "r2c2"}, {"DPMNorm", "r3c3"}, {"TravelUnits", "%"},
        {"TravelMax", "r4c4"}, {"WarningsUnits", "r5c1"}, {"WarningsNorm", "r5c3"}, {"DPP1AbsLabel", ""},
        {"DPP1AbsUnits", ""}, {"DPP1AbsMin", ""}, {"FLLabel", ""}, {"ValveSizeIn", ""}, {"ValveSizeOut", ""},
        {"PipeSizeIn", ""}, {"SchedIn", ""}, {"NoiseLabel", ""}, {"DPMUnits", ""}, {"VelUnits", " "},
        {"VelInMin", ""}, {"NoiseMin", ""}, {"CvLinorEq", ""}, {"SelCvorFlowMin", "10"}}},
      {"low flow, Cv mode with the calculated Cv shown",
       [](TSizingReportInputs& In) {
         In.ValveLine = In.Valvetype = "Low Flow";
         // The display flag brings the Cv list row back under the label "Calculated Cv", filled
         // from grid row 2.
         In.LFCalcCvdisplay = true;
       },
       {{"ListCvLabel", "Calculated Cv"}, {"ListCvNorm", "r2c3"}}},
      {"low flow, flow mode: the Cv where a flow was calculated",
       [](TSizingReportInputs& In) {
         In.ValveLine = In.Valvetype = "Low Flow";
         In.CvMode = false;
         // Clearing r1c3 removes the Norm calculated flow. The selected Cv then shows "28" only in
         // Min and Max, where a flow was calculated, and leaves Norm empty.
         In.Grid[1][3].clear();
       },
       {{"CvorFlowResultslabel", "Calculated Flow"}, {"SelCvorFlowMin", "28"}, {"SelCvorFlowNorm", ""},
        {"SelCvorFlowMax", "28"}, {"DPMaxLabel", ""}, {"TravelLabel", ""}, {"ListCvMin", ""}, {"DPMMin", ""},
        {"TravelMin", ""}, {"TravelUnits", " "}, {"CvFlowCalcUnits", "r1c1"}}},
  };
  // Every case starts from a fresh GateLiquid, so one case's change never leaks into the next.
  // SCOPED_TRACE names the case and the streamed Name names the memo when a check fails.
  for (const TFillCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TSizingReportInputs In = GateLiquid();
    C.Change(In);
    Run(In);
    for (const auto& [Name, Text] : C.Expect) EXPECT_EQ(T(Name), Text) << Name;
  }
}

TEST_F(SizingReport, OneHeaderPictureByValveLineAndType) {
  struct {
    const char* Line;
    const char* Type;
    const char* Shown;
  } const Cases[] = {
      {"Sliding Gate", "Sliding Gate", "VXImage"}, {"Globe", "Globe", "VXImage"},
      {"Low Flow", "Low Flow", "LFImage"},         {"Low Flow", "Globe", "LFImage"},
      {"Purilane", "Low Flow", "PLimage"},         {"Purilane", "Globe", "PLimage"},
  };
  // Among these cases the picture follows the line, not the type. "Low Flow" with type "Globe"
  // shows LFImage, and "Purilane" with type "Low Flow" shows PLimage.
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(C.Line) + " / " + C.Type);
    TSizingReportInputs In = GateLiquid();
    In.ValveLine = C.Line;
    In.Valvetype = C.Type;
    Run(In);
    // Exactly one of the three pictures, and its letters, is visible after each fill.
    for (const char* P : {"VXImage", "LFImage", "PLimage"}) {
      EXPECT_EQ(Shown(P), std::string(P) == C.Shown) << P;
      // The letters are text over the picture, shown with it.
      EXPECT_EQ(Shown(std::string(P) + "Letters"), std::string(P) == C.Shown) << P;
    }
    // The letters memo holds the picture name's first two characters: "VXImage" gives "VX",
    // "LFImage" gives "LF", and anything else falls through the ternary to "PL".
    EXPECT_EQ(T(std::string(C.Shown) + "Letters"), std::string(C.Shown).substr(0, 2) == "VX" ? "VX"
                                                   : std::string(C.Shown).substr(0, 2) == "LF" ? "LF" : "PL");
  }
}

TEST_F(SizingReport, CapacityExceededWarningPrintsSmallerOnlyWhereItStands) {
  TSizingReportInputs In = GateLiquid();
  // r8c4 is the Max column of the warnings row (WarningsMax reads "r8c4" in the first fill case).
  In.Grid[8][4] = "Valve capacity exceeded";
  Run(In);
  // In Cv mode only the cell holding the capacity text drops to size 7. The Min and Norm warning
  // cells keep size 10.
  EXPECT_EQ(M("WarningsMin").Font().Size(), 10);
  EXPECT_EQ(M("WarningsNorm").Font().Size(), 10);
  EXPECT_EQ(M("WarningsMax").Font().Size(), 7);
  // Without Cv mode the fill leaves the normal size; the long text then takes the largest smaller
  // size at which it fits its cell on one line, and a short one keeps the normal size.
  In.SessionCalcForCv = false;
  // The text must come back whole, at a size from 7 up to but not including 10; shrinking is used
  // instead of cutting the text.
  Run(In);
  EXPECT_LT(M("WarningsMax").Font().Size(), 10);
  EXPECT_GE(M("WarningsMax").Font().Size(), 7);
  EXPECT_EQ(T("WarningsMax"), "Valve capacity exceeded");
  EXPECT_EQ(M("WarningsNorm").Font().Size(), 10);
}

TEST_F(SizingReport, EachRunStartsFromTheStoredTemplate) {
  // These values are read right after SetUp loads the template, before any fill, so they are the
  // stored ones.
  const std::string NoiseLabel = T("NoiseLabel");
  const int MemoSize = M("WarningMemo").Font().Size();
  TSizingReportInputs Low = GateLiquid();
  Low.ValveLine = Low.Valvetype = "Low Flow";
  Run(Low);
  // ASSERT stops the test if the low-flow fill did not change these values, because the restore
  // checks below would then prove nothing.
  ASSERT_EQ(M("WarningMemo").Font().Size(), 9);
  ASSERT_EQ(T("DPMaxLabel"), "Trimcode");

  // A gate after the low-flow run: its row labels and memo size come back.
  Run(GateLiquid());
  EXPECT_EQ(T("DPMaxLabel"), "Delta P Max");
  EXPECT_EQ(T("TravelLabel"), "Travel");
  EXPECT_EQ(T("NoiseLabel"), NoiseLabel);
  EXPECT_EQ(M("WarningMemo").Font().Size(), MemoSize);
  EXPECT_EQ(T("VelInMin"), "r4c2");

  // A low flow after the gate: velocity and noise cells are empty again.
  Run(Low);
  // These cells were filled by the gate run just before, so they must be emptied again by the
  // restore plus the low-flow fill.
  for (const char* Name : {"VelInMin", "VelOutMax", "NoiseMin", "NoiseNorm", "FLMin"}) EXPECT_EQ(T(Name), "") << Name;
  EXPECT_EQ(T("VelUnits"), " ");
}

TEST_F(SizingReport, TypedTextsStayLiteralAndTheFlagComesBack) {
  // The stored flag is read before any fill so the restore at the end can be compared with it.
  const bool Stored = M("CustName").AllowExpressions;
  TSizingReportInputs In = GateLiquid();
  In.Customer = "[1+1]";
  In.TagNo = "[Report.SaveToFile('x')]";
  In.Notes = "<b>bold</b> & [x]";
  // The fill turns off AllowExpressions on the memos holding typed text, so the bracketed input
  // prints exactly as typed.
  Run(In);
  EXPECT_EQ(T("CustName"), "[1+1]");
  EXPECT_FALSE(M("CustName").AllowExpressions);
  EXPECT_EQ(T("TagNO"), "[Report.SaveToFile('x')]");
  EXPECT_FALSE(M("TagNO").AllowExpressions);
  // Markup, ampersands and brackets in the notes also come through unchanged.
  EXPECT_EQ(T("WarningMemo"), "<b>bold</b> & [x]");
  // A restore alone, without a fill, must bring back the stored flag.
  webapp::RestoreReportTemplate(R);
  EXPECT_EQ(M("CustName").AllowExpressions, Stored);
}

TEST_F(SizingReport, FixedTextsWithTheirTypography) {
  Run(GateLiquid());
  EXPECT_EQ(T("StandardsMemo"),
            "Standards Used\r\n1-- ANSI / ISA-75.01.01 (IEC 60534-2-1 Mod) -2007 \r\n"
            "2-- ASME B36.10M-2004 / ASME BPE For Tri-Clamp\r\n3-- IEC-Aerodynamic 60534-8-3 (For Gas 2010-11),\r\n"
            "      IEC-Hydrodynamic 60534-8-4 (For Liquid 2005-08)");
  // The memo is searched as UTF-16 so the typographic apostrophe (U+2019) and en dash (U+2013) are
  // matched as single characters. The four lines include an empty second line.
  const std::u16string S = M("SuggestionMemo").Text();
  EXPECT_EQ(M("SuggestionMemo").Lines().Count(), 4);
  EXPECT_EQ(M("SuggestionMemo").Lines()[1], u"");
  EXPECT_NE(S.find(u"PRV\u2019s size to 70% capacity - BPRV"), std::u16string::npos);
  EXPECT_NE(S.find(u"capacity.   For MOV\u2019s size to 90% capacity - \r\n"), std::u16string::npos);
  EXPECT_NE(S.find(u"capacity \u2013 Piloted Valves"), std::u16string::npos);
}

TEST_F(SizingReport, ShowOnlyPageHidesTheOther) {
  // Called without any fill. Each call makes only the named page visible.
  webapp::ShowOnlyPage(R, "Page1");
  EXPECT_TRUE(Shown("Page1"));
  EXPECT_FALSE(Shown("Page2"));
  webapp::ShowOnlyPage(R, "Page2");
  EXPECT_FALSE(Shown("Page1"));
  EXPECT_TRUE(Shown("Page2"));
}

TEST_F(SizingReport, ChartPageTextsHeaderAndPicture) {
  struct {
    const char* Line;
    const char* Shown;
  } const Headers[] = {{"Sliding Gate", "ChartVXHeader"},
                       {"Globe", "ChartVXHeader"},
                       {"Purilane", "ChartPLHeader"},
                       {"Low Flow", "ChartLFHeader"}};
  // Only the line is set here, so each header choice comes from the line alone. Low Flow gets its
  // own header, while Sliding Gate and Globe share the VX header.
  for (const auto& H : Headers) {
    SCOPED_TRACE(H.Line);
    webapp::TChartPageInputs In;
    In.ValveLine = H.Line;
    In.Customer = "[1+1]";
    In.User = "A. Engineer";
    In.TagNo = "FV-101";
    In.LineItem = "7";
    In.CvTexts = {"Min Cv 1.20", "Norm Cv 2.40", "Max Cv 3.60"};
    // A 200 by 100 canvas with one rectangle drawn on it, so the picture receives a non-empty
    // metafile whose width, 200, is checked below.
    gfx::TMetafileCanvas C(200, 100);
    C.Rectangle(10, 10, 50, 50);
    // FillChartPage does not go through Run, so the template is restored here to give each header
    // case the stored state.
    webapp::RestoreReportTemplate(R);
    webapp::FillChartPage(R, In, C.Metafile());
    for (const char* P : {"ChartVXHeader", "ChartPLHeader", "ChartLFHeader"}) {
      EXPECT_EQ(Shown(P), std::string(P) == H.Shown) << P;
      EXPECT_EQ(Shown(std::string(P) + "Letters"), std::string(P) == H.Shown) << P;
    }
    // The chart page also prints the customer text "[1+1]" literally.
    EXPECT_EQ(T("ChartCust"), "[1+1]");
    EXPECT_EQ(T("ChartUser"), "A. Engineer");
    EXPECT_EQ(T("ChartTagNo"), "FV-101");
    EXPECT_EQ(T("ChartLineItem"), "7");
    EXPECT_EQ(T("MinCv"), "Min Cv 1.20");
    EXPECT_EQ(T("MaxCv"), "Max Cv 3.60");
    EXPECT_EQ(M("ChartSuggestionMemo").Lines().Count(), 7);
    EXPECT_EQ(M("ChartSuggestionMemo").Lines()[0], u"Sizing Recommendations:");
    EXPECT_EQ(M("ChartSuggestionMemo").Lines()[6], u"\u25CF Piloted Valves size to 90% capacity");
    EXPECT_EQ(M("ChartSuggestionMemo").Font().Size(), 10);
    // ASSERT is used because the pointer is dereferenced right after.
    auto* Pic = dynamic_cast<TrepPictureView*>(R.FindObject("Picture1"));
    ASSERT_NE(Pic, nullptr);
    EXPECT_TRUE(Pic->Visible());
    ASSERT_NE(Pic->Picture().Graphic(), nullptr);
    EXPECT_NE(dynamic_cast<gfx::TMetafile*>(Pic->Picture().Graphic()), nullptr);
    EXPECT_EQ(Pic->Picture().Width(), 200);
  }
}

TEST_F(SizingReport, LongTextsGrowTheirRowThenShrinkAndOnlyWhatNoBoxHoldsEndsInAnEllipsis) {
  // The template's row height and the next row's top are read before any fill, so growth is
  // measured against the stored layout.
  const double CustHeight = M("CustName").Height(), ValveTypeTop = M("ValveType").Top();
  // 76 and 100 characters: names people write.
  const std::string Name76 = "Nordisk Mejeri Handelsselskab Skandinavien A/S, Afdeling \u00d8resund Regionen Syd";
  const std::string Name100 = Name76 + " og Kalundborg Havn 12";
  struct {
    std::string Customer;
    bool Grows, Smaller, Shortened;
  } const Cases[] = {
      {"Acme", false, false, false},
      {"Nordisk Mejeri Handelsselskab Skandinavien (\u00d8resund) GmbH", true, false, false},
      {Name76, true, false, false},
      {Name100, true, false, false},
      {std::string(300, 'W'), true, true, true},
      // Past the most a box is ever given: straight to the floor, in the box as it is.
      {std::string(200000, 'x'), false, true, true},
  };
  for (const auto& C : Cases) {
    TSizingReportInputs In = GateLiquid();
    In.Customer = C.Customer;
    Run(In);
    SCOPED_TRACE(C.Customer.substr(0, 40));
    TrepCustomMemoView& Cust = M("CustName");
    // After the fill, the text's needed height fits the box, whether the box grew, the font
    // shrank, or the text was shortened.
    EXPECT_LE(Cust.CalcHeight(), Cust.Height());
    EXPECT_EQ(Cust.Height() > CustHeight, C.Grows);
    EXPECT_EQ(Cust.Font().Size() < 10, C.Smaller);
    // The row under it moves down as far as the customer's row grew.
    EXPECT_DOUBLE_EQ(M("ValveType").Top() - ValveTypeTop, Cust.Height() - CustHeight);
    // Never further than the room under the footer.
    double Lowest = 0;
    // Finds the lowest bottom edge among the views placed directly on Page1.
    for (TrepComponent* Obj : R.AllObjects())
      if (Obj->Parent() == R.FindObject("Page1") && dynamic_cast<TrepView*>(Obj))
        Lowest = std::max(Lowest, Obj->Top() + Obj->Height());
    // 279.4 mm is 11 inches. At 96 units per inch that is 1056, less GrowFloorClearance.
    EXPECT_LE(Lowest, 279.4 / 25.4 * 96 - webapp::GrowFloorClearance);
    const std::string Shown = T("CustName");
    // A shortened text sits at the floor font size and ends in U+2026, which is three bytes in
    // UTF-8, hence size() - 3. rfind at position 0 returns 0 only when the rest is a prefix of the
    // input.
    if (C.Shortened) {
      EXPECT_EQ(Cust.Font().Size(), webapp::FitFloorSize);
      // At least one character has to precede the three-byte ellipsis.
      ASSERT_GE(Shown.size(), 4u);
      EXPECT_EQ(Shown.substr(Shown.size() - 3), "\u2026");
      EXPECT_EQ(C.Customer.rfind(Shown.substr(0, Shown.size() - 3), 0), 0u) << "a head of the text";
    } else {
      EXPECT_EQ(Shown, C.Customer);
      EXPECT_GE(Cust.Font().Size(), 8) << "a name people write stays readable";
    }
  }
  // The next run starts from the stored rows.
  Run(GateLiquid());
  EXPECT_EQ(M("CustName").Height(), CustHeight);
  EXPECT_EQ(M("ValveType").Top(), ValveTypeTop);
}

TEST(SizingReportName, TitleAndFileNameFromTheTagElseTheLineItem) {
  struct {
    const char* Tag;
    const char* Line;
    const char* Title;
    const char* File;
  } const Cases[] = {
      {"FCV-101", "7", "Sizing Report FCV-101", "Sizing Report FCV-101.pdf"},
      {"  ", "Line 7", "Sizing Report Line 7", "Sizing Report Line 7.pdf"},
      {"", "", "Sizing Report", "Sizing Report.pdf"},
      // Quotes, separators and control characters never reach the header; a run becomes one "_".
      {"FV\"1/../2;\r\nX: y", "", "Sizing Report FV\"1/../2;\r\nX: y", "Sizing Report FV_1_.._2_X_ y.pdf"},
      {"Ørsted-Ü2", "", "Sizing Report Ørsted-Ü2", "Sizing Report _rsted-_2.pdf"},
      {"..", "", "Sizing Report ..", "Sizing Report.pdf"},
  };
  for (const auto& C : Cases) {
    // The tag is used unless it is blank. "  " falls back to the line item, and with neither the
    // name is just the prefix. The Title keeps the raw tag, but the file name replaces each run of
    // unsafe characters with one "_". For example, ";\r\n" becomes a single "_", Ø becomes "_",
    // and a tag of only ".." leaves no tag at all.
    const webapp::TReportName N = webapp::ReportName("Sizing Report", C.Tag, C.Line);
    EXPECT_EQ(N.Title, C.Title) << C.Tag;
    EXPECT_EQ(N.FileName, C.File) << C.Tag;
  }
  const std::string Long(200, 'A');
  // A 200-character tag is cut to MaxFileNameTagChars in the file name.
  EXPECT_EQ(webapp::ReportName("Flow Chart", Long, "").FileName, "Flow Chart " + Long.substr(0, webapp::MaxFileNameTagChars) + ".pdf");
}

TEST(SizingReportName, ATagInAnyScriptNamesTheFileInUtf8BesideTheAsciiFallback) {
  struct {
    const char* Tag;
    const char* Unicode;
    const char* Disposition;
  } const Cases[] = {
      {"FCV-101", "Sizing Report FCV-101.pdf", "inline; filename=\"Sizing Report FCV-101.pdf\""},
      {"流量調節弁-FCV-七〇一", "Sizing Report 流量調節弁-FCV-七〇一.pdf",
       "inline; filename=\"Sizing Report _-FCV-_.pdf\"; filename*=UTF-8''Sizing%20Report%20"
       "%E6%B5%81%E9%87%8F%E8%AA%BF%E7%AF%80%E5%BC%81-FCV-%E4%B8%83%E3%80%87%E4%B8%80.pdf"},
      {"バルブ-7", "Sizing Report バルブ-7.pdf",
       "inline; filename=\"Sizing Report _-7.pdf\"; filename*=UTF-8''Sizing%20Report%20%E3%83%90%E3%83%AB%E3%83%96-7.pdf"},
      // Outside the plane of most letters: the pair stays whole.
      {"𠮟-1", "Sizing Report 𠮟-1.pdf", nullptr},
      // Separators, quotes and controls never reach either name; the header stays one line.
      {"Ø/\"a\";\r\nb:*?<>|", "Sizing Report Ø_a_b_.pdf", nullptr},
      {" . 弁 . ", "Sizing Report 弁.pdf", nullptr},
  };
  for (const auto& C : Cases) {
    // UnicodeFileName keeps the script as typed. The Disposition header carries an ASCII fallback
    // with each run of non-ASCII characters turned into one "_". Only when the name is not pure
    // ASCII does it add filename*, the percent-encoded UTF-8 name with spaces as %20. The " . 弁 .
    // " case shows spaces and dots trimmed from both ends of the tag.
    const webapp::TReportName N = webapp::ReportName("Sizing Report", C.Tag, "");
    EXPECT_EQ(N.UnicodeFileName, C.Unicode) << C.Tag;
    if (C.Disposition) {
      EXPECT_EQ(N.Disposition, C.Disposition) << C.Tag;
    }
    // Whatever the tag, the header stays one line, holds only the fallback's two quotes, and has
    // every byte below 0x80.
    EXPECT_EQ(N.Disposition.find_first_of("\r\n"), std::string::npos) << C.Tag;
    EXPECT_EQ(std::count(N.Disposition.begin(), N.Disposition.end(), '"'), 2) << C.Tag << ": only the fallback's quotes";
    for (unsigned char Ch : N.Disposition) EXPECT_LT(Ch, 0x80) << C.Tag << ": the header is ASCII";
  }
  // At most the limit's characters of the tag, counted as characters, not bytes.
  std::string Long;
  // 弁 is three bytes in UTF-8 but one UTF-16 unit. The name's UTF-16 length is the 15 characters
  // of "Flow Chart .pdf" plus the limit, so the cut counts characters, not bytes.
  for (int i = 0; i < 200; ++i) Long += "弁";
  const std::string Name = webapp::ReportName("Flow Chart", Long, "").UnicodeFileName;
  EXPECT_EQ(rt::Utf8ToUtf16(Name).size(), std::string("Flow Chart .pdf").size() + webapp::MaxFileNameTagChars);
}

TEST(SizingReportCase, DecidedByLineFirstThenType) {
  using webapp::ReportValveCase;
  using webapp::TReportValveCase;
  // A Sliding Gate line gives Gate even with a Low Flow type. The next two calls take their case
  // from the type: Purilane with Low Flow gives LowFlow, and Low Flow with Globe gives Globe, even
  // though the header picture for that pair is LFImage.
  EXPECT_EQ(ReportValveCase("Sliding Gate", "Low Flow"), TReportValveCase::Gate);
  EXPECT_EQ(ReportValveCase("Purilane", "Low Flow"), TReportValveCase::LowFlow);
  EXPECT_EQ(ReportValveCase("Low Flow", "Globe"), TReportValveCase::Globe);
}
