#include "platform/gfx/FontData.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "platform/gfx/FontFace.h"

namespace gfx {

namespace {

struct PatternDeleter {
  void operator()(FcPattern* P) const { FcPatternDestroy(P); }
};
struct FontSetDeleter {
  void operator()(FcFontSet* S) const { FcFontSetDestroy(S); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;
using FontSetPtr = std::unique_ptr<FcFontSet, FontSetDeleter>;

// The process's own font configuration, read once and released at exit (the library's default
// configuration would never be released).
class TFontConfig {
public:
  TFontConfig() : FConfig(FcInitLoadConfigAndFonts()) {}
  ~TFontConfig() {
    if (FConfig) FcConfigDestroy(FConfig);
  }
  TFontConfig(const TFontConfig&) = delete;
  TFontConfig& operator=(const TFontConfig&) = delete;
  FcConfig* Get() const { return FConfig; }

private:
  FcConfig* FConfig;
};

FcConfig* Config() {
  static const TFontConfig C;
  return C.Get();
}

std::string StringOf(FcPattern* P, const char* Object) {
  FcChar8* S = nullptr;
  return FcPatternGetString(P, Object, 0, &S) == FcResultMatch && S ? reinterpret_cast<const char*>(S)
                                                                     : std::string();
}

// Only files with TrueType tables have font data to hand out (bitmap and Type 1 fonts do not).
bool IsSfnt(FcPattern* P) {
  const std::string Format = StringOf(P, FC_FONTFORMAT);
  return Format == "TrueType" || Format == "CFF";
}

bool HasFamily(FcPattern* P, const std::string& Family) {
  FcChar8* S = nullptr;
  for (int I = 0; FcPatternGetString(P, FC_FAMILY, I, &S) == FcResultMatch; ++I)
    if (S && FcStrCmpIgnoreCase(S, reinterpret_cast<const FcChar8*>(Family.c_str())) == 0) return true;
  return false;
}

// The best file fontconfig has for the family; with Exact only a face of that very family.
bool Match(const std::string& Family, bool Bold, bool Italic, bool Exact, TFontFile& File) {
  FcConfig* Cfg = Config();
  if (!Cfg) return false;
  PatternPtr Pattern(FcPatternCreate());
  if (!Pattern) return false;
  FcPatternAddString(Pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(Family.c_str()));
  FcPatternAddInteger(Pattern.get(), FC_WEIGHT, Bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(Pattern.get(), FC_SLANT, Italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(Pattern.get(), FC_SCALABLE, FcTrue);
  FcConfigSubstitute(Cfg, Pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(Pattern.get());
  FcResult Result;
  FontSetPtr Sorted(FcFontSort(Cfg, Pattern.get(), FcTrue, nullptr, &Result));
  if (!Sorted) return false;
  for (int I = 0; I < Sorted->nfont; ++I) {
    FcPattern* Candidate = Sorted->fonts[I];
    if (!IsSfnt(Candidate)) continue;
    if (Exact && !HasFamily(Candidate, Family)) return false;
    File.FileName = StringOf(Candidate, FC_FILE);
    if (File.FileName.empty()) continue;
    int Index = 0;
    FcPatternGetInteger(Candidate, FC_INDEX, 0, &Index);
    File.FaceIndex = Index & 0xFFFF;  // the high bits name a variation instance
    File.Family = StringOf(Candidate, FC_FAMILY);
    return true;
  }
  return false;
}

} // namespace

bool FindFontFile(const std::string& Family, bool Bold, bool Italic, TFontFile& File) {
  const std::string Resolved = ResolveFontFamily(Family);
  return Match(Resolved, Bold, Italic, true, File) || Match(HumanistSansFamily, Bold, Italic, false, File);
}

namespace {

std::string LowerAscii(std::string S) {
  for (char& C : S)
    if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
  return S;
}

// The words of a family name in lower case ("Noto Sans Thai": noto, sans, thai).
std::vector<std::string> WordsOf(const std::string& Family) {
  std::vector<std::string> Words;
  std::string W;
  for (char C : LowerAscii(Family) + " ")
    if (C == ' ' || C == '-' || C == '_') {
      if (!W.empty()) Words.push_back(std::move(W));
      W.clear();
    } else {
      W += C;
    }
  return Words;
}

double NumberOf(FcPattern* P, const char* Object, double Default) {
  int I = 0;
  double D = 0;
  if (FcPatternGetInteger(P, Object, 0, &I) == FcResultMatch) return I;
  if (FcPatternGetDouble(P, Object, 0, &D) == FcResultMatch) return D;
  return Default;
}

// Every installed face with TrueType tables and the characters it has, for finding a face by
// what it covers. Read from fontconfig once; what each block of 256 code points prefers is worked
// out on first use for each family and style asked, and kept: the blocks are bounded by Unicode,
// the families by what is installed.
class TCoverage {
public:
  // The configuration is made first, so that it outlives the font list at exit.
  TCoverage() {
    FcConfig* Cfg = Config();
    if (!Cfg) return;
    PatternPtr Pattern(FcPatternCreate());
    std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> Objects(
        FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_FONTFORMAT, FC_CHARSET, FC_WEIGHT, FC_SLANT, nullptr),
        &FcObjectSetDestroy);
    if (!Pattern || !Objects) return;
    FcPatternAddBool(Pattern.get(), FC_SCALABLE, FcTrue);
    FFonts.reset(FcFontList(Cfg, Pattern.get(), Objects.get()));
    if (!FFonts) return;
    for (int I = 0; I < FFonts->nfont; ++I) {
      FcPattern* P = FFonts->fonts[I];
      TFace F;
      int Index = 0;
      FcPatternGetInteger(P, FC_INDEX, 0, &Index);
      // The high bits name an instance of a variable face: the face itself is listed too.
      if (!IsSfnt(P) || (Index >> 16) != 0 || FcPatternGetCharSet(P, FC_CHARSET, 0, &F.Chars) != FcResultMatch ||
          !F.Chars)
        continue;
      F.File.FileName = StringOf(P, FC_FILE);
      F.File.FaceIndex = Index;
      F.File.Family = StringOf(P, FC_FAMILY);
      if (F.File.FileName.empty()) continue;
      F.Words = WordsOf(F.File.Family);
      F.Weight = NumberOf(P, FC_WEIGHT, FC_WEIGHT_REGULAR);
      F.Slanted = NumberOf(P, FC_SLANT, FC_SLANT_ROMAN) != FC_SLANT_ROMAN;
      FFaces.push_back(std::move(F));
    }
    // The last word on equal faces: family and file names, whatever order the system lists them in.
    std::sort(FFaces.begin(), FFaces.end(), [](const TFace& A, const TFace& B) {
      return std::tie(A.File.Family, A.File.FileName, A.File.FaceIndex) <
             std::tie(B.File.Family, B.File.FileName, B.File.FaceIndex);
    });
  }

  bool FileFor(char32_t C, const std::string& Family, bool Bold, bool Italic, TFontFile& File) {
    std::lock_guard<std::mutex> G(FLock);
    const std::vector<int>& Order = OrderOf(C >> 8, Family, Bold, Italic);
    for (int I : Order)
      if (FcCharSetHasChar(FFaces[static_cast<std::size_t>(I)].Chars, C)) {
        File = FFaces[static_cast<std::size_t>(I)].File;
        return true;
      }
    return false;
  }

private:
  struct TFace {
    TFontFile File;
    FcCharSet* Chars = nullptr;  // the font list's
    std::vector<std::string> Words;
    double Weight = FC_WEIGHT_REGULAR;
    bool Slanted = false;
  };

  // The faces with any character of the block, best first for text of Family in the style.
  const std::vector<int>& OrderOf(char32_t Block, const std::string& Family, bool Bold, bool Italic) {
    auto Key = std::make_tuple(LowerAscii(Family), Bold, Italic, Block);
    auto It = FOrders.find(Key);
    if (It != FOrders.end()) return It->second;
    std::unique_ptr<FcCharSet, decltype(&FcCharSetDestroy)> Chars(FcCharSetCreate(), &FcCharSetDestroy);
    for (char32_t C = Block << 8; Chars && C < ((Block + 1) << 8); ++C) FcCharSetAddChar(Chars.get(), C);
    struct TRank {
      int Face;
      FcChar32 Covered;
      int Shared;
      double Distance;
    };
    std::vector<TRank> Ranks;
    const std::vector<std::string> Asked = WordsOf(Family);
    const double Weight = Bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR;
    for (std::size_t I = 0; Chars && I < FFaces.size(); ++I) {
      const TFace& F = FFaces[I];
      const FcChar32 Covered = FcCharSetIntersectCount(F.Chars, Chars.get());
      if (Covered == 0) continue;
      int Shared = 0;
      for (const std::string& W : F.Words) Shared += std::count(Asked.begin(), Asked.end(), W) > 0;
      // A slant other than the one asked for weighs more than any difference of weight.
      Ranks.push_back({static_cast<int>(I), Covered, Shared,
                       std::abs(F.Weight - Weight) + (F.Slanted != Italic ? 1000 : 0)});
    }
    std::stable_sort(Ranks.begin(), Ranks.end(), [](const TRank& A, const TRank& B) {
      if (A.Covered != B.Covered) return A.Covered > B.Covered;
      if (A.Shared != B.Shared) return A.Shared > B.Shared;
      return A.Distance < B.Distance;
    });
    std::vector<int> Order;
    for (const TRank& R : Ranks) Order.push_back(R.Face);
    return FOrders.emplace(std::move(Key), std::move(Order)).first->second;
  }

  std::mutex FLock;
  FontSetPtr FFonts;
  std::vector<TFace> FFaces;
  std::map<std::tuple<std::string, bool, bool, char32_t>, std::vector<int>> FOrders;
};

} // namespace

bool FindFontFileFor(char32_t C, const std::string& Family, bool Bold, bool Italic, TFontFile& File) {
  static TCoverage Coverage;
  return Coverage.FileFor(C, Family, Bold, Italic, File);
}

std::vector<std::uint8_t> GetFontData(const std::string& Family, bool Bold, bool Italic) {
  TFontFile File;
  if (!FindFontFile(Family, Bold, Italic, File)) return {};
  std::ifstream In(File.FileName, std::ios::binary);
  if (!In) return {};
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

namespace {

// The installed families with TrueType tables, in fontconfig's order (duplicates left in).
std::vector<std::string> InstalledFamilies() {
  std::vector<std::string> R;
  FcConfig* Cfg = Config();
  if (!Cfg) return R;
  PatternPtr Pattern(FcPatternCreate());
  if (!Pattern) return R;
  FcPatternAddBool(Pattern.get(), FC_SCALABLE, FcTrue);
  std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> Objects(
      FcObjectSetBuild(FC_FAMILY, FC_FONTFORMAT, nullptr), &FcObjectSetDestroy);
  if (!Objects) return R;
  FontSetPtr Fonts(FcFontList(Cfg, Pattern.get(), Objects.get()));
  if (!Fonts) return R;
  for (int I = 0; I < Fonts->nfont; ++I) {
    FcPattern* P = Fonts->fonts[I];
    // The first family name is the face's own; the others are translations.
    if (IsSfnt(P))
      if (std::string F = StringOf(P, FC_FAMILY); !F.empty()) R.push_back(std::move(F));
  }
  return R;
}

} // namespace

const std::vector<std::string>& FontFamilyNames() {
  static const std::vector<std::string> Names = [] {
    std::vector<std::string> All;
    for (const TFontAlias& A : FontAliases()) All.emplace_back(A.Family);
    for (std::string& F : InstalledFamilies()) All.push_back(std::move(F));
    // Stable, so the table's spelling wins over an installed family differing only in case.
    std::stable_sort(All.begin(), All.end(),
                     [](const std::string& A, const std::string& B) { return LowerAscii(A) < LowerAscii(B); });
    All.erase(std::unique(All.begin(), All.end(),
                          [](const std::string& A, const std::string& B) { return LowerAscii(A) == LowerAscii(B); }),
              All.end());
    return All;
  }();
  return Names;
}

} // namespace gfx
