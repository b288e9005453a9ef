// The report viewer's form: its controls, toolbar, keys, tabs, status line, and opening and saving
// prepared reports. The pages and their drawing are in ViewerPages.cpp, search and outline in
// ViewerFind.cpp, preparing off the request in ViewerJobs.cpp, the panels (page settings, print,
// export, preferences) in ViewerPanels.cpp, copy, paste and typing in place in ViewerEditing.cpp.
#include "webapp/viewer/ViewerForm.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/gfx/Picture.h"
#include "platform/gfx/RasterCanvas.h"
#include "platform/rt/Format.h"
#include "platform/rt/MemoryTrim.h"
#include "platform/rt/SysUtils.h"
#include "platform/rt/Turns.h"
#include "platform/rt/Unicode.h"
#include "platform/web/Cache.h"
#include "platform/web/ControlForms.h"
#include "platform/web/DialogHost.h"
#include "platform/web/Html.h"
#include "platform/web/HttpServer.h"
#include "report/engine/repButtonImages.h"
#include "report/engine/repClass.h"
#include "report/engine/repInPlaceCopyPaste.h"
#include "report/engine/repPreviewForm.h"
#include "report/engine/repPreviewPages.h"
#include "report/engine/repReportStorage.h"
#include "report/engine/repRes.h"
#include "report/engine/repUtils.h"
#include "report/engine/repXML.h"
#include "report/engine/repZLib.h"
#include "report/pdf/repExportPDF.h"
#include "webapp/ServerController.h"
#include "webapp/SizingReport.h"
#include "webapp/SizingTemplate.h"
#include "webapp/viewer/ViewerInternal.h"

using namespace web;

namespace webapp {

namespace {

std::atomic<bool> GAuthorMode{false};

// Layout of the form, in pixels.
constexpr int ToolBarHeight = 32;
constexpr int TabStripHeight = 24;
constexpr int StatusHeight = 22;
constexpr int SearchWidth = 230;
// The splitters' width, and the narrowest the outline pane and the search panel are made.
constexpr int SplitterWidth = 4;
constexpr int MinPaneWidth = 50;
// The search panel's progress message stands higher when the bar shows beneath it.
constexpr int MessageTopWithBar = 15, MessageTopAlone = 35;
// The form fills the browser window, within these bounds (a window of unknown size: the
// default).
constexpr int MinFormWidth = 900;
constexpr int MaxFormWidth = 4000;
constexpr int MinFormHeight = 400;
constexpr int MaxFormHeight = 3000;
constexpr int DefaultFormHeight = 760;

// The keys of the texts the viewer names its sources by.
const char* const SourceNames[] = {"vwSourceLast", "vwSourceTemplate"};

// The two resolutions the toolbar's pictures are offered at; the browser picks by its screen.
constexpr int ScreenPPI = 96, LargeScreenPPI = 144;
constexpr int IconButtonWidth = 28;
constexpr TColor PressedColor = 0xF0D8B8;

// A toolbar button; with an image of the preview's image lists it shows the picture, else the
// caption.
TIWButton* ToolButton(TrepPreviewForm& F, const char* Name, const std::string& Caption, const std::string& Hint,
                      int& X, int Width, int Image = -1) {
  auto* B = F.Add<TIWButton>(Name, F.ToolBar);
  B->Caption = Caption;
  B->Hint = Hint;
  if (Image >= 0) {
    Width = IconButtonWidth;
    B->PictureSize = repButtonCellSize;
  }
  B->SetBounds(X, 4, Width, 24);
  X += Width + 3;
  return B;
}

}  // namespace

void SetAuthorMode(bool Value) { GAuthorMode = Value; }
bool AuthorMode() { return GAuthorMode; }

TIWAppForm* CreateViewerForm(TIWApplication& app) { return app.CreateForm<TrepPreviewForm>(); }

std::shared_ptr<const std::string> TrepPreviewForm::ButtonPicture(int Index, int PPI) {
  // Made once per process and resolution: every viewer shows the same pictures, the same bytes.
  static std::mutex Lock;
  static std::map<std::pair<int, int>, std::shared_ptr<const std::string>> Made;
  const TrepImageList& L = repImageLists().PreviewButtonImages(PPI);
  if (Index < 0 || Index >= L.Count()) return std::make_shared<const std::string>();
  std::lock_guard<std::mutex> G(Lock);
  std::shared_ptr<const std::string>& P = Made[{Index, TrepImageLists::ListPPI(PPI)}];
  if (!P) P = std::make_shared<const std::string>(gfx::EncodePNG(L.Images(Index)));
  return P;
}

TrepPreviewForm::TrepPreviewForm(TIWApplication& app) : TIWAppForm(app) {
  Name = "TrepPreviewForm";
  Title = ResourceString(100);
  FMemory = std::make_shared<rt::TMemoryAccount>([this](std::int64_t Live) { return GrowReportPlace(Live); });
  Height = DefaultFormHeight;
  Color = 0xF0F0F0;
  NewPreview();
  FExport = std::make_unique<TrepPDFExport>();
  FExport->Compressed = true;
  FExport->SetEmbeddedFonts(false);
  FExport->HTMLTags = true;
  FExport->Quality = 95;
  FExport->Producer = "Report viewer";
  FClipboard = std::make_unique<TrepClipboard>();
  CreateControls();
  CreatePanels();
  // The toolbar's pictures: the preview's image list at both resolutions, as session pictures.
  const std::pair<TIWButton*, int> Pictures[] = {
      {PrintB, 2},   {OpenB, 0},  {SaveB, 1},  {PdfB, 24},  {FindB, 4},  {ZoomPlusB, 15},
      {ZoomMinusB, 16}, {FullScreenBtn, 22}, {OutlineB, 12}, {ThumbB, 5}, {PageSettingsB, 7}, {FirstB, 8}, {PriorB, 9},
      {NextB, 10},   {LastB, 11}, {HighlightEditableTB, 25}, {CopyCmd, 26}, {PasteCmd, 27}};
  // Added at once: a burst of new sessions takes the cache's lock once each, not once a picture.
  std::vector<std::shared_ptr<const std::string>> Bytes;
  for (const auto& [B, Image] : Pictures) {
    Bytes.push_back(ButtonPicture(Image, ScreenPPI));
    Bytes.push_back(ButtonPicture(Image, LargeScreenPPI));
  }
  FButtonPictures = TIWAppCache::AddSessionPictures(&app, Bytes, "image/png");
  for (std::size_t I = 0; I < std::size(Pictures); ++I) {
    Pictures[I].first->PictureURL = FButtonPictures[2 * I];
    Pictures[I].first->LargePictureURL = FButtonPictures[2 * I + 1];
  }
  OnRender = [this](TIWAppForm*) {
    // Room the request's drawing took on credit is made before its reply.
    SettleOwedRoom();
    GiveWayAtRequestEnd();
    UpdateView();
    // Shown by this reply only.
    FRightMenuOpen = FOutlineMenuOpen = false;
  };
  // The viewer fills the browser window and follows its size (every event reports it).
  OnResize = [this](TIWAppForm*) { UpdateView(); };
  OnKeyDown = [this](TIWAppForm*, int Key, rt::TShiftState Shift) { FormKeyDown(Key, Shift); };
  UpdateView();
}

TrepPreviewForm::~TrepPreviewForm() {
  FWorker.Cancel();
  FWorker.Wait();
  ForgetPictures();
  TIWAppCache::RemoveAll(FButtonPictures);
  if (FReport) FReport->SetPreview(nullptr);
  LeaveReportPlace();
}

void TrepPreviewForm::CreateControls() {
  ToolBar = Add<TIWRegion>("ToolBar");
  ToolBar->SetBounds(0, 0, MinFormWidth, ToolBarHeight);
  ToolBar->Color = 0xE8E8E8;
  int X = 4;
  PrintB = ToolButton(*this, "PrintB", ResourceString(101), ResourceString(102), X, 48, 2);
  OpenB = ToolButton(*this, "OpenB", ResourceString(103), ResourceString(104), X, 48, 0);
  SaveB = ToolButton(*this, "SaveB", ResourceString(105), ResourceString(106), X, 48, 1);
  PdfB = ToolButton(*this, "PdfB", ResourceString(154), ResourceString(151), X, 40, 24);
  FindB = ToolButton(*this, "FindB", ResourceString(109), ResourceString(110), X, 44, 4);
  X += 6;
  ZoomPlusB = ToolButton(*this, "ZoomPlusB", ResourceString(124), ResourceString(125), X, 26, 15);
  ZoomCB = Add<TIWComboBox>("ZoomCB", ToolBar);
  ZoomCB->SetBounds(X, 5, 100, 22);
  ZoomCB->Hint = ResourceString(119);
  X += 103;
  ZoomE = Add<TIWEdit>("ZoomE", ToolBar);
  ZoomE->SetBounds(X, 5, 44, 22);
  ZoomE->Hint = ResourceString(119);
  X += 47;
  ZoomMinusB = ToolButton(*this, "ZoomMinusB", ResourceString(126), ResourceString(127), X, 26, 16);
  FullScreenBtn = ToolButton(*this, "FullScreenBtn", ResourceString(149), ResourceString(150), X, 28, 22);
  // The browser grants full screen only to the user's own click: the page asks for it at once.
  // In full screen the pages take the whole screen: the toolbar and the status line go, and a
  // double click on the pages leaves it (the browser's Esc does too).
  FullScreenBtn->ScriptOnClick =
      "var d=document;if(!window.vwFullScreen){window.vwFullScreen=1;var s=d.createElement('style');"
      "s.textContent='html:fullscreen #ToolBar,html:fullscreen #StatusBar,html:fullscreen #MessageBar"
      "{display:none!important}';d.head.appendChild(s);"
      "d.addEventListener('dblclick',function(e){if(d.fullscreenElement&&e.target instanceof Element"
      "&&e.target.closest('#Workspace'))d.exitFullscreen();});}"
      "if(d.fullscreenElement){d.exitFullscreen();}"
      "else if(d.documentElement.requestFullscreen){d.documentElement.requestFullscreen();}return false;";
  X += 6;
  OutlineB = ToolButton(*this, "OutlineB", ResourceString(128), ResourceString(129), X, 58, 12);
  ThumbB = ToolButton(*this, "ThumbB", ResourceString(130), ResourceString(131), X, 58, 5);
  PageSettingsB = ToolButton(*this, "PageSettingsB", ResourceString(120), ResourceString(121), X, 104, 7);
  X += 6;
  FirstB = ToolButton(*this, "FirstB", ResourceString(134), ResourceString(135), X, 28, 8);
  PriorB = ToolButton(*this, "PriorB", ResourceString(136), ResourceString(137), X, 28, 9);
  PageE = Add<TIWEdit>("PageE", ToolBar);
  PageE->SetBounds(X, 5, 44, 22);
  PageE->Hint = ResourceString(142);
  X += 47;
  OfNL = Add<TIWLabel>("OfNL", ToolBar);
  OfNL->SetBounds(X, 9, 62, 18);
  X += 64;
  NextB = ToolButton(*this, "NextB", ResourceString(138), ResourceString(139), X, 28, 10);
  LastB = ToolButton(*this, "LastB", ResourceString(140), ResourceString(141), X, 28, 11);
  HighlightEditableTB = ToolButton(*this, "HighlightEditableTB", ResourceString(702), ResourceString(701), X, 28, 25);
  X += 6;
  CopyCmd = ToolButton(*this, "CopyCmd", ResourceString(160), ResourceString(160) + " (Ctrl+C)", X, 28, 26);
  PasteCmd = ToolButton(*this, "PasteCmd", ResourceString(161), ResourceString(161) + " (Ctrl+V)", X, 28, 27);
  X += 6;
  PrefsB = ToolButton(*this, "PrefsB", Res("vwSettings"), Res("vwSettingsHint"), X, 62);
  CancelB = ToolButton(*this, "CancelB", Res("clClose"), "", X, 62);

  PrintB->OnClick = [this](TIWControl*) { ShowPanel("PrintPanel"); };
  PdfB->OnClick = [this](TIWControl*) { ShowPanel("ExportPanel"); };
  PageSettingsB->OnClick = [this](TIWControl*) { ShowPanel("PageSettingsPanel"); };
  PrefsB->OnClick = [this](TIWControl*) { ShowPanel("PrefsPanel"); };
  OpenB->OnClick = [this](TIWControl*) {
    OpenPanel->Visible = true;
    UpdateView();
  };
  SaveB->OnClick = [this](TIWControl*) {
    if (Preparing() || !FReport || FPreview->PageCount() == 0) return;
    // The file's type (plain or through a transport) is chosen in the save panel.
    ShowPanel("SavePanel");
  };
  FindB->OnClick = [this](TIWControl*) {
    SetFindVisible(!SearchPanel->Visible);
    UpdateView();
  };
  ZoomPlusB->OnClick = [this](TIWControl*) {
    if (!Preparing() && FPreview->PageCount() > 0) repZoomStep(*FPreview, true);
    UpdateView();
  };
  ZoomMinusB->OnClick = [this](TIWControl*) {
    if (!Preparing() && FPreview->PageCount() > 0) repZoomStep(*FPreview, false);
    UpdateView();
  };
  ZoomCB->OnChange = [this](TIWControl*) { ZoomCBClick(); };
  ZoomE->OnAsyncKeyDown = [this](TIWControl*, const TIWEventParams& P) {
    if (P.Values("Which") == "13") ZoomEClick();
  };
  PageE->OnAsyncKeyDown = [this](TIWControl*, const TIWEventParams& P) {
    if (P.Values("Which") == "13") PageEClick();
  };
  OutlineB->OnClick = [this](TIWControl*) { OutlineBClick(); };
  ThumbB->OnClick = [this](TIWControl*) { ThumbBClick(); };
  HighlightEditableTB->OnClick = [this](TIWControl*) { HighlightEditableTBClick(); };
  CopyCmd->OnClick = [this](TIWControl*) { CopyCmdExecute(); };
  // Reading the browser's clipboard needs the browser's own road; what it reads arrives at
  // PasteUploader like a Ctrl+V.
  PasteCmd->ScriptOnClick = "return PasteClipboard();";
  // While a report prepares or exports, the pages belong to the worker: the view waits.
  FirstB->OnClick = [this](TIWControl*) { if (!Preparing()) FPreview->First(); UpdateView(); };
  PriorB->OnClick = [this](TIWControl*) { if (!Preparing()) FPreview->Prior(); UpdateView(); };
  NextB->OnClick = [this](TIWControl*) { if (!Preparing()) FPreview->Next(); UpdateView(); };
  LastB->OnClick = [this](TIWControl*) { if (!Preparing()) FPreview->Last(); UpdateView(); };
  CancelB->OnClick = [this](TIWControl*) { CancelBClick(); };

  // A menu that pops up over everything, hidden until the right button opens it.
  const auto Popup = [this](const char* Name) {
    auto* R = Add<TIWRegion>(Name);
    R->Color = clWhite;
    R->BorderWidth = 1;
    R->BorderColor = clGray;
    R->ZIndex = 7000;
    R->Visible = false;
    return R;
  };
  // The outline's own menu: its whole tree closed or opened at once.
  OutlinePopup = Popup("OutlinePopup");
  const std::pair<const char*, int> OutlineItems[] = {{"OutlineCollapseMI", 601}, {"OutlineExpandMI", 600}};
  for (std::size_t I = 0; I < std::size(OutlineItems); ++I) {
    auto* B = Add<TIWButton>(OutlineItems[I].first, OutlinePopup);
    B->Caption = ResourceString(OutlineItems[I].second);
    B->SetBounds(2, 2 + static_cast<int>(I) * 24, 150, 24);
    const bool Expand = I == 1;
    B->OnClick = [this, Expand](TIWControl*) {
      if (Expand) OutlineTree->FullExpand();
      else OutlineTree->FullCollapse();
      UpdateView();
    };
  }

  RightMenu = Popup("RightMenu");

  TabStrip = Add<TIWRegion>("TabStrip");
  TabStrip->SetBounds(0, ToolBarHeight, MinFormWidth, TabStripHeight);
  TabStrip->Visible = false;
  TabList = Add<TIWRegion>("TabList", TabStrip);
  TabList->WidgetAttributes = {{"role", "tablist"}};

  OutlineTree = Add<TIWTreeView>("OutlineTree");
  OutlineTree->AccessibleName = ResourceString(128);
  OutlineTree->Visible = false;
  OutlineTree->OnContextMenu = [this](TIWControl*, int X, int Y) { ShowOutlineMenu(X, Y); };
  OutlineTree->OnClick = [this](TIWControl*, TIWTreeNode* N) {
    if (!Preparing() && N->Data >= 0 && N->Data < static_cast<int>(FOutlineNodes.size()))
      FPreview->OutlineNodeClick(*FOutlineNodes[static_cast<std::size_t>(N->Data)]);
    UpdateView();
  };

  Workspace = Add<TIWRegion>("Workspace");
  Workspace->Color = 0x808080;
  Workspace->ScrollBars = true;
  Workspace->OnScroll = [this](TIWControl*, int L, int T) { WorkspaceScrolled(L, T); };
  Workspace->OnContextMenu = [this](TIWControl*, int X, int Y) { ShowRightMenu(X, Y); };
  // The wheel with Ctrl, or over the edit box: offered to the object under the pointer first,
  // then it zooms (Ctrl) or scrolls.
  Workspace->OnWheel = [this](TIWControl*, int Delta, int X, int Y, rt::TShiftState Shift) {
    if (Preparing() || FPreview->PageCount() == 0) return;
    TrepPreviewWorkspace& WS = FPreview->Workspace();
    TrepClipboardScope Scope(*FClipboard);
    FPreview->MouseWheelScroll(Delta * 120, Shift, false, gfx::TPoint{X - WS.HorzPosition(), Y - WS.VertPosition()});
    UpdateView();
  };
  WorkspaceExtent = Add<TIWLabel>("WorkspaceExtent", Workspace);
  for (int I = 0; I < MaxPagesInReply; ++I) {
    auto* Img = Add<TIWImage>("PageImage" + std::to_string(I + 1), Workspace);
    Img->Visible = false;
    Img->OnMouseDown = [this, I](TIWControl*, int PX, int PY, rt::TShiftState Shift) {
      if (I < static_cast<int>(FPagesShown.size())) PageClick(FPagesShown[static_cast<std::size_t>(I)], PX, PY, Shift);
    };
    Img->OnHover = [this, I](TIWControl*, int PX, int PY) {
      if (I < static_cast<int>(FPagesShown.size())) PageHover(FPagesShown[static_cast<std::size_t>(I)], PX, PY);
    };
    PageImages.push_back(Img);
  }
  for (int I = 0; I < MaxSelectionMarks; ++I) {
    auto* M = Add<TIWRegion>("SelectionMark" + std::to_string(I + 1), Workspace);
    M->BorderWidth = 2;
    M->BorderColor = 0xD77800;
    M->ZIndex = 9;
    M->Visible = false;
    SelectionMarks.push_back(M);
  }
  InPlaceMemo = Add<TIWMemo>("InPlaceMemo", Workspace);
  InPlaceMemo->Visible = false;
  InPlaceMemo->Border = false;
  InPlaceMemo->VertScrollBar = false;
  InPlaceMemo->ZIndex = 11;
  InPlaceMemo->MaxLength = MaxInPlaceTextLength;
  InPlaceMemo->KeyPreview = {13 + TIWMemo::KeyCtrl, 27};
  InPlaceMemo->OnKeyDown = [this](TIWControl*, int Key, rt::TShiftState) {
    EndInPlaceEdit(Key == 13);
    UpdateView();
  };
  InPlaceMemo->OnExit = [this](TIWControl*) {
    EndInPlaceEdit(true);
    UpdateView();
  };
  FoundMark = Add<TIWRegion>("FoundMark", Workspace);
  FoundMark->BorderWidth = 2;
  FoundMark->BorderColor = clRed;
  FoundMark->ZIndex = 10;
  FoundMark->Visible = false;

  Thumbnails = Add<TIWRegion>("Thumbnails");
  Thumbnails->Visible = false;
  Thumbnails->Color = 0x808080;
  Thumbnails->ScrollBars = true;
  // A list of the pages' pictures: its pictures take the focus, not the strip.
  Thumbnails->WidgetAttributes = {{"role", "listbox"}, {"aria-label", ResourceString(130)}, {"tabindex", "-1"}};
  Thumbnails->OnScroll = [this](TIWControl*, int, int T) {
    if (Preparing()) return;
    FPreview->Thumbnail().SetVertPosition(T);
    UpdateView();
  };
  ThumbnailExtent = Add<TIWLabel>("ThumbnailExtent", Thumbnails);
  ThumbFrame = Add<TIWRegion>("ThumbFrame", Thumbnails);
  ThumbFrame->BorderWidth = 2;
  ThumbFrame->BorderColor = clBlue;
  ThumbFrame->Visible = false;
  for (int I = 0; I < MaxThumbnailsInReply; ++I) {
    auto* Img = Add<TIWImage>("ThumbImage" + std::to_string(I + 1), Thumbnails);
    Img->Visible = false;
    Img->ZIndex = 1;
    Img->OnMouseDown = [this, I](TIWControl*, int, int, rt::TShiftState) {
      if (I < static_cast<int>(FThumbsShown.size())) ThumbnailClick(FThumbsShown[static_cast<std::size_t>(I)]);
    };
    ThumbImages.push_back(Img);
  }

  PasteUploader = Add<TIWFileUploader>("PasteUploader");
  PasteUploader->Visible = false;
  PasteUploader->OnAsyncUploadCompleted = [this](TIWControl* S, std::string&, const std::string& FileName, bool& Save,
                                                 bool&) {
    Save = false;
    PasteContent(FileName, static_cast<TIWFileUploader*>(S)->Content());
  };
  PasteTarget = PasteUploader;

  StatusBar = Add<TIWLabel>("StatusBar");
  MessageBar = Add<TIWLabel>("MessageBar");

  ProgressTimer = Add<TIWTimer>("ProgressTimer");
  ProgressTimer->Interval = ProgressPollMs;
  ProgressTimer->Enabled = false;
  ProgressTimer->OnTimer = [this](TIWControl*) { ProgressTimerTick(); };

  // Search panel (right side).
  SearchPanel = Add<TIWRegion>("SearchPanel");
  SearchPanel->Visible = false;
  SearchPanel->Color = 0xF0F0F0;
  // Esc closes it through the Find button; Tab stays in it while it has the focus.
  SearchPanel->Dialog = true;
  auto* lblFind = Add<TIWLabel>("lblFind", SearchPanel);
  lblFind->SetBounds(8, 8, 200, 18);
  lblFind->Caption = ResourceString(301);
  edtFind = Add<TIWEdit>("edtFind", SearchPanel);
  edtFind->SetBounds(8, 28, SearchWidth - 20, 22);
  edtFind->OnAsyncKeyDown = [this](TIWControl*, const TIWEventParams& P) {
    if (P.Values("Which") == "13") FindTextClick();
  };
  auto* gbSearch = Add<TIWLabel>("gbSearch", SearchPanel);
  gbSearch->SetBounds(8, 56, SearchWidth - 20, 18);
  gbSearch->Caption = ResourceString(302);
  gbSearch->Font.Bold = true;
  chkBeg = Add<TIWCheckBox>("chkBeg", SearchPanel);
  chkBeg->SetBounds(8, 76, SearchWidth - 20, 20);
  chkBeg->Caption = ResourceString(304);
  chkCase = Add<TIWCheckBox>("chkCase", SearchPanel);
  chkCase->SetBounds(8, 98, SearchWidth - 20, 20);
  chkCase->Caption = ResourceString(305);
  chkFindAll = Add<TIWCheckBox>("chkFindAll", SearchPanel);
  chkFindAll->SetBounds(8, 120, SearchWidth - 20, 20);
  chkFindAll->Caption = ResourceString(306);
  chkFindAll->OnChange = [this](TIWControl*) {
    trvFind->Clear();
    trvFind->Visible = chkFindAll->Checked;
  };
  SearchPanel->CancelButton = FindB;
  btnFind = Add<TIWButton>("btnFind", SearchPanel);
  btnFind->SetBounds(8, 146, 90, 24);
  btnFind->Caption = ResourceString(300);
  btnFind->OnClick = [this](TIWControl*) { FindTextClick(); };
  btnFindPrior = Add<TIWButton>("btnFindPrior", SearchPanel);
  btnFindPrior->SetBounds(102, 146, 50, 24);
  btnFindPrior->Caption = "<";
  btnFindPrior->Hint = Res("vwFindPrior");
  btnFindPrior->OnClick = [this](TIWControl*) { FindPriorClick(); };
  btnFindNext = Add<TIWButton>("btnFindNext", SearchPanel);
  btnFindNext->SetBounds(156, 146, 50, 24);
  btnFindNext->Caption = ">";
  btnFindNext->Hint = Res("vwFindNext");
  btnFindNext->OnClick = [this](TIWControl*) { FindNextClick(); };
  trvFind = Add<TIWTreeView>("trvFind", SearchPanel);
  trvFind->SetBounds(8, 178, SearchWidth - 20, 400);
  trvFind->Visible = false;
  trvFind->OnClick = [this](TIWControl*, TIWTreeNode* N) {
    const auto& Hits = FPreview->Search().Hits;
    if (Preparing()) return;
    if (N->Data >= 0 && N->Data < static_cast<int>(Hits.size())) {
      FPreview->ShowSearchHit(Hits[static_cast<std::size_t>(N->Data)]);
    } else if (N->Data < 0) {
      FPreview->SetPageNo(-N->Data);
    }
    UpdateView();
  };

  // The splitters: the pane's or the panel's new width, laid out by UpdateView.
  Splitter = Add<TIWSplitter>("Splitter");
  Splitter->Caption = Res("vwPaneSplitter");
  Splitter->OnMoved = [this](TIWControl*, int Left) {
    FPaneWidth = Left;
    UpdateView();
  };
  FindSplitter = Add<TIWSplitter>("FindSplitter");
  FindSplitter->Caption = Res("vwFindSplitter");
  FindSplitter->OnMoved = [this](TIWControl*, int Left) {
    FFindWidth = Width - Left - SplitterWidth;
    UpdateView();
  };
  for (TIWSplitter* S : {Splitter, FindSplitter}) {
    S->Color = 0xD0D0D0;
    S->Visible = false;
  }

  // Open panel.
  OpenPanel = Add<TIWRegion>("OpenPanel");
  OpenPanel->SetBounds(200, 80, 420, 150);
  OpenPanel->Anchors = akTop;
  OpenPanel->Color = clWhite;
  OpenPanel->BorderWidth = 1;
  OpenPanel->ZIndex = 5000;
  OpenPanel->Visible = false;
  auto* OpenL = Add<TIWLabel>("OpenL", OpenPanel);
  OpenL->SetBounds(10, 10, 400, 18);
  OpenL->Caption = ResourceString(103);
  SourceCB = Add<TIWComboBox>("SourceCB", OpenPanel);
  SourceCB->SetBounds(10, 34, 260, 22);
  SourceCB->Items = {Res(SourceNames[0]), Res(SourceNames[1])};
  SourceCB->ItemIndex = 0;
  OpenSourceB = Add<TIWButton>("OpenSourceB", OpenPanel);
  OpenSourceB->SetBounds(280, 34, 120, 24);
  OpenSourceB->Caption = Res("vwOpenSource");
  OpenSourceB->OnClick = [this](TIWControl*) {
    OpenPanel->Visible = false;
    if (SourceCB->ItemIndex == 1) OpenSizingTemplate();
    else OpenSizingReport();
    UpdateView();
  };
  auto* FileL = Add<TIWLabel>("OpenFileL", OpenPanel);
  FileL->SetBounds(10, 70, 400, 18);
  FileL->Caption = Res(AuthorMode() ? "vwOpenFileAuthor" : "vwOpenFile");
  OpenFileUploader = Add<TIWFileUploader>("OpenFileUploader", OpenPanel);
  OpenFileUploader->SetBounds(10, 92, 300, 24);
  OpenFileUploader->Accept = AuthorMode() ? ".rp3,.xml" : ".rp3";
  // A prepared report is read from the upload's file as it is, up to the server's upload limit.
  OpenFileUploader->MaxBytes = 0;
  OpenFileUploader->OnAsyncUploadCompleted = [this](TIWControl* S, std::string&, const std::string& FileName,
                                                   bool& Save, bool&) {
    Save = false;
    OpenPanel->Visible = false;
    OpenFile(FileName, *static_cast<TIWFileUploader*>(S)->OpenContent());
    UpdateView();
  };
  OpenCancelB = Add<TIWButton>("OpenCancelB", OpenPanel);
  OpenCancelB->SetBounds(320, 118, 80, 24);
  OpenCancelB->Caption = ResourceString(2);
  OpenCancelB->OnClick = [this](TIWControl*) { OpenPanel->Visible = false; };
  OpenPanel->Modal = true;
  OpenPanel->DefaultButton = OpenSourceB;
  OpenPanel->CancelButton = OpenCancelB;
  OpenPanel->FocusControl = SourceCB;

  // Progress panel: the progress window's message and Cancel.
  ProgressPanel = Add<TIWRegion>("ProgressPanel");
  ProgressPanel->SetBounds(0, 200, 271, 101);
  ProgressPanel->Anchors = akTop;
  ProgressPanel->Color = clWhite;
  ProgressPanel->BorderWidth = 2;
  ProgressPanel->BorderColor = clGray;
  ProgressPanel->ZIndex = 6000;
  ProgressPanel->Visible = false;
  LMessage = Add<TIWLabel>("LMessage", ProgressPanel);
  LMessage->SetBounds(16, MessageTopAlone, 237, 20);
  LMessage->Alignment = taCenter;
  Bar = Add<TIWRegion>("Bar", ProgressPanel);
  Bar->SetBounds(16, 44, 237, 12);
  Bar->BorderWidth = 1;
  Bar->BorderColor = clGray;
  Bar->Visible = false;
  BarFill = Add<TIWRegion>("BarFill", Bar);
  BarFill->Color = 0x2A9D2A;
  ProgressCancelB = Add<TIWButton>("ProgressCancelB", ProgressPanel);
  ProgressCancelB->SetBounds(98, 60, 75, 25);
  ProgressCancelB->Caption = Res("clCancel");
  ProgressCancelB->OnClick = [this](TIWControl*) {
    if (Preparing()) FWorker.Cancel();
  };

  KeyPreview = {33, 34, 35, 36, 37, 38, 39, 40, 114, 27, 33 + KeyCtrl, 34 + KeyCtrl, 36 + KeyCtrl, 35 + KeyCtrl,
                80 + KeyCtrl, 83 + KeyCtrl, 70 + KeyCtrl, 79 + KeyCtrl, 67 + KeyCtrl};
  // F3 goes on with the search and Ctrl+F opens or closes it also from the search box.
  EntryKeyPreview = {114, 70 + KeyCtrl};
}

int TrepPreviewForm::WorkspaceWidth() const { return Workspace->Width; }
int TrepPreviewForm::WorkspaceHeight() const { return Workspace->Height; }

// ---- documents ----

void TrepPreviewForm::ForgetPictures() {
  for (auto* Held : {&FRendered, &FThumbsRendered}) {
    for (const TRendered& R : *Held) TIWAppCache::Remove(R.URL);
    Held->clear();
  }
  if (!FRunningPicture.empty()) TIWAppCache::Remove(FRunningPicture);
  FRunningPicture.clear();
}

void TrepPreviewForm::NewPreview(bool KeepZoom) {
  // The text editor belongs to the preview that goes, with the pages it was typing into.
  EndInPlaceEdit(false);
  auto P = std::make_unique<TrepPreview>();
  P->OnOpenURL = [this](TrepPreview*, const std::string& URL) { OpenAddress(URL); };
  // An object changed in place (a paste) is written into the pages it was shown from.
  P->OnModifyObject = [this](TrepComponent* C) {
    if (auto* Pages = dynamic_cast<TrepPreviewPages*>(FPreview->PreviewPages())) Pages->ModifyObject(C);
  };
  FSelectionPage = -1;
  if (FPreview && (KeepZoom || FKeepZoom)) {
    if (FPreview->ZoomMode() == zmDefault) P->SetZoom(FPreview->Zoom());
    else P->SetZoomMode(FPreview->ZoomMode());
  }
  FPreview = std::move(P);
}

void TrepPreviewForm::Clear() {
  // The report goes, after a refusal too: what its going takes is never refused.
  rt::TMemoryRefusalHold Hold;
  ForgetPictures();
  if (FReport) FReport->SetPreview(nullptr);
  NewPreview();
  FOutline.clear();
  FOutlineNodes.clear();
  OutlineTree->Clear();
  trvFind->Clear();
  FPagesShown.clear();
  FThumbsShown.clear();
  // A report leaving the viewer (replaced, closed, stopped, refused, put aside) frees what the
  // allocator then keeps until it is trimmed.
  const bool Left = FReport != nullptr;
  FReport.reset();
  FReadFrom.reset();
  FDocumentName.clear();
  FRemadeView.reset();
  FPageAsked.clear();
  if (Left) rt::AskMemoryTrim();
}

void TrepPreviewForm::ReplaceReport(std::unique_ptr<TrepReport> Report) {
  // The count started afresh with the new report: what the old one frees is not taken off it.
  rt::TMemoryAccountScope Uncounted(nullptr);
  SetReport(std::move(Report));
}

void TrepPreviewForm::SetReport(std::unique_ptr<TrepReport> Report) {
  Clear();
  FAsideNote.clear();
  FReport = std::move(Report);
  FParkable = false;
  FRemake = nullptr;
  FRemakeBytes = 0;
  // Taken once the pages are first shown: a prepared file brings its options with its pages, and
  // preparing again (page settings) keeps the panels the user chose meanwhile.
  FPanelOptionsDue = true;
  FReport->EngineOptions.SetSilentMode(true);
  FReport->EngineOptions.DestroyForms = false;
  FReport->EngineOptions.UseGlobalDataSetList = false;
  // Long reports keep only their last MaxMemSize megabytes of pages in memory; the rest wait in
  // a temporary file of the process, removed with the pages.
  FReport->EngineOptions.UseFileCache = true;
}

void TrepPreviewForm::AttachPreview() {
  FPreview->Workspace().Resize(Workspace->Width, Workspace->Height);
  FReport->SetPreview(FPreview.get());
  FPreview->UpdatePages();
  RebuildOutline();
  WeighReport();
  if (FPanelOptionsDue) {
    FPanelOptionsDue = false;
    ApplyPanelOptions();
  }
}

void TrepPreviewForm::ApplyPanelOptions() {
  // A report opened asks for its outline or its thumbnails, the thumbnails winning as they are
  // set last; asking for neither leaves the panel the user's preferences chose.
  const TrepPreviewOptions& O = FReport->PreviewOptions;
  if (O.OutlineVisible) {
    OutlineTree->Visible = true;
    Thumbnails->Visible = false;
  }
  if (O.ThumbnailVisible) {
    Thumbnails->Visible = true;
    OutlineTree->Visible = false;
    FPreview->Thumbnail().ShowPage(FPreview->PageNo());
  }
}

void TrepPreviewForm::OpenSizingReport() {
  if (Preparing()) return;
  if (!TakeReportPlace() || !ResetMemoryToOpen()) return;
  // The session lets its report go once the PDF is made: the viewer prepares a copy of the
  // template filled as the last Report click filled it, which makes the same pages. The same
  // fill makes the template again when its pages were put aside, whatever the form does since.
  TRemake Remake = [Fill = UserSession()->VXCVrep1.LastFill()] {
    auto R = std::make_unique<TrepReport>(nullptr);
    LoadSizingTemplate(*R);
    if (Fill) {
      Fill(*R);
      return R;
    }
    RestoreReportTemplate(*R);
    for (int I = 0; I < R->PagesCount(); ++I)
      if (auto* P = dynamic_cast<TrepReportPage*>(R->GetPages(I))) P->SetVisible(true);
    return R;
  };
  std::unique_ptr<TrepReport> R = LoadCounted(Remake);
  if (!R) return;
  ReplaceReport(std::move(R));
  FRemake = std::move(Remake);
  FDocumentName = "SizingReport";
  WeighReport();
  StartPreparing(Res("vwSizingReport"));
}

std::unique_ptr<TrepReport> TrepPreviewForm::LoadCounted(const TRemake& Load) {
  try {
    // What the load makes is counted against the viewer's place as it is made.
    rt::TMemoryAccountScope Memory(FMemory.get());
    return Load();
  } catch (const std::exception& e) {
    // A refused or failed load is destroyed whole before here; the report shown stays, its count
    // afresh (the load's refusal is not its own).
    rt::TMemoryRefusalHold Hold;
    if (FReport) ResetMemory();
    else LeaveReportPlace();
    OpenRefused(Res("vwOpenFailed", {e.what()}));
    return nullptr;
  }
}

void TrepPreviewForm::OpenSizingTemplate() {
  if (Preparing()) return;
  if (!TakeReportPlace() || !ResetMemoryToOpen()) return;
  TRemake Remake = [] {
    auto R = std::make_unique<TrepReport>(nullptr);
    LoadSizingTemplate(*R);
    return R;
  };
  std::unique_ptr<TrepReport> R = LoadCounted(Remake);
  if (!R) return;
  ReplaceReport(std::move(R));
  FRemake = std::move(Remake);
  FDocumentName = "SizingTemplate";
  WeighReport();
  StartPreparing(Res("vwTemplate"));
}

namespace {

// A prepared-report file, plain or compressed: its root element is near the head of the unpacked
// text, so only the head is unpacked.
bool IsPreparedReport(rt::TStream& In) {
  constexpr std::size_t Head = 4096;
  // Enough of a compressed file to unpack that much.
  std::string Bytes(64 * 1024, '\0');
  In.SetPosition(0);
  Bytes.resize(static_cast<std::size_t>(std::max<std::int64_t>(In.Read(Bytes.data(), static_cast<std::int64_t>(Bytes.size())), 0)));
  In.SetPosition(0);
  if (Bytes.find("<preparedreport") != std::string::npos) return true;
  if (!DefaultCompressorClass) return false;
  return InflatePrefix(Bytes.data(), static_cast<std::int64_t>(Bytes.size()), Head).find("<preparedreport") !=
         std::string::npos;
}

}  // namespace

bool TrepPreviewForm::OpenFile(const std::string& FileName, const std::string& Bytes) {
  rt::TStringStream In(Bytes);
  return OpenFile(FileName, In);
}

bool TrepPreviewForm::OpenFile(const std::string& FileName, rt::TStream& In) {
  if (Preparing()) return false;
  const bool Prepared = IsPreparedReport(In);
  // A template is weighed from its text before any of it is made (its bytes kept count too), and
  // its place taken at that weight: templates being made count against the caps like those open.
  // A prepared file's reading is bounded by the opened files' budget as it goes.
  long long Weight = MinViewerReportBytes;
  if (!Prepared && AuthorMode() && In.Size() <= static_cast<std::int64_t>(web::MaxUploadBytesInMemory))
    Weight = std::max(Weight, ViewerTemplateBytes(repCountTemplate(In, TrepZLibCompressor::MaxReportInflatedSize)) + In.Size());
  if (!TakeReportPlace(Weight)) return false;
  // What the load makes is counted as it is made, against this viewer's place: a template or a
  // file that holds more than its text said stops at the address's share or the whole. The place
  // is the new report's from here on, and so is the count; the report shown goes once the new one
  // is made.
  if (!ResetMemoryToOpen()) return false;
  rt::TMemoryAccountScope Memory(FMemory.get());
  std::unique_ptr<TrepReport> R;
  TRemake Remake;
  std::string Failure;
  // Refused for the memory it takes, not for what it is.
  bool ForWeight = false;
  try {
    R = std::make_unique<TrepReport>(nullptr);
    if (Prepared) {
      R->EngineOptions.SetSilentMode(true);
      // Pages past the memory budget go to the file cache as they are read.
      R->EngineOptions.UseFileCache = true;
      R->PreviewPages()->LoadFromStream(In);
      if (R->PreviewPages()->Count() == 0) Failure = Res("vwNoPages");
    } else if (!AuthorMode()) {
      Failure = Res("vwNotPrepared");
    } else if (In.Size() > static_cast<std::int64_t>(web::MaxUploadBytesInMemory)) {
      // A template is read whole into memory.
      Failure = "a template may be at most " + std::to_string(web::MaxUploadBytesInMemory / 1024) + " KiB";
    } else {
      // Its bytes are kept: they make the template again when its pages are put aside.
      auto Bytes = std::make_shared<std::string>(static_cast<std::size_t>(In.Size()), '\0');
      In.SetPosition(0);
      Bytes->resize(static_cast<std::size_t>(std::max<std::int64_t>(In.Read(Bytes->data(), In.Size()), 0)));
      Remake = [Bytes] {
        auto T = std::make_unique<TrepReport>(nullptr);
        T->EngineOptions.SetSilentMode(true);
        T->EngineOptions.EnableThreadSafe = true;
        rt::TStringStream S(*Bytes);
        T->LoadFromStream(S);
        return T;
      };
      R = Remake();
      if (!R->StreamLoaded || R->PagesCount() == 0) Failure = Res("vwNoTemplate");
    }
  } catch (const TrepTempFilesError& e) {
    // Not the file's fault: its user is told so, and the server's operator what to mend.
    Failure = e.what();
    Application().LogLine("the file " + FileName + " could not be opened: no temporary file can be made (" +
                          e.Detail() + ")");
  } catch (const rt::EMemoryLimit& e) {
    rt::TMemoryRefusalHold Hold;
    Failure = e.what();
    ForWeight = true;
  } catch (const std::exception& e) {
    rt::TMemoryRefusalHold Hold;
    Failure = e.what();
  }
  {
    // Weighing what was read takes little and must not fail half-way.
    rt::TMemoryRefusalHold Hold;
    if (Failure.empty() && Prepared && R->Errors().Count() > 0) Failure = R->Errors().Strings(0);
    // A file whose pages weigh more than a cap by themselves (a page of 90,000 objects is built
    // whole to be drawn) is refused as such a template is, before any page of it is drawn.
    if (Failure.empty() && Prepared)
      if (auto* Pages = dynamic_cast<TrepPreviewPages*>(R->PreviewPages()))
        ForWeight = !(Failure = TooHeavyToOpen(std::max(Pages->HeldBytes(), static_cast<long long>(FMemory->Live())))).empty();
  }
  if (!Failure.empty()) {
    // What the failed load made goes whole, and its user is told, however little memory is left.
    rt::TMemoryRefusalHold Hold;
    R.reset();
    if (ForWeight && FReport && !FParked) {
      // Refused for its weight, the report shown stays, as when a template is refused: its count
      // starts afresh and its place is weighed again. A damaged file empties the viewer.
      ResetMemory();
      WeighReport();
    } else {
      Clear();
      LeaveReportPlace();
    }
    OpenRefused(Res("vwFileFailed", {FileName, Failure}));
    UpdateView();
    return false;
  }
  ReplaceReport(std::move(R));
  FParkable = Prepared;
  if (Remake) {
    FRemake = std::move(Remake);
    FRemakeBytes = In.Size();
  }
  {
    // The viewer's own bookkeeping: a long name is never refused half-way.
    rt::TMemoryAccountScope Uncounted(nullptr);
    FDocumentName = repFileBaseName(FileName);
  }
  if (Prepared) {
    if (!AttachOrClose()) return false;
  } else {
    // The job counts what the preparation makes; its start and a quick end are the request's.
    rt::TMemoryAccountScope Uncounted(nullptr);
    WeighReport();
    StartPreparing(Res("vwTemplate"));
  }
  return true;
}

std::string TrepPreviewForm::SavedBytes() {
  rt::TStringStream Out;
  if (FReport) ShownPages()->SaveToStream(Out);
  return Out.DataString();
}

// ---- toolbar ----

void TrepPreviewForm::PageEClick() {
  const std::string T = rt::Trim(PageE->Text);
  if (Preparing()) {
    // A report being made again (its pages were lost) comes back at the page its user asks for
    // meanwhile (the click that found them lost is one); the number is weighed once it is made.
    if (FRemadeView) {
      rt::TMemoryAccountScope Uncounted(nullptr);
      FPageAsked = T;
    }
    return;
  }
  int N = 0;
  if (!FReport && !FAsideNote.empty()) {
    // No pages because the report was put aside or closed: the viewer says that, not that the
    // number is wrong.
  } else if (!rt::TryStrToInt(T, N) || N < 1 || N > FPreview->PageCount()) {
    Application().ShowMessage(Res("vwBadPage", {T, std::to_string(FPreview->PageCount())}));
  } else {
    FPreview->SetPageNo(N);
  }
  UpdateView();
}

void TrepPreviewForm::ZoomCBClick() {
  if (Preparing()) return;
  if (FPreview->PageCount() > 0 && ZoomCB->ItemIndex >= 0) {
    const auto Items = repZoomItems();
    if (ZoomCB->ItemIndex < static_cast<int>(Items.size())) repApplyZoomBox(*FPreview, ZoomCB->ItemIndex, Items[static_cast<std::size_t>(ZoomCB->ItemIndex)]);
  }
  UpdateView();
}

void TrepPreviewForm::ZoomEClick() {
  if (Preparing()) return;
  std::string T;
  for (char C : ZoomE->Text)
    if (C != ' ' && C != '%') T += C;
  double V = 0;
  if (!rt::TryStrToFloat(T, V) || !std::isfinite(V) || V < MinZoomPercent || V > MaxZoomPercent) {
    Application().ShowMessage(
        Res("vwBadZoom", {ZoomE->Text, std::to_string(MinZoomPercent), std::to_string(MaxZoomPercent)}));
  } else if (FPreview->PageCount() > 0) {
    repApplyZoomBox(*FPreview, -1, T);
  }
  UpdateView();
}

void TrepPreviewForm::FormKeyDown(int Key, rt::TShiftState Shift) {
  if (Preparing()) {
    // Esc stops what runs: a preparation, an export or a search.
    if (Key == 27) FWorker.Cancel();
    return;
  }
  if (!OpenPanel->Visible && Key == 27) {
    CancelBClick();
    return;
  }
  TrepPreviewWorkspace& WS = FPreview->Workspace();
  const bool Ctrl = (Shift & rt::ssCtrl) != 0;
  const TrepPreviewButtons& B = FReport ? FReport->PreviewOptions.Buttons : TrepPreviewButtons{};
  switch (Key) {
    case 38: WS.SetVertPosition(WS.VertPosition() - 8); break;
    case 40: WS.SetVertPosition(WS.VertPosition() + 8); break;
    case 37: WS.SetHorzPosition(WS.HorzPosition() - 8); break;
    case 39: WS.SetHorzPosition(WS.HorzPosition() + 8); break;
    case 33: Ctrl ? FPreview->Prior() : WS.SetVertPosition(WS.VertPosition() - 300); break;
    case 34: Ctrl ? FPreview->Next() : WS.SetVertPosition(WS.VertPosition() + 300); break;
    case 36: FPreview->First(); break;
    case 35: FPreview->Last(); break;
    case 114:
      if (B.Contains(pbFind)) FindNextClick();
      break;
    case 70:
      if (Ctrl && B.Contains(pbFind)) SetFindVisible(!SearchPanel->Visible);
      break;
    case 80:
      if (Ctrl && B.Contains(pbPrint)) ShowPanel("PrintPanel");
      break;
    case 83:
      if (Ctrl && B.Contains(pbSave) && SaveB->OnClick) SaveB->OnClick(SaveB);
      break;
    case 79:
      if (Ctrl && B.Contains(pbLoad)) OpenPanel->Visible = true;
      break;
    case 67:
      if (Ctrl) CopyCmdExecute();
      return;
    default: break;
  }
  UpdateView();
}

// ---- progress ----

void TrepPreviewForm::ShowProgress() {
  const std::string Kind = FWorker.ProgressText();
  const int Done = FWorker.ProgressCount();
  // An export or a print goes through a known number of pages: its bar.
  ShowBar((Kind == "export" || Kind == "print") && FProgressTotal > 0);
  if (Bar->Visible) {
    const int Inside = Bar->Width - 2 * Bar->BorderWidth;
    BarFill->SetBounds(0, 0, std::clamp(Done * Inside / FProgressTotal, 0, Inside), Bar->Height - 2 * Bar->BorderWidth);
  }
  // Before the first page the caption the job started with stays.
  if (Done <= 0 || Kind.empty()) return;
  const char* Key = Kind == "export" ? "prExporting" : Kind == "print" ? "prPrinting" : Kind == "first" ? "prRunningFirst"
                                                                                                      : "prRunning";
  LMessage->Caption = rt::Format(Res(Key), {rt::TVarRec::Integer(Done)});
}

void TrepPreviewForm::ShowBar(bool Visible) {
  // The message stands above the bar, or alone in the middle.
  Bar->Visible = Visible;
  LMessage->Top = Visible ? MessageTopWithBar : MessageTopAlone;
}

void TrepPreviewForm::AwaitQuickJob() {
  const auto Until = std::chrono::steady_clock::now() + std::chrono::milliseconds(QuickJobWaitMs);
  {
    // Waiting for its job, the request holds no share of its address's workers.
    rt::TOnlyWaiting Waits;
    while (FWorker.Running() && FWorker.Question().empty() && std::chrono::steady_clock::now() < Until)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (FWorker.Running()) return;
  // The job's end as the poll would see it.
  ProgressTimerTick();
}

// ---- the right menu and the drill-down groups ----

void TrepPreviewForm::ShowRightMenu(int X, int Y) {
  if (Preparing() || !FReport) return;
  RenderRightMenu(X, Y);
  FRightMenuOpen = true;
  UpdateView();
}

void TrepPreviewForm::ShowOutlineMenu(int X, int Y) {
  if (Preparing() || OutlineTree->Items().empty()) return;
  // At the pointer, kept inside the form.
  const int W = 154, H = 52;
  OutlinePopup->SetBounds(std::clamp(OutlineTree->Left + X, 0, std::max(0, Width - W)),
                          std::clamp(OutlineTree->Top + Y, 0, std::max(0, Height - H)), W, H);
  FOutlineMenuOpen = true;
  UpdateView();
}

void TrepPreviewForm::SetFindVisible(bool Value) {
  SearchPanel->Visible = Value;
  if (Value) {
    FFindTab = FPreview->CurrentTab();
    FocusFindText();
  } else {
    FPreview->FindTextClear();
  }
}

void TrepPreviewForm::FocusFindText() {
  AddToInitProc("var e=document.getElementById('edtFind');if(e){e.focus();e.select();}");
}

bool TrepPreviewForm::ReportRuns() const { return Preparing() && !FExporting && !FSearching; }

void TrepPreviewForm::RenderRightMenu(int X, int Y) {
  for (TIWControl* C : std::vector<TIWControl*>(RightMenu->Controls())) FreeComponent(C);
  constexpr int ItemWidth = 220, ItemHeight = 24, RuleHeight = 7;
  int Top = 2;
  const auto Item = [&](const std::string& Name, const std::string& Caption, bool Enabled, std::function<void()> Act,
                        const std::string& Script = {}) {
    auto* B = Add<TIWButton>(Name, RightMenu);
    B->Caption = Caption;
    B->SetBounds(2, Top, ItemWidth - 6, ItemHeight);
    B->Enabled = Enabled;
    B->ScriptOnClick = Script;
    B->OnClick = [this, Act = std::move(Act)](TIWControl*) {
      if (Act) Act();
      UpdateView();
    };
    Top += ItemHeight;
  };
  const auto Rule = [&](const std::string& Name) {
    auto* L = Add<TIWRegion>(Name, RightMenu);
    L->SetBounds(6, Top + 3, ItemWidth - 14, 1);
    L->Color = clGray;
    Top += RuleHeight;
  };
  TrepPreviewCommandState Cmd;
  {
    TrepClipboardScope Scope(*FClipboard);
    Cmd = repPreviewCommands(*FPreview);
  }
  if (Cmd.CopyVisible) Item("CopyCmd1", ResourceString(160), Cmd.CopyEnabled, [this] { CopyCmdExecute(); });
  if (Cmd.PasteVisible) Item("PasteCmd1", ResourceString(161), Cmd.PasteEnabled, {}, PasteCmd->ScriptOnClick);
  if (Cmd.DrillDownItems) {
    Item("CollapseMI", ResourceString(601), true, [this] { CollapseAllClick(); });
    Item("ExpandMI", ResourceString(600), true, [this] { ExpandAllClick(); });
    Rule("N1");
  }
  // The toolbar's buttons that are no toggles, shown and with a hint, up to its second
  // separator; the first separator is a rule.
  const std::vector<std::vector<TIWButton*>> Groups = {{PrintB, OpenB, SaveB, PdfB, FindB},
                                                       {ZoomPlusB, ZoomMinusB, FullScreenBtn}};
  for (std::size_t G = 0; G < Groups.size(); ++G) {
    if (G > 0) Rule("Sep" + std::to_string(G) + "MI");
    for (TIWButton* B : Groups[G]) {
      if (B == FindB || !B->Visible || B->Hint.empty()) continue;
      Item(B->Name() + "MI", B->Hint, B->Enabled, [this, B] {
        if (B->OnClick) B->OnClick(B);
      }, B->ScriptOnClick);
    }
  }
  // At the pointer, kept inside the form.
  const int H = Top + 2;
  const int Left = std::clamp(Workspace->Left + X - Workspace->ScrollLeft, 0, std::max(0, Width - ItemWidth));
  const int TopAt = std::clamp(Workspace->Top + Y - Workspace->ScrollTop, 0, std::max(0, Height - H));
  RightMenu->SetBounds(Left, TopAt, ItemWidth, H);
}

bool TrepPreviewForm::HasDrillDown() const {
  TrepReport* R = ShownReport();
  if (R == nullptr) return false;
  for (TrepComponent* C : R->AllObjects())
    if (auto* G = dynamic_cast<TrepGroupHeader*>(C); G != nullptr && G->DrillDown) return true;
  return false;
}

void TrepPreviewForm::SetDrillDown(bool Expand) {
  if (Preparing() || !FReport || !HasDrillDown()) return;
  EndInPlaceEdit(true);
  TrepReport* R = ShownReport();
  for (TrepComponent* C : R->AllObjects())
    if (auto* G = dynamic_cast<TrepGroupHeader*>(C); G != nullptr && G->DrillDown) G->ExpandDrillDown = Expand;
  R->DrillState().Clear();
  // The pages behind the numbers change.
  ForgetPictures();
  StartTabRefresh();
}

void TrepPreviewForm::CollapseAllClick() {
  SetDrillDown(false);
  FTopAfterJob = Preparing();
}

void TrepPreviewForm::ExpandAllClick() { SetDrillDown(true); }

// ---- the view ----

std::function<void(const std::string&)> TrepPreviewForm::ScriptMessageSink() {
  return [this](const std::string& Text) {
    std::lock_guard<std::mutex> Lock(FScriptMessagesLock);
    if (static_cast<int>(FScriptMessages.size()) >= MaxScriptMessagesWaiting) return;
    // Cut at a character's start, never inside one.
    std::size_t N = std::min(Text.size(), MaxScriptMessageBytes);
    while (N < Text.size() && N > 0 && (static_cast<unsigned char>(Text[N]) & 0xC0) == 0x80) --N;
    FScriptMessages.push_back(Text.substr(0, N));
  };
}

void TrepPreviewForm::ShowScriptMessages() {
  std::vector<std::string> Waiting;
  {
    std::lock_guard<std::mutex> Lock(FScriptMessagesLock);
    Waiting.swap(FScriptMessages);
  }
  for (const std::string& M : Waiting) Application().ShowMessage(M);
}

void TrepPreviewForm::UpdateView() {
  // A job that ended while the request ran is finished before the reply shows the viewer: drawn
  // as it was while the job ran, the viewer would show no pages until the page's next poll.
  FinishEndedJob();
  // What the report's script said meanwhile goes with this reply.
  ShowScriptMessages();
  // A report closed to make room is told of, and the open panel offered (its template's bytes
  // went with it), by the first view its user's session asks for. A key typed into an entry asks
  // for none: the Enter that ends the typing neither closes the box unseen nor answers the panel.
  if (!FClosedMessage.empty() && Application().RequestSerial() != FClosedSerial) {
    Application().ShowMessage(std::exchange(FClosedMessage, {}));
    if (!Preparing()) OpenPanel->Visible = true;
  }
  // An export's options start from the outline as the user sees it.
  FPreview->OutlineVisible = OutlineTree->Visible;
  // The browser window's inside, as the page last reported it.
  const int FW = std::clamp(Application().FormWidth() > 0 ? Application().FormWidth() : 1000, MinFormWidth,
                            MaxFormWidth);
  const int FH = std::clamp(Application().FormHeight() > 0 ? Application().FormHeight() : DefaultFormHeight,
                            MinFormHeight, MaxFormHeight);
  Width = FW;
  Height = FH;
  ToolBar->Width = FW;
  const bool Running = Preparing();
  // A click's job works on the preview itself: it is not read until the job has ended.
  const int Count = Running && FClickJob ? 0 : FPreview->PageCount();
  const TrepPreviewOptions Defaults;
  const TrepPreviewOptions& O = FReport && !Running ? FReport->PreviewOptions : Defaults;
  const TrepPreviewTools Tools = repPreviewTools(O);
  const TrepPreviewCommandState Cmd = repPreviewCommands(O, Running, Count, 0, false, false);

  PrintB->Visible = Tools.Print;
  OpenB->Visible = Tools.Open;
  SaveB->Visible = Tools.Save;
  FindB->Visible = Tools.Find;
  ZoomPlusB->Visible = ZoomMinusB->Visible = ZoomCB->Visible = ZoomE->Visible = Tools.ZoomButtons;
  FullScreenBtn->Visible = Tools.FullScreen;
  // The right menu stays for the reply that opened it.
  RightMenu->Visible = FRightMenuOpen && !Running;
  OutlinePopup->Visible = FOutlineMenuOpen && !Running && OutlineTree->Visible;
  OutlineB->Visible = ThumbB->Visible = Tools.Outline;
  HighlightEditableTB->Visible = Tools.HighlightEditable;
  // The check buttons look pressed while their pane shows, or their marks.
  for (auto [B, Down] : {std::pair{OutlineB, OutlineTree->Visible}, std::pair{ThumbB, Thumbnails->Visible},
                         std::pair{FindB, SearchPanel->Visible}, std::pair{HighlightEditableTB, FHighlightEditable}})
    B->Color = Down ? PressedColor : clNone;
  // Copy and paste as the right-click menu offers them.
  CopyCmd->Visible = O.Buttons.Contains(pbCopy) && O.AllowPreviewEdit;
  PasteCmd->Visible = O.Buttons.Contains(pbPaste) && O.AllowPreviewEdit;
  CopyCmd->Enabled = !Running && FPreview->SelectionList().Count() > 0;
  PasteCmd->Enabled = !Running && FPreview->SelectionList().Count() > 0;
  PasteTarget = PasteCmd->Visible ? PasteUploader : nullptr;
  PageSettingsB->Visible = Tools.PageSettings;
  FirstB->Visible = PriorB->Visible = NextB->Visible = LastB->Visible = PageE->Visible = OfNL->Visible = Tools.Navigator;
  for (TIWButton* B : {PrintB, SaveB, PdfB, FindB, PageSettingsB}) B->Enabled = Cmd.PageTools;
  OpenB->Enabled = Cmd.Open;
  PrefsB->Enabled = !Running;
  // "Cancel" only while a report is prepared; an export, a search or a dialog of the viewer
  // leaves it the Close it is.
  CancelB->Caption = ReportRuns() ? Res("clCancel") : Res("clClose");
  CancelB->Visible = ReportRuns() || Closable;

  // Tabs.
  for (TIWContainer* Strip : {static_cast<TIWContainer*>(TabList), static_cast<TIWContainer*>(TabStrip)})
    for (TIWControl* C : std::vector<TIWControl*>(Strip->Controls()))
      if (C != TabList) FreeComponent(C);
  TabStrip->Visible = !Running && FPreview->HasVisibleTabs();
  if (TabStrip->Visible) {
    TabStrip->Width = FW;
    TabList->SetBounds(0, 0, FW, TabStripHeight);
    int X = 4;
    // A tab's button and its close button: both act on tab I, then show what is current.
    const auto TabButton = [&](const std::string& Name, const std::string& Caption, int W,
                               void (TrepPreview::*Act)(int), int I) {
      auto* B = Add<TIWButton>(Name + std::to_string(I + 1), Name == "Tab" ? TabList : TabStrip);
      B->ZIndex = 1;
      B->Caption = Caption;
      B->SetBounds(X, 1, W, 22);
      B->OnClick = [this, Act, I](TIWControl*) {
        if (Preparing()) return;
        EndInPlaceEdit(true);
        ((*FPreview).*Act)(I);
        // Page numbers of another tab are other pages.
        ForgetPictures();
        RebuildOutline();
        UpdateView();
      };
      X += W + 2;
      return B;
    };
    for (int I = 0; I < FPreview->TabCount(); ++I) {
      const TrepPreviewTabItem& T = FPreview->Tab(I);
      // The report's own tab: a report read from the user's file has no file name of its own on
      // the server (nor, read from a stream, a name): the file's name it came from.
      std::string Caption = T.Caption.empty() ? T.Name : T.Caption;
      if (Caption.empty() && I == 0) Caption = FDocumentName;
      // The tab shown is the selected tab of the list, and the strip's one Tab stop; the arrow
      // keys walk to the others. The tabs show their pages in the workspace, which takes the
      // focus when the last detail tab is closed and the strip goes.
      const bool Current = I == FPreview->CurrentTab();
      TIWButton* Tab = TabButton("Tab", Caption, 150, &TrepPreview::SetCurrentTab, I);
      Tab->WidgetAttributes = {{"role", "tab"}, {"aria-selected", Current ? "true" : "false"},
                               {"tabindex", Current ? "0" : "-1"}, {"aria-controls", Workspace->ElementId()}};
      Tab->Font.Bold = Current;
      if (FPreview->TabClosable(I)) {
        TIWButton* Close = TabButton("TabClose", "x", 22, &TrepPreview::RemoveTab, I);
        Close->Hint = Res("vwCloseTab");
        Close->AccessibleName = Res("vwCloseNamedTab", {Caption});
        X += 2;
      }
    }
  }

  // The hits found are on the pages of the tab searched: another tab closes the search. A report
  // put aside has no tab until it is read back, with its search as its user left it.
  if (SearchPanel->Visible && !Running && !FParked && FPreview->CurrentTab() != FFindTab) SetFindVisible(false);

  // The panes, each beside its splitter; the user's widths leave the workspace at least half
  // the window.
  const int Top = ToolBarHeight + (TabStrip->Visible ? TabStripHeight : 0);
  const int PaneHeight = FH - Top - StatusHeight;
  const int Half = FW / 2 - SplitterWidth;
  const int OutlineWidth = std::clamp(FPaneWidth > 0 ? FPaneWidth : std::clamp(O.OutlineWidth, 80, 600) + 60,
                                      MinPaneWidth, Half);
  const int FindWidth = std::clamp(FFindWidth > 0 ? FFindWidth : SearchWidth, MinPaneWidth, Half);
  OutlineTree->SetBounds(0, Top, OutlineWidth, PaneHeight);
  Thumbnails->SetBounds(0, Top, OutlineWidth, PaneHeight);
  Splitter->Visible = OutlineTree->Visible || Thumbnails->Visible;
  Splitter->SetBounds(OutlineWidth, Top, SplitterWidth, PaneHeight);
  Splitter->MinLeft = MinPaneWidth;
  Splitter->MaxLeft = Half;
  const int Left = Splitter->Visible ? OutlineWidth + SplitterWidth : 0;
  const int Right = SearchPanel->Visible ? FindWidth + SplitterWidth : 0;
  SearchPanel->SetBounds(FW - FindWidth, Top, FindWidth, PaneHeight);
  for (TIWControl* C : {static_cast<TIWControl*>(edtFind), static_cast<TIWControl*>(trvFind)})
    C->Width = std::max(1, FindWidth - 20);
  FindSplitter->Visible = SearchPanel->Visible;
  FindSplitter->SetBounds(FW - FindWidth - SplitterWidth, Top, SplitterWidth, PaneHeight);
  FindSplitter->MinLeft = FW - Half - SplitterWidth;
  FindSplitter->MaxLeft = FW - MinPaneWidth - SplitterWidth;
  Workspace->SetBounds(Left, Top, FW - Left - Right, PaneHeight);
  StatusBar->SetBounds(4, FH - StatusHeight + 3, 300, 18);
  MessageBar->SetBounds(310, FH - StatusHeight + 3, FW - 320, 18);
  ProgressPanel->Visible = Running;
  ProgressTimer->Enabled = Running || ProgressTimer->Enabled;

  if (Running && FWorker.Queued() && FWorker.Question().empty()) {
    // Every job thread is busy (or this address's share of them): the job waits its turn, and
    // says so only while it is in the queue.
    const std::size_t Ahead = FWorker.Place() > 0 ? FWorker.Place() - 1 : 0;
    if (!FWaitShown) FCaptionBeforeWait = LMessage->Caption;
    FWaitShown = true;
    LMessage->Caption = "Waiting for a free worker (" + std::to_string(Ahead) + " ahead)...";
    ShowBar(false);
    StatusBar->Caption = LMessage->Caption;
    MessageBar->Caption = "";
    UpdatePanels();
    return;
  }
  // Out of the queue: the job's own caption again, until its progress says more.
  if (std::exchange(FWaitShown, false)) LMessage->Caption = FCaptionBeforeWait;
  if (Running && (FExporting || FSearching)) {
    // The export and the search work on finished pages: the view stays; only the export's
    // options may be asked.
    ProgressPanel->Visible = FWorker.Question().empty();
    if (FSearching) {
      LMessage->Caption = "Searching page " + std::to_string(std::min(Count, FWorker.ProgressCount() + 1)) + " of " +
                          std::to_string(Count) + "...";
      ShowBar(false);
    } else {
      ShowProgress();
    }
    // The page line keeps the pages shown; the progress window says what runs. A question
    // (the export's options) leaves no progress in the status line.
    StatusBar->Caption = Count > 0 ? repPageStatusText(FPreview->PageNo(), Count, false) : "";
    MessageBar->Caption = FWorker.Question().empty() ? LMessage->Caption : "";
    UpdatePanels();
    return;
  }
  if (Running) {
    // A question of the engine waits: its panel instead of the progress window.
    ProgressPanel->Visible = FWorker.Question().empty();
    UpdatePanels();
    const int Done = FWorker.ProgressCount();
    ShowProgress();
    // "First pass" belongs to the first of two passes; any other preparation counts its pages.
    // A click's job prepares pages the view does not show yet: no count until it has ended.
    StatusBar->Caption = Done > 0 && !FClickJob ? repPageStatusText(std::max(1, FPreview->PageNo()), Done,
                                                                    FWorker.ProgressText() == "first")
                                                : "";
    // The pages shown stay until the click's report is prepared.
    if (FClickJob) return;
    RenderRunningPage();
    RenderThumbnails();
    // No page yet (a dialog page waits, say): page 0 of 0, as in an empty viewer. A report made
    // again says the page it comes back at.
    if (FRemadeView) PageE->Text = FPageAsked.empty() ? std::to_string(FRemadeView->PageNo) : FPageAsked;
    else PageE->Text = std::to_string(FRunningCount > 0 ? std::max(1, FPreview->PageNo()) : 0);
    OfNL->Caption = rt::Format(Res("clOf"), {rt::TVarRec::Integer(FRunningCount)});
    MessageBar->Caption = "";
    return;
  }

  // The thumbnails are laid out beside the strip's own scroll bar.
  const int ThumbWidth = std::max(1, Thumbnails->Width - FPreview->ScrollBarWidth);
  if (FPreview->Workspace().ClientWidth() != Workspace->Width || FPreview->Workspace().ClientHeight() != Workspace->Height ||
      FPreview->Thumbnail().ClientWidth() != ThumbWidth || FPreview->Thumbnail().ClientHeight() != Thumbnails->Height) {
    FPreview->Workspace().Resize(Workspace->Width, Workspace->Height);
    FPreview->Thumbnail().Resize(ThumbWidth, Thumbnails->Height);
    FPreview->UpdatePages();
  }
  // Zoom box: the items, with the zoom in effect first when it is none of them.
  ZoomCB->Items = repZoomItems();
  const std::string ZT = repZoomText(FPreview->Zoom());
  if (FPreview->ZoomMode() == zmPageWidth) ZoomCB->ItemIndex = 6;
  else if (FPreview->ZoomMode() == zmWholePage) ZoomCB->ItemIndex = 7;
  else ZoomCB->SetText(ZT);
  ZoomE->Text = ZT;
  // No pages: page 0 of 0.
  PageE->Text = std::to_string(Count > 0 ? FPreview->PageNo() : 0);
  OfNL->Caption = rt::Format(Res("clOf"), {rt::TVarRec::Integer(Count)});
  StatusBar->Caption = Count > 0 ? repPageStatusText(FPreview->PageNo(), Count, false) : "";
  // A viewer without its report says why: put aside (it comes back at the next click) or closed.
  const bool Boxed = FAsideBoxed.first == Application().RequestSerial() && FAsideBoxed.second == FAsideNote;
  MessageBar->Caption = !FReport && !FAsideNote.empty() && !Boxed ? FAsideNote : FPreview->MessageText();
  Title = FDocumentName.empty() ? ResourceString(100) : ResourceString(100) + " - " + FDocumentName;
  {
    // Drawing a page builds its objects: counted against the viewer's place as they are built.
    rt::TMemoryAccountScope Memory(FMemory.get());
    try {
      RenderPages();
      RenderThumbnails();
    } catch (const rt::EDiskFull& E) {
      // The pages it holds on disk found no room: nothing is lost, the page is drawn at a later
      // request once there is room, and the request ends as usual.
      Application().ShowMessage(Res("vwPageNotShown", {E.what()}));
    } catch (const std::exception&) {
      // The account refused (whatever the drawing made of it): the report is closed below.
      if (!FMemory->Refused()) throw;
    }
  }
  if (CloseForMemory()) {
    UpdateView();
    return;
  }
  // A page drawn blank because its file no longer gives it is not shown as a page.
  if (PagesLost()) return;
  UpdatePanels();
  // The pictures are drawn: the pages built for them are made again when next needed, so that
  // a session between its clicks holds its report's pages as read, not built. A selection or
  // an edit holds objects of its page, which stays.
  if (!InPlaceEditing() && FPreview->SelectionList().Count() == 0)
    if (auto* Pages = dynamic_cast<TrepPreviewPages*>(ShownPages())) Pages->ReleaseBuiltPages();
  GiveBackGrownRoom();
  // Its user sees the pages from now on, however long the reply took to make.
  Seen();
}

std::string ViewerFilesFolder() { return repSettingsFolder() + "files/"; }

}  // namespace webapp
