// What the refusal sweeps share: every template the project holds (the fuzz seeds of the engine
// and of the PDF export, the browser tests' reports, and a few written here for what those lack),
// a report configured as the server runs one, an account that charges every allocation, the
// choice of charges refused, and a leak check cheap enough for every refusal.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/Picture.h"
#include "platform/rt/Controls.h"
#include "platform/rt/Dialogs.h"
#include "platform/rt/Unicode.h"
#include "platform/rt/WorkAccount.h"
#include "report/engine/repClass.h"
#include "report/engine/repClassMemo.h"
#include "report/engine/repClassReport.h"
#include "report/engine/repPreviewPages.h"
#include "report/engine/repReportStorage.h"
#include "report/engine/repUtils.h"
#include "report/script/sc_idialogsrtti.h"
#include "report/script/sc_iformsrtti.h"
#include "tests/report/EngineSetup.h"

#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
#define ZENTOR_LEAK_CHECK 1
#endif

namespace refusalsweep {

namespace fs = std::filesystem;

inline const char* const Refusal = "refused for the test (TestRefusalLimit)";
inline constexpr const char* RefusalLimit = "TestRefusalLimit";

// Every allocation of a work is a charge its account can refuse, for one test.
struct TEveryAllocationCharged {
  TEveryAllocationCharged() { rt::SetMemoryCountStepForTests(1); }
  ~TEveryAllocationCharged() { rt::SetMemoryCountStepForTests(0); }
};

inline int SweepDepth() {
  const char* Depth = std::getenv("MEMORY_STOP_SWEEP_DEPTH");
  return Depth != nullptr && std::atoi(Depth) > 1 ? std::atoi(Depth) : 1;
}

// The charges refused in turn for a work of Charges: all up to Spread, else the first ones and an
// even spread of Spread over the rest. A refusal costs about as much as the work's charges, so a
// heavy work gets fewer (at least two), which keeps the suite's time what a small machine has.
inline std::vector<std::int64_t> RefusalSteps(std::int64_t Charges, std::int64_t Spread) {
  constexpr std::int64_t ChargesSwept = 200000;
  const std::int64_t First = 2 * SweepDepth();
  Spread = std::clamp<std::int64_t>(ChargesSwept / std::max<std::int64_t>(Charges, 1), 2, Spread) * SweepDepth();
  std::vector<std::int64_t> Steps;
  if (Charges <= Spread + First) {
    for (std::int64_t N = 1; N <= Charges; ++N) Steps.push_back(N);
    return Steps;
  }
  for (std::int64_t N = 1; N <= First; ++N) Steps.push_back(N);
  for (std::int64_t I = 1; I <= Spread; ++I) Steps.push_back(First + (Charges - First) * I / Spread);
  return Steps;
}

// MEMORY_STOP_SWEEP_CHARGES=N or N-M: every charge from N to M is refused in turn, and no other;
// a fault the sweep names at one charge is met again in seconds rather than minutes.
inline void ChargesAsked(std::int64_t Charges, std::vector<std::int64_t>& Steps) {
  const char* Asked = std::getenv("MEMORY_STOP_SWEEP_CHARGES");
  if (Asked == nullptr || *Asked == '\0') return;
  char* End = nullptr;
  const std::int64_t From = std::max<std::int64_t>(std::strtoll(Asked, &End, 10), 1);
  const std::int64_t To = *End == '-' ? std::strtoll(End + 1, nullptr, 10) : From;
  Steps.clear();
  for (std::int64_t N = From; N <= std::min(To, Charges); ++N) Steps.push_back(N);
}

inline std::string ReadFile(const fs::path& P) {
  std::ifstream In(P, std::ios::binary);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

inline const std::string Head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
inline const std::string PageOpen =
    "<TrepReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\" LeftMargin=\"10\" "
    "RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">";

// One memo in a master band of 3 rows lying inside a vertical band of 9.
inline const std::string VerticalCell =
    Head + "<TrepReport Name=\"Report\" ScriptLanguage=\"PascalScript\">" + PageOpen +
    "<TrepMasterData Name=\"RowData\" Left=\"0\" Top=\"100\" Width=\"700\" Height=\"20\" RowCount=\"3\">"
    "<TrepMemoView Name=\"Cell\" Left=\"100\" Top=\"0\" Width=\"100\" Height=\"20\" Text=\"[Line#]\"/>"
    "</TrepMasterData><TrepMasterData Name=\"VData\" Left=\"100\" Top=\"0\" Width=\"100\" Height=\"400\" "
    "Vertical=\"True\" RowCount=\"9\"/></TrepReportPage></TrepReport>";

// A property another version of the program writes and this one does not know.
inline const std::string UnknownProperty =
    Head + "<TrepReport Name=\"Report\" ScriptLanguage=\"PascalScript\">" + PageOpen +
    "<TrepMasterData Name=\"MasterData1\" Left=\"0\" Top=\"20\" Width=\"700\" Height=\"20\" RowCount=\"4\">"
    "<TrepMemoView Name=\"Row\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"20\" Text=\"[Line#]\" "
    "ShadowDepth=\"3\"/></TrepMasterData></TrepReportPage></TrepReport>";

// A report that inherits a page, a band and a memo, changes one and adds another.
inline const std::string BaseReport =
    Head + "<TrepReport Name=\"Base\" ScriptLanguage=\"PascalScript\">" + PageOpen +
    "<TrepMasterData Name=\"MasterData1\" Left=\"0\" Top=\"20\" Width=\"700\" Height=\"20\" RowCount=\"5\">"
    "<TrepMemoView Name=\"Memo1\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"20\" Text=\"[Line#]\"/>"
    "</TrepMasterData></TrepReportPage></TrepReport>";
inline const std::string InheritedReport =
    Head + "<inherited ParentReport=\"base.xml\" ScriptLanguage=\"PascalScript\"><inherited Name=\"Page1\">"
    "<inherited Name=\"MasterData1\"><inherited Name=\"Memo1\" Text=\"row [Line#]\"/>"
    "<TrepMemoView Name=\"Memo3\" Left=\"200\" Top=\"0\" Width=\"100\" Height=\"20\" Text=\"[&lt;Line#&gt; * 2]\"/>"
    "</inherited></inherited></inherited>";

// Objects of many classes: a memo, system memos, a line, a shape, a check box, a picture, a
// sub-report, a child band and an overlay band.
inline const std::string ManyClasses =
    Head + "<TrepReport Name=\"Report\" ScriptLanguage=\"PascalScript\">" + PageOpen +
    "<TrepReportTitle Name=\"ReportTitle1\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"60\">"
    "<TrepMemoView Name=\"Memo1\" Left=\"0\" Top=\"0\" Width=\"200\" Height=\"20\" Text=\"title\"/>"
    "<TrepSysMemoView Name=\"SysMemo1\" Left=\"200\" Top=\"0\" Width=\"100\" Height=\"20\" Text=\"[PAGE#] of [TOTALPAGES#]\"/>"
    "<TrepLineView Name=\"Line1\" Left=\"0\" Top=\"22\" Width=\"300\" Height=\"0\" Diagonal=\"True\"/>"
    "<TrepShapeView Name=\"Shape1\" Left=\"310\" Top=\"0\" Width=\"40\" Height=\"40\" Shape=\"skEllipse\"/>"
    "<TrepCheckBoxView Name=\"CheckBox1\" Left=\"360\" Top=\"0\" Width=\"20\" Height=\"20\" Checked=\"True\"/>"
    "<TrepPictureView Name=\"Picture1\" Left=\"400\" Top=\"0\" Width=\"40\" Height=\"40\"/>"
    "</TrepReportTitle>"
    "<TrepMasterData Name=\"MasterData1\" Left=\"0\" Top=\"80\" Width=\"700\" Height=\"20\" RowCount=\"3\" "
    "Child=\"Child1\"><TrepMemoView Name=\"Row\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"20\" Text=\"[Line#]\"/>"
    "<TrepSubreport Name=\"Sub1\" Left=\"200\" Top=\"0\" Width=\"100\" Height=\"20\" Page=\"SubPage1\"/></TrepMasterData>"
    "<TrepChild Name=\"Child1\" Left=\"0\" Top=\"120\" Width=\"700\" Height=\"20\"><TrepMemoView Name=\"ChildMemo\" "
    "Left=\"0\" Top=\"0\" Width=\"100\" Height=\"20\" Text=\"child [Line#]\"/></TrepChild>"
    "<TrepOverlay Name=\"Overlay1\" Left=\"0\" Top=\"160\" Width=\"700\" Height=\"40\"><TrepSysMemoView "
    "Name=\"SysMemo2\" Left=\"500\" Top=\"0\" Width=\"100\" Height=\"20\" Text=\"overlay [PAGE#]\"/></TrepOverlay>"
    "</TrepReportPage><TrepReportPage Name=\"SubPage1\"><TrepMasterData Name=\"SubData1\" Left=\"0\" Top=\"0\" "
    "Width=\"300\" Height=\"20\" RowCount=\"2\"><TrepMemoView Name=\"SubRow1\" Left=\"0\" Top=\"0\" Width=\"100\" "
    "Height=\"20\" Text=\"sub [Line#]\"/></TrepMasterData></TrepReportPage></TrepReport>";

// A report whose script keeps a routine, a string built in a loop and an event of its memo, and
// whose group's condition and memo call them: in each syntax.
inline std::string Scripted(const char* Syntax, const char* Script) {
  std::string Text;
  for (const char* C = Script; *C != '\0'; ++C) {
    switch (*C) {
      case '\n': Text += "&#13;&#10;"; break;
      case '"': Text += "&quot;"; break;
      case '&': Text += "&amp;"; break;
      case '<': Text += "&lt;"; break;
      case '>': Text += "&gt;"; break;
      default: Text += *C;
    }
  }
  return Head + "<TrepReport Name=\"Report\" ScriptLanguage=\"" + Syntax + "\" ScriptText.Text=\"" + Text + "\">" +
         PageOpen +
         "<TrepGroupHeader Name=\"GroupHeader1\" Left=\"0\" Top=\"20\" Width=\"700\" Height=\"20\" "
         "Condition=\"Twice(&lt;Line#&gt;) &gt; 6\"><TrepMemoView Name=\"Group\" Left=\"0\" Top=\"0\" Width=\"300\" "
         "Height=\"20\" Text=\"[Twice(&lt;Line#&gt;)]\"/></TrepGroupHeader>"
         "<TrepMasterData Name=\"MasterData1\" Left=\"0\" Top=\"60\" Width=\"700\" Height=\"20\" RowCount=\"7\">"
         "<TrepMemoView Name=\"Row\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"20\" OnBeforePrint=\"RowBefore\" "
         "Text=\"[Twice(&lt;Line#&gt;) + 1] [S]\"/></TrepMasterData></TrepReportPage></TrepReport>";
}

// Pictures held as their files' bytes and decoded where a page draws them: a PNG printed on every
// row and a JPEG once, each 64 x 48.
inline std::string Pictures() {
  auto Stored = [](const char* Class, const std::string& Bytes) {
    rt::TStringStream S(std::string(1, static_cast<char>(std::char_traits<char>::length(Class))) + Class + Bytes);
    return StreamToHex(S);
  };
  gfx::TBitmap B(64, 48);
  for (int Y = 0; Y < B.Height(); ++Y)
    for (int X = 0; X < B.Width(); ++X) B.SetPixel(X, Y, static_cast<gfx::TColor>((X * 4) | (Y * 5) << 8));
  return Head + "<TrepReport Name=\"Report\" ScriptLanguage=\"PascalScript\">" + PageOpen +
         "<TrepReportTitle Name=\"ReportTitle1\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"60\">"
         "<TrepPictureView Name=\"Once\" Left=\"0\" Top=\"0\" Width=\"64\" Height=\"48\" Picture.PropData=\"" +
         Stored("TJPEGImage", gfx::EncodeJPEG(B, 90)) + "\"/></TrepReportTitle>"
         "<TrepMasterData Name=\"MasterData1\" Left=\"0\" Top=\"80\" Width=\"700\" Height=\"50\" RowCount=\"3\">"
         "<TrepPictureView Name=\"Each\" Left=\"0\" Top=\"0\" Width=\"32\" Height=\"24\" Picture.PropData=\"" +
         Stored("TPNGObject", gfx::EncodePNG(B)) + "\"/><TrepMemoView Name=\"Row\" Left=\"100\" Top=\"0\" "
         "Width=\"100\" Height=\"20\" Text=\"[Line#]\"/></TrepMasterData></TrepReportPage></TrepReport>";
}

struct TTemplate {
  std::string Name;
  std::string Xml;
  // Written here: it prepares without an error when nothing is refused.
  bool Own = false;
};

// A name a test may carry: letters, digits and underscores.
inline std::string TestName(const std::string& S) {
  std::string R;
  for (char C : S) R += std::isalnum(static_cast<unsigned char>(C)) ? C : '_';
  return R;
}

// Templates too heavy to refuse at a spread of charges within the suite's time (two million memos,
// 100,000 nested pages, 8,000 rows), or that run for ever without a user's Cancel; other tests
// hold them.
inline bool LeftOut(const std::string& File) {
  for (const char* Heavy : {"two-million", "nested-100000", "endless", "Endless", "DenseReport"})
    if (File.find(Heavy) != std::string::npos) return true;
  return false;
}

inline const std::vector<TTemplate>& Templates() {
  static const std::vector<TTemplate> All = [] {
    std::vector<TTemplate> T = {
        {"vertical_cell", VerticalCell},
        {"unknown_property", UnknownProperty},
        {"inherited", InheritedReport},
        {"many_classes", ManyClasses},
        {"pictures", Pictures()},
        {"script_pascal", Scripted("PascalScript",
                                   "var S: String; I: Integer; L: TStringList;\n"
                                   "function Twice(X: Integer): Integer; begin Result := X * 2; end;\n"
                                   "procedure RowBefore(Sender: TObject); begin S := S + 'x'; end;\n"
                                   "begin\n  L := TStringList.Create;\n"
                                   "  for I := 1 to 5 do begin S := S + IntToStr(I); L.Add(S); end;\n"
                                   "  L.Free;\nend.")},
        {"script_cpp", Scripted("D++Uderir",
                                "String S = \"\";\n"
                                "int Twice(int X) { return X * 2; }\n"
                                "void RowBefore(TObject Sender) { S = S + \"x\"; }\n"
                                "{\n  for (int I = 1; I <= 5; I++) { S = S + IntToStr(I); }\n}")},
        {"script_basic", Scripted("RiravUdevad",
                                  "Dim S = \"\"\n"
                                  "Function Twice(X)\n  Return X * 2\nEnd Function\n"
                                  "Sub RowBefore(Sender)\n  S = S + \"x\"\nEnd Sub\n"
                                  "Dim I\nFor I = 1 To 5\n  S = S + IntToStr(I)\nNext\n")},
        {"script_js", Scripted("JScript",
                               "var S = \"\";\n"
                               "function Twice(X) { return X * 2; }\n"
                               "function RowBefore(Sender) { S = S + \"x\"; }\n"
                               "for (var I = 1; I <= 5; I++) { S = S + IntToStr(I); }\n")},
    };
    // The same seed stands in several folders: each content once.
    std::map<std::string, bool> Seen;
    for (TTemplate& E : T) {
      E.Own = true;
      Seen[E.Xml] = true;
    }
    const fs::path Tests(ZENTOR_TESTS_DIR);
    for (const char* Dir : {"report/engine/fuzz/PrepareReport", "report/engine/fuzz/ReportLoad",
                            "report/pdf/fuzz/TemplateToPDF", "browser/fixtures"}) {
      std::vector<fs::path> Files;
      for (const fs::directory_entry& F : fs::directory_iterator(Tests / Dir)) Files.push_back(F.path());
      std::sort(Files.begin(), Files.end());
      for (const fs::path& F : Files) {
        if (LeftOut(F.filename().string())) continue;
        std::string Xml = ReadFile(F);
        if (Seen[Xml]) continue;
        Seen[Xml] = true;
        T.push_back({TestName(fs::path(Dir).filename().string() + "_" + F.stem().string()), std::move(Xml)});
      }
    }
    return T;
  }();
  return All;
}

// A report as the server runs one: silent, its run-time options its own, a parent named by an
// inherited template read from this test's base report.
inline void Configure(TrepReport& R) {
  R.EngineOptions.SilentMode = simSilent;
  R.EngineOptions.EnableThreadSafe = true;
  R.OnLoadTemplate = [](TrepReport* Report, const std::string&) {
    rt::TStringStream Parent(BaseReport);
    Report->LoadFromStream(Parent);
  };
}

inline void Load(TrepReport& R, const std::string& Xml) {
  rt::TStringStream In(Xml);
  R.LoadFromStream(In);
  // What a template asks of the run is the server's to say.
  R.EngineOptions.DestroyForms = false;
  R.EngineOptions.SilentMode = simSilent;
}

// What a preparation made: whether it ended well, its pages and the errors listed.
struct TOutcome {
  bool Prepared = false;
  int Pages = 0;
  std::string Errors;
  bool operator==(const TOutcome&) const = default;
};

inline std::ostream& operator<<(std::ostream& Out, const TOutcome& O) {
  return Out << (O.Prepared ? "prepared, " : "not prepared, ") << O.Pages << " pages, errors: " << O.Errors;
}

inline TOutcome Prepare(TrepReport& R) {
  TOutcome O;
  O.Prepared = R.PrepareReport();
  // What the test reads is the test's, not the refused work's.
  rt::TMemoryRefusalHold Hold;
  O.Pages = R.PreviewPages()->Count();
  O.Errors = R.Errors().Text();
  return O;
}

inline int LeaksNow() {
#ifdef ZENTOR_LEAK_CHECK
  return __lsan_do_recoverable_leak_check();
#else
  return 0;
#endif
}

#ifdef ZENTOR_LEAK_CHECK
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

// A leak check after every refusal, cheap enough for every charge of a template: a full scan of
// the heap only where the heap holds more than after the last clean scan (a leak is never given
// back; what a process cache keeps is scanned once).
class TLeaksAtEachStep {
public:
  int Check() {
#ifdef ZENTOR_LEAK_CHECK
    const std::size_t Held = __sanitizer_get_current_allocated_bytes();
    if (Held <= FClean) return 0;
    const int Leaks = LeaksNow();
    if (Leaks == 0) FClean = Held;
    return Leaks;
#else
    return 0;
#endif
  }

private:
  std::size_t FClean = 0;
};

// The user who answers every form and every question a report's script asks with OK, as the
// browser's user does: a report that asks before it makes anything is prepared, and refused, whole.
class TAnswerOk : public rt::TDialogPresenter {
public:
  int ShowDialog(rt::TDialogWindow&) override { return rt::mrOk; }
};

// A sweep's test over its cases, with every form and question answered OK while it runs.
template <class TParam>
class TAnsweredSweep : public ::testing::TestWithParam<TParam> {
protected:
  TAnswerOk FAnswer;
  rt::TDialogPresenterScope FQuestions{&FAnswer};
  rt::TModalPresenterScope FForms{[](rt::TCustomForm&) { return rt::mrOk; }};
};

}  // namespace refusalsweep
