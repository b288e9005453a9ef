/*
 * Checks the web control layer. Each test builds a TIWApplication, creates a form with CreateForm,
 * and adds controls to the form or to a region or frame. It then either renders the form to HTML
 * and matches the markup with regular expressions or one exact string, or it drives the controls
 * directly through setters and HandleEvent and reads their state back. Render and Has are the
 * shared helpers. TAllControlsForm is the fixture reused by the first rendering test and by the
 * kept-markup test, which looks its controls up by name. Keys written as data-k, data-tn or
 * data-node vary between runs, so patterns match them as digits or replace them.
 */
#include "platform/web/Application.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "platform/rt/SysUtils.h"

using namespace web;

namespace {

// A form holding controls of many kinds whose values need escaping, line-break handling or
// centring. Controls added without a parent argument sit directly on the form; TitleLabel alone is
// given the Panel region as parent.
struct TAllControlsForm : TIWAppForm {
  explicit TAllControlsForm(TIWApplication& app) : TIWAppForm(app) {
    Name = "AllControls";
    auto* region = Add<TIWRegion>("Panel");
    region->SetBounds(10, 20, 300, 200);
    region->ZIndex = 6000;
    auto* label = Add<TIWLabel>("TitleLabel", region);
    // The CR LF pair is expected to come out as a single \n, and the tags as escaped text rather
    // than markup.
    label->Caption = "Line 1\r\n<b>Line 2</b>";
    label->SetBounds(5, 6, 100, 30);
    auto* edit = Add<TIWEdit>("P1MinEdit");
    // The embedded double quote checks attribute escaping: the value is expected as 12&quot;5.
    edit->Text = "12\"5";
    auto* combo = Add<TIWComboBox>("FlowCombo");
    // The third item's angle brackets must be escaped inside the option text. ItemIndex 1 marks
    // the second option as selected.
    combo->Items = {"gpm", "m3/h", "l/<min>"};
    combo->ItemIndex = 1;
    auto* none = Add<TIWComboBox>("EmptyCombo");
    // ItemIndex is left untouched here, and the render test expects data-none="1", so a combo
    // starts with nothing selected.
    none->Items = {"a"};
    auto* rb = Add<TIWRadioButton>("GateRB");
    rb->Caption = "Gate";
    rb->Group = "Style";
    // The group name is expected to reach the page as name="g_Style", so only radios of one group
    // share a browser name.
    rb->SetChecked(true);
    auto* cb = Add<TIWCheckBox>("LinkDiamsCB");
    cb->Caption = "Link";
    Add<TIWButton>("CalcButton")->Caption = "Calculate";
    auto* img = Add<TIWImageFile>("IWImageFile4");
    // The space in the file name is expected as %20 in a src under /files/.
    img->ImageFile = "Help Desk.png";
    auto* memo = Add<TIWMemo>("Memo1");
    // The textarea is expected to hold "\n\nnote". HTML parsers drop one newline straight after
    // the opening textarea tag, so the extra newline is what keeps the leading empty line.
    memo->Lines = {"", "note"};
    memo->Editable = false;
    auto* grid = Add<TIWGrid>("ResultsGrid");
    // Cell takes (row, column): Cell(2, 1) lands in the third row's second cell. A hidden cell
    // still gets its td, but its text is not written.
    grid->SetRowCount(3);
    grid->SetColumnCount(2);
    grid->Cell(2, 1).Text = "r2c1";
    grid->Cell(0, 0).Text = "hidden";
    grid->Cell(0, 0).Visible = false;
    auto* hidden = Add<TIWLabel>("HiddenLabel");
    hidden->Visible = false;
    auto* centred = Add<TIWRegion>("Centred");
    // With only akTop as anchor, the region is centred: a width of 1000 gives
    // left:max(0px,calc(50% - 500px)). The max keeps it from moving past the left edge on narrow
    // pages.
    centred->SetBounds(299, 20, 1000, 669);
    centred->Anchors = akTop;
    auto* odd = Add<TIWRegion>("CentredOdd");
    // The odd width 301 halves to 150.5px, so the half pixel is written and not rounded.
    odd->SetBounds(0, 5, 301, 40);
    odd->Anchors = akTop;
  }
};

// Renders the whole form into a fresh THtml and moves the finished string out.
std::string Render(const TIWAppForm& f) {
  THtml h;
  f.Render(h);
  return h.Take();
}

// Compiles the pattern on every call with the default ECMAScript grammar and searches anywhere in
// the markup, so patterns need no anchors.
bool Has(const std::string& html, const std::string& re) { return std::regex_search(html, std::regex(re)); }

}  // namespace

TEST(Controls, EachControlRendersAsItsNaturalElementCarryingItsName) {
  TIWApplication app;
  auto* form = app.CreateForm<TAllControlsForm>();
  const std::string html = Render(*form);
  struct Case {
    const char* what;
    const char* pattern;
  } cases[] = {
      {"region with position and z-index",
       R"(<div id="Panel" data-k="\d+" class="iw" style="left:10px;top:20px;width:300px;height:200px;z-index:6000;")"},
      {"label inside region, text escaped, line break kept", R"(<div id="Panel"[^>]*><span id="TitleLabel"[^>]*>Line 1\n&lt;b&gt;Line 2&lt;/b&gt;</span>)"},
      {"edit", R"(<input id="P1MinEdit"[^>]* type="text" data-v="1" value="12&quot;5">)"},
      {"combo options carry the items",
       R"(<select id="FlowCombo"[^>]*><option value="0">gpm</option><option value="1" selected>m3/h</option><option value="2">l/&lt;min&gt;</option></select>)"},
      {"combo without selection", R"(<select id="EmptyCombo"[^>]* data-none="1">)"},
      {"radio", R"(<input type="radio" id="GateRB"[^>]* name="g_Style" checked>)"},
      {"check box", R"(<input type="checkbox" id="LinkDiamsCB")"},
      {"button", R"(<button id="CalcButton"[^>]* type="button">Calculate</button>)"},
      {"image file", R"(<img id="IWImageFile4"[^>]* src="/files/Help%20Desk.png")"},
      {"memo keeps a leading empty line", R"(<textarea id="Memo1"[^>]* readonly>\n\nnote</textarea>)"},
      {"grid rows and cells", R"(<table id="ResultsGrid"[^>]*><tbody><tr><td[^>]*></td><td[^>]*></td></tr><tr>(<td[^>]*></td>){2}</tr><tr><td[^>]*></td><td[^>]*>r2c1</td></tr></tbody></table>)"},
      {"centred region never left of the edge", R"(id="Centred"[^>]*style="left:max\(0px,calc\(50% - 500px\)\);top:20px)"},
      {"centred region of odd width keeps the half pixel",
       R"(id="CentredOdd"[^>]*style="left:max\(0px,calc\(50% - 150.5px\)\);top:5px;width:301px;height:40px;")"},
  };
  // On failure each case prints its description and the full markup to make the mismatch visible.
  for (const auto& c : cases) EXPECT_TRUE(Has(html, c.pattern)) << c.what << "\n" << html;
  // By default a hidden control leaves no trace at all, not even its name.
  EXPECT_EQ(html.find("HiddenLabel"), std::string::npos) << "invisible controls are left out by default";

  // With this flag set, the hidden label is written anyway and styled display:none.
  form->RenderInvisibleControls = true;
  EXPECT_TRUE(Has(Render(*form), R"(<span id="HiddenLabel"[^>]*display:none;)"));
}

// Every style a control can carry, written out whole: fonts (their names quoted), colours,
// hints and scripts on clicks, grid cells of their own font, colour and alignment.
TEST(Controls, StylesOfEveryKindAreWrittenIntoTheirAttributes) {
  TIWApplication app;
  auto* form = app.CreateForm<TIWAppForm>();
  auto* label = form->Add<TIWLabel>("Styled");
  // A width of 0 is left out of the style (only left, top and height appear), while the negative
  // left is written as it stands.
  label->SetBounds(-3, 4, 0, 17);
  // The fields are name, size, colour, bold, italic and underline, in the order the expected style
  // shows them. The quote and angle characters are dropped from the name, leaving 'Segoe UIx'.
  // Colours are stored with red in the low byte, so 0x0000FF renders as #ff0000 and 0x123456 as
  // #563412.
  label->Font = {"Segoe UI'\"<x>", 9, 0x0000FF, true, true, true};
  label->Color = 0x123456;
  label->Hint = "a \"hint\" & <more>";
  // The script goes into data-js with its quotes, ampersands and less-than sign entity-escaped.
  label->ScriptOnClick = "return confirm('go?') && 1 < 2;";
  label->Alignment = taRightJustify;
  label->WordWrap = true;
  // An OnClick handler adds cursor:pointer to the style and data-click="1" to the element.
  label->OnClick = [](TIWControl*) {};
  // A lone CR is expected to become \n, the same as CR LF.
  label->Caption = "x\ry";
  auto* region = form->Add<TIWRegion>("Box");
  region->SetBounds(1, 2, 30, 40);
  region->BorderWidth = 2;
  region->BorderColor = clNavy;
  // Scroll bars bring overflow:auto, the scroll positions as data-sl and data-st, and
  // tabindex="0", so the box can be scrolled from the keyboard.
  region->ScrollBars = true;
  region->ScrollTop = 7;
  // A negative z-index is still written, as z-index:-1.
  region->ZIndex = -1;
  // Inside the region the check box gets left:0px;top:0px. It is wrapped in a label element that
  // carries the style and title, and the input itself keeps the id.
  auto* check = form->Add<TIWCheckBox>("Check", region);
  check->Font.Name = "Arial";
  check->Color = clCream;
  check->Hint = "tip";
  auto* grid = form->Add<TIWGrid>("Grid", region);
  grid->SetRowCount(1);
  grid->SetColumnCount(2);
  grid->RowHeight = 21;
  grid->CellPadding = 3;
  grid->LineColor = clGray;
  // The cell's own font is not bold, yet the expected style has font-weight:bold, so that comes
  // from the trailing true. The text "<h>" must come out escaped.
  grid->Cell(0, 0) = {"<h>", true, clSilver, {"Courier New", 8, clRed, false, true, false}, taCenter, true};
  grid->Cell(0, 1).Alignment = taRightJustify;
  // A cell-click handler adds data-cell="1" to the table and cursor:pointer to every cell.
  grid->OnCellClick = [](TIWControl*, int, int) {};
  std::string html = Render(*form);
  // Replaces the varying keys with K so that the whole markup can be compared exactly.
  html = std::regex_replace(html, std::regex(R"(data-k="\d+")"), "data-k=\"K\"");
  // The form is wrapped in a div with id iwForm and a min-height of 600px. Controls follow in the
  // order they were added, and the region's children are nested in its div.
  EXPECT_EQ(html,
      "<div id=\"iwForm\" data-form=\"\" data-k=\"K\" style=\"min-height:600px\">"
      "<span id=\"Styled\" data-k=\"K\" class=\"iw\" style=\"left:-3px;top:4px;height:17px;background-color:#563412;font-family:&#39;Segoe UIx&#39;,Arial,sans-serif;font-size:9pt;color:#ff0000;font-weight:bold;font-style:italic;text-decoration:underline;white-space:pre-wrap;text-align:right;cursor:pointer;\" title=\"a &quot;hint&quot; &amp; &lt;more&gt;\" data-js=\"return confirm(&#39;go?&#39;) &amp;&amp; 1 &lt; 2;\" data-click=\"1\">x\ny</span>"
      "<div id=\"Box\" data-k=\"K\" class=\"iw\" style=\"left:1px;top:2px;width:30px;height:40px;z-index:-1;border:2px solid #000080;overflow:auto;\" data-sl=\"0\" data-st=\"7\" tabindex=\"0\">"
      "<label class=\"iw iwCheck\" style=\"left:0px;top:0px;background-color:#fffbf0;font-family:&#39;Arial&#39;,Arial,sans-serif;\" title=\"tip\">"
      "<input type=\"checkbox\" id=\"Check\" data-k=\"K\" data-v=\"1\" data-change=\"1\"><span></span></label>"
      "<table id=\"Grid\" data-k=\"K\" class=\"iw\" style=\"left:0px;top:0px;border-collapse:collapse;\" data-cell=\"1\"><tbody>"
      "<tr style=\"height:21px\">"
      "<td style=\"padding:3px;border:1px solid #808080;text-align:center;font-family:&#39;Courier New&#39;,Arial,sans-serif;font-size:8pt;color:#ff0000;font-style:italic;background-color:#c0c0c0;font-weight:bold;cursor:pointer;\">&lt;h&gt;</td>"
      "<td style=\"padding:3px;border:1px solid #808080;text-align:right;cursor:pointer;\"></td></tr>"
      "</tbody></table></div></div>");
}

TEST(Controls, RadioButtonsOfAGroupExcludeEachOther) {
  TIWApplication app;
  auto* form = app.CreateForm<TIWAppForm>();
  auto* region = form->Add<TIWRegion>("R");
  // A sits in a region and B on the form, yet they share the group "Style". Exclusion therefore
  // spans parents and goes by group name alone.
  auto* a = form->Add<TIWRadioButton>("A", region);
  auto* b = form->Add<TIWRadioButton>("B");
  auto* other = form->Add<TIWRadioButton>("C");
  a->Group = b->Group = "Style";
  other->Group = "Mode";
  // C belongs to another group, so checking A and then B leaves C checked, and only the last
  // checked radio of "Style" stays on.
  other->SetChecked(true);
  a->SetChecked(true);
  b->SetChecked(true);
  EXPECT_FALSE(a->Checked());
  EXPECT_TRUE(b->Checked());
  EXPECT_TRUE(other->Checked());
}

TEST(Controls, ComboTextSelectsByExactText) {
  TIWComboBox c("C");
  c.Items = {"psi", "bar", "kPa"};
  // Matching is exact and case-sensitive: "bar" selects index 1, while "Bar" matches nothing,
  // which sets ItemIndex to -1 and makes Text() empty.
  c.SetText("bar");
  EXPECT_EQ(c.ItemIndex, 1);
  EXPECT_EQ(c.Text(), "bar");
  c.SetText("Bar");
  EXPECT_EQ(c.ItemIndex, -1);
  EXPECT_EQ(c.Text(), "");
}

TEST(Controls, GridKeepsCellsWhenResizedAndChecksIndexes) {
  TIWGrid g("G");
  g.SetRowCount(10);
  g.SetColumnCount(5);
  g.Cell(5, 4).Text = "x";
  g.Cell(8, 2).Text = "gone";
  // Shrinking to 6 rows keeps (5,4) but drops row 8. Growing back to 10 gives row 8 an empty cell,
  // not its old text.
  g.SetRowCount(6);
  EXPECT_EQ(g.Cell(5, 4).Text, "x");
  g.SetRowCount(10);
  EXPECT_EQ(g.Cell(8, 2).Text, "");
  // Both a row equal to the count and a negative column throw rt::EListError.
  EXPECT_THROW(g.Cell(10, 0), rt::EListError);
  EXPECT_THROW(g.Cell(0, -1), rt::EListError);
}

TEST(Controls, FramesAndRegionsCanBeFreedInEitherOrder) {
  TIWApplication app;
  auto* form = app.CreateForm<TIWAppForm>();
  auto* region = form->Add<TIWRegion>("DataRegion1");
  // The frame is owned by the application but placed in the region. The region's controls then
  // hold one entry, and a search from the region reaches the button inside the frame.
  auto* frame = app.Add<TIWFrame>("Memoframe1", region);
  frame->Add<TIWButton>("IWButton1");
  ASSERT_EQ(region->Controls().size(), 1u);
  EXPECT_NE(region->FindControl("IWButton1"), nullptr);
  // Freeing the frame first takes it out of the region's control list.
  app.FreeComponent(frame);
  EXPECT_TRUE(region->Controls().empty());

  auto* frame2 = app.Add<TIWFrame>("Memoframe2", region);
  // Freeing the region first leaves the application-owned frame alive, with no parent.
  form->FreeComponent(region);
  EXPECT_EQ(frame2->Parent(), nullptr);
}

TEST(Forms, ShowRemoveAndReleaseMoveBetweenForms) {
  TIWApplication app;
  auto* first = app.CreateForm<TIWAppForm>();
  // Show makes a form the active one; the second Show replaces the first as active.
  first->Show();
  auto* second = app.CreateForm<TIWAppForm>();
  second->Show();
  EXPECT_EQ(app.ActiveForm(), second);
  // Removing the active form makes the previously shown form active again.
  app.RemoveForm(second);
  EXPECT_EQ(app.ActiveForm(), first);
  second->Show();
  // Release steps the form out of being active at once, and FlushReleased later leaves the active
  // form unchanged.
  second->Release();
  EXPECT_EQ(app.ActiveForm(), first);
  app.FlushReleased();
  EXPECT_EQ(app.ActiveForm(), first);
}

TEST(Forms, ApplicationFreesFormsBeforeItsData) {
  struct TData : TIWUserSessionBase {
    bool* alive;
    explicit TData(bool* a) : alive(a) { *alive = true; }
    ~TData() override { *alive = false; }
  };
  // Statics are used because the local class TForm cannot capture locals but can read static
  // locals of the enclosing function.
  static bool dataAlive = false;
  static bool dataAliveWhenFormFreed = false;
  struct TForm : TIWAppForm {
    using TIWAppForm::TIWAppForm;
    // Records whether the session data still existed when the form's destructor ran.
    ~TForm() override { dataAliveWhenFormFreed = dataAlive; }
  };
  {
    TIWApplication app;
    app.SetData(std::make_unique<TData>(&dataAlive));
    app.CreateForm<TForm>()->Show();
  }
  // Leaving the block destroys the application. The form must go first (data still alive in its
  // destructor) and the data after it.
  EXPECT_TRUE(dataAliveWhenFormFreed);
  EXPECT_FALSE(dataAlive);
}

TEST(Application, WebApplicationFollowsTheCurrentScope) {
  // With no application set for the current scope, WebApplication throws rt::Exception.
  EXPECT_THROW(WebApplication(), rt::Exception);
  TIWApplication a, b;
  {
    // Scopes nest: the inner one replaces the current application, and leaving it restores the
    // outer one. After all scopes end, CurrentApplication returns nullptr rather than throwing.
    TCurrentApplicationScope sa(&a);
    EXPECT_EQ(WebApplication(), &a);
    {
      TCurrentApplicationScope sb(&b);
      EXPECT_EQ(WebApplication(), &b);
    }
    EXPECT_EQ(WebApplication(), &a);
  }
  EXPECT_EQ(CurrentApplication(), nullptr);
}

TEST(Application, NewWindowAsksForNamedWindowWithItsOptions) {
  TIWApplication app;
  app.NewWindow("/files/help.html?a=\"1\"</script>", "Help Desk", woScrollBars | woResizable);
  const auto init = app.TakeInitProcs();
  ASSERT_EQ(init.size(), 1u);
  EXPECT_EQ(init[0],
            R"(NewWindow("/files/help.html?a=\"1\"\u003c/script\u003e", "Help Desk","toolbar=no,status=no,menubar=no,scrollbars=yes,resizable=yes");)");
  // TakeInitProcs hands over the queued calls and empties the queue, so a second take returns
  // nothing.
  EXPECT_TRUE(app.TakeInitProcs().empty());
}

TEST(Controls, PasswordEditsPicturesByAddressAndClickablePictures) {
  TIWApplication app;
  auto* form = app.CreateForm<TIWAppForm>();
  auto* pass = form->Add<TIWEdit>("UserPasswordEdit");
  pass->PasswordPrompt = true;
  // A password prompt renders as type="password" with autocomplete="off", and the value is still
  // written.
  pass->Text = "s3cret";
  auto* page = form->Add<TIWImage>("PageImage1");
  page->SetPictureURL("/cache/abc");
  // A mouse-down handler marks the image with data-xy="1", while a click handler gives
  // data-click="1".
  page->OnMouseDown = [](TIWControl*, int, int, rt::TShiftState) {};
  auto* chart = form->Add<TIWImage>("ChartImage");
  // Picture bytes become an inline data URL with their MIME type and base64 content.
  chart->SetPicture("<svg/>", "image/svg+xml");
  chart->OnClick = [](TIWControl*) {};
  const std::string html = Render(*form);
  EXPECT_TRUE(Has(html, R"(<input id="UserPasswordEdit"[^>]* type="password" autocomplete="off" data-v="1" value="s3cret">)")) << html;
  EXPECT_TRUE(Has(html, R"(<img id="PageImage1"[^>]* src="/cache/abc" alt="" data-xy="1">)")) << html;
  EXPECT_TRUE(Has(html, R"(<img id="ChartImage"[^>]* src="data:image/svg\+xml;base64,[^"]+" alt="" data-click="1">)")) << html;
  // Setting bytes on an image that had an address clears that address.
  page->SetPicture("x", "image/png");
  EXPECT_EQ(page->PictureURL(), "") << "bytes replace the address";
}

TEST(Controls, PictureButtonsAndPointerAreasOfPictures) {
  TIWApplication app;
  auto* form = app.CreateForm<TIWAppForm>();
  auto* print = form->Add<TIWButton>("PrintB");
  print->Caption = "Print";
  print->Hint = "Print \"now\"";
  // With a picture, the button holds an img of 16 by 16. The large picture is offered at 1.5x
  // through srcset, and the Hint becomes the escaped alt text.
  print->PictureURL = "/cache/p16";
  print->LargePictureURL = "/cache/p24";
  auto* page = form->Add<TIWImage>("PageImage1");
  page->StatusControl = "MessageBar";
  page->PointerAreas = {{1, 2, 30, 40, "a <b>\"hint\"", "http://x/?a=1&b=2", true},
                        {0, 0, 5, 5, std::string(TIWImage::MaxAreaTextBytes - 1, 'x') + "\xC3\xA9", "", false}};
  auto* uploader = form->Add<TIWFileUploader>("PasteUploader");
  // Naming an uploader as paste target writes data-paste with the uploader's key on the form.
  form->PasteTarget = uploader;
  std::string html = Render(*form);
  EXPECT_TRUE(Has(html, R"(<button id="PrintB"[^>]*><img src="/cache/p16" srcset="/cache/p16 1x, /cache/p24 1\.5x" width="16" height="16" alt="Print &quot;now&quot;"></button>)")) << html;
  EXPECT_TRUE(Has(html, R"(data-areas="\[\[1,2,30,40,&quot;a \\u003cb\\u003e\\&quot;hint\\&quot;&quot;,&quot;http://x/\?a=1\\u0026b=2&quot;,1,0\],\[0,0,5,5,&quot;x+&quot;,&quot;&quot;,0,0\]\]" data-status="MessageBar">)")) << "a character that would pass the limit is left out whole: " << html;
  EXPECT_TRUE(Has(html, "data-paste=\"" + std::to_string(uploader->Key()) + "\"")) << html;
  // Assigns five areas more than MaxPointerAreas. Each area's array ends in ",0]", so counting
  // that text counts the areas written, and only MaxPointerAreas of them are expected.
  page->PointerAreas.assign(TIWImage::MaxPointerAreas + 5, TIWPointerArea{0, 0, 1, 1, "h", "", false});
  html = Render(*form);
  std::size_t n = 0;
  for (std::size_t at = html.find(",0]"); at != std::string::npos; at = html.find(",0]", at + 1)) ++n;
  EXPECT_EQ(n, TIWImage::MaxPointerAreas);

  // Tracked areas: the page hears the pointer enter and leave them only when a handler listens.
  page->PointerAreas = {{1, 2, 30, 40, "", "", false, true}};
  EXPECT_TRUE(Has(Render(*form), R"(data-areas="\[\[1,2,30,40,&quot;&quot;,&quot;&quot;,0,1\]\]" data-status="MessageBar">)"));
  std::vector<std::pair<int, int>> Hovers;
  page->OnHover = [&](TIWControl*, int X, int Y) { Hovers.emplace_back(X, Y); };
  // data-hover="1" appears only once an OnHover handler is set.
  EXPECT_TRUE(Has(Render(*form), R"(data-status="MessageBar" data-hover="1")"));
  TIWBrowserEvent e;
  e.Type = "hover";
  e.X = 7;
  e.Y = 9;
  page->HandleEvent(e);
  // Coordinates of -1 are passed to the handler unchanged, just like real ones.
  e.X = e.Y = -1;
  page->HandleEvent(e);
  EXPECT_EQ(Hovers, (std::vector<std::pair<int, int>>{{7, 9}, {-1, -1}}));
}

TEST(Controls, TreeViewShowsOpenNodesAndAnswersClicksAndToggles) {
  TIWApplication app;
  auto* form = app.CreateForm<TIWAppForm>();
  auto* tree = form->Add<TIWTreeView>("OutlineTree");
  // Add on the tree makes a top-level entry, and Add on a node makes a child. A new node starts
  // closed, so the closed first entry renders aria-expanded="false", and its child's text never
  // reaches the page.
  TIWTreeNode* first = tree->Add("Data <sheet>", 1);
  TIWTreeNode* inner = first->Add("Results", 2);
  tree->Add("Chart", 3);
  TIWTreeNode* clicked = nullptr;
  tree->OnClick = [&](TIWControl*, TIWTreeNode* n) { clicked = n; };

  std::string html = Render(*form);
  EXPECT_TRUE(Has(html, R"(<div id="OutlineTree"[^>]* role="tree" data-tree="1"><ul role="none"><li role="treeitem" )"
                        R"(aria-level="1" data-tn="\d+" aria-expanded="false" aria-selected="false" tabindex="0">)"
                        R"(<span class="iwTwist" aria-hidden="true" data-node="\d+" data-toggle="1">)"))
      << html;
  EXPECT_TRUE(Has(html, "Data &lt;sheet&gt;"));
  EXPECT_EQ(html.find("Results"), std::string::npos) << "a closed node's children are not shown";

  TIWBrowserEvent toggle;
  toggle.Type = "toggle";
  toggle.Item = first->Key();
  // A toggle event names its node by key and opens it without calling OnClick.
  tree->HandleEvent(toggle);
  EXPECT_TRUE(first->Expanded);
  EXPECT_EQ(clicked, nullptr) << "opening a node is no click";
  TIWBrowserEvent click;
  click.Type = "node";
  click.Item = inner->Key();
  // A "node" event both selects the node and calls OnClick, and the selected node renders with the
  // class iwSel.
  tree->HandleEvent(click);
  EXPECT_EQ(clicked, inner);
  EXPECT_EQ(tree->Selected(), inner);
  html = Render(*form);
  EXPECT_TRUE(Has(html, R"(<span class="iwNode iwSel" data-node="\d+">Results</span>)")) << html;
  // A key that matches no node leaves the click handler uncalled.
  click.Item = 999999999;
  clicked = nullptr;
  tree->HandleEvent(click);
  EXPECT_EQ(clicked, nullptr) << "an unknown node is ignored";

  tree->FullCollapse();
  EXPECT_FALSE(first->Expanded);
  tree->FullExpand();
  EXPECT_TRUE(first->Expanded);
  // Clearing the tree also clears the selection.
  tree->Clear();
  EXPECT_EQ(tree->Selected(), nullptr);
}

// A tree made again with the same entries takes back the keys, folds and selection it had, so the
// page's next click still finds its entry; a tree of other entries keeps its own.
TEST(Controls, TreeViewStateGoesBackToATreeMadeAgainWithTheSameEntries) {
  TIWApplication app;
  auto* form = app.CreateForm<TIWAppForm>();
  auto* tree = form->Add<TIWTreeView>("OutlineTree");
  // Rebuilds the tree from scratch with the given number of groups, each holding one child and
  // left open, so Make(2) twice yields trees with the same entries.
  const auto Make = [&](int groups) {
    tree->Clear();
    for (int g = 0; g < groups; ++g) {
      TIWTreeNode* n = tree->Add("Group " + std::to_string(g + 1), g);
      n->Add("Item", 10 + g);
      n->Expanded = true;
    }
  };
  Make(2);
  TIWTreeNode* item = tree->Items()[1]->Items()[0].get();
  tree->SetSelected(item);
  tree->Items()[0]->Expanded = false;
  const std::uint64_t itemKey = item->Key(), firstKey = tree->Items()[0]->Key();
  // A snapshot of keys, open states and selection, taken after the first group is closed and the
  // second group's child is selected.
  const TIWTreeView::TState state = tree->State();

  Make(3);
  // A tree of three groups has other entries, so the snapshot is refused. Its own fresh state
  // (open first group, new key, no selection) stays.
  EXPECT_FALSE(tree->SetState(state)) << "other entries";
  EXPECT_EQ(tree->Selected(), nullptr);
  EXPECT_TRUE(tree->Items()[0]->Expanded);
  EXPECT_NE(tree->Items()[0]->Key(), firstKey);

  Make(2);
  // The same two-group shape takes the snapshot back: the folds, the selected entry's key, and the
  // first entry's old key.
  ASSERT_TRUE(tree->SetState(state));
  EXPECT_FALSE(tree->Items()[0]->Expanded);
  EXPECT_TRUE(tree->Items()[1]->Expanded);
  ASSERT_NE(tree->Selected(), nullptr);
  EXPECT_EQ(tree->Selected()->Key(), itemKey);
  TIWTreeNode* clicked = nullptr;
  tree->OnClick = [&](TIWControl*, TIWTreeNode* n) { clicked = n; };
  TIWBrowserEvent click;
  click.Type = "node";
  click.Item = firstKey;
  tree->HandleEvent(click);
  EXPECT_EQ(clicked, tree->Items()[0].get()) << "found by the key the page knows";
}

// The tree's one Tab stop is the selected entry where it shows, else the nearest parent of it that
// shows; without a selection the first entry. Every entry says its level, and an entry with
// children whether it is open.
TEST(Controls, TreeViewTabStopIsTheSelectedEntryOrItsShownParent) {
  TIWApplication app;
  auto* form = app.CreateForm<TIWAppForm>();
  auto* tree = form->Add<TIWTreeView>("OutlineTree");
  TIWTreeNode* a = tree->Add("A");
  TIWTreeNode* a1 = a->Add("A1");
  TIWTreeNode* a1x = a1->Add("A1x");
  TIWTreeNode* b = tree->Add("B");
  // The entry of that text: its opening tag.
  const auto Tag = [&](const std::string& html, const std::string& text) {
    const std::size_t at = html.find("\">" + text + "</span>");
    const std::size_t li = html.rfind("<li ", at);
    return at == std::string::npos || li == std::string::npos ? std::string() : html.substr(li, html.find('>', li) - li);
  };
  struct TCase {
    const char* What;
    TIWTreeNode* Selected;
    bool OpenA, OpenA1;
    const char* Stop;
  } cases[] = {
      {"no selection", nullptr, true, true, "A"},
      {"a selected entry shown", a1x, true, true, "A1x"},
      {"a selected top entry", b, false, false, "B"},
      {"folded inside its parent", a1x, true, false, "A1"},
      {"folded inside its grandparent", a1x, false, true, "A"},
  };
  for (const TCase& c : cases) {
    // Each case sets the selection and both fold states before rendering, so no case depends on
    // the one before it.
    tree->SetSelected(c.Selected);
    a->Expanded = c.OpenA;
    a1->Expanded = c.OpenA1;
    const std::string html = Render(*form);
    int stops = 0;
    // Counts every tabindex="0" in the page: exactly one is expected across the whole tree.
    for (std::size_t p = html.find("tabindex=\"0\""); p != std::string::npos; p = html.find("tabindex=\"0\"", p + 1)) ++stops;
    EXPECT_EQ(stops, 1) << c.What << ": " << html;
    EXPECT_NE(Tag(html, c.Stop).find("tabindex=\"0\""), std::string::npos) << c.What << ": " << html;
    if (c.Selected) {
      // aria-selected="true" is expected only when the tab stop is the selected entry itself. A
      // folded selected entry is not rendered, so Tag returns empty and the match is false.
      EXPECT_EQ(Has(Tag(html, c.Selected->Text), "aria-selected=\"true\""), c.Stop == c.Selected->Text) << c.What;
    }
  }
  tree->SetSelected(nullptr);
  a->Expanded = a1->Expanded = true;
  const std::string html = Render(*form);
  EXPECT_TRUE(Has(Tag(html, "A1"), R"(aria-level="2" data-tn="\d+" aria-expanded="true")")) << html;
  // A leaf carries aria-selected right after its key, with no aria-expanded attribute.
  EXPECT_TRUE(Has(Tag(html, "A1x"), R"(aria-level="3" data-tn="\d+" aria-selected)")) << "a leaf neither opens nor closes";
  // Children of an entry sit in a nested list with role="group" and one level deeper.
  EXPECT_TRUE(Has(html, R"(<ul role="group"><li role="treeitem" aria-level="2")")) << html;
}

// A control that is part of a composite widget carries its role and states; names that are not
// a role, a tab stop or an ARIA attribute are not written, and the values are escaped.
TEST(Controls, WidgetAttributesAreWrittenAndKeptApart) {
  TIWApplication app;
  auto* form = app.CreateForm<TIWAppForm>();
  auto* strip = form->Add<TIWRegion>("Strip");
  strip->ScrollBars = true;
  // onclick is no role, tab stop or ARIA name, so it is dropped. "aria-X" is dropped as well. The
  // given tabindex of -1 takes the place of the tabindex="0" the scrolling region would otherwise
  // write.
  strip->WidgetAttributes = {{"role", "listbox"}, {"tabindex", "-1"}, {"onclick", "alert(1)"}, {"aria-label", "A \"b\" <c>"},
                             {"aria-X", "1"}};
  auto* b = form->Add<TIWButton>("Tab1", strip);
  b->Caption = "One";
  b->WidgetAttributes = {{"role", "tab"}, {"aria-selected", "true"}};
  std::string html = Render(*form);
  EXPECT_TRUE(Has(html, R"(<div id="Strip"[^>]* role="listbox" tabindex="-1" aria-label="A &quot;b&quot; &lt;c&gt;" )"
                        R"(data-sl="0" data-st="0">)"))
      << "the region's own Tab stop gives way to the one it is given: " << html;
  EXPECT_EQ(html.find("onclick"), std::string::npos);
  EXPECT_EQ(html.find("aria-X"), std::string::npos);
  EXPECT_TRUE(Has(html, R"(<button id="Tab1"[^>]* role="tab" aria-selected="true" type="button")")) << html;
  // A changed state is a changed markup, though the button's markup is kept between renders.
  b->WidgetAttributes[1].second = "false";
  html = Render(*form);
  EXPECT_TRUE(Has(html, R"(<button id="Tab1"[^>]* aria-selected="false")")) << html;
}

TEST(Controls, TreeViewRendersNoDeeperThanItsLimit) {
  TIWApplication app;
  auto* form = app.CreateForm<TIWAppForm>();
  auto* tree = form->Add<TIWTreeView>("OutlineTree");
  TIWTreeNode* n = tree->Add("level 0");
  // Builds a chain of 5000 nested entries, which is far deeper than MaxDepth, and opens them all.
  for (int i = 1; i < 5000; ++i) n = n->Add("level " + std::to_string(i));
  tree->FullExpand();
  const std::string html = Render(*form);
  // Levels are counted from 0, so level MaxDepth - 1 is the deepest one written and level MaxDepth
  // is left out.
  EXPECT_NE(html.find(">level " + std::to_string(TIWTreeView::MaxDepth - 1) + "<"), std::string::npos);
  EXPECT_EQ(html.find(">level " + std::to_string(TIWTreeView::MaxDepth) + "<"), std::string::npos);
  EXPECT_EQ(tree->FindNode(n->Key()), n) << "finding a node needs no recursion";
}

// A memo hears only the keys it asked for (Ctrl counted), and its leaving; its page element says
// which, and how the text stands in it.
TEST(Controls, MemoHearsItsKeysAndItsLeaving) {
  TIWApplication app;
  auto* form = app.CreateForm<TIWAppForm>();
  auto* memo = form->Add<TIWMemo>("EditBox");
  // A Ctrl key is given as the key code plus KeyCtrl. The page gets 13 + KeyCtrl as 65549 in
  // data-keys, so KeyCtrl adds 65536.
  memo->KeyPreview = {13 + TIWMemo::KeyCtrl, 27};
  memo->WordWrap = false;
  memo->Border = false;
  memo->Alignment = taRightJustify;
  memo->MaxLength = 100;
  // The CR LF is written as \n in the textarea, and the tags are escaped.
  memo->SetText("a <b>\r\nc");
  std::vector<std::string> Heard;
  memo->OnKeyDown = [&](TIWControl*, int Key, rt::TShiftState Shift) {
    Heard.push_back(std::to_string(Key) + ((Shift & rt::ssCtrl) ? "c" : ""));
  };
  memo->OnExit = [&](TIWControl*) { Heard.push_back("exit"); };
  const std::string html = Render(*form);
  EXPECT_TRUE(Has(html, R"(<textarea id="EditBox"[^>]* style="[^"]*white-space:pre;[^"]*border:none;[^"]*text-align:right;)")) << html;
  // Turning word wrap off adds wrap="off" along with white-space:pre. The exit handler adds
  // data-exit="1".
  EXPECT_TRUE(Has(html, R"( wrap="off" maxlength="100" data-keys="65549,27" data-exit="1">a &lt;b&gt;\nc</textarea>)")) << html;
  const struct {
    const char* Type;
    const char* Which;
    rt::TShiftState Shift;
  } Events[] = {{"key", "13", 0},         {"key", "13", rt::ssCtrl}, {"key", "27", 0},   {"key", "27x", 0},
                {"key", "99999999999", 0}, {"click", "", 0},         {"exit", "", 0}};
  for (const auto& E : Events) {
    TIWBrowserEvent B;
    B.Type = E.Type;
    B.Which = E.Which;
    B.Shift = E.Shift;
    memo->HandleEvent(B);
  }
  EXPECT_EQ(Heard, (std::vector<std::string>{"13c", "27", "exit"}));
}

// A control keeps its last markup and writes it again while nothing it shows has changed: every
// change of what a control shows must reach the page all the same.
TEST(Controls, KeptMarkupFollowsEveryChangeOfAControl) {
  const TIWRenderContext ctx;
  // Static so that the capture-less lambdas below can refer to it.
  static const TIWAsyncEvent NoAsync = [](TIWControl*, const TIWEventParams&) {};
  const struct {
    const char* Control;
    std::function<void(TIWControl&)> Change;
  } Cases[] = {
      {"P1MinEdit", [](TIWControl& c) { static_cast<TIWEdit&>(c).Text = "13"; }},
      {"P1MinEdit", [](TIWControl& c) { static_cast<TIWEdit&>(c).ReadOnly = true; }},
      {"P1MinEdit", [](TIWControl& c) { static_cast<TIWEdit&>(c).PasswordPrompt = true; }},
      {"P1MinEdit", [](TIWControl& c) { static_cast<TIWEdit&>(c).OnAsyncKeyDown = NoAsync; }},
      {"P1MinEdit", [](TIWControl& c) { static_cast<TIWEdit&>(c).OnAsyncChange = NoAsync; }},
      {"P1MinEdit", [](TIWControl& c) { c.Enabled = false; }},
      {"P1MinEdit", [](TIWControl& c) { c.Visible = false; }},
      {"P1MinEdit", [](TIWControl& c) { c.SetBounds(1, 2, 3, 4); }},
      {"P1MinEdit", [](TIWControl& c) { c.Left = 7; }},
      {"P1MinEdit", [](TIWControl& c) { c.Height = 9; }},
      {"P1MinEdit", [](TIWControl& c) { c.ZIndex = 3; }},
      {"P1MinEdit", [](TIWControl& c) { c.Anchors = akTop; }},
      {"P1MinEdit", [](TIWControl& c) { c.Hint = "a hint"; }},
      {"P1MinEdit", [](TIWControl& c) { c.Color = clYellow; }},
      {"P1MinEdit", [](TIWControl& c) { c.ScriptOnClick = "return false;"; }},
      {"P1MinEdit", [](TIWControl& c) { c.Font.Name = "Serif"; }},
      {"P1MinEdit", [](TIWControl& c) { c.Font.Size = 9; }},
      {"P1MinEdit", [](TIWControl& c) { c.Font.Color = clRed; }},
      {"P1MinEdit", [](TIWControl& c) { c.Font.Bold = true; }},
      {"P1MinEdit", [](TIWControl& c) { c.Font.Italic = true; }},
      {"P1MinEdit", [](TIWControl& c) { c.Font.Underline = true; }},
      {"TitleLabel", [](TIWControl& c) { static_cast<TIWLabel&>(c).Caption = "Other"; }},
      {"TitleLabel", [](TIWControl& c) { static_cast<TIWLabel&>(c).Alignment = taRightJustify; }},
      {"TitleLabel", [](TIWControl& c) { static_cast<TIWLabel&>(c).WordWrap = true; }},
      {"TitleLabel", [](TIWControl& c) { static_cast<TIWLabel&>(c).OnClick = [](TIWControl*) {}; }},
      {"FlowCombo", [](TIWControl& c) { static_cast<TIWComboBox&>(c).ItemIndex = 2; }},
      {"FlowCombo", [](TIWControl& c) { static_cast<TIWComboBox&>(c).Items[0] = "GPM"; }},
      {"FlowCombo", [](TIWControl& c) { static_cast<TIWComboBox&>(c).Items.push_back("more"); }},
      {"FlowCombo", [](TIWControl& c) { static_cast<TIWComboBox&>(c).OnChange = [](TIWControl*) {}; }},
      {"FlowCombo", [](TIWControl& c) { c.Enabled = false; }},
      {"GateRB", [](TIWControl& c) { static_cast<TIWRadioButton&>(c).SetChecked(false); }},
      {"GateRB", [](TIWControl& c) { static_cast<TIWRadioButton&>(c).Group = "Other"; }},
      {"GateRB", [](TIWControl& c) { static_cast<TIWRadioButton&>(c).Caption = "Globe"; }},
      {"GateRB", [](TIWControl& c) { c.Hint = "a hint"; }},
      {"LinkDiamsCB", [](TIWControl& c) { static_cast<TIWCheckBox&>(c).Checked = true; }},
      {"LinkDiamsCB", [](TIWControl& c) { static_cast<TIWCheckBox&>(c).Caption = "Linked"; }},
      {"LinkDiamsCB", [](TIWControl& c) { c.ScriptOnClick = "x()"; }},
      {"CalcButton", [](TIWControl& c) { static_cast<TIWButton&>(c).Caption = "Go"; }},
      {"CalcButton", [](TIWControl& c) { static_cast<TIWButton&>(c).PictureURL = "/files/a.png"; }},
      {"CalcButton", [](TIWControl& c) { static_cast<TIWButton&>(c).OnClick = [](TIWControl*) {}; }},
      {"IWImageFile4", [](TIWControl& c) { static_cast<TIWImageFile&>(c).ImageFile = "Other.png"; }},
      {"IWImageFile4", [](TIWControl& c) { static_cast<TIWImageFile&>(c).AltText = "help"; }},
      {"IWImageFile4", [](TIWControl& c) { static_cast<TIWImageFile&>(c).OnClick = [](TIWControl*) {}; }},
  };
  // Each case starts from a fresh application, so every change is measured against the same
  // fixture.
  for (const auto& C : Cases) {
    TIWApplication app;
    auto* form = app.CreateForm<TAllControlsForm>();
    TIWControl* c = form->FindControl(C.Control);
    ASSERT_NE(c, nullptr) << C.Control;
    THtml first, again, kept, fresh;
    c->RenderKept(first, ctx);
    // Rendering twice with nothing changed must give the same markup. After the change, the kept
    // render must equal a fresh render and differ from the first one.
    c->RenderKept(again, ctx);
    EXPECT_EQ(again.Str(), first.Str()) << C.Control;
    C.Change(*c);
    c->RenderKept(kept, ctx);
    c->Render(fresh, ctx);
    EXPECT_EQ(kept.Str(), fresh.Str()) << C.Control;
    EXPECT_NE(kept.Str(), first.Str()) << C.Control;
  }
  // A button with a picture: its larger picture and size show too.
  TIWApplication app;
  auto* form = app.CreateForm<TAllControlsForm>();
  auto* button = static_cast<TIWButton*>(form->FindControl("CalcButton"));
  button->PictureURL = "/files/a.png";
  THtml before;
  button->RenderKept(before, ctx);
  for (const std::function<void()>& change :
       {std::function<void()>([&] { button->LargePictureURL = "/files/a15.png"; }),
        std::function<void()>([&] { button->PictureSize = 24; })}) {
    change();
    THtml kept, fresh;
    button->RenderKept(kept, ctx);
    button->Render(fresh, ctx);
    EXPECT_EQ(kept.Str(), fresh.Str());
    EXPECT_NE(kept.Str(), before.Str());
    // Each change is compared with the markup left by the one before it, not with the start.
    before = std::move(kept);
  }
}

// The keyboard reaches what acts: menus that act or open, and pictures that act, take the focus
// (in page order); the items of a menu are reached with the arrows once it is open; what does
// nothing takes no focus.
TEST(Controls, MenusAndPicturesThatActTakeTheFocus) {
  TIWApplication app;
  auto* form = app.CreateForm<TIWAppForm>();
  auto* menu = form->Add<TIWMainMenu>("Menu");
  auto* file = menu->Add("File1", "File");
  // A top menu with items becomes a tab stop that announces a popup. Its items get tabindex="-1",
  // so they are reached with the arrows and not with Tab.
  file->Add("SaveItem", "Save")->OnClick = [](TIWControl*) {};
  menu->Add("Report1", "Report")->OnClick = [](TIWControl*) {};
  // A top menu with neither a handler nor items gets no tabindex.
  menu->Add("Idle1", "Idle");
  auto* hidden = menu->Add("Hidden1", "Hidden");
  // Hidden1's only item is hidden, so it counts as having no items and gets neither a tab stop nor
  // aria-haspopup.
  hidden->Add("HiddenItem", "x")->Visible = false;
  auto* button = form->Add<TIWImageButton>("PrintIcon");
  button->ImageFile = "p.svg";
  button->OnClick = [](TIWControl*) {};
  auto* scripted = form->Add<TIWImageFile>("LoadBtn");
  // A script alone is enough to make a picture a focusable button, though without data-click.
  scripted->ScriptOnClick = "return false;";
  form->Add<TIWImageFile>("Logo")->ImageFile = "logo.png";
  const std::string html = Render(*form);
  const struct {
    const char* what;
    const char* pattern;
    bool present;
  } cases[] = {
      {"the bar", R"(data-menu="1" role="menubar">)", true},
      {"a menu that opens", R"(<span class="iwMenuTop" role="menuitem" id="File1" tabindex="0" aria-haspopup="true" aria-expanded="false">)", true},
      {"its item, for the arrows", R"(<span class="iwMenuItem" role="menuitem" tabindex="-1" id="SaveItem" data-item="\d+">Save</span>)", true},
      {"a menu that acts", R"(<span class="iwMenuTop" role="menuitem" id="Report1" data-item="\d+" tabindex="0">)", true},
      {"a menu that does nothing", R"(id="Idle1" tabindex)", false},
      {"a menu whose items are all hidden", R"(id="Hidden1"[^>]*(tabindex|aria-haspopup))", false},
      {"a picture that acts", R"(<img id="PrintIcon"[^>]* role="button" tabindex="0" data-click="1">)", true},
      {"a picture with a script", R"(<img id="LoadBtn"[^>]* role="button" tabindex="0">)", true},
      {"a picture that does nothing", R"(<img id="Logo"[^>]*(tabindex|role))", false},
  };
  // Each pattern is checked both ways: it must appear when marked present and must be absent
  // otherwise.
  for (const auto& c : cases) EXPECT_EQ(Has(html, c.pattern), c.present) << c.what << "\n" << html;
}

// A screen reader names each entry by the captions a sighted user reads beside it: the ones the
// form names (a table cell's row and column), else the nearest caption to its left on its line.
TEST(Controls, EntriesAreNamedByTheCaptionsBesideThem) {
  TIWApplication app;
  auto* form = app.CreateForm<TIWAppForm>();
  auto* panel = form->Add<TIWRegion>("Panel");
  panel->SetBounds(0, 0, 600, 400);
  auto label = [&](const char* name, const char* caption, int left, int top, int width) {
    auto* l = form->Add<TIWLabel>(name, panel);
    l->Caption = caption;
    l->SetBounds(left, top, width, 20);
    return l;
  };
  auto entry = [&](auto* control, int left, int top) {
    control->SetBounds(left, top, 80, 22);
    return control;
  };
  // The caption's line break is expected to become a space ("Inlet Pressure, P1"), and the spaces
  // around " Min " are trimmed.
  auto* row = label("RowLabel", "Inlet Pressure,\r\nP1", 10, 40, 140);
  auto* column = label("MinLabel", " Min ", 160, 10, 80);
  auto* cell = entry(form->Add<TIWEdit>("P1MinEdit", panel), 160, 38);
  // Captions named by the form win over position. Here the row's caption comes first and the
  // column's second, joined by ", ".
  cell->Captions = {row, column};
  // CopiesE sits on this line at x 160. CopiesL ends at 110 and FartherL at 30, so CopiesL is the
  // nearest caption to its left. UnitL lies to the right and does not count.
  label("CopiesL", "Copies:", 10, 80, 100);
  label("FartherL", "Farther", 10, 80, 20);
  label("UnitL", "mm", 250, 80, 40);
  entry(form->Add<TIWEdit>("CopiesE", panel), 160, 80);
  // The hidden label on NoCaptionCB's line names nothing, so the combo falls back to its own name.
  auto* hidden = label("HiddenL", "Hidden", 10, 120, 100);
  hidden->Visible = false;
  entry(form->Add<TIWComboBox>("NoCaptionCB", panel), 160, 118);
  // The label sits above PasswordE at the same left, and PasswordE is still expected to take it as
  // its name.
  label("PasswordL", "Enter the password:", 300, 200, 160);
  entry(form->Add<TIWEdit>("PasswordE", panel), 300, 226);
  // With no caption near it, the Hint names the entry.
  entry(form->Add<TIWEdit>("ZoomE", panel), 500, 300)->Hint = "Zoom";
  auto* unit = entry(form->Add<TIWComboBox>("UnitCB", panel), 250, 38);
  // An explicit accessible name is used as it stands.
  unit->AccessibleName = "Pressure unit";
  auto* dialog = form->Add<TIWRegion>("SaveDialog");
  // A dialog region gets role="dialog" and is named by the caption of the label inside it.
  dialog->Dialog = true;
  form->Add<TIWLabel>("SaveTitle", dialog)->Caption = "Save File";

  const std::string html = Render(*form);
  for (const auto& [id, name] : std::initializer_list<std::pair<const char*, const char*>>{
           {"P1MinEdit", "Inlet Pressure, P1, Min"},
           {"CopiesE", "Copies:"},
           {"PasswordE", "Enter the password:"},
           {"ZoomE", "Zoom"},
           {"UnitCB", "Pressure unit"},
           {"SaveDialog", "Save File"}})
    EXPECT_TRUE(Has(html, std::string("id=\"") + id + "\"[^>]* aria-label=\"" + name + "\"")) << id << "\n" << html;
  EXPECT_TRUE(Has(html, R"(id="NoCaptionCB"[^>]* aria-label="NoCaptionCB")")) << "a hidden caption names nothing";
  EXPECT_TRUE(Has(html, R"(id="SaveDialog"[^>]* role="dialog")"));

  // A caption that changes renames its entry, also where the entry's markup was kept.
  row->Caption = "Outlet Pressure, P2";
  EXPECT_TRUE(Has(Render(*form), R"(id="P1MinEdit"[^>]* aria-label="Outlet Pressure, P2, Min")"));
}

// A frame shown on a form brings controls named as the form's own: their ids stay unique.
TEST(Controls, AFramesControlSharingANameOfTheFormTakesTheFramesName) {
  TIWApplication app;
  auto* form = app.CreateForm<TIWAppForm>();
  form->RenderInvisibleControls = true;
  auto* region = form->Add<TIWRegion>("DataRegion1");
  // Hidden, this button is written only because hidden controls are being rendered. It is what
  // makes the frame's button of the same name clash.
  form->Add<TIWButton>("IWButton1", region)->Visible = false;
  auto* frame = app.Add<TIWFrame>("Memoframe1", region);
  auto* inner = frame->Add<TIWRegion>("IWFrameRegion");
  auto* close = frame->Add<TIWButton>("IWButton1", inner);
  // The clashing button's id takes the frame name as prefix, while the region of unique name keeps
  // its plain id.
  EXPECT_EQ(close->ElementId(), "Memoframe1_IWButton1");
  EXPECT_EQ(inner->ElementId(), "IWFrameRegion");
  const std::string html = Render(*form);
  EXPECT_TRUE(Has(html, R"(<button id="IWButton1")"));
  EXPECT_TRUE(Has(html, R"(<button id="Memoframe1_IWButton1")"));
  // A hidden control that the form leaves out of its page takes no id.
  form->RenderInvisibleControls = false;
  // Once the form leaves its hidden button out of the page, there is no clash any more, and the
  // frame's button takes the plain name.
  EXPECT_EQ(close->ElementId(), "IWButton1");
  // The frame is owned by the application, so the test frees it through the application.
  app.FreeComponent(frame);
}
