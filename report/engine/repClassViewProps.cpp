// Published properties of the views, datasets and dialog components, in declaration order with
// their stored defaults.
#include "platform/gfx/Picture.h"
#include "report/engine/repClassData.h"
#include "report/engine/repClassMemo.h"
#include "report/engine/repClassPicture.h"
#include "report/engine/repClassProps.h"
#include "report/engine/repUtils.h"

using repProp::Bool;
using repProp::Float;
using repProp::Int;
using repProp::Str;

namespace {

template <class T, class E>
rt::TPropInfo EnumD(const char* Name, const char* Type, E T::*Member, std::vector<std::string> Names, E Default) {
  return repProp::Enum(Name, Type, Member, std::move(Names), std::optional<E>(Default));
}
template <class T, class E>
rt::TPropInfo EnumD(const char* Name, const char* Type, E T::*Member, std::vector<std::string> Names) {
  return repProp::Enum(Name, Type, Member, std::move(Names));
}

// A plain static_cast with no runtime check. O must really be a T or derived from it, so each
// accessor below may only be used in the class info of T or of a class derived from T.
template <class T>
T* As(rt::TObject* O) {
  return static_cast<T*>(O);
}

// Positional: a fill type's integer value picks its name here, so the order must follow
// TrepFillType from ftBrush to ftGlass. The range check in FillTypeProp uses the same two ends.
const std::vector<std::string> FillTypeNames{"ftBrush", "ftGradient", "ftGlass"};
// Seven names in the order of TrepShapeKind, from skRectangle to skDiagonal2. Shape's integer
// value indexes this list.
const std::vector<std::string> ShapeNames{"skRectangle", "skRoundRectangle", "skEllipse", "skTriangle",
                                          "skDiamond", "skDiagonal1", "skDiagonal2"};

// A script event name kept in a string field of T.
template <class T>
rt::TPropInfo EventName(const char* Name, std::string T::*Member) {
  // Reads and writes the string member directly through the member pointer, with no setter. The
  // published type name is TrepNotifyEvent, but what is streamed is the handler's name as text.
  return rt::TPropInfo::Field<T>(Name, rt::tkString, "TrepNotifyEvent", Member);
}

// Fill type and fill of a class with FillType()/SetFillType()/Fill().
template <class T>
rt::TPropInfo FillTypeProp() {
  // The setter rejects any integer outside ftBrush..ftGlass with EConvertError, so SetFillType
  // only sees a valid type. With three names, writing 3 raises. Each class info below lists
  // FillType before Fill. When properties are applied in list order, a type change therefore
  // replaces the fill before the fill's own properties are loaded into it.
  rt::TPropInfo P("FillType", rt::tkEnumeration, "TrepFillType",
                  [](rt::TObject* O) { return rt::Variant(static_cast<int>(As<T>(O)->FillType())); },
                  [](rt::TObject* O, const rt::Variant& V) {
                    const int I = V.ToInteger();
                    if (I < ftBrush || I > ftGlass) throw rt::EConvertError("Invalid property value");
                    As<T>(O)->SetFillType(static_cast<TrepFillType>(I));
                  });
  P.EnumNames = FillTypeNames;
  // ftBrush is the declared default, matching a view whose fill is a brush.
  return std::move(P).WithDefault(ftBrush);
}

template <class T>
rt::TPropInfo FillProp() {
  // Read-only: the getter returns whatever fill the owner holds now. Sub-properties are edited on
  // that object in place. A later FillType change replaces that object, so fetch it after the type
  // is settled.
  return rt::TPropInfo("Fill", rt::tkClass, "TrepCustomFill",
                       [](rt::TObject* O) { return rt::VarFromObject(As<T>(O)->Fill()); });
}

template <class T>
rt::TPropInfo FrameProp() {
  // Read-only: returns the address of the owner's embedded frame. Streaming edits that frame in
  // place.
  return rt::TPropInfo("Frame", rt::tkClass, "TrepFrame", [](rt::TObject* O) { return rt::VarFromObject(&As<T>(O)->Frame()); });
}

template <class T>
rt::TPropInfo ColorProp() {
  // Never stored, because the colour lives inside the fill, which Fill streams. Writing through
  // SetColor changes a brush fill only, so a gradient or glass fill keeps its colours.
  return rt::TPropInfo("Color", rt::tkInteger, "TColor", [](rt::TObject* O) { return rt::Variant(As<T>(O)->Color()); },
                       [](rt::TObject* O, const rt::Variant& V) { As<T>(O)->SetColor(V.ToInteger()); })
      .WithStored([](rt::TObject*) { return false; });
}

rt::TPropInfo URLProp() {
  // Never stored. SetURL turns the text into the hyperlink, which is published and stored on its
  // own. For example, writing "@3" leaves a page-number hyperlink and "#intro" an anchor.
  return rt::TPropInfo("URL", rt::tkString, "string", [](rt::TObject* O) { return rt::Variant(As<TrepView>(O)->URL()); },
                       [](rt::TObject* O, const rt::Variant& V) { As<TrepView>(O)->SetURL(V.ToString()); })
      .WithStored([](rt::TObject*) { return false; });
}

// Reading gives the bound dataset's user name, or the stored name when nothing is bound. Writing
// looks the dataset up by that name.
rt::TPropInfo DataSetNameProp() {
  return rt::TPropInfo("DataSetName", rt::tkString, "string",
                       [](rt::TObject* O) { return rt::Variant(As<TrepView>(O)->DataSetName()); },
                       [](rt::TObject* O, const rt::Variant& V) { As<TrepView>(O)->SetDataSetName(V.ToString()); });
}

// dynamic_cast turns any variant that does not hold a TrepDataSet, a nil one included, into
// nullptr before SetDataSet is called.
rt::TPropInfo DataSetProp() {
  return rt::TPropInfo("DataSet", rt::tkClass, "TrepDataSet",
                       [](rt::TObject* O) { return rt::VarFromObject(As<TrepView>(O)->DataSet()); },
                       [](rt::TObject* O, const rt::Variant& V) {
                         As<TrepView>(O)->SetDataSet(dynamic_cast<TrepDataSet*>(rt::VarToObject(V)));
                       });
}

// Accepts only bsSolid..bsDiagCross, the eight names listed below in enum order; anything else
// raises EConvertError. Never stored, since the style belongs to the brush fill. Reading a
// non-brush fill gives bsClear.
rt::TPropInfo BrushStyleProp() {
  return rt::TPropInfo("BrushStyle", rt::tkEnumeration, "TBrushStyle",
                       [](rt::TObject* O) { return rt::Variant(static_cast<int>(As<TrepView>(O)->BrushStyle())); },
                       [](rt::TObject* O, const rt::Variant& V) {
                         const int I = V.ToInteger();
                         if (I < gfx::bsSolid || I > gfx::bsDiagCross) throw rt::EConvertError("Invalid property value");
                         As<TrepView>(O)->SetBrushStyle(static_cast<gfx::TBrushStyle>(I));
                       })
      .WithEnumNames({"bsSolid", "bsClear", "bsHorizontal", "bsVertical", "bsFDiagonal", "bsBDiagonal", "bsCross",
                      "bsDiagCross"})
      .WithStored([](rt::TObject*) { return false; });
}

} // namespace

// The info is a function-local static. It is built on the first call, and that same address is
// returned afterwards. The names follow TrepProcessAtMode's order, and paDefault is the default.
rt::TClass TrepObjectProcessing::ClassInfo() {
  using T = TrepObjectProcessing;
  static const rt::TClassInfo Info(
      "TrepObjectProcessing", rt::TObject::ClassInfo(), [] { return new T; },
      {EnumD("ProcessAt", "TrepProcessAtMode", &T::ProcessAt,
            {"paDefault", "paReportFinished", "paReportPageFinished", "paPageFinished", "paColumnFinished",
             "paDataFinished", "paGroupFinished", "paCustom"},
            paDefault),
       Int("GroupLevel", &T::GroupLevel, 0)});
  return &Info;
}

// Kind defaults to hkURL. The six text properties are declared without an explicit default.
rt::TClass TrepHyperlink::ClassInfo() {
  using T = TrepHyperlink;
  static const rt::TClassInfo Info(
      "TrepHyperlink", rt::TObject::ClassInfo(), [] { return new T; },
      {EnumD("Kind", "TrepHyperlinkKind", &T::Kind,
            {"hkURL", "hkAnchor", "hkPageNumber", "hkDetailReport", "hkDetailPage", "hkCustom", "hkNone"}, hkURL),
       Str("DetailReport", &T::DetailReport), Str("DetailPage", &T::DetailPage), Str("Expression", &T::Expression),
       Str("ReportVariable", &T::ReportVariable), Str("TabCaption", &T::TabCaption), Str("Value", &T::Value),
       Str("ValuesSeparator", &T::ValuesSeparator).WithStored([](rt::TObject* O) {
         // Stored only when it differs from ";", the member's initial value. A "|" separator is
         // written; ";" is not.
         return As<T>(O)->ValuesSeparator != ";";
       })});
  return &Info;
}

// The factory passes a null owner. Base-class events (R) and the view's own mouse events (T) are
// mixed in one list. The base publishes neither Cursor, TagStr, URL, Color nor the fill; each
// subclass below adds the ones it lists.
rt::TClass TrepView::ClassInfo() {
  using T = TrepView;
  using R = TrepReportComponent;
  static const rt::TClassInfo Info(
      "TrepView", TrepReportComponent::ClassInfo(), [] { return new T(nullptr); },
      {repProp::Anchors(), repProp::AllowMirrorMode(),
       EnumD("Align", "TrepAlign", &T::Align,
            {"baNone", "baLeft", "baRight", "baCenter", "baWidth", "baBottom", "baClient", "baHidden"}, baNone),
       Bool("AllowVectorExport", &T::AllowVectorExport),
       rt::TPropInfo("Printable", rt::tkEnumeration, "Boolean",
                     [](rt::TObject* O) { return rt::Variant(As<T>(O)->Printable()); },
                     [](rt::TObject* O, const rt::Variant& V) { As<T>(O)->SetPrintable(V.ToBoolean()); })
           .WithStored([](rt::TObject*) { return false; }),
       EnumD("ShiftMode", "TrepShiftMode", &T::ShiftMode, {"smDontShift", "smAlways", "smWhenOverlapped"}, smAlways),
       repProp::Left(), repProp::Top(), repProp::Width(), repProp::Height(), repProp::GroupIndex(), repProp::Restrictions(), repProp::Visible(),
       EventName<R>("OnAfterData", &R::OnAfterData), EventName<R>("OnAfterPrint", &R::OnAfterPrint),
       EventName<R>("OnBeforePrint", &R::OnBeforePrint), EventName<R>("OnContentChanged", &R::OnContentChanged),
       EventName<T>("OnMouseEnter", &T::OnMouseEnter), EventName<T>("OnMouseLeave", &T::OnMouseLeave),
       EventName<T>("OnMouseDown", &T::OnMouseDown), EventName<T>("OnMouseMove", &T::OnMouseMove),
       EventName<T>("OnMouseUp", &T::OnMouseUp), EventName<R>("OnPreviewClick", &R::OnPreviewClick),
       EventName<R>("OnPreviewDblClick", &R::OnPreviewDblClick),
       rt::TPropInfo("Hyperlink", rt::tkClass, "TrepHyperlink",
                     [](rt::TObject* O) { return rt::VarFromObject(&As<T>(O)->Hyperlink()); }),
       Str("Hint", &T::Hint), Bool("ShowHint", &T::ShowHint, false),
       repProp::Set("Visibility", "TrepVisibilityTypes", &T::Visibility, std::optional<TrepVisibilityTypes>(TrepVisibilityTypes{vsPreview, vsExport, vsPrint}))});
  return &Info;
}

// Adds the fill, frame and shape properties on top of TrepView's list. Curve 0 is the default,
// which drawing reads as a quarter of the shorter side.
rt::TClass TrepShapeView::ClassInfo() {
  using T = TrepShapeView;
  static const rt::TClassInfo Info(
      "TrepShapeView", TrepView::ClassInfo(), [] { return new T(nullptr); },
      {ColorProp<TrepView>(), Int("Cursor", &TrepView::Cursor, 0), Int("Curve", &T::Curve, 0),
       FillTypeProp<TrepView>(), FillProp<TrepView>(), FrameProp<TrepView>(),
       EnumD("Shape", "TrepShapeKind", &T::Shape, ShapeNames, skRectangle), Str("TagStr", &TrepView::TagStr),
       URLProp()});
  return &Info;
}

// Publishes only the stretch settings. SaveHeight and SavedTop are layout state and are not
// streamed.
rt::TClass TrepStretcheable::ClassInfo() {
  using T = TrepStretcheable;
  static const rt::TClassInfo Info(
      "TrepStretcheable", TrepView::ClassInfo(), [] { return new T(nullptr); },
      {EnumD("StretchMode", "TrepStretchMode", &T::StretchMode, {"smDontStretch", "smActualHeight", "smMaxHeight"},
            smDontStretch),
       Bool("CanShrink", &T::CanShrink, false)});
  return &Info;
}

namespace {

// A sub-object property of the memo that a script or a template may also write: the value given
// is assigned to the memo's own object (a nil value changes nothing).
template <class S, S& (TrepCustomMemoView::*Of)()>
rt::TPropInfo MemoObjectProp(const char* Name, const char* Type) {
  // Of is the member function that yields the memo's own sub-object. The setter copies into that
  // object rather than replacing it. It skips a nil value, and it skips the object itself, such as
  // a value read from this property and written back, which would otherwise be assigned to itself.
  return rt::TPropInfo(Name, rt::tkClass, Type,
                       [](rt::TObject* O) { return rt::VarFromObject(&(As<TrepCustomMemoView>(O)->*Of)()); },
                       [](rt::TObject* O, const rt::Variant& V) {
                         rt::TObject* From = rt::VarToObject(V);
                         S& Own = (As<TrepCustomMemoView>(O)->*Of)();
                         if (From != nullptr && From != &Own) Own.Assign(*From);
                       });
}

} // namespace

// The stored predicates act as defaults. A float is written only when it differs exactly from 0
// for CharSpacing and ParagraphGap, 2 for GapX and LineSpacing, and 1 for GapY.
// ExpressionDelimiters is written only when it is not "[,]".
rt::TClass TrepCustomMemoView::ClassInfo() {
  using T = TrepCustomMemoView;
  static const rt::TClassInfo Info(
      "TrepCustomMemoView", TrepStretcheable::ClassInfo(), [] { return new T(nullptr); },
      {Bool("AutoWidth", &T::AutoWidth, false), Bool("AllowExpressions", &T::AllowExpressions, true),
       Bool("AllowHTMLTags", &T::AllowHTMLTags, false), BrushStyleProp(),
       Float("CharSpacing", &T::CharSpacing).WithStored([](rt::TObject* O) { return As<T>(O)->CharSpacing != 0; }),
       Bool("Clipped", &T::Clipped, true), ColorProp<TrepView>(), Str("DataField", &TrepView::DataField),
       DataSetProp(), DataSetNameProp(),
       // Reading it makes the first format: only a memo with exactly one format stores it.
       MemoObjectProp<TrepFormat, &T::DisplayFormat>("DisplayFormat", "TrepFormat")
           .WithStored([](rt::TObject* O) { return As<T>(O)->Formats().Count() == 1; }),
       Str("ExpressionDelimiters", &T::ExpressionDelimiters)
           .WithStored([](rt::TObject* O) { return As<T>(O)->ExpressionDelimiters != "[,]"; }),
       rt::TPropInfo("FlowTo", rt::tkClass, "TrepCustomMemoView",
                     [](rt::TObject* O) { return rt::VarFromObject(As<T>(O)->FlowTo()); },
                     [](rt::TObject* O, const rt::Variant& V) {
                       // A value that is not a memo, or is nil, becomes nullptr before SetFlowTo.
                       As<T>(O)->SetFlowTo(dynamic_cast<TrepCustomMemoView*>(rt::VarToObject(V)));
                     }),
       repProp::Font(), FrameProp<TrepView>(), FillTypeProp<TrepView>(), FillProp<TrepView>(),
       Float("GapX", &T::GapX).WithStored([](rt::TObject* O) { return As<T>(O)->GapX != 2; }),
       Float("GapY", &T::GapY).WithStored([](rt::TObject* O) { return As<T>(O)->GapY != 1; }),
       EnumD("HAlign", "TrepHAlign", &T::HAlign, {"haLeft", "haRight", "haCenter", "haBlock"}, haLeft),
       Bool("HideZeros", &T::HideZeros, false),
       // Stored only when it is the one highlight and has a condition.
       MemoObjectProp<TrepHighlight, &T::Highlight>("Highlight", "TrepHighlight").WithStored([](rt::TObject* O) {
         // Counts and inspects the collection without touching Highlight, so the check itself adds
         // no item.
         TrepHighlightCollection& H = As<T>(O)->Highlights();
         // Rejects a condition that is empty after trimming. A single highlight with condition "
         // " is not stored.
         return H.Count() == 1 && !rt::Trim(H.Items(0)->Condition).empty();
       }),
       Float("LineSpacing", &T::LineSpacing).WithStored([](rt::TObject* O) { return As<T>(O)->LineSpacing != 2; }),
       // The lines themselves: a template carries them as the memo's Text (or Memo.Text).
       rt::TPropInfo("Memo", rt::tkClass, "TWideStrings", [](rt::TObject* O) { return rt::VarFromObject(&As<T>(O)->Memo()); },
                     [](rt::TObject* O, const rt::Variant& V) {
                       // Only a TrepWideStrings other than the memo's own list is copied through
                       // SetLines. Other objects and nil leave the lines as they are.
                       if (auto* L = dynamic_cast<TrepWideStrings*>(rt::VarToObject(V)); L != nullptr && L != &As<T>(O)->Memo())
                         As<T>(O)->SetLines(*L);
                     }),
       // The lines as one text, line ends included.
       rt::TPropInfo("Text", rt::tkUString, "WideString",
                     [](rt::TObject* O) { return rt::Variant(As<T>(O)->Text()); },
                     [](rt::TObject* O, const rt::Variant& V) { As<T>(O)->SetText(V.ToUString()); }),
       Float("ParagraphGap", &T::ParagraphGap)
           .WithStored([](rt::TObject* O) { return As<T>(O)->ParagraphGap != 0; }),
       repProp::ParentFont(),
       rt::TPropInfo("Processing", rt::tkClass, "TrepObjectProcessing",
                     [](rt::TObject* O) { return rt::VarFromObject(&As<T>(O)->Processing()); },
                     [](rt::TObject* O, const rt::Variant& V) {
                       // Unlike MemoObjectProp, this casts first, so a foreign object is ignored
                       // here instead of reaching Assign, which raises EConvertError for anything
                       // but a TrepObjectProcessing.
                       auto* From = dynamic_cast<TrepObjectProcessing*>(rt::VarToObject(V));
                       if (From != nullptr && From != &As<T>(O)->Processing()) As<T>(O)->SetProcessing(*From);
                     }),
       rt::TPropInfo("Rotation", rt::tkInteger, "Integer", [](rt::TObject* O) { return rt::Variant(As<T>(O)->Rotation()); },
                     [](rt::TObject* O, const rt::Variant& V) { As<T>(O)->SetRotation(V.ToInteger()); })
           .WithDefault(0),
       Bool("RTLReading", &T::RTLReading, false), Str("Style", &T::Style),
       Bool("SuppressRepeated", &T::SuppressRepeated, false),
       EnumD("Duplicates", "TrepDuplicateMerge", &T::Duplicates, {"dmShow", "dmHide", "dmClear", "dmMerge"}, dmShow),
       rt::TPropInfo("Underlines", rt::tkEnumeration, "Boolean",
                     [](rt::TObject* O) { return rt::Variant(As<T>(O)->Underlines()); },
                     [](rt::TObject* O, const rt::Variant& V) { As<T>(O)->SetUnderlines(V.ToBoolean()); })
           .WithDefault(0),
       EnumD("UnderlinesTextMode", "TrepUnderlinesTextMode", &T::UnderlinesTextMode,
             {"ulmNone", "ulmUnderlinesAll", "ulmUnderlinesText", "ulmUnderlinesTextAndEmptyLines"}, ulmNone),
       Bool("UseDefaultCharset", &T::UseDefaultCharset, false), Bool("WordBreak", &T::WordBreak, false),
       Bool("WordWrap", &T::WordWrap, true), Bool("Wysiwyg", &T::Wysiwyg, true),
       EnumD("VAlign", "TrepVAlign", &T::VAlign, {"vaTop", "vaBottom", "vaCenter"}, vaTop),
       Bool("FirstParaBreak", &T::FirstParaBreak, false), Bool("LastParaBreak", &T::LastParaBreak, false),
       Int("Cursor", &TrepView::Cursor, 0), Str("TagStr", &TrepView::TagStr), URLProp()});
  return &Info;
}

rt::TClass TrepCustomLineView::ClassInfo() {
  using T = TrepCustomLineView;
  // Color here is the LineColor field, read and written directly with clNone as the default. It
  // does not go through the fill, as ColorProp does.
  static const rt::TClassInfo Info(
      "TrepCustomLineView", TrepStretcheable::ClassInfo(), [] { return new T(nullptr); },
      {rt::TPropInfo::Field<T>("Color", rt::tkInteger, "TColor", &T::LineColor).WithDefault(gfx::clNone),
       Str("TagStr", &TrepView::TagStr)});
  return &Info;
}

// T names TrepCustomLineView because the arrow and diagonal members are declared there. The
// factory still builds a TrepLineView. ArrowLength defaults to 20 and ArrowWidth to 5.
rt::TClass TrepLineView::ClassInfo() {
  using T = TrepCustomLineView;
  static const rt::TClassInfo Info(
      "TrepLineView", TrepCustomLineView::ClassInfo(), [] { return new TrepLineView(nullptr); },
      {Bool("ArrowEnd", &T::ArrowEnd, false), Int("ArrowLength", &T::ArrowLength, 20),
       Bool("ArrowSolid", &T::ArrowSolid, false), Bool("ArrowStart", &T::ArrowStart, false),
       Int("ArrowWidth", &T::ArrowWidth, 5), FrameProp<TrepView>(), Bool("Diagonal", &T::Diagonal, false)});
  return &Info;
}

// ImageIndex and Picture are stored only when the view's IsImageIndexStored or IsPictureStored
// flag is set. AutoSize goes through its accessor, with false as the default.
rt::TClass TrepPictureView::ClassInfo() {
  using T = TrepPictureView;
  static const rt::TClassInfo Info(
      "TrepPictureView", TrepView::ClassInfo(), [] { return new T(nullptr); },
      {Int("Cursor", &TrepView::Cursor, 0),
       rt::TPropInfo("AutoSize", rt::tkEnumeration, "Boolean", [](rt::TObject* O) { return rt::Variant(As<T>(O)->AutoSize()); },
                     [](rt::TObject* O, const rt::Variant& V) { As<T>(O)->SetAutoSize(V.ToBoolean()); })
           .WithDefault(0),
       Bool("Center", &T::Center, false), Str("DataField", &TrepView::DataField), DataSetProp(), DataSetNameProp(),
       FrameProp<TrepView>(), FillTypeProp<TrepView>(), FillProp<TrepView>(), Str("FileLink", &T::FileLink),
       Int("ImageIndex", &T::ImageIndex).WithStored([](rt::TObject* O) { return As<T>(O)->IsImageIndexStored; }),
       Bool("KeepAspectRatio", &T::KeepAspectRatio, true),
       rt::TPropInfo("Picture", rt::tkClass, "TPicture", [](rt::TObject* O) { return rt::VarFromObject(&As<T>(O)->Picture()); })
           .WithStored([](rt::TObject* O) { return As<T>(O)->IsPictureStored; }),
       Bool("Stretched", &T::Stretched, true), Str("TagStr", &TrepView::TagStr), URLProp(),
       Bool("HightQuality", &T::HightQuality), Bool("Transparent", &T::Transparent),
       rt::TPropInfo::Field<T>("TransparentColor", rt::tkInteger, "TColor", &T::TransparentColor)});
  return &Info;
}

rt::TClass TrepCheckBoxView::ClassInfo() {
  using T = TrepCheckBoxView;
  static const rt::TClassInfo Info(
      "TrepCheckBoxView", TrepView::ClassInfo(), [] { return new T(nullptr); },
      {BrushStyleProp(), rt::TPropInfo::Field<T>("CheckColor", rt::tkInteger, "TColor", &T::CheckColor),
       Bool("Checked", &T::Checked, true),
       EnumD("CheckStyle", "TrepCheckStyle", &T::CheckStyle, {"csCross", "csCheck", "csLineCross", "csPlus"}),
       ColorProp<TrepView>(), Int("Cursor", &TrepView::Cursor, 0), Str("DataField", &TrepView::DataField), DataSetProp(),
       DataSetNameProp(), Str("Expression", &T::Expression), FillTypeProp<TrepView>(), FillProp<TrepView>(),
       FrameProp<TrepView>(), Str("TagStr", &TrepView::TagStr),
       EnumD("UncheckStyle", "TrepUncheckStyle", &T::UncheckStyle, {"usEmpty", "usCross", "usLineCross", "usMinus"},
            usEmpty),
       URLProp()});
  return &Info;
}

// Active is never stored. ColorProp, FillTypeProp, FillProp and FrameProp are instantiated for the
// highlight itself, so they rely on its own Color, FillType, Fill and Frame members.
rt::TClass TrepHighlight::ClassInfo() {
  using T = TrepHighlight;
  static const rt::TClassInfo Info(
      "TrepHighlight", TrepCollectionItem::ClassInfo(), [] { return new T(nullptr); },
      {Bool("Active", &T::Active).WithStored([](rt::TObject*) { return false; }), Bool("ApplyFont", &T::ApplyFont, true),
       Bool("ApplyFill", &T::ApplyFill, true), Bool("ApplyFrame", &T::ApplyFrame, false),
       rt::TPropInfo("Font", rt::tkClass, "TFont", [](rt::TObject* O) { return rt::VarFromObject(&As<T>(O)->Font()); }),
       ColorProp<T>(), Str("Condition", &T::Condition),
       EnumD("InteractiveType", "TrepInteractiveHighlightEvent", &T::InteractiveType,
            {"ihNone", "ihClick", "ihEnter", "ieLeave"}, T::ihNone),
       FillTypeProp<T>(), FillProp<T>(), FrameProp<T>(), Bool("Visible", &T::Visible, true)});
  return &Info;
}

// Kind defaults to fkText. The three strings are declared without a default.
rt::TClass TrepFormat::ClassInfo() {
  using T = TrepFormat;
  static const rt::TClassInfo Info(
      "TrepFormat", rt::TCollectionItem::ClassInfo(), [] { return new T(nullptr); },
      {Str("DecimalSeparator", &T::DecimalSeparator), Str("ThousandSeparator", &T::ThousandSeparator),
       Str("FormatStr", &T::FormatStr),
       EnumD("Kind", "TrepFormatKind", &T::Kind, {"fkText", "fkNumeric", "fkDateTime", "fkBoolean"}, fkText)});
  return &Info;
}

rt::TClass TrepDialogComponent::ClassInfo() {
  // Registers the class and its factory with no properties of its own.
  static const rt::TClassInfo Info("TrepDialogComponent", TrepReportComponent::ClassInfo(),
                                   [] { return new TrepDialogComponent(nullptr); });
  return &Info;
}

// Enabled defaults to true (1) and ShowHint to false (0). Hint and ShowHint go through the
// control's accessors, not fields.
rt::TClass TrepDialogControl::ClassInfo() {
  using T = TrepDialogControl;
  static const rt::TClassInfo Info(
      "TrepDialogControl", TrepReportComponent::ClassInfo(), [] { return new T(nullptr); },
      {repProp::Anchors(), repProp::Left(), repProp::Top(), repProp::Width(), repProp::Height(), repProp::Font(), repProp::GroupIndex(), repProp::ParentFont(),
       rt::TPropInfo("Enabled", rt::tkEnumeration, "Boolean", [](rt::TObject* O) { return rt::Variant(As<T>(O)->Enabled()); },
                     [](rt::TObject* O, const rt::Variant& V) { As<T>(O)->SetEnabled(V.ToBoolean()); })
           .WithDefault(1),
       rt::TPropInfo("Hint", rt::tkString, "string", [](rt::TObject* O) { return rt::Variant(As<T>(O)->Hint()); },
                     [](rt::TObject* O, const rt::Variant& V) { As<T>(O)->SetHint(V.ToString()); }),
       rt::TPropInfo("ShowHint", rt::tkEnumeration, "Boolean", [](rt::TObject* O) { return rt::Variant(As<T>(O)->ShowHint()); },
                     [](rt::TObject* O, const rt::Variant& V) { As<T>(O)->SetShowHint(V.ToBoolean()); })
           .WithDefault(0),
       repProp::Visible()});
  return &Info;
}

// The range defaults are rbFirst, reLast and a count of 0. UserName goes through the dataset's
// accessors.
rt::TClass TrepDataSet::ClassInfo() {
  using T = TrepDataSet;
  static const rt::TClassInfo Info(
      "TrepDataSet", TrepDialogComponent::ClassInfo(), [] { return new T(nullptr); },
      {Bool("Enabled", &T::Enabled, true), EnumD("RangeBegin", "TrepRangeBegin", &T::RangeBegin, {"rbFirst", "rbCurrent"}, rbFirst),
       EnumD("RangeEnd", "TrepRangeEnd", &T::RangeEnd, {"reLast", "reCurrent", "reCount"}, reLast),
       Int("RangeEndCount", &T::RangeEndCount, 0),
       rt::TPropInfo("UserName", rt::tkString, "string", [](rt::TObject* O) { return rt::Variant(As<T>(O)->UserName()); },
                     [](rt::TObject* O, const rt::Variant& V) { As<T>(O)->SetUserName(V.ToString()); })});
  return &Info;
}

rt::TClass TrepUserDataSet::ClassInfo() {
  // Fields is read-only: the getter returns the address of the member list, which streaming fills
  // in place.
  static const rt::TClassInfo Info(
      "TrepUserDataSet", TrepDataSet::ClassInfo(), [] { return new TrepUserDataSet(nullptr); },
      {rt::TPropInfo("Fields", rt::tkClass, "TStrings",
                     [](rt::TObject* O) { return rt::VarFromObject(&As<TrepUserDataSet>(O)->Fields); })});
  return &Info;
}

rt::TClass TrepMemoryDataSet::ClassInfo() {
  // Adds no properties beyond TrepDataSet's.
  static const rt::TClassInfo Info("TrepMemoryDataSet", TrepDataSet::ClassInfo(),
                                   [] { return new TrepMemoryDataSet(nullptr); });
  return &Info;
}

rt::TClass TrepCustomDBDataSet::ClassInfo() {
  using T = TrepCustomDBDataSet;
  // OpenDataSource defaults to true. CloseDataSource is declared without a default.
  static const rt::TClassInfo Info(
      "TrepCustomDBDataSet", TrepDataSet::ClassInfo(), [] { return new T(nullptr); },
      {Bool("CloseDataSource", &T::CloseDataSource),
       rt::TPropInfo("FieldAliases", rt::tkClass, "TStrings",
                     [](rt::TObject* O) { return rt::VarFromObject(&As<T>(O)->FieldAliases); }),
       Bool("OpenDataSource", &T::OpenDataSource, true)});
  return &Info;
}

rt::TClass TrepCustomDatabase::ClassInfo() {
  // Built without a factory, unlike the other class infos here.
  static const rt::TClassInfo Info("TrepCustomDatabase", TrepDialogComponent::ClassInfo());
  return &Info;
}

rt::TClass TrepDataSetItem::ClassInfo() {
  using T = TrepDataSetItem;
  // Same pair as on the view: DataSet casts the value to a dataset or nullptr, and DataSetName
  // goes through the item's name accessors.
  static const rt::TClassInfo Info(
      "TrepDataSetItem", rt::TCollectionItem::ClassInfo(), [] { return new T(nullptr); },
      {rt::TPropInfo("DataSet", rt::tkClass, "TrepDataSet", [](rt::TObject* O) { return rt::VarFromObject(As<T>(O)->DataSet()); },
                     [](rt::TObject* O, const rt::Variant& V) {
                       As<T>(O)->SetDataSet(dynamic_cast<TrepDataSet*>(rt::VarToObject(V)));
                     }),
       rt::TPropInfo("DataSetName", rt::tkString, "string", [](rt::TObject* O) { return rt::Variant(As<T>(O)->DataSetName()); },
                     [](rt::TObject* O, const rt::Variant& V) { As<T>(O)->SetDataSetName(V.ToString()); })});
  return &Info;
}
