/*
 * Keeps the bookkeeping of a PDF export: fonts with subset tags and subset TrueType data, reserved
 * object numbers with their output offsets, images deduplicated by content hash, and per-page font
 * and image lists. A process-wide registry behind one mutex holds the faces whose bold or italic
 * must be drawn by simulation, and per-size width factors for some faces. PDFFontSize keeps its
 * last answer per thread and drops it whenever a version counter, raised by each added correction,
 * has moved. Simulated bold is written as a fill-and-stroke render mode with a line width, and
 * simulated italic as a shear matrix.
 */
#include "report/pdf/repExportPDFObjects.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/gfx/FontFace.h"
#include "platform/gfx/GlyphCache.h"
#include "platform/rt/SysUtils.h"
#include "report/pdf/repTrueTypeCollection.h"
#include "report/pdf/repmd5.h"

// ---- TrepPDFFont

std::string TrepPDFFont::GetFontName() const {
  // The family without blanks, and the style as the usual suffix.
  std::string Base;
  // Bytes at or below space, at or above 127, PDF delimiters and '#' are dropped so the result can
  // be written as a PDF name without escaping; a family "My Face (Web)" becomes "MyFaceWeb".
  for (unsigned char C : Face()->Family()) {
    if (C <= 32 || C >= 127 || std::strchr("()<>[]{}/%#", C)) continue;
    Base += static_cast<char>(C);
  }
  // A family made only of dropped bytes still gives a base name, so the result is never a bare tag
  // and "+".
  if (Base.empty()) Base = "Font";
  if (Face()->Bold() && Face()->Italic()) Base += ",BoldItalic";
  else if (Face()->Bold()) Base += ",Bold";
  else if (Face()->Italic()) Base += ",Italic";
  // The tag: six capitals from the digest of the used glyphs.
  std::string Glyphs;
  // Each glyph index goes in high byte first, so the digest depends on the glyph values and on the
  // order UsedAlphabet yields them.
  for (std::uint16_t G : UsedAlphabet()) {
    Glyphs += static_cast<char>(G >> 8);
    Glyphs += static_cast<char>(G & 0xFF);
  }
  std::uint8_t Digest[16];
  MD5Bytes(Glyphs.data(), Glyphs.size(), Digest);
  std::string Tag;
  // Each of the first six digest bytes is taken modulo 26 onto 'A'..'Z'; a byte of 200 gives 200 %
  // 26 = 18, the letter 'S'. The same glyph list therefore always gives the same tag.
  for (int I = 0; I < 6; ++I) Tag += static_cast<char>('A' + Digest[I] % 26);
  return Tag + "+" + Base;
}

// Returns an empty vector when the file data is under four bytes, the collection holds no fonts,
// or the face index is past the last font.
std::vector<std::uint8_t> TrepPDFFont::PackTTFFont() const {
  std::vector<std::uint8_t> Data = Face()->FileData();
  if (Data.size() < 4) return {};
  TrueTypeCollection Collection;
  Collection.Initialize(Data.data(), Data.size());
  if (Collection.fonts_collection.empty()) return {};
  // A negative face index is treated as the first face.
  const std::size_t Index = static_cast<std::size_t>(std::max(0, Face()->FaceIndex()));
  if (Index >= Collection.fonts_collection.size()) return {};
  // A PDF reader draws glyphs by index: layout, kerning, bitmap, glyph-name and signature tables
  // are of no use to it and would only make every document larger (the glyph names of a CJK
  // face alone are half a megabyte).
  static const std::vector<std::string> LeftOut{"GSUB", "GPOS", "GDEF", "BASE", "JSTF", "MATH", "kern", "morx",
                                                "feat", "FFTM", "DSIG", "EBLC", "EBDT", "EBSC", "hdmx", "VDMX",
                                                "LTSH", "PCLT", "vhea", "vmtx", "gasp", "meta", "post"};
  // The pointer stays owned by Collection, which lives to the end of this function and so outlasts
  // PackFont.
  TrueTypeFont* Face = Collection.fonts_collection[Index].get();
  Face->PrepareFont(LeftOut);
  return Collection.PackFont(Face, UsedAlphabet());
}

// ---- TPDFObjectsHelper

void TPDFObjectsHelper::Clear() {
  // Font pointers returned by GetGlobalFont are owned by FFonts and dangle after this.
  FFonts.clear();
  FFontOfFace.clear();
  FPageFonts.clear();
  FXRef.clear();
}

// Reserves the next object number by recording the current output position (0 without a Position
// callback); the first call returns 1, since PDF object 0 is the free-list head.
int TPDFObjectsHelper::UpdateXRef() {
  FXRef.push_back(Position ? Position() : 0);
  return static_cast<int>(FXRef.size());
}

// Rewrites the offset of an already reserved object once its body is written; 0 or a number past
// the last reserved one throws.
void TPDFObjectsHelper::SetXRef(int Number) {
  if (Number < 1 || static_cast<std::size_t>(Number) > FXRef.size())
    throw rt::Exception("PDF object " + std::to_string(Number) + " was never reserved");
  FXRef[static_cast<std::size_t>(Number - 1)] = Position ? Position() : 0;
}

// One font object per face pointer: repeated calls with the same face return the same object.
// Resource names follow creation order, /F0, /F1 and so on, so each is unique until Clear.
TrepPDFFont* TPDFObjectsHelper::GetGlobalFont(const gfx::TFontFace* Face) {
  auto It = FFontOfFace.find(Face);
  if (It != FFontOfFace.end()) return It->second;
  if (FFonts.size() >= MaxPDFFonts) throw rt::Exception("Too many fonts in one PDF document");
  auto Font = std::make_unique<TrepPDFFont>(Face);
  Font->Name = "/F" + std::to_string(FFonts.size());
  TrepPDFFont* Result = Font.get();
  FFonts.push_back(std::move(Font));
  FFontOfFace.emplace(Face, Result);
  return Result;
}

// Linear search by hash; the result is an index into FXObjects, not an object number, or -1 when
// no equal image was added.
int TPDFObjectsHelper::FindXObject(const TrepPDFXObjectHash& Hash) const {
  for (std::size_t I = 0; I < FXObjects.size(); ++I)
    if (FXObjects[I].Hash == Hash) return static_cast<int>(I);
  return -1;
}

// Does not look for an equal hash, which is FindXObject's job; the returned index is what
// AddUsedObject takes.
int TPDFObjectsHelper::AddXObject(int Id, const TrepPDFXObjectHash& Hash) {
  if (FXObjects.size() >= MaxPDFImages) throw rt::Exception("Too many images in one PDF document");
  FXObjects.push_back({Id, Hash});
  return static_cast<int>(FXObjects.size() - 1);
}

// Keeps first-use order and ignores repeats, so each index appears once.
void TPDFObjectsHelper::AddUsedObject(int Index) {
  if (std::find(FUsedXObjects.begin(), FUsedXObjects.end(), Index) == FUsedXObjects.end())
    FUsedXObjects.push_back(Index);
}

void TPDFObjectsHelper::AddPageFont(TrepPDFFont* Font) {
  // Same rule for fonts, compared by pointer.
  if (std::find(FPageFonts.begin(), FPageFonts.end(), Font) == FPageFonts.end()) FPageFonts.push_back(Font);
}

// ---- Simulated styles and corrections

namespace {

// Correction lookups fold names with std::tolower, so letter case of ASCII names does not matter.
std::string FoldedName(const std::string& Name) {
  std::string R = Name;
  for (char& C : R) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return R;
}

// Both registries share one lock and are filled with defaults when FontLists first builds them.
struct TFontLists {
  std::mutex Lock;
  TPDFFontSimulationList Simulations;
  TPDFFontCorrectionList Corrections;
  TFontLists() {
    const gfx::TFontStyles BoldItalic = gfx::FontStyles({gfx::fsBold, gfx::fsItalic});
    // Each of these names gets both bold and italic simulated.
    for (const char* Name : {"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF", "\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF",
                             "\uFF2D\uFF33 \u660E\u671D", "\uFF2D\uFF33 \uFF30\u660E\u671D", "MS UI Gothic", "Arial Black"})
      Simulations.AddFont(Name, BoldItalic);
    // This face gets only italic simulated.
    Simulations.AddFont("Tahoma", gfx::FontStyles({gfx::fsItalic}));
    // Monospaced faces whose advances at small sizes need a nudge to match the screen layout.
    struct TRow {
      const char* Name;
      // Factors[0] is size 6 and Factors[9] size 15; size 8 in the first row reads Factors[2],
      // 1.012.
      double Factors[10];  // sizes 6 .. 15
    };
    const TRow Rows[] = {
        {"Consolas", {0.986, 1.002, 1.012, 0.997, 1.008, 1.016, 1.002, 0.994, 1.002, 1.007}},
        {"Courier New", {1.004, 1.005, 1.002, 1.003, 1.004, 1.002, 1.004, 1.004, 1.004, 1.003}},
        {"Lucida Console", {1.0, 1.0, 0.998, 0.998, 0.998, 0.998, 0.999, 0.999, 1.0, 0.998}},
    };
    for (const TRow& R : Rows)
      for (int Size = 6; Size <= 15; ++Size) Corrections.AddCorrection(R.Name, Size, R.Factors[Size - 6]);
  }
};

// A function-local static, built once even when first reached from several threads.
TFontLists& FontLists() {
  static TFontLists L;
  return L;
}

} // namespace

void TPDFFontSimulationList::AddFont(const std::string& Name, gfx::TFontStyles FontStyles) {
  // An empty style set adds nothing; a name already listed has the styles merged instead of a
  // second entry.
  if (FontStyles == 0) return;
  for (auto& S : FItems)
    if (S->IsName(Name)) {
      S->AddStyles(FontStyles);
      return;
    }
  FItems.push_back(std::make_unique<TPDFFontSimulation>(Name, FontStyles));
}

const TPDFFontSimulation* TPDFFontSimulationList::FindSimulation(const std::string& Name) const {
  for (const auto& S : FItems)
    if (S->IsName(Name)) return S.get();
  return nullptr;
}

bool TPDFFontSimulationList::IsNeedsBold(const std::string& Name) const {
  const TPDFFontSimulation* S = FindSimulation(Name);
  return S && S->IsStyle(gfx::fsBold);
}

bool TPDFFontSimulationList::IsNeedsItalic(const std::string& Name) const {
  const TPDFFontSimulation* S = FindSimulation(Name);
  return S && S->IsStyle(gfx::fsItalic);
}

double TPDFFontCorrection::GetCorrection(int Index) const {
  // Sizes below 0 or above 64 read as 1.0, no correction, and SetCorrection ignores them.
  return Index < 0 || Index > 64 ? 1.0 : FCorrection[static_cast<std::size_t>(Index)];
}

void TPDFFontCorrection::SetCorrection(int Index, double Value) {
  if (Index >= 0 && Index <= 64) FCorrection[static_cast<std::size_t>(Index)] = Value;
}

void TPDFFontCorrectionList::AddCorrection(const std::string& FontName, int FontSize, double Factor) {
  // operator[] makes an empty slot for a new folded name; the correction object is created once
  // and then shared by later sizes.
  auto& C = FItems[FoldedName(FontName)];
  if (!C) C = std::make_unique<TPDFFontCorrection>();
  C->SetCorrection(FontSize, Factor);
}

void TPDFFontCorrectionList::DeleteCorrection(const std::string& FontName) { FItems.erase(FoldedName(FontName)); }

double TPDFFontCorrectionList::GetCorrection(const std::string& FontName, int FontSize) const {
  auto It = FItems.find(FoldedName(FontName));
  return It == FItems.end() ? 1.0 : It->second->GetCorrection(FontSize);
}

void AddFontSimulation(const std::string& Name, gfx::TFontStyles FontStyles) {
  TFontLists& L = FontLists();
  // Each public entry point takes the lock, so the registries may be changed while other threads
  // export.
  std::lock_guard<std::mutex> G(L.Lock);
  L.Simulations.AddFont(Name, FontStyles);
}

namespace {
// Counts the changes to the corrections, so that an answer kept from before one is not used.
std::atomic<unsigned> CorrectionsVersion{0};
} // namespace

void AddFontCorrection(const std::string& FontName, int FontSize, double Factor) {
  TFontLists& L = FontLists();
  std::lock_guard<std::mutex> G(L.Lock);
  L.Corrections.AddCorrection(FontName, FontSize, Factor);
  // Raised after the change; release ordering pairs with the acquire load in PDFFontSize.
  CorrectionsVersion.fetch_add(1, std::memory_order_release);
}

double FontCorrectionFactor(const std::string& Name, int Size) {
  TFontLists& L = FontLists();
  std::lock_guard<std::mutex> G(L.Lock);
  return L.Corrections.GetCorrection(Name, Size);
}

gfx::TFontStyles SimulatedFontStyle(const gfx::TFont& Font) {
  gfx::TFontStyles S = Font.Style();
  TFontLists& L = FontLists();
  std::lock_guard<std::mutex> G(L.Lock);
  // A style that must be simulated is cleared from the returned set, so a caller choosing a face
  // by it takes the plain face and draws the style itself.
  if (gfx::HasStyle(S, gfx::fsBold) && L.Simulations.IsNeedsBold(Font.Name())) S &= ~(1u << gfx::fsBold);
  if (gfx::HasStyle(S, gfx::fsItalic) && L.Simulations.IsNeedsItalic(Font.Name())) S &= ~(1u << gfx::fsItalic);
  return S;
}

double TrepPDFFont::SpaceAdjustment(const TRemapedString& RS, double TextWidth, double FontSize) {
  // Example: Width 5000, TextWidth 40 at size 10 gives 40 * 1000 / 10 = 4000, and with 2 spaces
  // (5000 - 4000) / 2 = 500 per space. At size 0 the whole width is shared among the spaces.
  if (RS.SpacesCount == 0) return 0;
  if (FontSize == 0) return static_cast<double>(RS.Width) / RS.SpacesCount;
  return (RS.Width - TextWidth * 1000 / FontSize) / RS.SpacesCount;
}

double PDFFontSize(const gfx::TFont& Font) {
  // The last answer of this thread: text comes in long runs of one font.
  thread_local struct {
    std::string Name;
    int Size = 0;
    unsigned Version = 0;
    bool Known = false;
    double Value = 0;
  } Last;
  const unsigned Version = CorrectionsVersion.load(std::memory_order_acquire);
  // All four fields must match, and the version check drops the kept answer after any
  // AddFontCorrection in any thread.
  if (Last.Known && Last.Size == Font.Size() && Last.Version == Version && Last.Name == Font.Name()) return Last.Value;
  const double V = Font.Size() * 0.9964722222222222 * FontCorrectionFactor(Font.Name(), Font.Size());
  // Three decimals: V = 9.9645 gives 9964.5, rounded to the even 9964, so 9.964.
  const double R = std::nearbyint(V * 1000) / 1000;  // ties to even in the default rounding mode
  Last.Name = Font.Name();
  Last.Size = Font.Size();
  Last.Version = Version;
  Last.Value = R;
  Last.Known = true;
  return R;
}

bool BoldSimulationText(const gfx::TFont& Font, const gfx::TFontFace* Face, std::string& Text) {
  Text.clear();
  // Nothing is written when bold was not asked for, there is no face, or the face is bold already.
  if (!gfx::HasStyle(Font.Style(), gfx::fsBold) || !Face || Face->Bold()) return false;
  // With no font color, black is used for the stroke.
  const gfx::TColor C = Font.Color() == gfx::clNone ? gfx::clBlack : Font.Color();
  // The viewer's raster canvas grows such glyphs by the same share of the em.
  Text = "2 Tr " + PDFFixed(static_cast<double>(Font.Size()) / gfx::ThickeningPerEm, 2) + " w " + PDFColorText(C) +
         " RG";
  return true;
}

bool ItalicSimulationText(const gfx::TFont& Font, const gfx::TFontFace* Face, std::string& Text) {
  Text.clear();
  if (!gfx::HasStyle(Font.Style(), gfx::fsItalic) || !Face || Face->Italic()) return false;
  // Only the first four matrix entries are given; the 0.25 shear moves a point one unit up a
  // quarter unit to the right.
  Text = "1 0 0.25 1";
  return true;
}
