// Report objects to XML and back: property kinds and defaults, sub-objects, references, data
// outside the published properties, collected reading problems, round trips.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/rt/Components.h"
#include "platform/rt/Streaming.h"
#include "platform/rt/TypInfo.h"
#include "platform/rt/Unicode.h"
#include "platform/rt/WorkAccount.h"
#include "report/engine/repClassMemo.h"
#include "report/engine/repRes.h"
#include "report/engine/repXMLSerializer.h"
#include "tests/report/EngineSetup.h"

namespace {

class TTestFont : public rt::TObject {
public:
  // The class's property table is built once by ClassInfo below; Size and Style declare defaults
  // of 10 and 0, so they are left out at those values, while Name declares none and a fresh font's
  // "Arial" is always written.
  RT_CLASS_INFO(TTestFont)
  std::string Name = "Arial";
  int Size = 10;
  int Style = 0;
};

// A function-local static holds the table: class name, parent table, a factory for fresh objects
// and the published properties in writing order; every call returns the same address.
rt::TClass TTestFont::ClassInfo() {
  static const rt::TClassInfo Info("TTestFont", rt::TObject::ClassInfo(), [] { return new TTestFont; },
      {rt::TPropInfo::Field<TTestFont>("Name", rt::tkUString, "", &TTestFont::Name),
       rt::TPropInfo::Field<TTestFont>("Size", rt::tkInteger, "", &TTestFont::Size).WithDefault(10),
       rt::TPropInfo::Field<TTestFont>("Style", rt::tkSet, "TFontStyles", &TTestFont::Style).WithDefault(0)});
  return &Info;
}

// Base of the test objects: position and size as published floats.
class TTestBase : public TrepComponent {
public:
  RT_CLASS_INFO(TTestBase)
  using TrepComponent::TrepComponent;
  // Counts calls to Loaded; the reading tests expect exactly 1 after an object is read, whether
  // from a document, a string or prepared attributes.
  int LoadedCount = 0;
  void Loaded() override { ++LoadedCount; }
};

rt::TPropInfo FloatProp(const char* Name, double (TrepComponent::*Get)() const,
                        void (TrepComponent::*Set)(double)) {
  rt::TPropInfo P{Name, rt::tkFloat, "Extended", {}, {}};
  P.Get = [Get](rt::TObject* O) { return rt::Variant((static_cast<TrepComponent*>(O)->*Get)()); };
  P.Set = [Set](rt::TObject* O, const rt::Variant& V) { (static_cast<TrepComponent*>(O)->*Set)(V.ToDouble()); };
  return P;
}

// The four float properties declare no default, so with no ancestor they are always written, as "
// Left=\"0\" Top=\"0\" Width=\"0\" Height=\"0\"" for a fresh object; being the base table, they
// come before any subclass's attributes.
rt::TClass TTestBase::ClassInfo() {
  static const rt::TClassInfo Info("TTestBase", rt::TObject::ClassInfo(), [] { return new TTestBase(nullptr); },
      {FloatProp("Left", &TrepComponent::Left, &TrepComponent::SetLeft),
       FloatProp("Top", &TrepComponent::Top, &TrepComponent::SetTop),
       FloatProp("Width", &TrepComponent::Width, &TrepComponent::SetWidth),
       FloatProp("Height", &TrepComponent::Height, &TrepComponent::SetHeight)});
  return &Info;
}

class TTestView : public TTestBase {
public:
  RT_CLASS_INFO(TTestView)
  using TTestBase::TTestBase;
  // Index into the enum names baNone, baLeft, baRight declared in ClassInfo; written as the
  // identifier, so 2 becomes "baRight".
  int Align = 0;
  // Declared as the Boolean enumeration with default 1, so only false is written, as "False".
  bool Visible = true;
  // No declared default, so Color is written even at 0.
  int Color = 0;
  // Its value 5000000000 lies beyond 32 bits, and the tests check that it is written and read back
  // without truncation.
  long long Big = 0;
  std::string OnBeforePrint;
  // Its property's stored callback always answers false, so a set value never reaches the text.
  std::string Hidden;  // never stored
  rt::Variant Tag;
  TTestFont Font;
  rt::TStringList Lines;
  // Written as the target's name, or "nil" when an ancestor has a target and this object has none;
  // on reading it is resolved after the objects exist.
  TTestView* Link = nullptr;
  std::u16string Blob;  // defined data outside the published properties
  // The last argument decides whether the data is written, so an empty Blob leaves no PropData
  // attribute; the reader lambda replaces Blob with the stored string.
  void DefineProperties(rt::TFiler& Filer) override {
    Filer.DefineProperty("Blob", [this](rt::TReader& R) { Blob = R.ReadString(); },
                         [this](rt::TWriter& W) { W.WriteString(Blob); }, !Blob.empty());
  }
};

rt::TClass TTestView::ClassInfo() {
  // Builds a class property with a getter only, so the serializer reaches the sub-object's own
  // properties and writes them with a dotted prefix such as Font.Name or Lines.Text.
  auto Obj = [](const char* Name, std::function<rt::TObject*(TTestView*)> Get) {
    rt::TPropInfo P{Name, rt::tkClass, "", {}, {}};
    P.Get = [Get](rt::TObject* O) { return rt::VarFromObject(Get(static_cast<TTestView*>(O))); };
    return P;
  };
  rt::TPropInfo Link = Obj("Link", [](TTestView* V) { return V->Link; });
  // The only class property with a setter; dynamic_cast turns an object that is not a TTestView
  // into nullptr.
  Link.Set = [](rt::TObject* O, const rt::Variant& V) {
    static_cast<TTestView*>(O)->Link = dynamic_cast<TTestView*>(rt::VarToObject(V));
  };
  rt::TPropInfo Tag{"Tag", rt::tkVariant, "", {}, {}};
  Tag.Get = [](rt::TObject* O) { return static_cast<TTestView*>(O)->Tag; };
  Tag.Set = [](rt::TObject* O, const rt::Variant& V) { static_cast<TTestView*>(O)->Tag = V; };
  // The order of this list, after the base table's floats, is the order in which attributes are
  // written.
  static const rt::TClassInfo Info("TTestView", TTestBase::ClassInfo(), [] { return new TTestView(nullptr); },
      {rt::TPropInfo::Field<TTestView>("Align", rt::tkEnumeration, "TrepAlign", &TTestView::Align)
           .WithDefault(0).WithEnumNames({"baNone", "baLeft", "baRight"}),
       rt::TPropInfo::Field<TTestView>("Visible", rt::tkEnumeration, "Boolean", &TTestView::Visible).WithDefault(1),
       rt::TPropInfo::Field<TTestView>("Color", rt::tkInteger, "", &TTestView::Color),
       rt::TPropInfo::Field<TTestView>("Big", rt::tkInt64, "", &TTestView::Big).WithDefault(0),
       rt::TPropInfo::Field<TTestView>("OnBeforePrint", rt::tkUString, "", &TTestView::OnBeforePrint),
       rt::TPropInfo::Field<TTestView>("Hidden", rt::tkUString, "", &TTestView::Hidden)
           .WithStored([](rt::TObject*) { return false; }),
       Tag, Obj("Font", [](TTestView* V) { return &V->Font; }),
       Obj("Lines", [](TTestView* V) { return &V->Lines; }), Link});
  return &Info;
}

class TTestPage : public TTestBase {
public:
  RT_CLASS_INFO(TTestPage)
  using TTestBase::TTestBase;
};

rt::TClass TTestPage::ClassInfo() {
  static const rt::TClassInfo Info("TTestPage", TTestBase::ClassInfo(), [] { return new TTestPage(nullptr); });
  return &Info;
}

// An object that writes its cells as nested elements of its own.
class TGrid : public TTestBase {
public:
  RT_CLASS_INFO(TGrid)
  explicit TGrid(rt::TComponent* AOwner) : TTestBase(AOwner) { frComponentStyle.Include(csHandlesNestedProperties); }
  std::vector<std::u16string> Cells;
  // Set by the Flag writer to what IsWriting reported at that moment; one test checks it is true.
  bool WroteWhileWriting = false;
  void WriteNestedProperties(TrepXMLItem* Item, rt::TObject*) override {
    // Each cell becomes one child element named Cell with attribute v, in vector order, so the
    // order survives a round trip.
    for (const std::u16string& C : Cells) Item->Add("Cell")->SetProp("v", C);
  }
  bool ReadNestedProperty(TrepXMLItem* Item) override {
    // Returning false hands any other child element back to the serializer.
    if (Item->Name() != "Cell") return false;
    Cells.push_back(Item->GetProp("v"));
    return true;
  }
  void DefineProperties(rt::TFiler& Filer) override {
    // Flag is always written, since the last argument is true; its reader only consumes the
    // Boolean.
    Filer.DefineProperty("Flag", [](rt::TReader& R) { R.ReadBoolean(); },
                         [this](rt::TWriter& W) { WroteWhileWriting = IsWriting(); W.WriteBoolean(true); }, true);
  }
};

rt::TClass TGrid::ClassInfo() {
  static const rt::TClassInfo Info("TGrid", TTestBase::ClassInfo(), [] { return new TGrid(nullptr); });
  return &Info;
}

// Classes that only the tests of a class's first writing meet, each the first time there: a new
// object's caption is not empty (and long enough that making one allocates), so an emptied
// caption must be written.
template <int N>
class TTitled : public rt::TObject {
public:
  RT_CLASS_INFO(TTitled)
  std::string Caption = "Untitled, to be named " + std::to_string(N);
  std::string Note;
};

template <int N>
rt::TClass TTitled<N>::ClassInfo() {
  // The class name carries N, so every instantiation registers under its own name, such as
  // TTitled7.
  static const rt::TClassInfo Info("TTitled" + std::to_string(N), rt::TObject::ClassInfo(), [] { return new TTitled; },
      {rt::TPropInfo::Field<TTitled>("Caption", rt::tkUString, "", &TTitled::Caption),
       rt::TPropInfo::Field<TTitled>("Note", rt::tkUString, "", &TTitled::Note)});
  return &Info;
}

// An object of class TTitled<N> with its caption emptied, for each N below Count.
template <int... N>
std::vector<std::function<std::unique_ptr<rt::TObject>()>> EmptiedTitles(std::integer_sequence<int, N...>) {
  // The pack expands into one maker per N; each empties the caption, so that it differs from the
  // class's fresh object and must be written, and stores N in Note so a written text shows which
  // class produced it.
  return {[] {
    auto T = std::make_unique<TTitled<N>>();
    T->Caption.clear();
    T->Note = std::to_string(N);
    return std::unique_ptr<rt::TObject>(std::move(T));
  }...};
}

class Serializer : public ::testing::Test {
protected:
  // Registration lets reading find classes by element name; TTestFont and the TTitled classes are
  // never registered here and are only written.
  static void SetUpTestSuite() {
    enginesetup::StartResources();
    rt::RegisterClass(TTestView::ClassInfo());
    rt::RegisterClass(TTestPage::ClassInfo());
    rt::RegisterClass(TGrid::ClassInfo());
  }
  // Returns only the attribute text of Obj, as ObjToXML produces it, compared against Ancestor
  // when one is given; the serializer has no stream.
  static std::string Attrs(rt::TObject* Obj, rt::TObject* Ancestor = nullptr) {
    TrepXMLSerializer S(nullptr);
    return rt::Utf16ToUtf8(S.ObjToXML(Obj, "", Ancestor));
  }
  static TTestView* View(TrepComponent* Parent, const char* Name) {
    // The new view is handed to Parent; the tests never delete these views themselves.
    auto* V = new TTestView(Parent);
    V->SetName(Name);
    return V;
  }
  // Reads a document text into a fresh page; the serialiser's errors are kept in Errors.
  std::unique_ptr<TTestPage> Read(const std::string& Xml, bool IgnoreName = false) {
    rt::TStringStream In(Xml);
    TrepXMLSerializer S(&In);
    S.IgnoreName = IgnoreName;
    auto Page = std::make_unique<TTestPage>(nullptr);
    S.ReadRootComponent(Page.get());
    Errors = S.Errors().Text();
    return Page;
  }
  // Writes Root as a whole document into a string stream and returns its bytes.
  static std::string Write(TrepComponent* Root, bool IgnoreName = false) {
    rt::TStringStream Out("");
    TrepXMLSerializer S(&Out);
    S.IgnoreName = IgnoreName;
    S.WriteRootComponent(Root);
    return Out.DataString();
  }
  std::string Errors;
};

TEST_F(Serializer, PropertiesAtTheirDefaultsAreLeftOutAndOthersWrittenByKind) {
  // Floats (no ancestor), ints without a declared default and non-empty strings are always written.
  const std::string Pos = " Left=\"0\" Top=\"0\" Width=\"0\" Height=\"0\"";
  const std::string Font = " Font.Name=\"Arial\"";
  struct Case {
    const char* What;
    std::function<void(TTestView&)> Change;
    std::string Expected;
  };
  // Each case changes a fresh view named V and states the exact attribute text; Font appears only
  // while a fresh font's "Arial" is unchanged.
  const Case Cases[] = {
      {"nothing changed", [](TTestView&) {}, Pos + " Color=\"0\"" + Font},
      {"enumeration by identifier", [](TTestView& V) { V.Align = 2; }, Pos + " Align=\"baRight\" Color=\"0\"" + Font},
      {"Boolean by identifier", [](TTestView& V) { V.Visible = false; }, Pos + " Visible=\"False\" Color=\"0\"" + Font},
      {"64-bit integer beyond 32 bits", [](TTestView& V) { V.Big = 5000000000LL; },
       Pos + " Color=\"0\" Big=\"5000000000\"" + Font},
      {"event by its handler's name", [](TTestView& V) { V.OnBeforePrint = "View1OnBeforePrint"; },
       Pos + " Color=\"0\" OnBeforePrint=\"View1OnBeforePrint\"" + Font},
      {"string escaped", [](TTestView& V) { V.OnBeforePrint = "a\"<b>&"; },
       Pos + " Color=\"0\" OnBeforePrint=\"a&#34;&#60;b&#62;&#38;\"" + Font},
      {"not stored", [](TTestView& V) { V.Hidden = "x"; }, Pos + " Color=\"0\"" + Font},
      {"variant as its text", [](TTestView& V) { V.Tag = rt::Variant(42); }, Pos + " Color=\"0\" Tag=\"42\"" + Font},
      {"sub-object with a dotted name", [](TTestView& V) { V.Font.Size = 12; V.Font.Style = 3; V.Font.Name = ""; },
       Pos + " Color=\"0\" Font.Name=\"\" Font.Size=\"12\" Font.Style=\"3\""},
      {"string list as one text without the last line break",
       [](TTestView& V) { V.Lines.SetText("one\r\ntwo\r\n"); },
       Pos + " Color=\"0\"" + Font + " Lines.Text=\"one&#13;&#10;two\""},
      {"reference by name", [](TTestView& V) { V.Link = &V; }, Pos + " Color=\"0\"" + Font + " Link=\"V\""},
      {"defined data as hex", [](TTestView& V) { V.Blob = u"A"; },
       Pos + " Color=\"0\"" + Font + " PropData=\"04426C6F62140100000041\""},
  };
  // The name V lets the self-reference case write Link="V".
  for (const Case& C : Cases) {
    TTestView V(nullptr);
    V.SetName("V");
    C.Change(V);
    EXPECT_EQ(Attrs(&V), C.Expected) << C.What;
  }
  TTestView V(nullptr);
  TrepXMLSerializer S(nullptr);
  // With default values forced on, Align, Visible, Big, Font.Size and Font.Style appear at their
  // defaults, while the empty or null Tag, Lines, OnBeforePrint, Link and Blob, and the
  // never-stored Hidden, stay absent.
  S.SerializeDefaultValues = true;
  EXPECT_EQ(rt::Utf16ToUtf8(S.ObjToXML(&V)), Pos + " Align=\"baNone\" Visible=\"True\" Color=\"0\" Big=\"0\"" + Font +
                                                   " Font.Size=\"10\" Font.Style=\"0\"")
      << "empty texts stay absent even with default values";
}

TEST_F(Serializer, AttributesFollowDeclarationOrderBaseClassFirst) {
  TTestView V(nullptr);
  V.SetLeft(1.5);
  V.Align = 1;
  V.Color = 255;
  V.OnBeforePrint = "P";
  // The base's floats come first, then the view's own properties in table order, Font last.
  EXPECT_EQ(Attrs(&V), " Left=\"1.5\" Top=\"0\" Width=\"0\" Height=\"0\" Align=\"baLeft\" Color=\"255\""
                       " OnBeforePrint=\"P\" Font.Name=\"Arial\"");
}

TEST_F(Serializer, WithAnAncestorOnlyDifferencesAreWritten) {
  TTestView Anc(nullptr), V(nullptr), Other(nullptr);
  Anc.SetName("A");
  Other.SetName("Other");
  Anc.SetWidth(10);
  // The difference of 1e-7 counts as equal, so Width is left out; with equal Color, Font.Size,
  // Lines and Blob, the text is empty.
  V.SetWidth(10.0000001);  // within 1e-6
  Anc.Color = V.Color = 5;
  Anc.Font.Size = V.Font.Size = 14;
  Anc.Lines.SetText("x");
  V.Lines.SetText("x");
  Anc.Blob = V.Blob = u"same";
  EXPECT_EQ(Attrs(&V, &Anc), "");

  V.Color = 6;
  // The ancestor has a target and the descendant none, so the difference is written as Link="nil".
  Anc.Link = &Other;  // cleared in the descendant
  V.Blob = u"changed";
  const std::string Got = Attrs(&V, &Anc);
  EXPECT_NE(Got.find(" Color=\"6\""), std::string::npos) << Got;
  EXPECT_NE(Got.find(" Link=\"nil\""), std::string::npos) << Got;
  EXPECT_NE(Got.find(" PropData=\""), std::string::npos) << Got;
  EXPECT_EQ(Got.find("Width"), std::string::npos) << Got;
}

TEST_F(Serializer, ATreeRoundTripsThroughADocument) {
  TTestPage Page(nullptr);
  Page.SetName("Page1");
  Page.SetWidth(793.7);
  TTestView* A = View(&Page, "Memo1");
  TTestView* Inner = View(A, "Inner");
  TTestView* B = View(&Page, "Memo2");
  // Memo1 refers to Memo2, which is written after it, so the reader must resolve the reference
  // only after all objects exist.
  A->Link = B;  // written before B exists in the file
  A->Lines.SetText("first\r\nsecond");
  A->Font.Style = 5;
  A->Blob = u"ü data";
  A->Tag = rt::Variant(u"t\"ag");
  B->Align = 2;
  B->Visible = false;
  B->Big = -7000000000LL;
  B->OnBeforePrint = "Memo2OnBeforePrint";
  Inner->SetTop(-3.25);

  const std::string Xml = Write(&Page);
  // The root is written with no name attribute, while children carry Name.
  EXPECT_EQ(Xml.find("Name=\"Page1\""), std::string::npos) << "the root has no name attribute";
  EXPECT_NE(Xml.find("<TTestView Name=\"Memo1\""), std::string::npos) << Xml;

  auto Copy = Read(Xml);
  EXPECT_EQ(Errors, "");
  EXPECT_DOUBLE_EQ(Copy->Width(), 793.7);
  ASSERT_EQ(Copy->Objects().size(), 2u);
  auto* CA = dynamic_cast<TTestView*>(Copy->Objects()[0]);
  auto* CB = dynamic_cast<TTestView*>(Copy->Objects()[1]);
  ASSERT_TRUE(CA && CB);
  EXPECT_EQ(CA->Name(), "Memo1");
  EXPECT_EQ(CA->Link, CB);
  EXPECT_EQ(CA->Lines.Count(), 2);
  // Two lines were written without a final break, yet Text reads back with one after each line.
  EXPECT_EQ(CA->Lines.Text(), "first\r\nsecond\r\n");
  EXPECT_EQ(CA->Font.Style, 5);
  EXPECT_EQ(CA->Blob, u"ü data");
  EXPECT_EQ(CA->Tag.ToUString(), u"t\"ag");
  ASSERT_EQ(CA->Objects().size(), 1u);
  EXPECT_DOUBLE_EQ(CA->Objects()[0]->Top(), -3.25);
  EXPECT_EQ(CB->Align, 2);
  EXPECT_FALSE(CB->Visible);
  EXPECT_EQ(CB->Big, -7000000000LL);
  EXPECT_EQ(CB->OnBeforePrint, "Memo2OnBeforePrint");
  // Loaded runs once per read object, and loading has ended by the time ReadRootComponent returns.
  EXPECT_EQ(CB->LoadedCount, 1);
  EXPECT_FALSE(CB->IsLoading());
  EXPECT_EQ(Copy->LoadedCount, 1);
  // Writing the copy reproduces the original bytes, so nothing is lost or reordered on the way.
  EXPECT_EQ(Write(Copy.get()), Xml);
}

TEST_F(Serializer, ReadingProblemsAreCollectedSortedWithoutDuplicatesAndReadingGoesOn) {
  // The unknown TNope is skipped together with the Lost view it contains; unknown property names
  // add no error line here, while bad values and unknown classes do.
  auto Page = Read(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<TTestPage>\n"
      "  <TNope Name=\"X1\"><TTestView Name=\"Lost\"/></TNope>\n"
      "  <TTestView Name=\"V\" Color=\"abc\" Nonexistent=\"1\" Frame.Nonexistent=\"2\" Nonexistent.Width=\"9\""
      " Align=\"baMiddle\" Font.Style=\"2\" Width=\"7\"/>\n"
      "  <TNope Name=\"X2\"/>\n"
      "  <TAlsoNope/>\n"
      "</TTestPage>\n");
  ASSERT_EQ(Page->Objects().size(), 1u) << "unknown classes are skipped with their subtrees";
  auto* V = dynamic_cast<TTestView*>(Page->Objects()[0]);
  EXPECT_EQ(V->Color, 0);
  EXPECT_EQ(V->Align, 0) << "an unknown identifier leaves no out-of-range value";
  EXPECT_EQ(V->Font.Style, 2);
  EXPECT_DOUBLE_EQ(V->Width(), 7) << "Nonexistent.Width must not reach Width";
  rt::TStringList L;
  L.SetText(Errors);
  // Four lines: TNope appears twice but is listed once, and the lines are sorted, so the quote-led
  // line comes before those beginning with C and I.
  ASSERT_EQ(L.Count(), 4) << Errors;
  EXPECT_EQ(L[0], "'abc' is not a valid integer value");
  EXPECT_EQ(L[1], "Cannot find class TAlsoNope");
  EXPECT_EQ(L[2], "Cannot find class TNope");
  EXPECT_EQ(L[3].str().rfind("Invalid property value Align", 0), 0u) << L[3].str();
}

TEST_F(Serializer, ValuesAreReadInEveryAcceptedForm) {
  struct Case {
    std::string Attr;
    std::function<bool(const TTestView&)> Check;
  };
  // Accepted forms: a comma decimal, the short names l, t, w and h, names and identifiers in any
  // letter case, $ hex, character entities, spaces around the equals sign, bad PropData hex
  // skipped while later attributes are still read, and an attribute with no name stopping the
  // reading, so Width stays 0.
  const Case Cases[] = {
      {"Width=\"10.5\"", [](const TTestView& V) { return V.Width() == 10.5; }},
      {"Width=\"10,5\"", [](const TTestView& V) { return V.Width() == 10.5; }},
      {"l=\"1,25\" t=\"2.5\" w=\"3\" h=\"4\"",
       [](const TTestView& V) { return V.Left() == 1.25 && V.Top() == 2.5 && V.Width() == 3 && V.Height() == 4; }},
      {"Visible=\"False\"", [](const TTestView& V) { return !V.Visible; }},
      {"Visible=\"0\"", [](const TTestView& V) { return !V.Visible; }},
      {"Align=\"1\"", [](const TTestView& V) { return V.Align == 1; }},
      {"align=\"BARIGHT\"", [](const TTestView& V) { return V.Align == 2; }},
      {"Color=\"$FF\"", [](const TTestView& V) { return V.Color == 255; }},
      {"Big=\"-5000000000\"", [](const TTestView& V) { return V.Big == -5000000000LL; }},
      {"OnBeforePrint=\"a&#13;&#10;b&amp;\"", [](const TTestView& V) { return V.OnBeforePrint == "a\r\nb&"; }},
      {"Lines.Text=\"x&#13;&#10;y\"", [](const TTestView& V) { return V.Lines.Count() == 2 && V.Lines[1] == "y"; }},
      {"Font.Name=\"Tahoma\"  Font.Size = \"8\"",
       [](const TTestView& V) { return V.Font.Name == "Tahoma" && V.Font.Size == 8; }},
      {"PropData=\"04426C6F62140100000041\"", [](const TTestView& V) { return V.Blob == u"A"; }},
      {"PropData=\"0442ZZ\" Color=\"3\"", [](const TTestView& V) { return V.Blob.empty() && V.Color == 3; }},
      {"Color=\"4\" =\"5\" Width=\"6\"", [](const TTestView& V) { return V.Color == 4 && V.Width() == 0; }},
  };
  for (const Case& C : Cases) {
    TTestView V(nullptr);
    TrepXMLSerializer S(nullptr);
    S.XMLToObj(rt::Utf8ToUtf16(C.Attr), &V);
    EXPECT_TRUE(C.Check(V)) << C.Attr;
    // None of these forms adds an error.
    EXPECT_EQ(S.Errors().Count(), 0) << C.Attr << ": " << S.Errors().Text();
  }
}

TEST_F(Serializer, IgnoreNameWritesNoNamesAndReadsEveryObjectAnew) {
  TTestPage Page(nullptr);
  View(&Page, "A");
  View(&Page, "B");
  const std::string Xml = Write(&Page, true);
  EXPECT_EQ(Xml.find(" Name="), std::string::npos) << Xml;
  // Reading gives fresh objects however the names were written.
  auto Copy = Read(Write(&Page), true);
  EXPECT_EQ(Copy->Objects().size(), 2u);

  // Without IgnoreName an object that already exists is reused; with it another one is made.
  rt::TStringStream In(Write(&Page));
  TrepXMLSerializer S(&In);
  // Without IgnoreName, reading into a page that already holds A and B reuses them, so the count
  // stays 2; with it, two more are made.
  S.ReadRootComponent(&Page);
  EXPECT_EQ(Page.Objects().size(), 2u);
  rt::TStringStream In2(Write(&Page));
  TrepXMLSerializer S2(&In2);
  S2.IgnoreName = true;
  S2.ReadRootComponent(&Page);
  EXPECT_EQ(Page.Objects().size(), 4u);
}

TEST_F(Serializer, SingleObjectsAsStringsAndStreamElements) {
  TTestPage Page(nullptr);
  TTestView* Target = View(&Page, "Target");
  TTestView V(nullptr);
  V.SetWidth(12);
  V.Link = Target;
  TrepXMLSerializer S(nullptr);
  S.SetOwner(&Page);
  const std::u16string Text = S.WriteComponentStr(&V);
  // WriteComponentStr begins with the class name, then the attributes, with no angle bracket.
  EXPECT_EQ(Text.rfind(u"TTestView Left=", 0), 0u);

  // Surrounding spaces are trimmed; the new view is placed under Page, and Link is resolved to
  // Target, which Page owns.
  TrepComponent* Read = S.ReadComponentStr(&Page, u"  " + Text + u"  ");
  auto* RV = dynamic_cast<TTestView*>(Read);
  ASSERT_NE(RV, nullptr);
  EXPECT_EQ(RV->Parent(), &Page);
  EXPECT_DOUBLE_EQ(RV->Width(), 12);
  EXPECT_EQ(RV->Link, Target);
  EXPECT_EQ(RV->LoadedCount, 1);

  TrepReport Report(nullptr);
  Report.SetName("Own");
  S.XMLToObj(u"Name=\"Other\"", &Report);
  // A report's Name attribute is not applied.
  EXPECT_EQ(Report.Name(), "Own") << "a report keeps its own name";

  // Empty or whitespace-only text yields no object rather than an error, while an unknown class
  // throws.
  EXPECT_EQ(S.ReadComponentStr(&Page, u""), nullptr);
  EXPECT_EQ(S.ReadComponentStr(&Page, u"  \t "), nullptr);
  EXPECT_THROW(S.ReadComponentStr(&Page, u"TNope Width=\"1\""), rt::EClassNotFound);

  // DontFixup leaves references to the caller, who copies them first.
  std::vector<TrepFixupItem> Kept;
  // The reference stays unresolved and is kept as a fixup item holding the text and the object,
  // which CopyFixupList hands to the caller.
  S.XMLToObj(u"Link=\"Target\"", &V);
  S.CopyFixupList(&Kept);
  ASSERT_EQ(Kept.size(), 1u);
  EXPECT_EQ(Kept[0].Value, u"Target");
  EXPECT_EQ(Kept[0].Obj, &V);

  rt::TStringStream Stream("");
  TrepXMLSerializer W(&Stream);
  V.Color = 9;
  // Two objects written back to back into one stream are read back in the same order, each as its
  // own element.
  W.WriteComponent(&V);
  W.WriteComponent(&V);
  EXPECT_EQ(Stream.DataString().rfind("<TTestView Left=", 0), 0u);
  Stream.SetPosition(0);
  TrepXMLSerializer R(&Stream);
  auto* First = dynamic_cast<TTestView*>(R.ReadComponent(&Page));
  auto* Second = dynamic_cast<TTestView*>(R.ReadComponent(&Page));
  ASSERT_TRUE(First && Second);
  EXPECT_EQ(First->Color, 9);
  EXPECT_EQ(Second->Color, 9);
}

TEST_F(Serializer, ReferencesMissingOrClearedAndMalformedDocuments) {
  auto Page = Read(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<TTestPage><TTestView Name=\"A\" Link=\"Nowhere\"/><TTestView Name=\"B\" Link=\"a\"/></TTestPage>");
  // A reference that names nothing is left null and adds no error.
  EXPECT_EQ(Errors, "");
  auto* A = dynamic_cast<TTestView*>(Page->Objects()[0]);
  auto* B = dynamic_cast<TTestView*>(Page->Objects()[1]);
  EXPECT_EQ(A->Link, nullptr);
  // "a" matches the object named A.
  EXPECT_EQ(B->Link, A) << "names are matched ignoring letter case";

  TrepXMLSerializer S(nullptr);
  // "nil" clears an existing reference.
  S.ReadPersistentStr(Page.get(), B, u"Link=\"nil\"");
  EXPECT_EQ(B->Link, nullptr);

  // The view element is never closed, so reading raises TrepInvalidXMLException rather than adding
  // an error line.
  rt::TStringStream Bad("<?xml version=\"1.0\"?><TTestPage><TTestView Name=\"A\"></TTestPage>");
  TrepXMLSerializer S2(&Bad);
  TTestPage P(nullptr);
  EXPECT_THROW(S2.ReadRootComponent(&P), TrepInvalidXMLException);
}

TEST_F(Serializer, CustomDataHasItsOwnElement) {
  TTestPage Page(nullptr);
  rt::TStringStream Out("");
  TrepXMLSerializer W(&Out);
  // The save handler adds its own attributes; the read handler gets them back, and they make no
  // object and no error.
  W.OnSaveCustomDataEvent = [](TrepXMLItem* Item) { Item->SetProp("Data", "42"); };
  W.WriteRootComponent(&Page);
  rt::TStringStream In(Out.DataString());
  TrepXMLSerializer R(&In);
  std::u16string Seen;
  R.OnGetCustomDataEvent = [&](TrepXMLItem* Item) { Seen = Item->GetProp("Data"); };
  TTestPage Copy(nullptr);
  R.ReadRootComponent(&Copy);
  EXPECT_EQ(Seen, u"42");
  EXPECT_TRUE(Copy.Objects().empty());
  EXPECT_EQ(R.Errors().Count(), 0);
}

TEST_F(Serializer, ObjectsWithNestedPropertiesWriteAndReadTheirOwnElements) {
  TTestPage Page(nullptr);
  auto* G = new TGrid(&Page);
  G->SetName("Grid");
  G->Cells = {u"a", u"b"};
  rt::TStringStream Out("");
  TrepXMLSerializer W(&Out);
  // With HandleNestedProperties on, the grid writes its cells as Cell elements and no PropData,
  // and it is no longer marked as writing afterwards.
  W.HandleNestedProperties = true;
  W.WriteRootComponent(&Page);
  const std::string Xml = Out.DataString();
  EXPECT_NE(Xml.find("<Cell v=\"b\"/>"), std::string::npos) << Xml;
  EXPECT_EQ(Xml.find("PropData"), std::string::npos) << "such objects keep no defined data";
  EXPECT_FALSE(G->IsWriting());

  TTestPage Copy(nullptr);
  rt::TStringStream In(Xml);
  TrepXMLSerializer R(&In);
  R.HandleNestedProperties = true;
  R.ReadRootComponent(&Copy);
  ASSERT_EQ(Copy.Objects().size(), 1u);
  EXPECT_EQ(dynamic_cast<TGrid*>(Copy.Objects()[0])->Cells, (std::vector<std::u16string>{u"a", u"b"}));
  EXPECT_EQ(R.Errors().Count(), 0);

  // Without the option the cells are elements of an unknown class, and the defined data travels.
  G->WroteWhileWriting = false;
  // A plain write stores the Flag data as PropData, written while the grid is marked as writing.
  const std::string Plain = Write(&Page);
  EXPECT_NE(Plain.find("PropData"), std::string::npos);
  EXPECT_TRUE(G->WroteWhileWriting) << "defined data is written while the object is marked as writing";
  // A plain reader meets the Cell elements as an unknown class; both cells fail with one class
  // name, so the sorted, deduplicated list holds a single line.
  auto Other = Read(Xml);
  EXPECT_EQ(Errors, "Cannot find class Cell\r\n");
}

TEST_F(Serializer, ObjectsFromAnAncestorAreWrittenAsInheritedAndKeepTheFileOrder) {
  TTestPage Page(nullptr);
  TTestView* A = View(&Page, "A");
  TTestView* B = View(&Page, "B");
  // A is marked as coming from an ancestor, and OnGetAncestor supplies AncA as its ancestor; both
  // have Color 3, so A is written as an inherited element holding only its name.
  A->SetAncestor(true);
  A->Color = 3;
  TTestView AncA(nullptr);
  AncA.Color = 3;
  rt::TStringStream Out("");
  TrepXMLSerializer W(&Out);
  W.OnGetAncestor = [&](const std::string& Name, TrepComponent*& Anc) { if (Name == "A") Anc = &AncA; };
  W.WriteRootComponent(&Page);
  const std::string Xml = Out.DataString();
  EXPECT_NE(Xml.find("<inherited Name=\"A\"/>"), std::string::npos) << "only differences from the ancestor: " << Xml;

  // Inherited objects are matched by name and take the file's order; unknown ones are skipped.
  auto Doc = "<?xml version=\"1.0\"?><TTestPage><TTestView Name=\"B\" Color=\"8\"/>"
             "<inherited Name=\"A\" Color=\"4\"/><inherited Name=\"Gone\"/></TTestPage>";
  rt::TStringStream In(Doc);
  TrepXMLSerializer R(&In);
  R.ReadRootComponent(&Page);
  ASSERT_EQ(Page.Objects().size(), 2u);
  // B was created after A, yet the file lists B first, so the page's order becomes B then A, and
  // the unknown name Gone adds no error.
  EXPECT_EQ(Page.Objects()[0], B);
  EXPECT_EQ(Page.Objects()[1], A);
  EXPECT_EQ(A->Color, 4);
  EXPECT_EQ(B->Color, 8);
  EXPECT_EQ(R.Errors().Count(), 0);
}

// An object text read once and then with other attributes after it must leave every object as
// reading the two texts together does: values, errors, references and the Loaded call.
TEST_F(Serializer, APreparedTextReadsAsTheTextItself) {
  // Prepared is read once into a TrepPreparedAttributes; each More text is then read with it as
  // one object, and the result must match reading Prepared, a space and More as a single text.
  struct Case {
    std::u16string Prepared;
    std::vector<std::u16string> More;  // read after it, one object each, in this order
    bool OldFormat = false;
  };
  const Case Cases[] = {
      {u"TTestView Left=\"1,5\" Width=\"2\" Color=\"$FF\" Visible=\"False\" Align=\"baRight\" Big=\"-5000000000\""
       u" Tag=\"t&amp;\" OnBeforePrint=\"a&#13;&#10;b\" Font.Name=\"Tahoma\" Font.Size=\"8\" Lines.Text=\"x&#13;&#10;y\"",
       {u"Width=\"9\" Color=\"3\" Font.Size=\"9\"", u"Color=\"x\" Width=\"4\" Font.Size=\"12\" Align=\"baMiddle\"",
        u"Width=\"5\" Nonexistent=\"1\" Font.Nonexistent=\"2\" Link=\"Target\"", u"Nonexistent=\"3\" Align=\"1\""}},
      {u"TTestView l=\"1\" t=\"2\" w=\"3\" h=\"4\" Name=\"Given\"", {u"t=\"7\"", u"t=\"8\" Name=\"Other\""}},
      // Values that do not convert and names that name nothing fail again for every object.
      {u"TTestView Color=\"abc\" Nonexistent=\"1\" Frame.Nonexistent=\"2\" Nonexistent.Width=\"9\" Align=\"baMiddle\""
       u" Font.Style=\"2\" Width=\"7\"",
       {u"Color=\"x\"", u"Color=\"y\""}},
      {u"TTestView PropData=\"04426C6F62140100000041\" Link=\"Target\"", {u"PropData=\"0442ZZ\"", u"Link=\"nil\""}},
      // Texts that cannot be read in advance: read whole.
      {u"TTestView Color=\"5", {u"Width=\"1\""}},
      {u"TTestView Color=\"5\" junk", {u"Width=\"1\""}},
      {u"TTestView\tColor=\"5\"", {u"Width=\"1\""}},
      {u"  TTestView  ", {u"Width=\"1\"", u" Width=\"2\"  "}},
      {u"TTestView", {u"", u"Color=\"4"}},
      {u"TrepMemoView Width=\"120\" Frame.Typ=\"15\" Font.Name=\"Tahoma\" u=\"R&#246;w&#13;&#10;two\"",
       {u"u=\"Other\" t=\"4\" Frame.Typ=\"1\"", u"u=\"Third\" t=\"x\" Frame.Typ=\"2\" Frame.Width=\"2\""}},
      {u"TrepMemoView u=\"R\xC3\xB6w\"",
       {u"", u"u=\"\xC3\xA4\"", u"u=\"plain\"", u"u=\"a &amp; \xC3\xA4\"", u"u=\"plain \xC3\xA4\""},
       true},
      {u"TrepMemoView Text=\"R\xC3\xB6w\"", {u"", u"Text=\"\xC3\xA4 \xB0\"", u"Text=\"\xE4\xB8\xAD\""}, true},
      // A memo's own text read after its name was decided, with references and without.
      {u"TrepMemoView Width=\"120\" u=\"Source\"",
       {u"u=\"First\" x=\"x1\"", u"u=\"A &amp; B&#13;&#10;C\" x=\"a &lt; b\"", u"u=\"Plain\" x=\"two&#13;&#10;lines\"",
        u"u=\"\" x=\"\""}},
  };
  TTestPage Page(nullptr);
  View(&Page, "Target");
  // Summarises one read as a string: the object's written text, its Loaded count, its Blob, each
  // fixup value (marked elsewhere when it belongs to another object) and the errors, or the raised
  // message. ReportUnknownProperties is on, so unknown names count too.
  auto Read = [&](const std::function<TrepComponent*(TrepXMLSerializer&)>& Reader, bool OldFormat) {
    TrepXMLSerializer S(nullptr);
    S.SetOldFormat(OldFormat);
    S.ReportUnknownProperties = true;
    std::unique_ptr<TrepComponent> C;
    try {
      C.reset(Reader(S));
    } catch (const rt::Exception& E) {
      return "raises " + E.Message();
    }
    std::vector<TrepFixupItem> Fixups;
    S.CopyFixupList(&Fixups);
    TrepXMLSerializer W(nullptr);
    std::string Out = C ? rt::Utf16ToUtf8(W.WriteComponentStr(C.get())) : "(none)";
    if (auto* T = dynamic_cast<TTestBase*>(C.get())) Out += " loaded " + std::to_string(T->LoadedCount);
    if (auto* T = dynamic_cast<TTestView*>(C.get())) Out += " blob " + rt::Utf16ToUtf8(T->Blob);
    for (const TrepFixupItem& F : Fixups)
      Out += " fixup " + rt::Utf16ToUtf8(F.Value) + (F.Obj == C.get() ? "" : " elsewhere");
    return Out + " errors " + S.Errors().Text();
  };
  for (const Case& C : Cases) {
    TrepPreparedAttributes P(C.Prepared, C.OldFormat);
    // The prepared object keeps the exact text it was given.
    EXPECT_EQ(P.Text(), C.Prepared);
    // Each object twice, and once more by a reader of the other format (which reads the text as
    // it reads it).
    for (const bool OldFormat : {C.OldFormat, C.OldFormat, !C.OldFormat})
      for (const std::u16string& More : C.More) {
        const std::string Label = rt::Utf16ToUtf8(C.Prepared + u" + " + More);
        const std::string Whole =
            Read([&](TrepXMLSerializer& S) { return S.ReadComponentStr(nullptr, C.Prepared + u" " + More, true); },
                 OldFormat);
        // The prepared read, with fixups left to the caller, must match the whole-text read field
        // for field.
        EXPECT_EQ(Read([&](TrepXMLSerializer& S) { return S.ReadPrepared(P, More, true); }, OldFormat), Whole)
            << Label;
      }
  }
  // An unknown class fails as it does when read whole.
  TrepPreparedAttributes Nope(u"TNope Width=\"1\"", false);
  // The class is looked up when a prepared read is made, not when the attributes are prepared, and
  // it fails with the same exception as a whole read.
  TrepXMLSerializer S(nullptr);
  EXPECT_THROW(S.ReadPrepared(Nope, u"", true), rt::EClassNotFound);
}

// Threads that meet classes for the first time all at once, more of them than the first table of
// new objects holds, each write what one thread alone writes: every emptied caption.
TEST_F(Serializer, ClassesFirstWrittenOnManyThreadsAtOnceWriteAsOnOne) {
  // Eighty distinct classes, one per N from 0 to 79, none written before this test.
  const auto Makers = EmptiedTitles(std::make_integer_sequence<int, 80>());
  constexpr int Threads = 8;
  std::vector<std::string> Wrong(Threads);
  std::atomic<int> Ready{0};
  std::vector<std::thread> Running;
  for (int T = 0; T < Threads; ++T)
    Running.emplace_back([&, T] {
      // Each thread counts itself in, then spins until all eight have arrived, so the first writes
      // of the classes overlap.
      ++Ready;
      while (Ready.load() < Threads) std::this_thread::yield();
      // Each thread in its own order, so that they meet different classes first.
      for (std::size_t I = 0; I < Makers.size(); ++I) {
        // The stride and offset differ by thread; for T = 1 and I = 3 the index is (3 * 3 + 10) %
        // 80 = 19.
        const std::size_t N = (I * (2 * T + 1) + 10 * T) % Makers.size();
        const auto Obj = Makers[N]();
        const std::string Got = Attrs(Obj.get());
        // Each thread appends only to its own entry, so no lock is needed; the entries are checked
        // after every join.
        if (Got != " Caption=\"\" Note=\"" + std::to_string(N) + "\"") Wrong[T] += " " + std::to_string(N) + ":" + Got;
      }
    });
  for (auto& T : Running) T.join();
  for (int T = 0; T < Threads; ++T) EXPECT_EQ(Wrong[T], "") << "thread " << T;
}

// A class first met by a write that is refused at any one of its allocations is still known for
// what its new objects hold: the refused write throws, one that goes on writes the emptied caption,
// and so do later writes (the new object is the process's, not the refused work's).
TEST_F(Serializer, AClassFirstMetByARefusedWriteIsWrittenWhole) {
  // Sets the memory count step to 1 for the test's length and back to 0 on every exit, including
  // the early return below.
  struct TEveryAllocationCharged {
    TEveryAllocationCharged() { rt::SetMemoryCountStepForTests(1); }
    ~TEveryAllocationCharged() { rt::SetMemoryCountStepForTests(0); }
  } Charged;
  const std::string Expected = " Caption=\"\" Note=\"x\"";
  bool Whole = false;
  // Refuses the Nth charge, for N rising from 1, until a write finishes with no refusal raised or
  // 10000 tries have been made.
  for (std::int64_t N = 1; N <= 10000 && !Whole; ++N) {
    TTitled<1000> T;
    T.Caption.clear();
    T.Note = "x";
    rt::TMemoryAccount A;
    A.RefuseAtCharge(N, "refused for the test");
    try {
      rt::TMemoryAccountScope Scope(&A);
      // A write either throws EMemoryLimit, which is caught and ignored, or must give the full
      // text with the emptied caption, even when a refusal was raised along the way.
      const std::string Got = Attrs(&T);
      EXPECT_EQ(Got, Expected) << "refused at charge " << N;
      Whole = !A.RefusalRaised();
    } catch (const rt::EMemoryLimit&) {
    }
    // Stops at the first failed comparison, so one broken charge does not report thousands of
    // times.
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_TRUE(Whole);
  TTitled<1000> T;
  T.Caption.clear();
  T.Note = "x";
  // Written again with no account in force: the class's fresh object, made during refused work,
  // still yields the emptied caption.
  EXPECT_EQ(Attrs(&T), Expected);
}

} // namespace

// A document from a stream is counted while its XML is read: past either limit nothing of it
// becomes an object, and the refusal names both limits.
TEST_F(Serializer, ADocumentPastItsLimitsIsRefusedBeforeAnyObjectIsMade) {
  const std::string Head = "<?xml version=\"1.0\" encoding=\"utf-8\"?><TTestPage>";
  std::string Many = Head;
  // The root plus MaxDocumentElements views gives one element more than that constant.
  for (int I = 0; I < TrepXMLSerializer::MaxDocumentElements; ++I) Many += "<TTestView/>";
  Many += "</TTestPage>";
  // One attribute value is MaxElementTextChars characters long.
  const std::string LongText =
      Head + "<TTestView Name=\"A\" Blob=\"" + std::string(TrepXMLSerializer::MaxElementTextChars, 'x') + "\"/></TTestPage>";
  for (const std::string* Xml : std::initializer_list<const std::string*>{&Many, &LongText}) {
    rt::TStringStream In(*Xml);
    TrepXMLSerializer S(&In);
    TTestPage P(nullptr);
    try {
      S.ReadRootComponent(&P);
      ADD_FAILURE() << "read a document of " << Xml->size() << " bytes";
    } catch (const TrepInvalidXMLException& E) {
      // Either document is refused with the same message, which names both limits.
      EXPECT_NE(E.Message().find("at most 50000 objects and 4194304 characters"), std::string::npos)
          << E.Message();
    }
    // The refusal leaves the page with no children.
    EXPECT_TRUE(P.Objects().empty());
  }
}
