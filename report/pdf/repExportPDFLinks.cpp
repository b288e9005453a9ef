// Navigation in the PDF: link annotations for views with a hyperlink or URL, and the report
// outline as the document outline. Links are numbered while their page is written (the page
// lists them under /Annots) and written at the end with the outline.
#include <cmath>
#include <unordered_map>

#include "platform/rt/SysUtils.h"
#include "platform/rt/Unicode.h"
#include "report/engine/repPreviewPages.h"
#include "report/engine/repXML.h"
#include "report/pdf/repExportPDF.h"

namespace {

// A link's address as a URI holds 7-bit ASCII only: every other byte of the UTF-8 text (and
// blanks and controls, which no URI holds either) is percent-encoded. Readers take any other
// string (UTF-16 ones included) for a name of a local file.
std::string URIText(const std::string& Address) {
  static const char* Hex = "0123456789ABCDEF";
  std::string R;
  R.reserve(Address.size());
  for (unsigned char C : Address) {
    if (C > 32 && C < 127) {
      R += static_cast<char>(C);
    } else {
      R += '%';
      R += Hex[C >> 4];
      R += Hex[C & 15];
    }
  }
  return R;
}

int RoundInt(double V) {
  if (!std::isfinite(V)) return 0;
  return static_cast<int>(std::lround(std::clamp(V, -1e9, 1e9)));
}

// The page index a page-number link names; a text that is no number names no page, so the link
// goes nowhere instead of failing the whole document.
int LinkPageIndex(const std::string& Text) {
  int N = 0;
  return rt::TryStrToInt(rt::Trim(Text), N) && N > 0 ? N - 1 : -1;
}

} // namespace

void TrepPDFExport::AddViewLink(TrepView* View) {
  const TrepHyperlink& Link = View->Hyperlink();
  if (!Link.Value.empty()) {
    switch (Link.Kind) {
    case hkURL: AddURLAnnotation(Link.Value); break;
    case hkAnchor: AddAnchorAnnotation(Link.Value); break;
    case hkPageNumber: AddPageAnnotation(LinkPageIndex(Link.Value), 0); break;
    default: break;
    }
    return;
  }
  const std::string& URL = View->URL();
  if (URL.empty()) return;
  if (URL[0] == '#')
    AddAnchorAnnotation(URL.substr(1));
  else if (URL[0] == '@')
    AddPageAnnotation(LinkPageIndex(URL.substr(1)), 0);
  else
    AddURLAnnotation(URL);
}

void TrepPDFExport::AddAnchorAnnotation(const std::string& Name) {
  auto* Pages = Report != nullptr ? dynamic_cast<TrepPreviewPages*>(Report->PreviewPages()) : nullptr;
  TrepXMLItem* Anchor = Pages != nullptr ? Pages->FindAnchor(Name) : nullptr;
  if (Anchor == nullptr) return;
  int Page = 0;
  double Top = 0;
  if (!rt::TryStrToInt(rt::Utf16ToUtf8(Anchor->Prop("page")), Page)) return;
  if (!rt::TryStrToFloat(rt::Utf16ToUtf8(Anchor->Prop("top")), Top)) Top = 0;
  AddPageAnnotation(Page, Top);
}

TrepPDFExport::TrepPDFAnnot& TrepPDFExport::NewAnnotation() {
  if (FAnnots.size() >= MaxAnnotations) throw rt::Exception("Too many links for one PDF document");
  TrepPDFAnnot A;
  A.Number = FPOH.UpdateXRef();
  A.Rect = stLeft() + " " + stBottom() + " " + stRight() + " " + stTop();
  FPageAnnots += ObjRefText(A.Number) + "\r\n";
  FAnnots.push_back(std::move(A));
  return FAnnots.back();
}

void TrepPDFExport::AddURLAnnotation(const std::string& Address) {
  TrepPDFAnnot& A = NewAnnotation();
  A.Address = rt::Trim(Address);
}

void TrepPDFExport::AddPageAnnotation(int Page, double Y) {
  TrepPDFAnnot& A = NewAnnotation();
  A.DestPage = Page;
  A.DestY = RoundInt(PixelsToPDFY(Y));
}

void TrepPDFExport::WriteLinkAnnotations() {
  for (const TrepPDFAnnot& A : FAnnots) {
    FPOH.SetXRef(A.Number);
    Line(ObjNumberText(A.Number));
    Line("<<");
    Line("/Type /Annot");
    Line("/Subtype /Link");
    if (IsPDFA()) Line("/F 4");
    Line("/Rect [" + A.Rect + "]");
    if (A.DestPage < 0 && !A.Address.empty()) {
      Line("/BS << /W 0 >>");
      Line("/A <<");
      const std::string URI = URIText(A.Address);
      if (FProtection)
        Line("/URI (" + FSecurity.EncryptString(URI, A.Number) + ")");
      else
        Line("/URI (" + TrepPDFSecurity::EscapeLiteralString(URI) + ")");
      Line("/Type /Action");
      Line("/S /URI");
      Line(">>");
    } else {
      // The target is a prepared page; a page this export left out gets no destination.
      const int K = ExportedPageOf(A.DestPage);
      if (K >= 0) {
        Line("/Border [16 16 0]");
        Line("/Dest [" + ObjRefText(FPagesRef[static_cast<std::size_t>(K)]) + " /XYZ null " +
             std::to_string(A.DestY) + " null]");
      }
    }
    Line(">>");
    Line("endobj");
  }
}

int TrepPDFExport::ExportedPageOf(int PreparedIndex) const {
  for (std::size_t K = 0; K < FExportedPages.size() && K < FPagesRef.size(); ++K)
    if (FExportedPages[K] == PreparedIndex) return static_cast<int>(K);
  return -1;
}

int TrepPDFExport::WriteOutline() {
  TrepCustomOutline* O = Report != nullptr && Report->PreviewPages() != nullptr ? Report->PreviewPages()->Outline()
                                                                                : nullptr;
  if (O == nullptr) return 0;
  struct TNode {
    std::string Title;
    int Page = -1, Top = 0, Parent = -1, Prev = -1, Next = -1, First = -1, Last = -1, Count = 0, Depth = 0;
  };
  // Entries in depth-first order, the order they are numbered and written in. An entry on a
  // page this export leaves out is not written, but its entries that point into exported pages
  // are: they take its place among its siblings (a range of pages from the middle of a report
  // keeps the headings under a chapter that begins before the range).
  std::vector<TNode> Nodes;
  int RootFirst = -1, RootLast = -1, RootCount = 0;
  // Prepared page index to exported page index, looked up once per entry.
  std::unordered_map<int, int> Exported;
  for (std::size_t K = 0; K < FExportedPages.size() && K < FPagesRef.size(); ++K)
    Exported.emplace(FExportedPages[K], static_cast<int>(K));
  struct TWalk {
    TrepCustomOutline* O;
    const std::unordered_map<int, int>& Exported;
    std::vector<TNode>& Nodes;
    int& RootFirst;
    int& RootLast;
    int& RootCount;
    // The entries of the current level under Parent; Prev is the last entry written under
    // Parent so far, which a lifted entry follows.
    void Level(int Parent, int Depth, int& Prev) {
      const int Count = O->Count();
      for (int I = 0; I < Count; ++I) {
        if (Nodes.size() >= MaxOutlineItems) return;
        std::string Text;
        int Page = 0, Top = 0;
        O->GetItem(I, Text, Page, Top);
        if (Exported.find(Page) == Exported.end()) {
          if (Depth + 1 < MaxOutlineDepth) {
            O->LevelDown(I);
            Level(Parent, Depth + 1, Prev);
            O->LevelUp();
          }
          continue;
        }
        const int N = static_cast<int>(Nodes.size());
        TNode Node;
        Node.Title = Text;
        Node.Page = Page;
        Node.Top = Top;
        Node.Parent = Parent;
        Node.Prev = Prev;
        Node.Depth = Depth;
        Nodes.push_back(std::move(Node));
        if (Prev >= 0)
          Nodes[static_cast<std::size_t>(Prev)].Next = N;
        else if (Parent >= 0)
          Nodes[static_cast<std::size_t>(Parent)].First = N;
        else
          RootFirst = N;
        if (Parent >= 0) {
          Nodes[static_cast<std::size_t>(Parent)].Last = N;
          ++Nodes[static_cast<std::size_t>(Parent)].Count;
        } else {
          RootLast = N;
          ++RootCount;
        }
        Prev = N;
        if (Depth + 1 < MaxOutlineDepth) {
          O->LevelDown(I);
          int ChildPrev = -1;
          Level(N, Depth + 1, ChildPrev);
          O->LevelUp();
        }
      }
    }
  } Walk{O, Exported, Nodes, RootFirst, RootLast, RootCount};
  O->LevelRoot();
  int RootPrev = -1;
  Walk.Level(-1, 0, RootPrev);
  O->LevelRoot();
  if (Nodes.empty()) return 0;

  const int Root = FPOH.UpdateXRef();
  auto Ref = [Root](int N) { return ObjRefText(Root + 1 + N); };
  Line(ObjNumberText(Root));
  Line("<<");
  Line("/Type /Outlines");
  Line("/Count " + std::to_string(Nodes.size()));
  Line("/First " + Ref(RootFirst));
  Line("/Last " + Ref(RootLast));
  Line(">>");
  Line("endobj");
  (void)RootCount;
  for (std::size_t I = 0; I < Nodes.size(); ++I) {
    const TNode& N = Nodes[I];
    const int Number = FPOH.UpdateXRef();
    Line(ObjNumberText(Number));
    Line("<<");
    Line("/Title " + TextStringToPDF(N.Title, Number));
    Line("/Parent " + (N.Parent >= 0 ? Ref(N.Parent) : ObjRefText(Root)));
    if (N.Prev >= 0) Line("/Prev " + Ref(N.Prev));
    if (N.Next >= 0) Line("/Next " + Ref(N.Next));
    if (N.First >= 0) {
      Line("/First " + Ref(N.First));
      Line("/Last " + Ref(N.Last));
      Line("/Count " + std::to_string(N.Count));
    }
    const auto At = Exported.find(N.Page);
    const int K = At == Exported.end() ? -1 : At->second;
    if (K >= 0)
      Line("/Dest [" + ObjRefText(FPagesRef[static_cast<std::size_t>(K)]) + " /XYZ 0 " +
           std::to_string(RoundInt(FPageHeights[static_cast<std::size_t>(K)] - N.Top * 0.75)) + " 0]");
    Line(">>");
    Line("endobj");
  }
  return Root;
}
