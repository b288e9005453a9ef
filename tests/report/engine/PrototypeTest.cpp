// Copies of a report read once: each copy is what reading the same XML makes (its whole tree with
// every property, and its errors), shares the prototype's pictures, and is its own: what a copy
// changes reaches neither the prototype nor other copies, also while copies are made on several
// threads at once.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/gfx/Picture.h"
#include "platform/rt/Streaming.h"
#include "platform/rt/WorkAccount.h"
#include "report/engine/repClass.h"
#include "report/engine/repClassReport.h"
#include "report/engine/repPrototype.h"
#include "report/engine/repUtils.h"
#include "report/engine/repXML.h"
#include "tests/report/EngineSetup.h"

namespace {

// A picture attribute's data: the graphic's class name, then its file.
std::string PictureData() {
  gfx::TBitmap B;
  B.SetSize(3, 2);
  gfx::TPNGObject Png;
  Png.Assign(B);
  rt::TStringStream S("\x0ATPNGObject" + Png.Bytes());
  return StreamToHex(S);
}

std::string Template(const std::string& ExtraObjects) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
         "<TrepReport ScriptLanguage=\"PascalScript\" ScriptText.Text=\"begin&#13;&#10;end.\">"
         "<TrepDataPage Name=\"Data\" Height=\"1000\" Left=\"0\" Top=\"0\" Width=\"1000\"/>"
         "<TrepReportPage Name=\"Page1\" PaperWidth=\"215.9\" PaperHeight=\"279.4\" PaperSize=\"256\">"
         "<TrepMemoView Name=\"Memo1\" Left=\"10\" Top=\"20.5\" Width=\"100\" Height=\"18\" Font.Height=\"-13\" "
         "Font.Name=\"Arial\" Font.Style=\"1\" ParentFont=\"False\" HAlign=\"haCenter\" Text=\"Hello&#13;&#10;\"/>"
         "<TrepShapeView Name=\"Shape1\" Left=\"48\" Top=\"48\" Width=\"240\" Height=\"72\" Visible=\"False\"/>"
         "<TrepPictureView Name=\"Pic\" Left=\"1\" Top=\"2\" Width=\"30\" Height=\"20\" Picture.PropData=\"" +
         PictureData() + "\"/>" + ExtraObjects +
         "</TrepReportPage>"
         "<TrepReportPage Name=\"Page2\" Orientation=\"poLandscape\" LeftMargin=\"10\"/>"
         "</TrepReport>";
}

std::unique_ptr<TrepXMLDocument> Parse(const std::string& Xml) {
  auto D = std::make_unique<TrepXMLDocument>();
  rt::TStringStream S(Xml);
  D->LoadFromStream(S);
  return D;
}

// The whole tree with every property, defaults included; the time each report was made aside.
std::string Whole(TrepReport& R) {
  rt::TStringStream S;
  R.SaveToStream(S, true, true);
  return std::regex_replace(S.DataString(), std::regex(R"re( ReportOptions\.(CreateDate|LastChange)="[^"]*")re"), "");
}

std::string Read(const TrepXMLDocument& D) {
  TrepReport R(nullptr);
  repReadReportItem(R, D.Root());
  return Whole(R) + "\nerrors: " + R.Errors().Text();
}

std::string Copied(const TrepReportPrototype& P) {
  TrepReport R(nullptr);
  P.CopyTo(R);
  return Whole(R) + "\nerrors: " + R.Errors().Text();
}

class Prototype : public ::testing::Test {
protected:
  void SetUp() override { enginesetup::StartEngine(); }
};

}  // namespace

TEST_F(Prototype, ACopyIsWhatReadingTheSameXmlMakes) {
  struct Case {
    const char* What;
    std::string Objects;
    bool Replayed;
  };
  const Case Cases[] = {
      {"memos, shapes, pictures and pages", "", true},
      // Problems are listed as the read lists them; a refused value leaves the default.
      {"an unknown property and a value out of range",
       "<TrepMemoView Name=\"Memo2\" Bogus=\"1\" HAlign=\"haNowhere\" Left=\"x\"/>", true},
      // What the steps cannot say is read from the XML again, with the same result.
      {"a reference to another object", "<TrepMemoView Name=\"Memo3\" DataSet=\"NoSuchData\"/>", false},
      {"an element adding to an object already read", "<TrepMemoView Name=\"Memo1\" Top=\"99\"/>", false},
  };
  for (const Case& C : Cases) {
    auto D = Parse(Template(C.Objects));
    TrepReportPrototype P(D->Root());
    EXPECT_EQ(P.Replayable(), C.Replayed) << C.What;
    const std::string Expected = Read(*D);
    EXPECT_EQ(Copied(P), Expected) << C.What;
    EXPECT_EQ(Copied(P), Expected) << C.What << ", a second copy";
  }
}

TEST_F(Prototype, ACopysChangesReachNeitherThePrototypeNorOtherCopies) {
  auto D = Parse(Template(""));
  const TrepReportPrototype P(D->Root());
  ASSERT_TRUE(P.Replayable());
  const std::string Original = Read(*D);

  TrepReport A(nullptr);
  P.CopyTo(A);
  auto* Memo = dynamic_cast<TrepMemoView*>(A.FindObject("Memo1"));
  auto* Pic = dynamic_cast<TrepPictureView*>(A.FindObject("Pic"));
  ASSERT_NE(Memo, nullptr);
  ASSERT_NE(Pic, nullptr);
  auto& Kept = const_cast<TrepReport&>(P.Report());
  auto* KeptPic = dynamic_cast<TrepPictureView*>(Kept.FindObject("Pic"));
  ASSERT_NE(KeptPic, nullptr);
  ASSERT_NE(Pic->Picture().Graphic(), nullptr);
  EXPECT_EQ(Pic->Picture().Graphic()->Pixels(), KeptPic->Picture().Graphic()->Pixels())
      << "the pixels are shared, not decoded again";

  Memo->SetText(u"Filled by A");
  Memo->Font().SetSize(30);
  A.FindObject("Shape1")->SetVisible(true);
  gfx::TBitmap Other;
  Other.SetSize(5, 5);
  Pic->Picture().SetGraphic(&Other);
  A.FindObject("Page2")->SetVisible(false);

  EXPECT_EQ(Copied(P), Original) << "a later copy starts from the stored template";
  EXPECT_EQ(Whole(Kept) + "\nerrors: " + Kept.Errors().Text(), Original) << "the prototype is as read";
  EXPECT_EQ(KeptPic->Picture().Width(), 3);
}

TEST_F(Prototype, CopiesMadeOnSeveralThreadsAtOnceAreEachWhole) {
  auto D = Parse(Template(""));
  const TrepReportPrototype P(D->Root());
  const std::string Expected = Read(*D);
  std::vector<int> Wrong(4, 0);
  std::vector<std::thread> Threads;
  for (int T = 0; T < 4; ++T)
    Threads.emplace_back([&, T] {
      for (int I = 0; I < 10; ++I) {
        TrepReport R(nullptr);
        P.CopyTo(R);
        // Each thread fills its own copy before the next is made.
        dynamic_cast<TrepMemoView*>(R.FindObject("Memo1"))->SetText(u"thread " + std::u16string(1, u'0' + T));
        R.FindObject("Memo1")->Font().SetSize(8 + T);
        TrepReport Fresh(nullptr);
        P.CopyTo(Fresh);
        Wrong[static_cast<std::size_t>(T)] += Whole(Fresh) + "\nerrors: " + Fresh.Errors().Text() != Expected;
      }
    });
  for (auto& T : Threads) T.join();
  for (int T = 0; T < 4; ++T) EXPECT_EQ(Wrong[static_cast<std::size_t>(T)], 0) << "thread " << T;
}

// Refused at any allocation, a copy and the preparation of the page it copies end with what they
// made freed whole (the sanitizers see a lost object or a page object freed twice): every object
// made is its parent's before it is let go of, and a page's objects lent to an output band go
// back to the page.
TEST_F(Prototype, ACopyAndItsPreparationRefusedAtAnyAllocationLeaveNothingBehind) {
  // The memo, the shape and the picture stand on the page itself, outside any band.
  auto D = Parse(Template("<TrepMemoView Name=\"Memo2\" Left=\"10\" Top=\"200\" Width=\"100\" Height=\"18\" "
                          "Text=\"[Page#]\"/>"));
  const TrepReportPrototype P(D->Root());
  const std::string Refusal = "refused for the test (TestRefusalLimit)";
  struct TEveryAllocationCharged {
    TEveryAllocationCharged() { rt::SetMemoryCountStepForTests(1); }
    ~TEveryAllocationCharged() { rt::SetMemoryCountStepForTests(0); }
  } Charged;
  enginesetup::AddScriptModules();
  const std::function<void(TrepReport&)> Works[] = {
      [&](TrepReport& R) { P.CopyTo(R); },
      [](TrepReport& R) {
        R.EngineOptions.SetSilentMode(true);
        if (!R.PrepareReport()) throw rt::EMemoryLimit(R.Errors().Text());
      },
  };
  for (std::size_t W = 0; W < std::size(Works); ++W) {
    SCOPED_TRACE(W == 0 ? "a copy" : "its preparation");
    std::int64_t Charges = 0;
    {
      TrepReport R(nullptr);
      if (W > 0) P.CopyTo(R);
      rt::TMemoryAccount A;
      rt::TMemoryAccountScope Scope(&A);
      Works[W](R);
      Charges = A.Charges();
    }
    ASSERT_GT(Charges, 0);
    for (std::int64_t N = 1; N <= Charges; ++N) {
      TrepReport R(nullptr);
      if (W > 0) P.CopyTo(R);
      rt::TMemoryAccount A;
      A.RefuseAtCharge(N, Refusal);
      bool Refused = false;
      try {
        rt::TMemoryAccountScope Scope(&A);
        Works[W](R);
      } catch (const rt::EMemoryLimit& E) {
        Refused = true;
        EXPECT_NE(std::string(E.what()).find("TestRefusalLimit"), std::string::npos) << N << ": " << E.what();
      }
      // A copy lists a refused property among its errors, as a read does; a preparation stops.
      if (W > 0) {
        EXPECT_EQ(Refused, A.Charges() >= N) << "refused at charge " << N << " of " << Charges;
      }
      if (::testing::Test::HasFailure()) return;
    }
  }
}
