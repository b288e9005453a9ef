/*
 * Converts text between UTF-8, UTF-16 and the 1252 code page, and maps and compares letter case.
 * Each converter makes one pass and writes U+FFFD where the input is malformed. The case functions
 * decode code points from UTF-16 with CodePointAt and write them back in place with PutCodePoint;
 * this works because Keep refuses any mapping that would change the unit count. Non-ASCII letters
 * are mapped by towupper_l and towlower_l under one lazily made C.UTF-8 locale, while ASCII is
 * mapped inline. The UTF-8 case and comparison entry points scan for a non-ASCII byte first and
 * take the UTF-16 route only when they find one.
 */
#include "platform/rt/Unicode.h"

#include <locale.h>
#include <wctype.h>

namespace rt {

// Decodes one UTF-8 sequence per step into a code point and re-encodes it as one or two UTF-16
// units. Reserving S.size() units is enough, because no sequence yields more units than it has
// bytes: a 4-byte sequence yields 2 units.
std::u16string Utf8ToUtf16(std::string_view S) {
  std::u16string R;
  R.reserve(S.size());
  const std::size_t N = S.size();
  std::size_t I = 0;
  while (I < N) {
    unsigned char C = static_cast<unsigned char>(S[I]);
    if (C < 0x80) {
      R.push_back(C);
      ++I;
      continue;
    }
    int Extra;
    char32_t Cp;
    // The lead byte fixes how many continuation bytes follow and which payload bits it keeps.
    // Bytes 80..BF and F8..FF cannot start a sequence, so each becomes a U+FFFD of its own.
    if ((C & 0xE0) == 0xC0) { Extra = 1; Cp = C & 0x1F; }
    else if ((C & 0xF0) == 0xE0) { Extra = 2; Cp = C & 0x0F; }
    else if ((C & 0xF8) == 0xF0) { Extra = 3; Cp = C & 0x07; }
    else { R.push_back(0xFFFD); ++I; continue; }
    bool Ok = true;
    for (int K = 1; Ok && K <= Extra; ++K) {
      // A sequence cut short by the end of input or by a non-continuation byte fails. Only the
      // lead byte is consumed, so the next step decodes the following byte afresh.
      if (I + K >= N) { Ok = false; break; }
      unsigned char D = static_cast<unsigned char>(S[I + K]);
      if ((D & 0xC0) != 0x80) { Ok = false; break; }
      Cp = (Cp << 6) | (D & 0x3F);
    }
    // Min rejects overlong forms. C0 80 decodes to 0, which is below Min[1] = 0x80, so C0 yields
    // U+FFFD and the lone 80 yields another. A valid case: C3 A9 gives 0x03 << 6 | 0x29 = 0xE9.
    static const char32_t Min[4] = {0, 0x80, 0x800, 0x10000};
    if (!Ok || Cp < Min[Extra] || Cp > 0x10FFFF || (Cp >= 0xD800 && Cp <= 0xDFFF)) {
      R.push_back(0xFFFD);
      ++I;
      continue;
    }
    I += Extra + 1;
    // Example: 0x1F600 less 0x10000 is 0xF600, so the high unit is 0xD800 + 0x3D = 0xD83D and the
    // low unit is 0xDC00 + 0x200 = 0xDE00.
    if (Cp >= 0x10000) {
      Cp -= 0x10000;
      R.push_back(static_cast<char16_t>(0xD800 + (Cp >> 10)));
      R.push_back(static_cast<char16_t>(0xDC00 + (Cp & 0x3FF)));
    } else {
      R.push_back(static_cast<char16_t>(Cp));
    }
  }
  return R;
}

// A high surrogate followed by a low one joins into one code point, and any other surrogate
// becomes U+FFFD. Each code point then takes 1 to 4 bytes by range. The reserve is only a lower
// bound, since every unit gives at least one byte.
std::string Utf16ToUtf8(std::u16string_view S) {
  std::string R;
  R.reserve(S.size());
  const std::size_t N = S.size();
  for (std::size_t I = 0; I < N; ++I) {
    char32_t Cp = S[I];
    if (Cp >= 0xD800 && Cp <= 0xDBFF && I + 1 < N && S[I + 1] >= 0xDC00 && S[I + 1] <= 0xDFFF) {
      Cp = 0x10000 + ((Cp - 0xD800) << 10) + (S[I + 1] - 0xDC00);
      ++I;
    } else if (Cp >= 0xD800 && Cp <= 0xDFFF) {
      Cp = 0xFFFD;
    }
    if (Cp < 0x80) {
      R.push_back(static_cast<char>(Cp));
    } else if (Cp < 0x800) {
      R.push_back(static_cast<char>(0xC0 | (Cp >> 6)));
      R.push_back(static_cast<char>(0x80 | (Cp & 0x3F)));
    } else if (Cp < 0x10000) {
      R.push_back(static_cast<char>(0xE0 | (Cp >> 12)));
      R.push_back(static_cast<char>(0x80 | ((Cp >> 6) & 0x3F)));
      R.push_back(static_cast<char>(0x80 | (Cp & 0x3F)));
    } else {
      R.push_back(static_cast<char>(0xF0 | (Cp >> 18)));
      R.push_back(static_cast<char>(0x80 | ((Cp >> 12) & 0x3F)));
      R.push_back(static_cast<char>(0x80 | ((Cp >> 6) & 0x3F)));
      R.push_back(static_cast<char>(0x80 | (Cp & 0x3F)));
    }
  }
  return R;
}

// Works on a copy in place: a valid pair is skipped whole and each unpaired half becomes U+FFFD,
// so the length never changes.
std::u16string Utf16RoundTrip(std::u16string_view S) {
  std::u16string R(S);
  const std::size_t N = R.size();
  for (std::size_t I = 0; I < N; ++I) {
    const char16_t C = R[I];
    if (C < 0xD800 || C > 0xDFFF) continue;
    if (C <= 0xDBFF && I + 1 < N && R[I + 1] >= 0xDC00 && R[I + 1] <= 0xDFFF)
      ++I;
    else
      R[I] = 0xFFFD;
  }
  return R;
}

// Code page 1252 differs from Latin-1 only in 80..9F.
static const char16_t Ansi80[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// One unit per byte. Only bytes 80..9F go through Ansi80, so 0x80 becomes U+20AC while 0xE9 stays
// U+00E9.
std::u16string AnsiToUtf16(std::string_view S) {
  std::u16string R(S.size(), u'\0');
  for (std::size_t I = 0; I < S.size(); ++I) {
    unsigned char C = static_cast<unsigned char>(S[I]);
    R[I] = C >= 0x80 && C < 0xA0 ? Ansi80[C - 0x80] : C;
  }
  return R;
}

std::string Utf16ToAnsi(std::u16string_view S) {
  std::string R;
  R.reserve(S.size());
  for (std::size_t I = 0; I < S.size(); ++I) {
    char16_t C = S[I];
    // ASCII and A0..FF map to the byte of the same value. Other units are looked up in Ansi80 for
    // the reverse mapping: U+20AC gives 0x80, and U+0081 is found at its own position and gives
    // 0x81. Any unit not found gives '?'.
    if (C < 0x80 || (C >= 0xA0 && C <= 0xFF)) {
      R.push_back(static_cast<char>(C));
      continue;
    }
    char Out = '?';
    for (int K = 0; K < 32; ++K)
      if (Ansi80[K] == C) { Out = static_cast<char>(0x80 + K); break; }
    // A valid pair also consumes its low half, so that the pair yields a single '?'.
    if (C >= 0xD800 && C <= 0xDBFF && I + 1 < S.size() && S[I + 1] >= 0xDC00 && S[I + 1] <= 0xDFFF) ++I;
    R.push_back(Out);
  }
  return R;
}

namespace {

// Letter case comes from the C library's UTF-8 character tables, generated from the Unicode
// character database: one process-wide locale object, made once and never changed, so reading
// it from any thread is safe.
locale_t CaseLocale() {
  // The locale is made on the first call only, because C++ runs a local static's initializer once.
  // If newlocale fails, L is null and the callers below leave non-ASCII letters unchanged.
  static const locale_t L = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return L;
}

bool IsSurrogate(char32_t C) { return C >= 0xD800 && C <= 0xDFFF; }

// A mapping kept only when the result is encoded in as many UTF-16 units as the letter, so that
// lengths and indexes never change.
char32_t Keep(char32_t C, wint_t R) {
  const char32_t M = static_cast<char32_t>(R);
  // A result above 0x10FFFF, a surrogate, or a result on the other side of the 0x10000 boundary
  // from C is refused, and C is returned unchanged.
  if (M > 0x10FFFF || IsSurrogate(M) || (M >= 0x10000) != (C >= 0x10000)) return C;
  return M;
}

// The code point that starts at I, and how many units it takes: a surrogate pair is one code
// point, a lone surrogate stands for itself.
char32_t CodePointAt(std::u16string_view S, std::size_t I, std::size_t& Units) {
  const char16_t C = S[I];
  if (C >= 0xD800 && C <= 0xDBFF && I + 1 < S.size() && S[I + 1] >= 0xDC00 && S[I + 1] <= 0xDFFF) {
    Units = 2;
    return 0x10000 + ((static_cast<char32_t>(C) - 0xD800) << 10) + (S[I + 1] - 0xDC00);
  }
  Units = 1;
  return C;
}

// When Cp is 0x10000 or above, R[I + 1] must belong to the same letter. MapCase ensures this,
// because Keep maps a two-unit letter only to a two-unit result.
void PutCodePoint(std::u16string& R, std::size_t I, char32_t Cp) {
  if (Cp >= 0x10000) {
    Cp -= 0x10000;
    R[I] = static_cast<char16_t>(0xD800 + (Cp >> 10));
    R[I + 1] = static_cast<char16_t>(0xDC00 + (Cp & 0x3FF));
  } else {
    R[I] = static_cast<char16_t>(Cp);
  }
}

template <char32_t (*Map)(char32_t)>
std::u16string MapCase(std::u16string_view S) {
  std::u16string R(S);
  std::size_t Units;
  for (std::size_t I = 0; I < R.size(); I += Units) {
    const char16_t C = R[I];
    Units = 1;
    if (C < 0x80) {
      R[I] = static_cast<char16_t>(Map(C));
      continue;
    }
    PutCodePoint(R, I, Map(CodePointAt(R, I, Units)));
  }
  return R;
}

// What two letters that differ only in case share: the upper case of the lower case (so that
// the title-case, final and dotless forms meet their capitals; for ASCII, the capital).
char32_t CaseKey(char32_t C) { return UpperCodePoint(LowerCodePoint(C)); }

} // namespace

// ASCII is mapped by arithmetic without touching the locale. Surrogate code points, and every
// letter when the locale is missing, are returned unchanged.
char32_t UpperCodePoint(char32_t C) {
  if (C < 0x80) return C >= 'a' && C <= 'z' ? C - 32 : C;
  const locale_t L = CaseLocale();
  return L == static_cast<locale_t>(nullptr) || IsSurrogate(C) ? C : Keep(C, towupper_l(static_cast<wint_t>(C), L));
}

char32_t LowerCodePoint(char32_t C) {
  if (C < 0x80) return C >= 'A' && C <= 'Z' ? C + 32 : C;
  const locale_t L = CaseLocale();
  return L == static_cast<locale_t>(nullptr) || IsSurrogate(C) ? C : Keep(C, towlower_l(static_cast<wint_t>(C), L));
}

// Narrowing back loses nothing, because Keep keeps a BMP result inside the BMP and a surrogate
// half comes back as itself.
char16_t WideUpperChar(char16_t C) { return static_cast<char16_t>(UpperCodePoint(C)); }
char16_t WideLowerChar(char16_t C) { return static_cast<char16_t>(LowerCodePoint(C)); }

std::u16string WideUpperCase(std::u16string_view S) { return MapCase<UpperCodePoint>(S); }
std::u16string WideLowerCase(std::u16string_view S) { return MapCase<LowerCodePoint>(S); }

// Walks both strings by code point and orders them by numeric key, not by locale collation.
// Example: "abc" against "ABD" meets 'C' < 'D' and returns -1. Example: "ab" against "ABC" runs
// out in S1 first and returns -1.
int WideCompareText(std::u16string_view S1, std::u16string_view S2) {
  std::size_t I = 0, J = 0, U1, U2;
  while (I < S1.size() && J < S2.size()) {
    const char16_t A16 = S1[I], B16 = S2[J];
    char32_t A, B;
    // When only one side is ASCII, CaseKey also gives that side its capital, so both paths agree.
    if (A16 < 0x80 && B16 < 0x80) {
      A = A16 >= 'a' && A16 <= 'z' ? A16 - 32 : A16;
      B = B16 >= 'a' && B16 <= 'z' ? B16 - 32 : B16;
      U1 = U2 = 1;
    } else {
      A = CaseKey(CodePointAt(S1, I, U1));
      B = CaseKey(CodePointAt(S2, J, U2));
    }
    if (A != B) return A < B ? -1 : 1;
    I += U1;
    J += U2;
  }
  const bool More1 = I < S1.size(), More2 = J < S2.size();
  return More1 == More2 ? 0 : More1 ? 1 : -1;
}

// Pure ASCII takes the byte loop. Any byte at or above 0x80 sends the whole string on the UTF-16
// round trip, which also turns malformed UTF-8 into U+FFFD.
std::string Utf8UpperCase(std::string_view S) {
  for (char C : S)
    if (static_cast<unsigned char>(C) >= 0x80) return Utf16ToUtf8(WideUpperCase(Utf8ToUtf16(S)));
  std::string R(S);
  for (char& C : R)
    if (C >= 'a' && C <= 'z') C -= 32;
  return R;
}

std::string Utf8LowerCase(std::string_view S) {
  for (char C : S)
    if (static_cast<unsigned char>(C) >= 0x80) return Utf16ToUtf8(WideLowerCase(Utf8ToUtf16(S)));
  std::string R(S);
  for (char& C : R)
    if (C >= 'A' && C <= 'Z') C += 32;
  return R;
}

int Utf8CompareText(std::string_view S1, std::string_view S2) {
  // Property and class names are ASCII: up to the first other character the byte positions are
  // the UTF-16 positions, so the wide comparison is needed only from there.
  const std::size_t N = S1.size() < S2.size() ? S1.size() : S2.size();
  for (std::size_t I = 0; I < N; ++I) {
    const unsigned char A = static_cast<unsigned char>(S1[I]), B = static_cast<unsigned char>(S2[I]);
    // At the first non-ASCII byte, both whole strings are converted and compared from the start.
    // The ASCII prefix compared equal, so the answer is the same.
    if (A >= 0x80 || B >= 0x80) return WideCompareText(Utf8ToUtf16(S1), Utf8ToUtf16(S2));
    const unsigned char UA = A >= 'a' && A <= 'z' ? A - 32 : A, UB = B >= 'a' && B <= 'z' ? B - 32 : B;
    if (UA != UB) return UA < UB ? -1 : 1;
  }
  // Every shared position matched, so the shorter string sorts first.
  return S1.size() < S2.size() ? -1 : S1.size() > S2.size() ? 1 : 0;
}

} // namespace rt
