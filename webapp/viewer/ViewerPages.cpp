// The report viewer's pages: drawing them at the zoom, the kept pictures, thumbnails, the
// selection and the found mark, and clicks on prepared objects.
#include "webapp/viewer/ViewerForm.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <map>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "platform/gfx/Picture.h"
#include "platform/gfx/RasterCanvas.h"
#include "platform/rt/Budget.h"
#include "platform/rt/Format.h"
#include "platform/rt/SysUtils.h"
#include "platform/rt/Unicode.h"
#include "platform/web/Cache.h"
#include "platform/web/ControlForms.h"
#include "platform/web/DialogHost.h"
#include "platform/web/Html.h"
#include "report/engine/repButtonImages.h"
#include "report/engine/repClass.h"
#include "report/engine/repInPlaceCopyPaste.h"
#include "report/engine/repPreviewForm.h"
#include "report/engine/repPreviewPages.h"
#include "report/engine/repReportStorage.h"
#include "report/engine/repRes.h"
#include "report/engine/repUtils.h"
#include "report/engine/repXML.h"
#include "report/pdf/repExportPDF.h"
#include "report/script/sc_isysrtti.h"
#include "webapp/ServerController.h"
#include "webapp/SizingReport.h"
#include "webapp/SizingTemplate.h"
#include "webapp/viewer/ViewerInternal.h"

using namespace web;

namespace webapp {

// ---- pages ----

namespace {

// Bitmaps pages were drawn in, ready for the next drawing of any viewer (fresh pixels cost page
// faults on every drawing): at most MaxKeptDrawings, each of at most MaxKeptDrawingPixels, so
// what waits is bounded over all sessions, and the pixel budget is never held by idle viewers
// beyond that.
class TKeptDrawings {
public:
  // One of the size when one waits, else any, else a new one.
  std::unique_ptr<gfx::TBitmap> Take(int W, int H) {
    std::lock_guard L(FLock);
    if (FFree.empty()) return std::make_unique<gfx::TBitmap>();
    auto It = std::find_if(FFree.begin(), FFree.end(), [&](const auto& B) { return B->Width() == W && B->Height() == H; });
    if (It == FFree.end()) It = FFree.end() - 1;
    std::unique_ptr<gfx::TBitmap> B = std::move(*It);
    FFree.erase(It);
    // Its pixels count for the client it now draws for; past that client's share it is let go,
    // and a new bitmap waits for room as any other.
    if (!B->ChargeTo(rt::CurrentClient())) return std::make_unique<gfx::TBitmap>();
    return B;
  }
  void Give(std::unique_ptr<gfx::TBitmap> B) {
    if (static_cast<long long>(B->Width()) * B->Height() > MaxKeptDrawingPixels) return;
    // Waiting here, it is the server's, not the last client's.
    B->ChargeTo({});
    std::lock_guard L(FLock);
    if (static_cast<int>(FFree.size()) < MaxKeptDrawings) FFree.push_back(std::move(B));
  }

private:
  std::mutex FLock;
  std::vector<std::unique_ptr<gfx::TBitmap>> FFree;
};

TKeptDrawings& KeptDrawings() {
  static TKeptDrawings* Pool = new TKeptDrawings;
  return *Pool;
}

}  // namespace

// The page pictures and thumbnails of every viewer, most recently shown first. Past the cap the
// least recently shown leave the cache; their viewer finds them dropped and draws them again.
class TKeptPicture {
public:
  ~TKeptPicture();
  std::string URL;
  std::size_t Bytes = 0;
  std::string Client;
  // Under the list's lock:
  bool Listed = false;
  bool Dropped = false;
  std::list<TKeptPicture*>::iterator Place;
};

namespace {

class TKeptPictures {
public:
  std::shared_ptr<TKeptPicture> Keep(const std::string& URL, std::size_t Bytes) {
    auto K = std::make_shared<TKeptPicture>();
    K->URL = URL;
    K->Bytes = Bytes;
    K->Client = rt::CurrentClient();
    std::vector<std::string> Gone;
    {
      std::lock_guard L(FLock);
      FOrder.push_front(K.get());
      K->Place = FOrder.begin();
      K->Listed = true;
      FBytes += Bytes;
      std::size_t& Mine = FByClient[K->Client];
      Mine += Bytes;
      auto Drop = [&](std::list<TKeptPicture*>::iterator It) {
        TKeptPicture* Old = *It;
        FOrder.erase(It);
        Old->Listed = false;
        Old->Dropped = true;
        FBytes -= Old->Bytes;
        Counted(Old->Client, Old->Bytes);
        Gone.push_back(Old->URL);
      };
      // The newest stays, whatever its size: it is the one being shown. An address past its
      // share gives up its own least recently shown first, so others' pictures stay.
      if (!K->Client.empty())
        for (auto It = std::prev(FOrder.end()); FByClient[K->Client] > FShare && *It != K.get();) {
          const auto Before = It == FOrder.begin() ? FOrder.end() : std::prev(It);
          if ((*It)->Client == K->Client) Drop(It);
          if (Before == FOrder.end()) break;
          It = Before;
        }
      while (FBytes > FCap && FOrder.size() > 1) Drop(std::prev(FOrder.end()));
    }
    for (const std::string& U : Gone) TIWAppCache::Remove(U);
    return K;
  }
  // False when the picture was dropped meanwhile; else it becomes the most recently shown.
  bool Touch(TKeptPicture& K) {
    std::lock_guard L(FLock);
    if (K.Dropped || !K.Listed) return false;
    FOrder.splice(FOrder.begin(), FOrder, K.Place);
    return true;
  }
  void Forget(TKeptPicture& K) {
    std::lock_guard L(FLock);
    if (!K.Listed) return;
    FOrder.erase(K.Place);
    K.Listed = false;
    FBytes -= K.Bytes;
    Counted(K.Client, K.Bytes);
  }
  std::size_t Bytes(const std::string& Client) {
    std::lock_guard L(FLock);
    const auto It = FByClient.find(Client);
    return It == FByClient.end() ? 0 : It->second;
  }
  std::size_t Bytes() {
    std::lock_guard L(FLock);
    return FBytes;
  }
  int Count() {
    std::lock_guard L(FLock);
    return static_cast<int>(FOrder.size());
  }
  std::size_t SetCap(std::size_t Cap, std::size_t Share) {
    std::lock_guard L(FLock);
    std::swap(FCap, Cap);
    FShare = Share;
    return Cap;
  }

private:
  // Under the lock: Bytes of Client's pictures left the list.
  void Counted(const std::string& Client, std::size_t Bytes) {
    const auto It = FByClient.find(Client);
    if (It == FByClient.end()) return;
    It->second -= std::min(Bytes, It->second);
    if (It->second == 0) FByClient.erase(It);
  }

  std::mutex FLock;
  std::list<TKeptPicture*> FOrder;
  std::size_t FBytes = 0;
  std::size_t FCap = MaxKeptPictureBytes;
  std::size_t FShare = MaxKeptPictureBytesPerClient;
  std::unordered_map<std::string, std::size_t> FByClient;
};

// Never destroyed: viewers freed at the process's end still forget their pictures here.
TKeptPictures& KeptPictures() {
  static TKeptPictures* List = new TKeptPictures;
  return *List;
}

// How much smaller than the page at Zoom its picture is drawn: 1, or less for a page that
// would be larger than MaxPagePixels. The page shows the picture at the zoom's size.
double PictureFactor(TrepCustomPreviewPages* Pages, int Index, double Zoom) {
  const gfx::TPoint Size = Pages->GetPageSize(Index);
  const int W = std::max(1, static_cast<int>(std::lround(Size.X * Zoom)));
  const int H = std::max(1, static_cast<int>(std::lround(Size.Y * Zoom)));
  if (static_cast<long long>(W) * H <= MaxPagePixels) return 1;
  return std::sqrt(static_cast<double>(MaxPagePixels) / (static_cast<double>(W) * H));
}

// The size of page Index's picture at Zoom and the zoom it is drawn at.
void PictureSize(TrepCustomPreviewPages* Pages, int Index, double Zoom, int& W, int& H, double& Z) {
  const gfx::TPoint Size = Pages->GetPageSize(Index);
  W = std::max(1, static_cast<int>(std::lround(Size.X * Zoom)));
  H = std::max(1, static_cast<int>(std::lround(Size.Y * Zoom)));
  Z = Zoom;
  if (const double F = PictureFactor(Pages, Index, Zoom); F < 1) {
    W = std::max(1, static_cast<int>(W * F));
    H = std::max(1, static_cast<int>(H * F));
    Z = Zoom * F;
  }
}

// Page Index of Pages drawn at Zoom into Into, never larger than MaxPagePixels. Its pixels come
// from the process's pixel budget: EInvalidGraphic when it has no room.
void DrawPageBitmap(TrepCustomPreviewPages* Pages, int Index, double Zoom, gfx::TBitmap& Into, bool Highlight = false) {
  int W = 0, H = 0;
  double Z = Zoom;
  PictureSize(Pages, Index, Zoom, W, H, Z);
  {
    // Pixels are the pixel budget's (and a kept bitmap outlives the report): not counted as
    // memory the report's drawing builds.
    rt::TMemoryAccountScope Uncounted(nullptr);
    // Another size: new pixels rather than a copy of the old ones.
    if (Into.Width() != W || Into.Height() != H) Into.Clear();
    Into.SetPixelFormat(gfx::pf24bit);
    Into.SetSize(W, H);
  }
  // A canvas of its own for each drawing: nothing of the last page's pen or font carries over.
  gfx::TRasterCanvas C(Into);
  C.Brush.Color = gfx::clWhite;
  C.Brush.Style = gfx::bsSolid;
  C.FillRect(gfx::TRect{0, 0, W, H});
  Pages->DrawPage(Index, C, Z, Z, 0, 0, Highlight);
}

}  // namespace

TKeptPicture::~TKeptPicture() { KeptPictures().Forget(*this); }

std::size_t KeptPictureBytes() { return KeptPictures().Bytes(); }
int KeptPictureCount() { return KeptPictures().Count(); }
std::size_t KeptPictureBytes(const std::string& Client) { return KeptPictures().Bytes(Client); }
std::size_t SetKeptPictureCap(std::size_t Bytes, std::size_t PerClient) { return KeptPictures().SetCap(Bytes, PerClient); }

TrepCustomPreviewPages* TrepPreviewForm::ShownPages() const {
  // A detail tab shows pages of its own: drawing, clicks, search and the outline go to them.
  if (TrepCustomPreviewPages* P = FPreview->PreviewPages()) return P;
  return FReport ? FReport->PreviewPages() : nullptr;
}

TrepReport* TrepPreviewForm::ShownReport() const {
  if (FPreview->Report != nullptr) return FPreview->Report;
  return FReport.get();
}

std::string TrepPreviewForm::DrawPagePNG(int Index, double Zoom, bool Highlight) {
  TrepCustomPreviewPages* Pages = ShownPages();
  if (Pages == nullptr) return {};
  // The page's objects built to be drawn count against the viewer's place as they are built.
  rt::TMemoryAccountScope Memory(FMemory.get());
  // The page's pixels are kept for the next drawing, unless they are many.
  int W = 0, H = 0;
  double Z = Zoom;
  PictureSize(Pages, Index, Zoom, W, H, Z);
  // The bitmap is the pool's (it outlives this report), its pixels the pixel budget's: only
  // what drawing builds is counted.
  std::unique_ptr<gfx::TBitmap> B;
  {
    rt::TMemoryAccountScope Uncounted(nullptr);
    B = KeptDrawings().Take(W, H);
  }
  DrawPageBitmap(Pages, Index, Zoom, *B, Highlight);
  std::string Png = gfx::EncodePNGFast(*B);
  rt::TMemoryAccountScope Uncounted(nullptr);
  KeptDrawings().Give(std::move(B));
  return Png;
}

std::string TrepPreviewForm::DrawThumbnailPNG(int Index) {
  TrepCustomPreviewPages* Pages = ShownPages();
  if (Pages == nullptr) return {};
  rt::TMemoryAccountScope Memory(FMemory.get());
  gfx::TBitmap B;
  DrawPageBitmap(Pages, Index, FPreview->Thumbnail().Zoom, B);
  // The page's number in its top left corner, white on the strip's colour.
  gfx::TCanvas& C = B.Canvas();
  C.Font.SetName("Arial");
  C.Font.SetSize(8);
  C.Font.SetColor(gfx::clWhite);
  const std::u16string N = rt::Utf8ToUtf16(" " + std::to_string(Index + 1) + " ");
  C.Brush = gfx::TBrush{static_cast<gfx::TColor>(Thumbnails->Color), gfx::bsSolid};
  C.FillRect(gfx::TRect{1, 1, 1 + C.TextWidth(N), 1 + C.TextHeight(N)});
  C.BkMode = gfx::bkTransparent;
  C.TextOut(1, 1, N);
  return gfx::EncodePNGFast(B);
}

TrepPreviewForm::TRendered& TrepPreviewForm::HeldPicture(std::list<TRendered>& Held, std::size_t Cap, int Index,
                                                               long long Key, const std::function<std::string()>& Draw) {
  for (auto It = Held.begin(); It != Held.end(); ++It) {
    if (It->Page == Index && It->ZoomKey == Key) {
      // Gone from the cache when the pictures of all viewers passed their cap: drawn again.
      if (It->Kept && !KeptPictures().Touch(*It->Kept)) {
        Held.erase(It);
        break;
      }
      Held.splice(Held.begin(), Held, It);
      return Held.front();
    }
  }
  std::string Png = Draw();
  const std::size_t Bytes = Png.size();
  std::string URL = TIWAppCache::AddSessionBytes(&Application(), std::move(Png), "image/png");
  std::shared_ptr<TKeptPicture> Kept = KeptPictures().Keep(URL, Bytes);
  Held.push_front({Index, Key, std::move(URL), {}, std::move(Kept)});
  while (Held.size() > Cap) {
    TIWAppCache::Remove(Held.back().URL);
    Held.pop_back();
  }
  return Held.front();
}

const TrepPreviewForm::TRendered& TrepPreviewForm::PagePicture(int Index, double Zoom) {
  bool Drawn = false;
  // A page drawn with its editable objects marked is another picture.
  const bool Highlight = HighlightEditable();
  TRendered& R = HeldPicture(FRendered, MaxRenderedPages, Index, ZoomKey(Zoom) * 2 + (Highlight ? 1 : 0), [&] {
    Drawn = true;
    return DrawPagePNG(Index, Zoom, Highlight);
  });
  if (Drawn) {
    // Hints and links go with the picture: the pointer finds them in the browser.
    // In the picture's own pixels, which the browser measures the pointer in.
    if (auto* Pages = dynamic_cast<TrepPreviewPages*>(ShownPages()))
      for (auto& A : Pages->PointerAreas(Index, Zoom * PictureFactor(Pages, Index, Zoom), FPreview->UseReportHints,
                                         TIWImage::MaxPointerAreas))
        R.Areas.push_back({A.Rect.Left, A.Rect.Top, A.Rect.Right, A.Rect.Bottom, std::move(A.Hint),
                         A.Link.empty() ? std::move(A.HintLine) : std::move(A.Link), A.Hand, A.Track});
  }
  return R;
}

void TrepPreviewForm::RenderRunningPage() {
  // While the report runs, the page asked for is drawn at a safe point of the preparation.
  for (TIWImage* I : PageImages) I->Visible = false;
  FPagesShown.clear();
  int Count = 0;
  std::string Png;
  const int Want = std::max(1, FPreview->PageNo());
  TrepReport* R = FReport.get();
  // The page drawn at an earlier poll stays; another page is drawn once it is finished.
  const bool Drawn = !FRunningPicture.empty() && FRunningPage == Want - 1;
  const bool Reached = FWorker.RunAtSafePoint(
      [&] {
        TrepCustomPreviewPages* P = R->PreviewPages();
        Count = P->Count();
        // The last page may still be filling.
        if (!Drawn && Count > 1 && Want <= Count - 1) Png = DrawPagePNG(Want - 1, FPreview->Zoom());
      },
      std::chrono::milliseconds(SafePointWaitMs));
  if (!Reached && !Drawn) return;
  if (Reached) FRunningCount = Count;
  if (!Png.empty()) {
    if (!FRunningPicture.empty()) TIWAppCache::Remove(FRunningPicture);
    FRunningPicture = TIWAppCache::AddSessionBytes(&Application(), std::move(Png), "image/png");
    FRunningPage = Want - 1;
  }
  if (FRunningPicture.empty()) return;
  TIWImage* I = PageImages[0];
  I->SetPictureURL(FRunningPicture);
  I->SetBounds(10, 10, 0, 0);
  I->Visible = true;
  FPagesShown.push_back(Want - 1);
}

void TrepPreviewForm::RenderPages() {
  // An edit whose pages or zoom changed, or whose page scrolled out of the reply, ends: its
  // text came with the request; the worker's pages are not written.
  if (InPlaceEditing()) {
    const bool Keep = !Preparing() && ShownPages() == FInPlace.Pages;
    if (!Keep || ZoomKey(FInPlace.Zoom) != ZoomKey(FPreview->Zoom())) EndInPlaceEdit(Keep);
  }
  InPlaceMemo->Visible = false;
  if (InPlaceEditing()) FInPlace.Shown = false;
  for (TIWImage* I : PageImages) I->Visible = false;
  for (TIWRegion* M : SelectionMarks) M->Visible = false;
  FoundMark->Visible = false;
  FPagesShown.clear();
  TrepPreviewWorkspace& WS = FPreview->Workspace();
  TrepPageList& List = WS.PageList();
  const gfx::TPoint Max = List.GetMaxBounds();
  WorkspaceExtent->SetBounds(0, 0, std::max(1, Max.X + 10), std::max(1, Max.Y + 10));
  Workspace->ScrollLeft = WS.HorzPosition();
  Workspace->ScrollTop = WS.VertPosition();
  if (List.Count() == 0) return;
  // The pages in view and a screen above and below them.
  const int Top = WS.VertPosition() - Workspace->Height, Bottom = WS.VertPosition() + 2 * Workspace->Height;
  int First = std::max(0, List.FindPage(std::max(0, Top), 0));
  const int Current = FPreview->PageNo() - 1;
  std::vector<int> Pages;
  for (int I = First; I < List.Count() && static_cast<int>(Pages.size()) < MaxPagesInReply; ++I) {
    const TrepPageItem& It = List.Items(I);
    if (It.OffsetY > Bottom) break;
    if (It.OffsetY + It.Height >= Top) Pages.push_back(I);
  }
  if (Current >= 0 && Current < List.Count() && std::find(Pages.begin(), Pages.end(), Current) == Pages.end()) {
    if (static_cast<int>(Pages.size()) == MaxPagesInReply) Pages.pop_back();
    Pages.insert(Pages.begin(), Current);
  }
  const TrepSearchState& S = FPreview->Search();
  for (std::size_t K = 0; K < Pages.size(); ++K) {
    const int I = Pages[K];
    const TrepPageItem& It = List.Items(I);
    TIWImage* Img = PageImages[K];
    const TRendered& R = PagePicture(I, FPreview->Zoom());
    Img->SetPictureURL(R.URL);
    Img->PointerAreas = R.Areas;
    Img->StatusControl = MessageBar->Name();
    Img->SetBounds(It.OffsetX, It.OffsetY, It.Width, It.Height);
    Img->AltText = "Page " + std::to_string(I + 1);
    Img->Visible = true;
    FPagesShown.push_back(I);
    const gfx::TRect PageRect{It.OffsetX, It.OffsetY, It.OffsetX + It.Width, It.OffsetY + It.Height};
    if (S.Found && S.LastFoundPage == I) ShowFoundMark(I, PageRect, S.FoundRect);
    if (I == FSelectionPage) RenderSelection(I, PageRect);
    RenderInPlaceEdit(I, PageRect);
  }
}

void TrepPreviewForm::RenderSelection(int PageIndex, const gfx::TRect& PageRect) {
  auto* Pages = dynamic_cast<TrepPreviewPages*>(FPreview->PreviewPages());
  TrepSelectedObjectsList& Sel = FPreview->SelectionList();
  if (Pages == nullptr || Sel.Count() == 0) return;
  const TrepReportPage* Page = Pages->GetPage(PageIndex);
  if (Page == nullptr) return;
  std::size_t K = 0;
  for (int I = 0; I < Sel.Count() && K < SelectionMarks.size(); ++I) {
    auto* C = dynamic_cast<TrepComponent*>(Sel.Items(I));
    // Shift+clicks on other pages may have selected objects there: only this page's are marked.
    if (C == nullptr || C->Page() != Page) continue;
    const gfx::TRect R = TrepPreviewPages::PixelRect(*Page, PageIndex, *C, FPreview->Zoom());
    SelectionMarks[K]->SetBounds(PageRect.Left + R.Left - 2, PageRect.Top + R.Top - 2, R.Width() + 4, R.Height() + 4);
    SelectionMarks[K++]->Visible = true;
  }
}

void TrepPreviewForm::RenderThumbnails() {
  for (TIWImage* I : ThumbImages) I->Visible = false;
  ThumbFrame->Visible = false;
  FThumbsShown.clear();
  if (!Thumbnails->Visible || Preparing()) return;
  TrepPreviewWorkspace& TW = FPreview->Thumbnail();
  TrepPageList& List = TW.PageList();
  const gfx::TPoint Max = List.GetMaxBounds();
  ThumbnailExtent->SetBounds(0, 0, std::max(1, Max.X + 10), std::max(1, Max.Y + 10));
  Thumbnails->ScrollTop = TW.VertPosition();
  if (List.Count() == 0) return;
  // The rows in view and half a view above and below them.
  const int Top = TW.VertPosition() - Thumbnails->Height / 2, Bottom = TW.VertPosition() + Thumbnails->Height * 3 / 2;
  int First = std::max(0, List.FindPage(std::max(0, Top), 0));
  // The lookup finds the last page of a row: the row's first pages are in view as well.
  while (First > 0 && List.Items(First - 1).OffsetY + List.Items(First - 1).Height >= Top) --First;
  const int Current = FPreview->PageNo() - 1;
  const long long Key = ZoomKey(TW.Zoom);
  for (int I = First; I < List.Count() && static_cast<int>(FThumbsShown.size()) < MaxThumbnailsInReply; ++I) {
    const TrepPageItem& It = List.Items(I);
    if (It.OffsetY > Bottom) break;
    if (It.OffsetY + It.Height < Top) continue;
    TIWImage* Img = ThumbImages[FThumbsShown.size()];
    Img->SetPictureURL(HeldPicture(FThumbsRendered, MaxThumbnailsHeld, I, Key, [&] { return DrawThumbnailPNG(I); }).URL);
    Img->SetBounds(It.OffsetX, It.OffsetY, It.Width, It.Height);
    Img->AltText = "Page " + std::to_string(I + 1);
    Img->Hint = Img->AltText;
    Img->Visible = true;
    FThumbsShown.push_back(I);
    // An option of the list of all pages: its place says which page it is, whichever picture
    // of the strip shows it.
    Img->WidgetAttributes = {{"role", "option"}, {"aria-selected", I == Current ? "true" : "false"},
                             {"aria-posinset", std::to_string(I + 1)}, {"aria-setsize", std::to_string(List.Count())},
                             {"tabindex", "-1"}};
    if (I == Current) {
      ThumbFrame->SetBounds(It.OffsetX - 3, It.OffsetY - 3, It.Width + 6, It.Height + 6);
      ThumbFrame->Visible = true;
    }
  }
  // The list's one Tab stop: the current page's picture, else the first in the page.
  if (FThumbsShown.empty()) return;
  const auto At = std::find(FThumbsShown.begin(), FThumbsShown.end(), Current);
  TIWImage* Stop = ThumbImages[At == FThumbsShown.end() ? 0 : static_cast<std::size_t>(At - FThumbsShown.begin())];
  Stop->WidgetAttributes.back().second = "0";
}

void TrepPreviewForm::ThumbnailClick(int Index) {
  if (Preparing() || Index < 0 || Index >= FPreview->PageCount()) return;
  // The strip stays where it is; the main workspace goes to the page.
  TrepPreviewWorkspace& TW = FPreview->Thumbnail();
  TW.DisableUpdate = true;
  FPreview->SetPageNo(Index + 1);
  TW.DisableUpdate = false;
  UpdateView();
}

bool TrepPreviewForm::HighlightEditable() const { return FHighlightEditable && HighlightEditableTB->Visible; }

void TrepPreviewForm::HighlightEditableTBClick() {
  FHighlightEditable = !FHighlightEditable;
  UpdateView();
}

void TrepPreviewForm::OutlineBClick() {
  OutlineTree->Visible = !OutlineTree->Visible;
  if (OutlineTree->Visible) Thumbnails->Visible = false;
  if (!Preparing()) FPreview->UpdatePages();
  UpdateView();
}

void TrepPreviewForm::ThumbBClick() {
  Thumbnails->Visible = !Thumbnails->Visible;
  if (Thumbnails->Visible) {
    OutlineTree->Visible = false;
    // The strip opens at the current page.
    if (!Preparing()) FPreview->Thumbnail().ShowPage(FPreview->PageNo());
  }
  UpdateView();
}

void TrepPreviewForm::ShowFoundMark(int, const gfx::TRect& PageRect, const gfx::TRect& Hit) {
  const double Z = FPreview->Zoom();
  const int L = static_cast<int>(std::lround(Hit.Left * Z)), T = static_cast<int>(std::lround(Hit.Top * Z));
  const int R = static_cast<int>(std::lround(Hit.Right * Z)), B = static_cast<int>(std::lround(Hit.Bottom * Z));
  // One pixel wider on each side than the text, as the desktop preview marks it.
  FoundMark->SetBounds(PageRect.Left + L - 3, PageRect.Top + T - 2, R - L + 6, B - T + 4);
  FoundMark->Visible = true;
}

void TrepPreviewForm::WorkspaceScrolled(int Left, int Top) {
  if (Preparing()) return;
  FPreview->Workspace().SetHorzPosition(Left);
  FPreview->Workspace().SetVertPosition(Top);
  UpdateView();
}

void TrepPreviewForm::PageClick(int Index, int X, int Y, rt::TShiftState Shift) {
  if (Preparing() || !FReport) return;
  // A click elsewhere leaves the edit box: what was typed is kept first.
  EndInPlaceEdit(true);
  TrepCustomPreviewPages* Pages = ShownPages();
  if (Pages == nullptr || Index < 0 || Index >= Pages->Count()) return;
  FPreview->SetPageNo(Index + 1);
  FSelectionPage = Index;
  // The point comes in the picture's pixels, the page's at the zoom with the paper corner at
  // (0, 0), unless a huge page was drawn smaller. The move finds the object under the point,
  // the click follows it (hyperlinks, detail pages, drill-down).
  const double Z = FPreview->Zoom();
  if (const double F = PictureFactor(Pages, Index, Z); F < 1) {
    X = static_cast<int>(std::lround(X / F));
    Y = static_cast<int>(std::lround(Y / F));
  }
  // The second click of a double click is the object's double click, not another click.
  const TrepMouseIntEvents Click = (Shift & rt::ssDouble) != 0 ? meDbClick : TrepMouseIntEvents::meClick;
  TscShowMessageScope Messages(ScriptMessageSink());
  bool Modified = false;
  for (TrepMouseIntEvents E : {meMouseMove, meMouseDown, meMouseUp, Click}) {
    TrepPreviewIntEventParams P;
    P.MouseEventType = E;
    Pages = ShownPages();
    if (Pages == nullptr || Index >= Pages->Count()) break;
    if (E == Click && ClickPrepares(*Pages)) {
      // A drill-down or a detail page prepares a report: that is the worker's, as any
      // preparation, and the page polls its progress.
      StartClickJob(Index, X, Y, Shift, Z);
      UpdateView();
      return;
    }
    // With editable objects highlighted, the release is an editing click, as with Alt.
    const rt::TShiftState S = E == meMouseUp && HighlightEditable() ? Shift | rt::ssAlt : Shift;
    Pages->ObjectOver(Index, X, Y, rt::mbLeft, S, Z, 0, 0, P);
    Modified = Modified || P.Modified;
    if (E == meMouseDown && P.RetResult) break;
    // Alt with the release opens a text object for typing, when it may be edited here.
    if (E == meMouseUp) StartInPlaceEdit(Index);
  }
  // A handler changed the page: the pictures held of it show it as it was.
  if (Modified) ForgetPagePictures(Index);
  FPreview->UpdatePages();
  RebuildOutline();
  UpdateView();
}

void TrepPreviewForm::PageHover(int Index, int X, int Y) {
  if (Preparing() || !FReport || InPlaceEditing()) return;
  TrepCustomPreviewPages* Pages = ShownPages();
  if (Pages == nullptr || Index < 0 || Index >= Pages->Count()) return;
  const double Z = FPreview->Zoom();
  if (X < 0 || Y < 0) {
    // Off the picture: a point no object of the page holds.
    X = Y = -1000000;
  } else if (const double F = PictureFactor(Pages, Index, Z); F < 1) {
    X = static_cast<int>(std::lround(X / F));
    Y = static_cast<int>(std::lround(Y / F));
  }
  TscShowMessageScope Messages(ScriptMessageSink());
  TrepPreviewIntEventParams P;
  P.MouseEventType = meMouseMove;
  Pages->ObjectOver(Index, X, Y, rt::mbLeft, 0, Z, 0, 0, P);
  if (P.Modified) ForgetPagePictures(Index);
  UpdateView();
}

void TrepPreviewForm::ForgetPagePictures(int Index) {
  for (auto* Held : {&FRendered, &FThumbsRendered})
    Held->remove_if([Index](const TRendered& R) {
      if (R.Page != Index) return false;
      TIWAppCache::Remove(R.URL);
      return true;
    });
}

namespace {

bool OpensInBrowser(const std::string& URL) {
  const std::string L = rt::LowerCase(URL);
  return L.rfind("http://", 0) == 0 || L.rfind("https://", 0) == 0 || L.rfind("mailto:", 0) == 0;
}

}  // namespace

void TrepPreviewForm::OpenAddress(const std::string& URL) {
  // Addresses come from report data: only web and mail addresses, and only in the browser.
  if (!OpensInBrowser(URL)) {
    Application().ShowMessage(Res("vwLinkNotOpened", {URL}));
    return;
  }
  Application().AddToInitProc("NewWindow(" + JsString(URL) + ", '_blank', 'noopener');");
}

}  // namespace webapp
