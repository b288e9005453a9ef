/*
 * Small helpers the engine shares: text forms of numbers, splitting of lists and page ranges,
 * bracket matching, stream checksums and hex, component lookup by dotted name, rectangle overlap,
 * and error reporting by the report's silent mode. Temporary files go into a folder of the
 * process's own, guarded by a mutex and made again when it disappears. The settings folder is
 * likewise a mutex-guarded process-wide value. The window resolution functions return fixed
 * values.
 */
#include "report/engine/repClassPicture.h"
#include "report/engine/repClassReport.h"
#include "report/engine/repUtils.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <iostream>

#include "platform/rt/Controls.h"
#include "platform/rt/SysUtils.h"
#include "platform/rt/TempFolders.h"
#include "platform/rt/Unicode.h"
#include "report/engine/repRes.h"

// ---------------------------------------------------------------------------------------------
// Numbers and text

double TextToFloat(std::string_view S) {
  // Spaces are dropped and each ',' becomes '.', so "1 234,5" reads as 1234.5.
  std::string T;
  T.reserve(S.size());
  for (char C : S) {
    if (C == ' ') continue;
    // The runtime's decimal separator is always '.'.
    T += C == ',' ? '.' : C;
  }
  return rt::StrToFloat(T);
}

// Whole numbers take the short form (3 gives "3"), others two fixed decimals (2.5 gives "2.50").
std::string FloatToShortText(double X) {
  if (X != std::trunc(X)) return rt::FloatToStrF(X, rt::ffFixed, 15, 2);
  return rt::FloatToStr(X);
}

// Separator then replaces the '.', so ',' gives "595,276" for three digits.
std::string FloatToFixedText(double X, int Digits, char Separator) {
  // Positions and sizes in the files the engine writes round halves of their 15-digit decimal
  // form (595.2755 is 595.276), as they always have: the same page gives the same bytes.
  return ReplaceChar(rt::FloatToStrF(X, rt::ffFixed, 15, Digits), '.', Separator);
}

// Compares byte by byte without regard to ASCII case; the first byte of 0x80 or above in either
// string hands the whole comparison to rt::Utf8CompareText. Equal leading bytes with different
// lengths are unequal: "Ab" matches "aB" but not "ab ".
bool SameNameText(std::string_view A, std::string_view B) {
  const std::size_t N = std::min(A.size(), B.size());
  for (std::size_t I = 0; I < N; ++I) {
    const unsigned char X = static_cast<unsigned char>(A[I]), Y = static_cast<unsigned char>(B[I]);
    if (X >= 0x80 || Y >= 0x80) return rt::Utf8CompareText(A, B) == 0;
    if (X != Y && (X >= 'a' && X <= 'z' ? X - 32 : X) != (Y >= 'a' && Y <= 'z' ? Y - 32 : Y)) return false;
  }
  return A.size() == B.size();
}

std::string FloatToAttrText(double X) {
  // Fifteen significant digits hold every whole number below 1e15 exactly, with no exponent.
  if (std::fabs(X) < 1e15 && X == std::trunc(X)) return std::to_string(static_cast<long long>(X));
  // Fractions and whole numbers of 1e15 or more take the runtime's general form.
  return rt::FloatToStr(X);
}

std::string ReplaceChar(std::string_view S, char From, char To) {
  std::string R(S);
  for (char& C : R)
    if (C == From) C = To;
  return R;
}

std::string ToBackslashPath(std::string_view S) { return ReplaceChar(S, '/', '\\'); }

// ---------------------------------------------------------------------------------------------
// Lists and parsing

void SplitToList(std::string_view S, rt::TStrings& List, std::string_view Separator) {
  // Empty S gives an empty list; an empty separator gives S as one item. Empty fields are kept but
  // a trailing separator adds none: "a,,b," split at "," gives "a", "" and "b".
  List.Clear();
  if (S.empty()) return;
  if (Separator.empty()) {
    List.Add(std::string(S));
    return;
  }
  std::size_t Start = 0;
  for (;;) {
    const std::size_t P = S.find(Separator, Start);
    if (P == std::string_view::npos) {
      if (Start < S.size()) List.Add(std::string(S.substr(Start)));
      return;
    }
    List.Add(std::string(S.substr(Start, P - Start)));
    Start = P + Separator.size();
  }
}

void SplitBySeparator(rt::TStrings& List, std::string_view S, char Separator) {
  List.Clear();
  if (S.empty() || (S.size() == 1 && S[0] == Separator)) return;
  List.BeginUpdate();
  // 1-based positions, as the rules are told.
  const std::size_t Len = S.size();
  std::size_t F = 1;
  for (std::size_t I = 1; I <= Len; ++I) {
    if ((S[I - 1] == Separator && I > F) || (I == Len && List.Count() > 0)) {
      std::size_t End = I == Len ? I + 1 : I;
      List.Add(std::string(S.substr(F - 1, End - F)));
      F = End + 1;
      I = End;
    }
  }
  List.EndUpdate();
}

namespace {

// Calls Visit(First, Last) for every field of a page-range text in order (a single page N as
// (N, N), a range's end cut at PageCount) until Visit returns false.
template <class TVisit>
void WalkPageRange(std::string_view S, int PageCount, TVisit&& Visit) {
  // Spaces go, an open end gets PageCount ("3-" with 10 pages is "3-10"), and a closing ',' lets
  // the last field end like the others. "1,3-5" then visits (1,1) and (3,5); a range whose start
  // passes its clipped end, such as "8-12" with 5 pages, is skipped.
  std::string T;
  T.reserve(S.size() + 12);
  for (char C : S)
    if (C != ' ') T += C;
  if (T.empty()) return;
  if (T.back() == '-') T += rt::IntToStr(PageCount);
  T += ',';
  std::size_t F = 0;
  bool RangeOpen = false;
  int RangeStart = 0;
  for (std::size_t I = 0; I < T.size(); ++I) {
    if (T[I] == ',') {
      const int N = rt::StrToInt(T.substr(F, I - F));
      if (RangeOpen) {
        const int Last = PageCount > 0 ? std::min(N, PageCount) : N;
        RangeOpen = false;
        if (RangeStart <= Last && !Visit(RangeStart, Last)) return;
      } else if (!Visit(N, N)) {
        return;
      }
      F = I + 1;
    } else if (T[I] == '-') {
      RangeStart = rt::StrToInt(T.substr(F, I - F));
      RangeOpen = true;
      F = I + 1;
    }
  }
}

}  // namespace

// K is long long so that counting up to an end of INT_MAX cannot overflow; adding stops at
// repMaxPageRangePages entries.
void ParsePageRange(std::string_view S, rt::TStrings& List, int PageCount) {
  List.Clear();
  WalkPageRange(S, PageCount, [&](int First, int Last) {
    for (long long K = First; K <= Last; ++K) {
      if (List.Count() >= repMaxPageRangePages) return false;
      List.Add(rt::IntToStr(K));
    }
    return List.Count() < repMaxPageRangePages;
  });
}

// Spans are clipped to 1..PageCount and the total is held to MaxPages by cutting the span that
// would pass it: with 10 pages and MaxPages 4, "2-3,5-9" gives 2-3 and 5-6, and the walk stops.
std::vector<TrepPageSpan> ParsePageSpans(std::string_view S, int PageCount, int MaxPages) {
  std::vector<TrepPageSpan> Spans;
  long long Listed = 0;
  if (MaxPages <= 0 || PageCount <= 0) {
    // Still a check of the text: a field that is no number is an error whatever the count.
    WalkPageRange(S, PageCount, [](int, int) { return true; });
    return Spans;
  }
  WalkPageRange(S, PageCount, [&](int First, int Last) {
    First = std::max(First, 1);
    Last = std::min(Last, PageCount);
    if (First > Last) return true;
    const long long Room = MaxPages - Listed;
    if (static_cast<long long>(Last) - First + 1 > Room) Last = static_cast<int>(First + Room - 1);
    Spans.push_back({First, Last});
    Listed += static_cast<long long>(Last) - First + 1;
    return Listed < MaxPages;
  });
  return Spans;
}

std::u16string ExtractBracketed(std::u16string_view S, std::u16string_view Open, std::u16string_view Close,
                                int& I, int& J) {
  J = I;
  const int Len = static_cast<int>(S.size());
  if (S.empty() || Len < I || I < 1) return {};
  auto At = [&](int Pos, std::u16string_view What) {
    return !What.empty() && S.substr(static_cast<std::size_t>(Pos - 1), What.size()) == What;
  };
  int Depth = 0;
  bool InDouble = false, InSingle = false;
  for (;;) {
    if (!InDouble && !InSingle) {
      if (At(J, Open)) {
        if (Depth == 0) I = J;
        ++Depth;
      } else if (At(J, Close)) {
        --Depth;
      }
    }
    const char16_t C = S[static_cast<std::size_t>(J - 1)];
    if (C == u'"' && !InSingle) InDouble = !InDouble;
    else if (C == u'\'' && !InDouble) InSingle = !InSingle;
    if (!(Depth > 0 && J < Len)) break;
    ++J;
  }
  const int From = I + static_cast<int>(Open.size());
  std::u16string Result;
  if (J - From > 0) Result = S.substr(static_cast<std::size_t>(From - 1), static_cast<std::size_t>(J - From));
  // Moves J to the last character of a Close longer than one character.
  if (J != I) J += static_cast<int>(Close.size()) - 1;
  return Result;
}

// ---------------------------------------------------------------------------------------------
// Streams

std::uint32_t StreamChecksum(rt::TStream& Stream) {
  // zlib's CRC-32 of the whole stream from position 0, whatever the current position, which is
  // restored; an empty stream gives 0.
  const std::int64_t Pos = Stream.Position();
  Stream.SetPosition(0);
  uLong Crc = crc32(0L, Z_NULL, 0);
  unsigned char Buf[4096];
  for (;;) {
    const std::int64_t N = Stream.Read(Buf, sizeof Buf);
    if (N <= 0) break;
    Crc = crc32(Crc, Buf, static_cast<uInt>(N));
  }
  Stream.SetPosition(Pos);
  return static_cast<std::uint32_t>(Crc);
}

// Two upper-case digits per byte from the start (byte 0x3C gives "3C"); the position is left at
// the end.
std::string StreamToHex(rt::TStream& Stream) {
  static const char Digits[] = "0123456789ABCDEF";
  Stream.SetPosition(0);
  std::string R;
  R.reserve(static_cast<std::size_t>(Stream.Size()) * 2);
  unsigned char Buf[4096];
  for (;;) {
    const std::int64_t N = Stream.Read(Buf, sizeof Buf);
    if (N <= 0) break;
    for (std::int64_t K = 0; K < N; ++K) {
      R += Digits[Buf[K] >> 4];
      R += Digits[Buf[K] & 15];
    }
  }
  return R;
}

// Each digit pair becomes one byte ("4A" gives 0x4A) and an odd last digit is ignored. A digit
// that is not hexadecimal raises rt::EConvertError before anything is written.
void HexToStream(std::string_view S, rt::TStream& Stream) {
  auto Digit = [&](char C) {
    const int D = rt::HexDigitValue(C);
    if (D < 0) throw rt::EConvertError("'" + std::string(1, C) + "' is not a hexadecimal digit");
    return D;
  };
  std::string Bytes(S.size() / 2, '\0');
  for (std::size_t K = 0; K < Bytes.size(); ++K)
    Bytes[K] = static_cast<char>(Digit(S[2 * K]) * 16 + Digit(S[2 * K + 1]));
  Stream.SetPosition(0);
  Stream.WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
}

// ---------------------------------------------------------------------------------------------
// Components and objects

rt::TComponent* FindComponentByPath(rt::TComponent* Owner, std::string_view Name) {
  // A dotted name starts at a global component and goes down one or two owned levels
  // ("Form1.Frame1.Table1"), each part cut to 255 characters. A plain name is looked up in Owner,
  // then, for a report, in its owner. Any std::exception from the lookups becomes
  // rt::EClassNotFound.
  try {
    auto Part = [](std::string_view P) { return P.substr(0, 255); };
    const std::size_t Dot = Name.find('.');
    if (Dot != std::string_view::npos) {
      rt::TComponent* First = rt::FindGlobalComponent(Name.substr(0, Dot));
      if (First == nullptr) return nullptr;
      const std::string_view Rest = Name.substr(Dot + 1);
      const std::size_t Dot2 = Rest.find('.');
      if (Dot2 == std::string_view::npos) return First->FindComponent(Part(Rest));
      rt::TComponent* Middle = First->FindComponent(Part(Rest.substr(0, Dot2)));
      return Middle ? Middle->FindComponent(Part(Rest.substr(Dot2 + 1))) : nullptr;
    }
    if (Owner == nullptr) return nullptr;
    rt::TComponent* Result = Owner->FindComponent(Name);
    if (Result == nullptr && dynamic_cast<TrepReport*>(Owner) != nullptr && Owner->Owner() != nullptr)
      Result = Owner->Owner()->FindComponent(Name);
    return Result;
  } catch (const std::exception&) {
    throw rt::EClassNotFound("Missing " + std::string(Name));
  }
}

// The bare name for no owner, the same owner or the report's owner; "Form.Name" under a form or
// data module; "Owner.Frame.Name" under a frame; empty for any other owner.
std::string ComponentFullName(rt::TComponent* Owner, rt::TComponent* Component) {
  if (Component == nullptr) return {};
  rt::TComponent* CO = Component->Owner();
  if (CO == nullptr || CO == Owner ||
      (dynamic_cast<TrepReport*>(Owner) != nullptr && Owner->Owner() == CO))
    return Component->Name();
  if (dynamic_cast<rt::TCustomForm*>(CO) != nullptr || dynamic_cast<rt::TDataModule*>(CO) != nullptr)
    return CO->Name() + "." + Component->Name();
  if (dynamic_cast<rt::TCustomFrame*>(CO) != nullptr) {
    std::string R = CO->Owner() ? CO->Owner()->Name() + "." : std::string();
    return R + CO->Name() + "." + Component->Name();
  }
  return {};
}

bool IsForegroundPicture(const rt::TObject* Obj) {
  auto* P = dynamic_cast<const TrepPictureView*>(Obj);
  return P != nullptr && P->Name() != "_pagebackground";
}

TrepRectArea::TrepRectArea(const TrepComponent& Component)
    : X(Component.AbsLeft()), Y(Component.AbsTop()), X1(Component.AbsLeft() + Component.Width()),
      Y1(Component.AbsTop() + Component.Height()) {}

TrepRectArea::TrepRectArea(double Left, double Top, double Right, double Bottom)
    : X(Left), Y(Top), X1(Right), Y1(Bottom) {}

bool TrepRectArea::InterceptsX(const TrepRectArea& A) const { return A.X < X1 - 1e-4 && A.X1 > X + 1e-4; }

bool TrepRectArea::InterceptsY(const TrepRectArea& A) const { return A.Y < Y1 - 1e-4 && A.Y1 > Y + 1e-4; }

// The shared X stretch with zero Y, or null without overlap; InterceptY is the same along Y.
std::unique_ptr<TrepRectArea> TrepRectArea::InterceptX(const TrepRectArea& A) const {
  if (!InterceptsX(A)) return nullptr;
  return std::make_unique<TrepRectArea>(Max(X, A.X), 0, Min(X1, A.X1), 0);
}

std::unique_ptr<TrepRectArea> TrepRectArea::InterceptY(const TrepRectArea& A) const {
  if (!InterceptsY(A)) return nullptr;
  return std::make_unique<TrepRectArea>(0, Max(Y, A.Y), 0, Min(Y1, A.Y1));
}

// ---------------------------------------------------------------------------------------------
// Errors

void ReportError(TrepReport* Report, const std::string& Text) {
  // A null report shows a message box; simReThrow raises rt::Exception with the text; simSilent
  // drops it.
  const TrepSilentMode Mode = Report ? Report->EngineOptions.SilentMode : simMessageBoxes;
  switch (Mode) {
    case simMessageBoxes: ShowErrorBox(Text); break;
    case simSilent: break;
    case simReThrow: throw rt::Exception(Text);
  }
}

void ShowErrorBox(const std::string& Text) {
  // The heading is the "mbError" resource, or that name itself when the table has no entry.
  std::cerr << ResourceTable().Get("mbError") << ": " << Text << std::endl;
}

// ---------------------------------------------------------------------------------------------
// Files

namespace {

// An empty string becomes "/".
std::string WithSlash(std::string S) {
  if (S.empty() || S.back() != '/') S += '/';
  return S;
}

} // namespace

std::string TempPath() {
  std::error_code Ec;
  std::filesystem::path P = std::filesystem::temp_directory_path(Ec);
  // Falls back to "/tmp" when the system's directory cannot be found.
  return WithSlash(Ec ? std::string("/tmp") : P.string());
}

namespace {

// The process's own folder under the system's temporary directory: made on first use, removed
// with everything in it when the process ends, so no swap or unpacked file outlives it. A
// cleaner of the temporary directory may remove it while the process runs: it is made anew.
struct TProcessTempDir {
  // Guards Path, which RemakeProcessTempPath may replace while other threads read it.
  std::mutex Lock;
  std::string Path;
  TProcessTempDir() {
    const std::string Made = rt::MakeProcessTempFolder(TempPath(), ProcessTempPrefix);
    // When no folder can be made Path stays empty, and ProcessTempPath falls back to the shared
    // temporary directory.
    if (!Made.empty()) Path = WithSlash(Made);
  }
  ~TProcessTempDir() {
    std::error_code Ec;
    if (!Path.empty()) std::filesystem::remove_all(Path, Ec);
  }
};

TProcessTempDir& ProcessTempDir() {
  static TProcessTempDir Dir;
  return Dir;
}

// Makes the process's folder again when Gone, the one a file could not be made in, is no longer
// there (another thread may have made it again already). Empty when there is one now, else why.
std::string RemakeProcessTempPath(const std::string& Gone) {
  TProcessTempDir& Dir = ProcessTempDir();
  std::lock_guard<std::mutex> Lk(Dir.Lock);
  // The folder in use is no longer Gone, so another thread has replaced it and nothing is made.
  if (Dir.Path != Gone) return {};
  const std::string Parent = TempPath();
  const std::string Made = rt::MakeProcessTempFolder(Parent, ProcessTempPrefix);
  if (Made.empty()) return "no folder can be made in " + Parent + " (" + std::strerror(errno) + ")";
  Dir.Path = WithSlash(Made);
  return {};
}

} // namespace

std::string ProcessTempPath() {
  TProcessTempDir& Dir = ProcessTempDir();
  std::lock_guard<std::mutex> Lk(Dir.Lock);
  return Dir.Path.empty() ? TempPath() : Dir.Path;
}

std::size_t SweepAbandonedTempFolders() { return rt::SweepProcessTempFolders(TempPath(), ProcessTempPrefix); }

std::string TempFileName() { return TempFileNameIn(std::string()); }

std::string TempFileNameIn(const std::string& Dir) {
  const std::string Folder = Dir.empty() ? ProcessTempPath() : WithSlash(Dir);
  std::string Name = Folder + "repXXXXXX";
  // mkstemp makes the file and fills in the six X's in place, so Name is then the made file's
  // name.
  int Fd = ::mkstemp(Name.data());
  // A cleaner of the temporary directory removed the process's folder: it is made again.
  if (Fd < 0 && errno == ENOENT && Dir.empty()) {
    const std::string Why = RemakeProcessTempPath(Folder);
    if (!Why.empty()) throw TrepTempFilesError(Why);
    Name = ProcessTempPath() + "repXXXXXX";
    Fd = ::mkstemp(Name.data());
  }
  // Only one retry: a second failure, or any failure in a given Dir, raises.
  if (Fd < 0) {
    const std::string Why = std::strerror(errno);
    // The process's own files: the server's fault, whatever it was reading or writing.
    if (Dir.empty()) throw TrepTempFilesError("no file can be made in " + Folder + " (" + Why + ")");
    throw rt::EFCreateError("Cannot create a temporary file in \"" + Dir + "\". " + Why);
  }
  ::close(Fd);
  // Outside the process's own folder (a report's TempDir): a stop that leaves without running
  // destructors removes it by name.
  if (!Dir.empty()) rt::NoteProcessTempFile(Name);
  return Name;
}

std::string ExeFileName() {
  std::error_code Ec;
  std::filesystem::path P = std::filesystem::read_symlink("/proc/self/exe", Ec);
  return Ec ? std::string() : P.string();
}

std::string ExeDirectory() {
  const std::string Exe = ExeFileName();
  return Exe.empty() ? std::string("./") : WithSlash(std::filesystem::path(Exe).parent_path().string());
}

namespace {
// Function-local statics exist whenever first used; the lock guards the folder string.
std::mutex& SettingsFolderLock() {
  static std::mutex M;
  return M;
}
std::string& SettingsFolderValue() {
  static std::string Folder;
  return Folder;
}

std::string AbsoluteFolder(const std::string& Folder) {
  std::error_code Ec;
  const std::filesystem::path P = std::filesystem::absolute(Folder, Ec);
  // Made absolute, normalized and given a closing '/'; when absolute fails, Folder is normalized
  // as given. "a/../b" under /srv becomes "/srv/b/".
  return WithSlash((Ec ? std::filesystem::path(Folder) : P).lexically_normal().string());
}
} // namespace

std::string repSettingsFolder() {
  std::lock_guard<std::mutex> Lock(SettingsFolderLock());
  std::string& F = SettingsFolderValue();
  // Until set, the folder is "settings/" beside the executable, worked out on the first call.
  if (F.empty()) F = AbsoluteFolder(ExeDirectory() + "settings/");
  return F;
}

void repSetSettingsFolder(const std::string& Folder) {
  // An empty Folder clears the value so the default returns; the absolute form is worked out
  // before the lock is taken.
  const std::string F = Folder.empty() ? std::string() : AbsoluteFolder(Folder);
  std::lock_guard<std::mutex> Lock(SettingsFolderLock());
  SettingsFolderValue() = F;
}

// ---------------------------------------------------------------------------------------------
// Resolution of windows

int WindowDPI(TWindowHandle) { return 96; }

// Changes nothing and returns 0; ThreadDpiContext returns -1.
TDpiContext SetThreadDpiContext(TDpiContext) { return 0; }

TDpiContext ThreadDpiContext() { return -1; }
