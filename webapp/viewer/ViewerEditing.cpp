// The report viewer's editing of objects on the page: copy and paste of the selected objects'
// content through the browser, and typing into a text object in place (Alt+click) through the
// engine's text editor, with the edit box laid over the object.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <utility>

#include "platform/gfx/Picture.h"
#include "platform/rt/Unicode.h"
#include "platform/web/Html.h"
#include "report/engine/repClass.h"
#include "report/engine/repInPlaceCopyPaste.h"
#include "report/engine/repPreviewPages.h"
#include "webapp/viewer/ViewerForm.h"
#include "webapp/viewer/ViewerInternal.h"

using namespace web;

namespace webapp {

// ---- copy and paste ----

void TrepPreviewForm::CopyCmdExecute() {
  if (Preparing() || !FReport || !CopyCmd->Visible || !CopyCmd->Enabled) return;
  TrepClipboardScope Scope(*FClipboard);
  FClipboard->Clear();
  FPreview->InternalCopy();
  if (FClipboard->HasText()) {
    AddToInitProc("CopyText(" + JsString(rt::Utf16ToUtf8(FClipboard->Text())) + ");");
  } else if (FClipboard->HasPicture()) {
    gfx::TPicture P;
    FClipboard->GetPicture(P);
    gfx::TBitmap B(std::max(1, P.Width()), std::max(1, P.Height()), gfx::pf32bit);
    if (const gfx::TBitmap* Px = P.Graphic() ? P.Graphic()->Pixels() : nullptr) B.Assign(*Px);
    else if (P.Graphic()) P.Graphic()->Draw(B.Canvas(), gfx::TRect{0, 0, B.Width(), B.Height()});
    // A page cannot put a picture on the clipboard without asking: it is downloaded instead.
    Application().SendStream(gfx::EncodePNG(B), true, "image/png", "picture.png");
  }
  UpdateView();
}

void TrepPreviewForm::PasteContent(const std::string& FileName, const std::string& Bytes) {
  if (Preparing() || !FReport || !PasteCmd->Visible) return;
  TrepClipboardScope Scope(*FClipboard);
  FClipboard->Clear();
  if (FileName == PastedTextFileName) {
    FClipboard->SetText(rt::Utf8ToUtf16(Bytes));
  } else {
    // Pictures come from the user's browser: read through the decoders and their limits.
    try {
      gfx::TPicture P;
      rt::TStringStream In(Bytes);
      P.LoadFromStream(In);
      FClipboard->SetPicture(P);
    } catch (const std::exception& e) {
      Application().ShowMessage(Res("vwPictureUnreadable", {e.what()}));
      UpdateView();
      return;
    }
  }
  if (!FPreview->InternalIsPasteAvailable()) {
    Application().ShowMessage(Res("vwSelectFirst"));
  } else {
    FPreview->InternalPaste();
    // The pages with the changed objects are drawn again.
    ForgetPictures();
  }
  UpdateView();
}

// ---- typing into text objects in place ----

TrepInPlaceMemoEditor* TrepPreviewForm::InPlaceEditor() const {
  TrepComponentEditorsList* L = FPreview ? FPreview->InPlaceEditorsList() : nullptr;
  TrepComponentEditorsManager* M = L ? L->Find(TrepMemoView::ClassInfo()->ClassName()) : nullptr;
  if (M == nullptr) return nullptr;
  for (TrepInPlaceEditor* E : M->EditorsInstances())
    if (auto* Memo = dynamic_cast<TrepInPlaceMemoEditor*>(E)) return Memo;
  return nullptr;
}

void TrepPreviewForm::StartInPlaceEdit(int PageIndex) {
  TrepInPlaceMemoEditor* E = InPlaceEditor();
  TrepCustomPreviewPages* Pages = ShownPages();
  if (E == nullptr || !E->Visible() || Pages == nullptr) return;
  auto* Memo = dynamic_cast<TrepCustomMemoView*>(E->Component());
  TrepReportPage* Page = Pages->GetPage(PageIndex);
  if (Memo == nullptr || Page == nullptr) {
    E->Discard();
    return;
  }
  const auto& All = Page->AllObjects();
  const auto It = std::find(All.begin(), All.end(), Memo);
  if (It == All.end()) {
    E->Discard();
    return;
  }
  FInPlace = {Pages, PageIndex, static_cast<int>(It - All.begin()), FPreview->Zoom(), E->Bounds(), false};
  InPlaceMemo->SetText(rt::Utf16ToUtf8(E->EditText()));
  InPlaceMemo->WordWrap = E->WordWrap();
  InPlaceMemo->Alignment = E->Alignment() == TrepInPlaceMemoEditor::taCenter        ? taCenter
                           : E->Alignment() == TrepInPlaceMemoEditor::taRightJustify ? taRightJustify
                                                                                      : taLeftJustify;
  InPlaceMemo->Color = E->Color();
  InPlaceMemo->Font = TIWFont{};
  InPlaceMemo->Font.Name = Memo->Font().Name();
  // The font's height in pixels at the zoom, in points for the page.
  InPlaceMemo->Font.Size = std::max(1, static_cast<int>(std::lround(std::abs(E->FontHeight()) * 72.0 / 96)));
  AddToInitProc("var e=document.getElementById('InPlaceMemo');if(e){e.focus();e.select();}");
}

void TrepPreviewForm::RenderInPlaceEdit(int PageIndex, const gfx::TRect& PageRect) {
  if (!InPlaceEditing() || PageIndex != FInPlace.Page) return;
  const gfx::TRect& B = FInPlace.Bounds;
  InPlaceMemo->SetBounds(PageRect.Left + B.Left, PageRect.Top + B.Top, std::max(1, B.Width()), std::max(1, B.Height()));
  InPlaceMemo->Visible = true;
  FInPlace.Shown = true;
}

void TrepPreviewForm::EndInPlaceEdit(bool Keep) {
  if (!InPlaceEditing()) return;
  const TInPlaceEdit Edit = std::exchange(FInPlace, TInPlaceEdit{});
  InPlaceMemo->Visible = false;
  TrepInPlaceMemoEditor* E = InPlaceEditor();
  if (E == nullptr) return;
  // While the worker has the pages, or once the tab has gone, nothing is written.
  if (!Keep || Preparing() || ShownPages() != Edit.Pages) {
    E->Discard();
    return;
  }
  // The object again: its page may have been rebuilt since the click, and the editor let go
  // of the object that went with it.
  TrepReportPage* Page = Edit.Pages->GetPage(Edit.Page);
  TrepComponent* Obj = nullptr;
  if (Page != nullptr && Edit.Object >= 0 && Edit.Object < static_cast<int>(Page->AllObjects().size()))
    Obj = Page->AllObjects()[static_cast<std::size_t>(Edit.Object)];
  if (dynamic_cast<TrepCustomMemoView*>(Obj) == nullptr) {
    E->Discard();
    return;
  }
  if (E->Component() != Obj)
    if (TrepComponentEditorsManager* M = FindComponentEditors(FPreview->InPlaceEditorsList(), Obj)) M->SetComponent(Obj);
  std::u16string Text = rt::Utf8ToUtf16(InPlaceMemo->Text());
  if (Text.size() > static_cast<std::size_t>(MaxInPlaceTextLength)) {
    std::size_t Cut = MaxInPlaceTextLength;
    // A character of two code units is kept whole or left out whole.
    if (Text[Cut - 1] >= 0xD800 && Text[Cut - 1] <= 0xDBFF) --Cut;
    Text.resize(Cut);
    Application().ShowMessage(Res("vwTextCut", {std::to_string(MaxInPlaceTextLength)}));
  }
  if (E->Component() != Obj || Text == E->EditText()) {
    E->Discard();
    return;
  }
  E->SetEditText(std::move(Text));
  E->Commit();
  // The page with the changed object is drawn again.
  ForgetPictures();
}

}  // namespace webapp
