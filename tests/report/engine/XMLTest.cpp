// The engine's XML dialect: attributes, escaping, reading, writing and partial loading.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/rt/Unicode.h"
#include "platform/rt/WorkAccount.h"
#include "report/engine/repXML.h"

namespace {

// Converts UTF-16 results to UTF-8 so that EXPECT_EQ failures print readable text instead of raw
// code units.
std::string U8(const std::u16string& S) { return rt::Utf16ToUtf8(S); }

// Reads a whole document from text.
std::unique_ptr<TrepXMLDocument> Parse(const std::string& Text) {
  auto Doc = std::make_unique<TrepXMLDocument>();
  rt::TStringStream S(Text);
  // S is destroyed when this returns, so this reference overload is only used for full loads;
  // partial loads hand over an owned stream instead, as PartialLoad does.
  Doc->LoadFromStream(S);
  return Doc;
}

// Returns the exact bytes SaveToStream wrote, so tests can compare whole documents, header
// included.
std::string Save(TrepXMLDocument& Doc) {
  rt::TStringStream S;
  Doc.SaveToStream(S);
  return S.DataString();
}

// Every saved document starts with this line, and a document read with it reports OldVersion false
// because it carries standalone.
const std::string Header = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>";

// A scratch folder removed at the end of the test.
class TScratchDir {
public:
  TScratchDir() {
    // The random seed and the test name keep the folders of different tests apart; remove_all
    // first clears whatever a run with the same seed left behind.
    Path = std::filesystem::temp_directory_path() /
           ("repxml-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(Path);
    std::filesystem::create_directories(Path);
  }
  ~TScratchDir() { std::filesystem::remove_all(Path); }
  // Counts only the entries directly inside Path, which is where swap files appear.
  int FileCount() const {
    int N = 0;
    for ([[maybe_unused]] auto& E : std::filesystem::directory_iterator(Path)) ++N;
    return N;
  }
  std::filesystem::path Path;
};

} // namespace

TEST(XMLAttributes, SetPropPlacesNewAndReplacedAttributes) {
  // The cases cover each way SetProp can place an attribute. A new name is appended after one
  // blank, and a trailing blank is reused rather than doubled. A leading blank is kept. An
  // existing name is matched ignoring case and replaced where it stands, taking the name as given:
  // B replaced through "b" is written "b".
  struct Case {
    std::u16string Before;
    const char* Name;
    const char* Value;
    std::u16string After;
  } Cases[] = {
      {u"", "A", "1", u"A=\"1\""},
      {u"A=\"1\"", "B", "2", u"A=\"1\" B=\"2\""},
      {u"A=\"1\" B=\"2\"", "A", "3", u"A=\"3\" B=\"2\""},
      {u"A=\"1\" B=\"2\"", "b", "x", u"A=\"1\" b=\"x\""},
      {u" A=\"1\"", "B", "2", u" A=\"1\" B=\"2\""},
      {u"A=\"1\" ", "B", "2", u"A=\"1\" B=\"2\""},
  };
  for (const Case& C : Cases) {
    // A fresh item per case, so no attribute leaks from one case into the next.
    TrepXMLItem Item;
    Item.SetText(C.Before);
    Item.SetProp(C.Name, C.Value);
    EXPECT_EQ(U8(Item.Text()), U8(C.After)) << U8(C.Before) << " + " << C.Name;
  }
}

TEST(XMLAttributes, LookupMatchesWholeNamesIgnoringCase) {
  TrepXMLItem Item;
  // "Text" appears inside the name NoText and inside Memo's value, but neither counts as a match
  // for the attribute Text.
  Item.SetText(u"NoText=\"a\" Left=\"1.5\" Memo=\"Text=&#34;x&#34;\"");
  EXPECT_FALSE(Item.PropExists("Text"));
  // GetProp gives an empty text both for a missing attribute and for an empty value, so PropExists
  // is the way to tell them apart.
  EXPECT_EQ(Item.GetProp("Text"), u"");
  EXPECT_EQ(Item.GetProp("notext"), u"a");
  EXPECT_EQ(Item.GetProp("LEFT"), u"1.5");
  // GetProp unescapes the stored value, so &#34; comes back as a quote.
  EXPECT_EQ(Item.GetProp("Memo"), u"Text=\"x\"");
  EXPECT_EQ(Item.GetProp("Absent"), u"");
}

TEST(XMLAttributes, DeletePropTakesTheAttributeAndItsBlank) {
  TrepXMLItem Item;
  Item.SetText(u"A=\"1\" B=\"2\" C=\"3\"");
  // Removing B also removes one of the blanks beside it, which keeps single blanks between the
  // remaining attributes.
  Item.DeleteProp("B");
  EXPECT_EQ(U8(Item.Text()), "A=\"1\" C=\"3\"");
  // An unknown name leaves the text unchanged and raises nothing.
  Item.DeleteProp("Z");
  EXPECT_EQ(U8(Item.Text()), "A=\"1\" C=\"3\"");
}

TEST(XMLText, EscapeTable) {
  struct Case {
    std::u16string In;
    std::u16string Out;
  } Cases[] = {
      {u"<&>\"\r\n", u"&#60;&#38;&#62;&#34;&#13;&#10;"},
      {u"say &quot;hi&quot;", u"say &#34;hi&#34;"},
      {u"it's\ta \u00e9 \u4e2d", u"it's\ta \u00e9 \u4e2d"},
      {u"&amp;", u"&#38;amp;"},
      {std::u16string(u"abc") + u'\0' + u"def", u"abc&#0;def"},
      // Escapes at either end, side by side, a "&quot" cut short; units whose low byte is an
      // escaped character pass as they are.
      {u"<a>", u"&#60;a&#62;"},
      {u"a<>b&quot", u"a&#60;&#62;b&#38;quot"},
      {u"&quot;&quot;", u"&#34;&#34;"},
      {u"?'\t\u013c\u0122\u0100\u0126", u"?'\t\u013c\u0122\u0100\u0126"},
  };
  // Both sides are converted to UTF-8 so that a failure shows the texts.
  for (const Case& C : Cases) EXPECT_EQ(U8(EscapeXMLText(C.In)), U8(C.Out));
}

TEST(XMLText, AttributesAppendedInPlaceAreEscapedAsWholeTexts) {
  // The UTF-8 values take a byte-wise way when ASCII: it must escape as the UTF-16 one does.
  const std::string Values[] = {"",
                                "plain",
                                "<&>\"\r\n",
                                "say &quot;hi&quot; &quo",
                                "caf\xC3\xA9 &quot;",
                                "\xFF broken",
                                std::string("nul\0in a short text", sizeof "nul\0in a short text" - 1),
                                std::string("nul\0in a text of thirty-two or more",
                                            sizeof "nul\0in a text of thirty-two or more" - 1)};
  for (const std::string& V : Values) {
    std::u16string R = u"x=\"1\"";
    // The narrow overload takes UTF-8 bytes, including invalid ones and embedded NULs, and must
    // give exactly what escaping the converted UTF-16 text gives, blank before the name included.
    AppendXMLAttrEscaped(R, "Name", V);
    EXPECT_EQ(R, u"x=\"1\" Name=\"" + EscapeXMLText(rt::Utf8ToUtf16(V)) + u"\"") << V;
    std::u16string W;
    // With an empty target the result still begins with a blank, so the text of an item always
    // starts " Name=".
    AppendXMLAttrEscaped(W, "Name", rt::Utf8ToUtf16(V));
    EXPECT_EQ(W, u" Name=\"" + EscapeXMLText(rt::Utf8ToUtf16(V)) + u"\"") << V;
  }
  // AppendXMLAttr writes the value as it is, with no escaping, so an already escaped "&#38;" stays
  // a single reference.
  std::u16string R;
  AppendXMLAttr(R, "Frame.LeftLine.Width", "1.5");
  AppendXMLAttr(R, "u", u"&#38;");
  AppendXMLAttr(R, std::string(70, 'n'), "0");  // longer than the names on the stack
  EXPECT_EQ(U8(R), " Frame.LeftLine.Width=\"1.5\" u=\"&#38;\" " + std::string(70, 'n') + "=\"0\"");
  // Names known in advance are widened when compiled; the text is the same.
  std::u16string T;
  AppendXMLAttr<"Frame.LeftLine.Width">(T, "1.5");
  AppendXMLAttr<"u">(T, u"&#38;");
  AppendXMLAttrEscaped<"Hint">(T, std::string_view("caf\xC3\xA9 <b>"));
  AppendXMLAttrEscaped<"u">(T, std::u16string_view(u"a\"b"));
  EXPECT_EQ(U8(T), " Frame.LeftLine.Width=\"1.5\" u=\"&#38;\" Hint=\"caf\xC3\xA9 &#60;b&#62;\" u=\"a&#34;b\"");
}

TEST(XMLText, NulIsAReferenceInShortTextsAndABlankInLongOnes) {
  // 31 and 32 units sit on either side of the length at which the handling of NUL changes.
  std::u16string Short(31, u'x'), Long(32, u'x');
  Short[5] = 0;
  Long[5] = 0;
  // In the 31-unit text the NUL becomes the four units "&#0;" starting at its own index 5.
  EXPECT_EQ(EscapeXMLText(Short).substr(5, 4), u"&#0;");
  std::u16string ExpectedLong(32, u'x');
  // In the 32-unit text the NUL becomes a blank, and the length stays 32.
  ExpectedLong[5] = u' ';
  EXPECT_EQ(EscapeXMLText(Long), ExpectedLong);
}

TEST(XMLText, UnescapeTable) {
  struct Case {
    std::u16string In;
    std::u16string Out;
  } Cases[] = {
      {u"&#60;&#38;&#62;&#34;&#13;&#10;", u"<&>\"\r\n"},
      {u"&quot;&amp;&lt;&gt;", u"\"&<>"},
      {u"&#38;#34;", u"&#34;"},  // a replacement is never scanned again
      {u"&apos;&QUOT;&nbsp;", u"&apos;&QUOT;&nbsp;"},
      {u"a & b", u"a & b"},
      {u"&#65", u"&#65"},        // no ';': left as it is
      {u"tail &#", u"tail &#"},
      {u"&#$41;", u"A"},         // the runtime's integer forms
      {u"&#x27;&#X4a;&#x1F600;", u"'J\U0001F600"},  // XML's hexadecimal form
      {u"&#128512;", u"\U0001F600"},
  };
  for (const Case& C : Cases) EXPECT_EQ(U8(UnescapeXMLText(C.In)), U8(C.Out)) << U8(C.In);
}

// The four-at-a-time search against the plain one: every start in every lane, the sought
// character's low byte inside other characters, several hits in one step, and none.
TEST(XMLText, FindCharAgreesWithAPlainSearch) {
  // The texts put the sought characters at every offset and hide their low bytes inside other
  // units, such as 0x0122 for '"' or 0x3D3D for '='.
  const std::u16string Texts[] = {
      u"",
      u"\"",
      u"a=\"b\"",
      u"Name=\"Row 0 value 0\" DisplayFormat.Kind=\"0\"",
      u"\u2222\u0122\u2200\"\u0022x\"\"\"",
      u"abcdefghijklmnopqrstuvwxyz\"",
      u"\uFFFF\uFF22\u22FF=\u3D3D\u003D&\u2626",
  };
  // From runs one past the end, where both searches must give npos.
  for (const std::u16string& T : Texts)
    for (const char16_t C : {u'"', u'=', u'&', u'\uFFFF'})
      for (std::size_t From = 0; From <= T.size() + 1; ++From)
        EXPECT_EQ(FindXMLChar(T, C, From), std::u16string_view(T).find(C, From)) << U8(T) << " from " << From;
}

TEST(XMLText, MalformedNumericReferenceRaisesAConversionError) {
  // A digit-less reference, one beyond the range of code points, an empty hexadecimal form and bad
  // hexadecimal digits all throw EConvertError. A missing ';' instead leaves the text untouched.
  EXPECT_THROW(UnescapeXMLText(u"&#abc;"), rt::EConvertError);
  EXPECT_THROW(UnescapeXMLText(u"&#99999999;"), rt::EConvertError);
  EXPECT_THROW(UnescapeXMLText(u"&#x;"), rt::EConvertError);
  EXPECT_THROW(UnescapeXMLText(u"&#xZZ;"), rt::EConvertError);
}

TEST(XMLText, VariantTexts) {
  struct Case {
    rt::Variant V;
    std::u16string Text;
  } Cases[] = {
      {rt::Variant(42), u"42"},
      {rt::Variant::OfInt(rt::varByte, 7), u"7"},
      {rt::Variant(1234567890123LL), u"1234567890123"},
      {rt::Variant(2.5), u"2.5"},
      {rt::Variant("a<b"), u"a&#60;b"},
      {rt::Variant(true), u"1"},
      {rt::Variant(false), u"0"},
      {rt::Variant(), u""},
      {rt::Variant::Null(), u""},
  };
  for (const Case& C : Cases) EXPECT_EQ(U8(VariantToXMLText(C.V)), U8(C.Text));
}

TEST(XMLDocument, ValuesSurviveAWriteAndReadUnchanged) {
  // CR and LF, a surrogate pair, trailing blanks and an empty value must all come back. "a &amp;
  // b" survives because escaping writes its '&' as &#38;.
  const std::u16string Values[] = {
      u"<&>\"\r\n", u"a &amp; b", u"\u00e9t\u00e9 \u041c\u043e\u0441\u043a\u0432\u0430 \u4e2d\u6587",
      u"\U0001F600 emoji", u"tab\there", u"", u"a  b  ",
  };
  TrepXMLDocument Doc;
  Doc.Root()->SetName("root");
  for (const auto& V : Values) Doc.Root()->Add("item")->SetProp("Text", V);
  auto Back = Parse(Save(Doc));
  // The counts are checked first, so the loop below never indexes past Values.
  ASSERT_EQ(Back->Root()->Count(), static_cast<int>(std::size(Values)));
  for (int I = 0; I < Back->Root()->Count(); ++I)
    EXPECT_EQ(U8(Back->Root()->Items(I)->GetProp("Text")), U8(Values[I]));
}

TEST(XMLDocument, ANamedQuoteReferenceInAValueComesBackAsAQuote) {
  TrepXMLDocument Doc;
  Doc.Root()->SetName("a");
  // This value holds the named quote references as text, not a real quote.
  Doc.Root()->SetProp("Text", u"say &quot;hi&quot;");
  const std::string Text = Save(Doc);
  // Escaping writes &quot; as &#34;, so reading the file back gives real quotes. Unlike "&amp;",
  // the literal text does not survive a round trip.
  EXPECT_NE(Text.find("Text=\"say &#34;hi&#34;\""), std::string::npos);
  EXPECT_EQ(Parse(Text)->Root()->GetProp("Text"), u"say \"hi\"");
}

TEST(XMLDocument, AttributesTravelAsUTF8AndOldFilesAsTheSystemCodePage) {
  // The new header: UTF-8 bytes of "é".
  auto New = Parse(Header + "<a v=\"\xC3\xA9\"/>");
  EXPECT_EQ(New->Root()->GetProp("v"), u"\u00e9");
  EXPECT_FALSE(New->OldVersion());
  // An old header (1.0 without standalone): the single byte E9 of the Windows western code page.
  auto Old = Parse("<?xml version=\"1.0\" encoding=\"utf-8\"?><a v=\"\xE9\x80\"/>");
  // Version 1.0 with no standalone marks the old format. Its attribute bytes are decoded through
  // the Windows western code page, so E9 and 80 become é and the euro sign.
  EXPECT_TRUE(Old->OldVersion());
  EXPECT_EQ(Old->Root()->GetProp("v"), u"\u00e9\u20ac");
  // Version 1.1 without standalone is read as UTF-8.
  auto V11 = Parse("<?xml version=\"1.1\" encoding=\"utf-8\"?><a v=\"\xE2\x82\xAC\"/>");
  EXPECT_FALSE(V11->OldVersion());
  EXPECT_EQ(V11->Root()->GetProp("v"), u"\u20ac");
}

TEST(XMLDocument, ReadingKeepsElementsAndSkipsCommentsAndText) {
  // Besides two child elements, the input holds character data before and after them and a comment
  // that itself contains "--".
  auto Doc = Parse(Header + "<a x=\"1\">text<b/><!-- one -- two --><c y=\"2\"></c> more</a>");
  TrepXMLItem* A = Doc->Root();
  EXPECT_EQ(A->Name(), "a");
  EXPECT_EQ(A->GetProp("x"), u"1");
  // Only element children are counted: the text and the comment add nothing.
  ASSERT_EQ(A->Count(), 2);
  EXPECT_EQ(A->Items(0)->Name(), "b");
  EXPECT_EQ(A->Items(1)->Name(), "c");
  EXPECT_EQ(A->Items(1)->GetProp("y"), u"2");
  // The " more" that follows c's end tag is not taken as c's value.
  EXPECT_EQ(A->Items(1)->Value(), u"");
}

TEST(XMLDocument, MalformedInputRaises) {
  const std::string Bad[] = {
      Header + "<a><b></a>",              // b left open inside a
      Header + "<a><b x=\"<\"/></a>",     // '<' inside a tag
      Header + "<a><b",                   // data ends inside a tag
      "<a/>",                             // no ?xml header
      "",                                 // nothing at all
      Header + "<a></b>",
  };
  for (const std::string& Text : Bad) {
    try {
      Parse(Text);
      // Reached only if Parse returned, which means the bad text was accepted.
      ADD_FAILURE() << "accepted: " << Text;
    } catch (const TrepInvalidXMLException& E) {
      EXPECT_STREQ(E.what(), "Invalid file format");
    }
  }
}

TEST(XMLDocument, DataEndingInsideOpenElementsIsAccepted) {
  // The open a is closed implicitly at the end of the data, and b is kept as its child.
  auto Doc = Parse(Header + "<a><b/>");
  EXPECT_EQ(Doc->Root()->Name(), "a");
  ASSERT_EQ(Doc->Root()->Count(), 1);
  EXPECT_EQ(Doc->Root()->Items(0)->Name(), "b");
  // A comment running to the end of the data is no error either.
  EXPECT_NO_THROW(Parse(Header + "<a><!-- open"));
}

TEST(XMLDocument, HeadersWithoutAQuotedVersionRaiseWithAMessage) {
  const std::string Bad[] = {
      "<?xml version=>",                  // the value is missing at the very end of the tag
      "<?xml version=?><a/>",
      "<?xml version=1.0?><a/>",          // not quoted
      "<?xml version=\"1.0?><a/>",        // never closed
  };
  for (const std::string& Text : Bad) {
    SCOPED_TRACE(Text);
    EXPECT_THROW(
        {
          try {
            Parse(Text);
          } catch (const TrepInvalidXMLException& E) {
            EXPECT_THAT(E.what(), ::testing::HasSubstr("version"));
            throw;
          }
        },
        TrepInvalidXMLException);
  }
  // Either quote will do; the old format is still told by the version and no "standalone".
  EXPECT_TRUE(Parse("<?xml version='1.0'?><a/>")->OldVersion());
  EXPECT_FALSE(Parse("<?xml version=\"1.0\" standalone=\"no\"?><a/>")->OldVersion());
  EXPECT_FALSE(Parse("<?xml encoding=\"utf-8\"?><a/>")->OldVersion());
}

namespace {

// Wraps Inner in Levels nested e elements after the header. For example, Nested(2, "<e/>") gives
// <e><e><e/></e></e>, three levels deep.
std::string Nested(int Levels, const std::string& Inner = "") {
  std::string Open, Close;
  for (int I = 0; I < Levels; ++I) {
    Open += "<e>";
    Close += "</e>";
  }
  return Header + Open + Inner + Close;
}

} // namespace

TEST(XMLDocument, NestingIsLimited) {
  // Exactly the limit loads, whole or partially; one level more, or far more, is refused
  // before the reader runs out of stack.
  auto Doc = Parse(Nested(repXMLMaxNesting));
  // Follows first children down from the root, which counts as level 1, to measure the depth that
  // was read.
  TrepXMLItem* Deepest = Doc->Root();
  int Levels = 1;
  while (Deepest->Count() > 0) {
    Deepest = Deepest->Items(0);
    ++Levels;
  }
  EXPECT_EQ(Levels, repXMLMaxNesting);
  // Limit-1 levels plus an inner <e/> reach the limit exactly, so this still loads.
  EXPECT_NO_THROW(Parse(Nested(repXMLMaxNesting - 1, "<e/>")));

  // Each reaches limit+1 or more. In the third case only the second sibling goes too deep, so
  // depth has to be checked at every element and not just along the first path. 100000 levels
  // would overflow a recursive reader that has no limit.
  const std::string TooDeep[] = {Nested(repXMLMaxNesting + 1), Nested(repXMLMaxNesting, "<e/>"),
                                 Nested(repXMLMaxNesting - 1, "<e/><e><e/></e>"), Nested(100000)};
  for (const std::string& Text : TooDeep) {
    try {
      Parse(Text);
      ADD_FAILURE() << "accepted " << Text.size() << " bytes";
    } catch (const TrepInvalidXMLException& E) {
      EXPECT_THAT(E.what(), ::testing::HasSubstr("nested deeper than " + std::to_string(repXMLMaxNesting)));
    }
    TrepXMLDocument Partial;
    // Partial loading reads the same structure, so it must refuse the same depths.
    EXPECT_THROW(Partial.LoadFromStream(std::make_unique<rt::TStringStream>(Text), true), TrepInvalidXMLException);
  }
}

TEST(XMLDocument, ReadingStopsJustAfterTheRootEndTag) {
  rt::TStringStream S(Header + "<a><b/></a>TRAILING<junk");
  TrepXMLDocument Doc;
  Doc.LoadFromStream(S);
  // The reader consumed nothing past </a>, so the stream's next eight bytes are the trailing text.
  EXPECT_EQ(S.ReadString(8), "TRAILING");
}

TEST(XMLDocument, OutputWithoutIndentIsOneLine) {
  TrepXMLDocument Doc;
  Doc.Root()->SetName("a");
  Doc.Root()->SetProp("x", "1");
  Doc.Root()->Add("b")->Add("c");
  Doc.Root()->Add("d")->SetValue(u"v<1");
  // Children with neither children nor a value are self-closed, values are escaped, and nothing
  // separates the header from the root.
  EXPECT_EQ(Save(Doc), Header + "<a x=\"1\"><b><c/></b><d>v&#60;1</d></a>");
}

TEST(XMLDocument, IndentedOutputHasOneElementPerLine) {
  TrepXMLDocument Doc;
  Doc.SetAutoIndent(true);
  Doc.Root()->SetName("a");
  Doc.Root()->Add("b")->Add("c")->SetProp("n", "1");
  // Indenting puts CR LF after the header and after every element, with two blanks per nesting
  // level.
  EXPECT_EQ(Save(Doc), Header + "\r\n<a>\r\n  <b>\r\n    <c n=\"1\"/>\r\n  </b>\r\n</a>\r\n");
}

TEST(XMLDocument, ReadAttributeTextKeepsItsBlankAndIsWrittenBackAsRead) {
  const std::string Text = Header + "<a x=\"1\" y=\"&#60;\"><b z=\"2\"/></a>";
  auto Doc = Parse(Text);
  // Attribute text is stored as read, leading blank and references included, and written back
  // unchanged, so the file survives byte for byte.
  EXPECT_EQ(Save(*Doc), Text);
}

TEST(XMLItems, AddItemAndInsertItemMoveExistingChildren) {
  TrepXMLItem Root;
  TrepXMLItem* A = Root.Add("a");
  TrepXMLItem* B = Root.Add("b");
  TrepXMLItem* C = Root.Add("c");
  // Adding a child that is already there moves it to the end; it is not added twice, so the count
  // stays three.
  Root.AddItem(A);
  ASSERT_EQ(Root.Count(), 3);
  EXPECT_EQ(Root.Items(0), B);
  EXPECT_EQ(Root.Items(2), A);
  Root.InsertItem(0, C);
  EXPECT_EQ(Root.Items(0), C);
  EXPECT_EQ(Root.Items(1), B);
  EXPECT_EQ(Root.Items(2), A);

  // Taken from another parent.
  TrepXMLItem Other;
  // Adding an item to another parent takes it out of Root first, so it never has two parents.
  Other.AddItem(B);
  EXPECT_EQ(Root.Count(), 2);
  EXPECT_EQ(B->Parent(), &Other);
  EXPECT_EQ(Root.IndexOf(B), -1);
}

// A move whose new parent cannot make room (its account refuses the list's growth) leaves the
// item where it was: never out of both lists, where nothing would free it.
TEST(XMLItems, AMoveRefusedForRoomLeavesTheItemWithItsOldParent) {
  // The step is reset to 0 at the end so that other tests run unaffected.
  rt::SetMemoryCountStepForTests(1);
  for (const bool Insert : {false, true}) {
    // Lists of 0 to 9 held children need room to grow at different sizes, so the refused charge
    // may come at any point of the move.
    for (int Held = 0; Held <= 9; ++Held) {
      SCOPED_TRACE((Insert ? "InsertItem into " : "AddItem into ") + std::to_string(Held) + " children");
      TrepXMLItem From, To;
      TrepXMLItem* Moved = From.Add("moved");
      From.Add("kept");
      for (int I = 0; I < Held; ++I) To.Add("held");
      rt::TMemoryAccount A;
      // The account refuses a charge as RefuseAtCharge sets up, so the move may fail with
      // EMemoryLimit.
      A.RefuseAtCharge(1, "refused for the test");
      bool Refused = false;
      try {
        rt::TMemoryAccountScope Scope(&A);
        if (Insert)
          To.InsertItem(0, Moved);
        else
          To.AddItem(Moved);
      } catch (const rt::EMemoryLimit&) {
        Refused = true;
      }
      // Whether or not the move was refused, the item must have exactly one parent and that parent
      // must list it, and no child may be lost or duplicated.
      TrepXMLItem* Holder = Refused ? &From : &To;
      EXPECT_EQ(Moved->Parent(), Holder);
      EXPECT_GE(Holder->IndexOf(Moved), 0);
      EXPECT_EQ(From.Count() + To.Count(), Held + 2);
    }
  }
  rt::SetMemoryCountStepForTests(0);
}

TEST(XMLItems, FindIgnoresCaseAndFindItemGrowsTheTree) {
  TrepXMLItem Root;
  Root.Add("Page");
  // Find compares names ignoring case and gives the index, or -1 when no child matches.
  EXPECT_EQ(Root.Find("PAGE"), 0);
  EXPECT_EQ(Root.Find("Band"), -1);
  // FindItem adds a child named Band when none exists, and later finds that same child through
  // "band".
  TrepXMLItem* Band = Root.FindItem("Band");
  EXPECT_EQ(Root.Count(), 2);
  EXPECT_EQ(Band->Name(), "Band");
  EXPECT_EQ(Root.FindItem("band"), Band);
  EXPECT_EQ(Band->Root(), &Root);
}

TEST(XMLItems, FreeingAnItemTakesItOutOfItsParent) {
  TrepXMLItem Root;
  TrepXMLItem* A = Root.Add("a");
  A->Add("x")->Add("y");
  Root.Add("b");
  // Deleting a child removes it from Root's list, and its own children go with it.
  delete A;
  ASSERT_EQ(Root.Count(), 1);
  EXPECT_EQ(Root.Items(0)->Name(), "b");
  // An index past the end throws EListError rather than returning null.
  EXPECT_THROW(Root.Items(1), rt::EListError);
}

// ---- Partial loading ----

namespace {

// A prepared-pages-like document: Pages pages of Objects objects each, every page unloadable.
std::string PagedDocument(int Pages, int Objects) {
  TrepXMLDocument Doc;
  Doc.Root()->SetName("preparedreport");
  for (int P = 0; P < Pages; ++P) {
    TrepXMLItem* Page = Doc.Root()->Add("page");
    Page->SetProp("n", std::to_string(P));
    // An unloadable page is saved with an ld="0" mark, as the test below finds in the text.
    Page->SetUnloadable(true);
    for (int O = 0; O < Objects; ++O) {
      TrepXMLItem* Obj = Page->Add("memo");
      // Each text contains é and every character that gets escaped, so the page bytes take the
      // escaping paths.
      Obj->SetProp("Text", "page " + std::to_string(P) + " object " + std::to_string(O) + " \u00e9&<>\"");
    }
  }
  return Save(Doc);
}

std::unique_ptr<TrepXMLDocument> PartialLoad(const std::string& Text) {
  auto Doc = std::make_unique<TrepXMLDocument>();
  // The document keeps the stream it owns, so unloaded pages can be read from it later; true asks
  // for the partial load.
  Doc->LoadFromStream(std::make_unique<rt::TStringStream>(Text), true);
  return Doc;
}

void ExpectPage(TrepXMLItem* Page, int P, int Objects) {
  ASSERT_EQ(Page->Count(), Objects);
  EXPECT_EQ(Page->GetProp("n"), rt::Utf8ToUtf16(std::to_string(P)));
  // Checking the last object confirms that the page was read to its end, not just started.
  EXPECT_EQ(U8(Page->Items(Objects - 1)->GetProp("Text")),
            "page " + std::to_string(P) + " object " + std::to_string(Objects - 1) + " \u00e9&<>\"");
}

} // namespace

TEST(XMLPartialLoading, MarkedElementsStayOnDiskUntilLoaded) {
  const std::string Text = PagedDocument(3, 2);
  EXPECT_NE(Text.find("<page n=\"1\" ld=\"0\">"), std::string::npos);
  auto Doc = PartialLoad(Text);
  // After a partial load, the marked page is present with its attributes but without children.
  TrepXMLItem* Page = Doc->Root()->Items(1);
  EXPECT_EQ(Page->Count(), 0);
  EXPECT_FALSE(Page->Loaded());
  EXPECT_TRUE(Page->Unloadable());
  // The ld mark is not part of the item's text.
  EXPECT_EQ(U8(Page->Text()), " n=\"1\"");
  Doc->LoadItem(Page);
  EXPECT_TRUE(Page->Loaded());
  ExpectPage(Page, 1, 2);
  // Loading the children leaves the page's own attribute text untouched.
  EXPECT_EQ(U8(Page->Text()), " n=\"1\"");
}

TEST(XMLPartialLoading, AFullLoadKeepsTheMarkForTheNextSave) {
  const std::string Text = PagedDocument(2, 1);
  auto Doc = Parse(Text);
  // A full load reads every child but still records the mark, so saving writes ld="0" again.
  EXPECT_EQ(Doc->Root()->Items(0)->Count(), 1);
  EXPECT_TRUE(Doc->Root()->Items(0)->Unloadable());
  EXPECT_EQ(Save(*Doc), Text);
}

TEST(XMLPartialLoading, AnEmptyMarkedElementRoundTrips) {
  const std::string Text = Header + "<a><b ld=\"0\"/><c x=\"1\" ld=\"0\"/></a>";
  auto Doc = PartialLoad(Text);
  EXPECT_FALSE(Doc->Root()->Items(0)->Loaded());
  // An empty marked element has no attributes left once ld is taken out.
  EXPECT_EQ(Doc->Root()->Items(0)->Text(), u"");
  Doc->LoadItem(Doc->Root()->Items(1));
  EXPECT_EQ(Doc->Root()->Items(1)->GetProp("x"), u"1");
  // The self-closed marked elements must be written back exactly as they were read.
  EXPECT_EQ(Save(*Doc), Text);
}

TEST(XMLPartialLoading, SavingWritesUnloadedSubtreesBackInFull) {
  const std::string Text = PagedDocument(5, 3);
  auto Doc = PartialLoad(Text);
  Doc->LoadItem(Doc->Root()->Items(2));
  // Pages still unloaded are read from the source stream while saving, so the whole document comes
  // out.
  EXPECT_EQ(Save(*Doc), Text);
  // Writing read the others back only for the while.
  EXPECT_FALSE(Doc->Root()->Items(0)->Loaded());
  EXPECT_TRUE(Doc->Root()->Items(2)->Loaded());
}

TEST(XMLPartialLoading, UnloadedPagesStayReadableAfterOthersGoToTheSwapFile) {
  TScratchDir Dir;
  const int Pages = 200, Objects = 20;
  const std::string Text = PagedDocument(Pages, Objects);
  auto Doc = PartialLoad(Text);
  Doc->SetTempDir(Dir.Path.string());
  // Pages left in the source stream and pages moved to the swap file are mixed.
  for (int P = 0; P < Pages; P += 3) Doc->LoadItem(Doc->Root()->Items(P));
  for (int P = 0; P < Pages; P += 6) Doc->UnloadItem(Doc->Root()->Items(P));
  // All unloaded pages share one swap file.
  EXPECT_EQ(Dir.FileCount(), 1);
  // These pages cover both origins: 0 and 6 come from the swap file; 1, 7, 199 and others from the
  // source; and 3 is already loaded.
  for (int P : {0, 1, 3, 6, 7, 150, 198, 199}) {
    TrepXMLItem* Page = Doc->Root()->Items(P);
    Doc->LoadItem(Page);
    ExpectPage(Page, P, Objects);
  }
  EXPECT_EQ(Save(*Doc), Text);
  // Clear deletes the swap file as well.
  Doc->Clear();
  EXPECT_EQ(Dir.FileCount(), 0);
}

namespace {

// Changes of a page's bytes that leave the data well-formed and as long as it was.
void BlankAnObjectsStart(std::string& Bytes, std::size_t From, std::size_t To) {
  // Turning a memo's '<' into a blank makes that element plain text, so the page loses an object
  // yet the XML stays well-formed and the length stays the same.
  const std::size_t At = Bytes.find("<memo", From);
  ASSERT_LT(At, To);
  Bytes[At] = ' ';
}

void SameLengthText(std::string& Bytes, std::size_t From, std::size_t To) {
  // Every "object" between From and To becomes "OBJECT": same length and same structure, with only
  // the text changed.
  for (std::size_t At = Bytes.find("object", From); At < To; At = Bytes.find("object", At)) Bytes.replace(At, 6, "OBJECT");
}

} // namespace

TEST(XMLPartialLoading, APageChangedWhereItWaitsIsAReadBackErrorThoughItStaysWellFormed) {
  const int Pages = 40, Objects = 30;
  const std::string Text = PagedDocument(Pages, Objects);
  struct Case {
    const char* What;
    bool InSwapFile;
    void (*Change)(std::string& Bytes, std::size_t From, std::size_t To);
  } const Cases[] = {
      {"an object's '<' made a blank in the file read from", false, BlankAnObjectsStart},
      {"same-length text in the file read from", false, SameLengthText},
      {"an object's '<' made a blank in the swap file", true, BlankAnObjectsStart},
      {"same-length text in the swap file", true, SameLengthText},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    TScratchDir Dir;
    auto Source = std::make_unique<rt::TStringStream>(Text);
    // A raw pointer is kept before ownership moves into the document, so the source bytes can be
    // changed in place afterwards.
    rt::TStringStream* Kept = Source.get();
    TrepXMLDocument Doc;
    Doc.SetTempDir(Dir.Path.string());
    Doc.LoadFromStream(std::move(Source), true);
    TrepXMLItem* Page = Doc.Root()->Items(30);
    if (C.InSwapFile) {
      // The page alone in the swap file.
      Doc.LoadItem(Page);
      Doc.UnloadItem(Page);
      ASSERT_EQ(Dir.FileCount(), 1);
      const std::filesystem::path Swap = std::filesystem::directory_iterator(Dir.Path)->path();
      std::string Bytes(std::filesystem::file_size(Swap), '\0');
      {
        std::ifstream In(Swap, std::ios::binary);
        In.read(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
      }
      C.Change(Bytes, 0, Bytes.size());
      // The file is opened for reading too so that it is not truncated; the same number of bytes
      // overwrite the old ones.
      std::fstream Out(Swap, std::ios::in | std::ios::out | std::ios::binary);
      Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    } else {
      std::string Bytes = Kept->DataString();
      const std::size_t From = Bytes.find("<page n=\"30\"");
      C.Change(Bytes, From, Bytes.find("</page>", From));
      ASSERT_EQ(Bytes.size(), Text.size());
      // The changed bytes are copied over the stream's own memory, as if the file read from had
      // been changed on disk.
      std::memcpy(Kept->Memory(), Bytes.data(), Bytes.size());
    }
    try {
      Doc.LoadItem(Page);
      ADD_FAILURE() << "the changed page was read back";
    } catch (const TrepReadBackError& E) {
      EXPECT_NE(E.Message().find("changed"), std::string::npos) << E.Message();
    }
    EXPECT_FALSE(Page->Loaded());
    // A failed load adds no children, so the page stays cleanly unloaded.
    EXPECT_EQ(Page->Count(), 0) << "nothing half read";
    // The other pages are read as they were.
    for (int P : {0, 29, 31, Pages - 1}) {
      Doc.LoadItem(Doc.Root()->Items(P));
      ExpectPage(Doc.Root()->Items(P), P, Objects);
    }
    // No copy is written without the page.
    EXPECT_THROW(Save(Doc), TrepReadBackError);
  }
}

TEST(XMLPartialLoading, APartialLoadSumsTheTextAsItsWriterDid) {
  // Longer than the reader's buffer many times over.
  const std::string Text = PagedDocument(40, 30);
  auto Doc = Parse(Text);
  ASSERT_EQ(Save(*Doc), Text);
  // TextSum is taken from the full load of text that saves back byte for byte, so it matches what
  // the writer summed.
  const std::uint32_t Written = Doc->TextSum();
  // A partial load reads page bytes only in passing, yet it must reach the same sum.
  EXPECT_EQ(PartialLoad(Text)->TextSum(), Written);
  // An object's text on the first page, the middle one and the last.
  for (std::size_t At : {Text.find("object 7"), Text.find("page 20 object 3"), Text.rfind("object 29")}) {
    ASSERT_NE(At, std::string::npos);
    std::string Other = Text;
    // The byte is always changed: 'x' becomes 'y', and any other byte becomes 'x'.
    Other[At] = Other[At] == 'x' ? 'y' : 'x';
    EXPECT_NE(PartialLoad(Other)->TextSum(), Written) << "a byte changed at " << At;
  }
}

TEST(XMLPartialLoading, AnUnloadedPageMayHoldUnloadedChildren) {
  TScratchDir Dir;
  TrepXMLDocument Doc;
  Doc.SetTempDir(Dir.Path.string());
  Doc.Root()->SetName("r");
  TrepXMLItem* Outer = Doc.Root()->Add("outer");
  Outer->SetUnloadable(true);
  TrepXMLItem* Inner = Outer->Add("inner");
  Inner->SetUnloadable(true);
  Inner->Add("leaf")->SetProp("v", "deep");
  const std::string Before = Save(Doc);
  // The inner page is unloaded first, so the outer page is unloaded while it holds an unloaded
  // child.
  Doc.UnloadItem(Inner);
  Doc.UnloadItem(Outer);
  EXPECT_EQ(Outer->Count(), 0);
  // Saving must read both levels back and write them in full.
  EXPECT_EQ(Save(Doc), Before);
  Doc.LoadItem(Outer);
  // Loading the outer page brings back the inner page together with its leaf.
  ASSERT_EQ(Outer->Count(), 1);
  EXPECT_EQ(Outer->Items(0)->Items(0)->GetProp("v"), u"deep");
}

TEST(XMLPartialLoading, SaveToFileContinuesFromTheNewFile) {
  TScratchDir Dir;
  const std::string File = (Dir.Path / "report.fp3").string();
  const std::string Text = PagedDocument(4, 2);
  auto Doc = PartialLoad(Text);
  Doc->LoadItem(Doc->Root()->Items(1));
  Doc->Root()->Items(1)->Items(0)->SetProp("Text", "changed");
  // The file is written through a ".tmp" name, which must be gone once the save is done.
  Doc->SaveToFile(File);
  EXPECT_FALSE(std::filesystem::exists(File + ".tmp"));
  // The document now reads its pages from the file it wrote.
  TrepXMLItem* Page = Doc->Root()->Items(1);
  // After saving to a file, the loaded and edited page is unloaded again, and it is read from the
  // new file with its edit.
  EXPECT_FALSE(Page->Loaded());
  Doc->LoadItem(Page);
  EXPECT_EQ(Page->Items(0)->GetProp("Text"), u"changed");
  Doc->LoadItem(Doc->Root()->Items(3));
  ExpectPage(Doc->Root()->Items(3), 3, 2);
  // Saving over the file it reads from.
  Doc->SaveToFile(File);
  TrepXMLDocument Again;
  Again.LoadFromFile(File);
  Again.LoadItem(Again.Root()->Items(1));
  EXPECT_EQ(Again.Root()->Items(1)->Items(0)->GetProp("Text"), u"changed");
}

TEST(XMLPartialLoading, TheSwapFileGoesWithTheDocument) {
  TScratchDir Dir;
  {
    auto Doc = PartialLoad(PagedDocument(2, 1));
    Doc->SetTempDir(Dir.Path.string());
    Doc->LoadItem(Doc->Root()->Items(0));
    Doc->UnloadItem(Doc->Root()->Items(0));
    ASSERT_EQ(Dir.FileCount(), 1);
    // The swap file's name begins with "rep".
    EXPECT_EQ(std::filesystem::directory_iterator(Dir.Path)->path().filename().string().substr(0, 3), "rep");
  }
  // Destroying the document deletes its swap file.
  EXPECT_EQ(Dir.FileCount(), 0);
}
