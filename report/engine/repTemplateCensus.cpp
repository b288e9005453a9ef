// Counts a template's elements, memo text and script from its XML as it streams past: a few
// states and counters, nothing of the text kept.
#include "report/engine/repTemplateCensus.h"

#include <algorithm>
#include <string>

#include "report/engine/repZLib.h"

namespace {

class TCounter {
public:
  TrepTemplateCensus Census;

  void Feed(std::string_view Bytes) {
    for (const char C : Bytes) Step(C);
  }

private:
  // The tag's states follow the loader: a tag ends at its first '>', an attribute's name runs to
  // its '=', and its value is what stands between the next two double quotes (a single quote is
  // no quote to it); a reference the loader does not replace counts as the characters it is.
  enum TState { sText, sLt, sSkip, sEndTag, sName, sTag, sAttrName, sBeforeValue, sValue, sEntity };
  enum TCount { cNone, cText, cScript };
  // The longest reference the loader replaces (&quot; and &#1114111; stay below it).
  static constexpr std::size_t MaxReference = 10;

  static bool Blank(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; }

  void Open() {
    ++Census.Objects;
    ++FDepth;
    if (FDepth == 2) FPageObjects = 0;
    if (FDepth > 2) Census.MostPageObjects = std::max(Census.MostPageObjects, ++FPageObjects);
  }
  void Close() { FDepth = std::max(FDepth - 1, 0); }

  void Count(long long N = 1) {
    if (FCount == cText) Census.TextChars += N;
    else if (FCount == cScript) Census.ScriptChars += N;
  }

  // A reference that the loader reads as one character: a named one it knows, or a character code.
  bool Replaced() const {
    if (FRef == "quot" || FRef == "amp" || FRef == "lt" || FRef == "gt") return true;
    return FRef.size() >= 2 && FRef[0] == '#';
  }
  // The '&' and what followed it, as they are.
  void CountRaw() { Count(1 + static_cast<long long>(FRef.size())); }

  void EndTag() {
    // "<a/>", "<a b="c"/>" and "<a />" are empty: what the loader reads before the '>' ends in '/'.
    if (FLast == '/' || (FLast == ' ' && FBeforeLast == '/')) Close();
    FState = sText;
  }

  void Step(char C) {
    switch (FState) {
      case sText:
        if (C == '<') FState = sLt;
        return;
      case sLt:
        if (C == '?' || C == '!') FState = sSkip;
        else if (C == '/') FState = sEndTag;
        else {
          Open();
          FState = sName;
          FLast = C;
          FBeforeLast = 0;
        }
        return;
      case sSkip:
        if (C == '>') FState = sText;
        return;
      case sEndTag:
        if (C == '>') {
          Close();
          FState = sText;
        }
        return;
      default:
        break;
    }
    // Inside a tag.
    if (C == '>') {
      if (FState == sEntity) CountRaw();
      EndTag();
      return;
    }
    if (C == '<') {
      // The loader refuses such a file; what follows counts as a tag of its own.
      if (FState == sEntity) CountRaw();
      FState = sLt;
      return;
    }
    FBeforeLast = FLast;
    FLast = C;
    switch (FState) {
      case sName:
        if (Blank(C)) FState = sTag;
        break;
      case sTag:
        if (!Blank(C)) {
          FName.assign(1, C);
          FState = sAttrName;
        }
        break;
      case sAttrName:
        if (C == '=') {
          while (!FName.empty() && Blank(FName.back())) FName.pop_back();
          FState = sBeforeValue;
        } else if (FName.size() < 64) {
          FName += C;
        } else {
          // Too long to be a name that is counted.
          FName = "-";
        }
        break;
      case sBeforeValue:
        if (C == '"') {
          FCount = FName == "ScriptText.Text" ? cScript
                   : FName == "Text" || (FName.size() > 5 && FName.compare(FName.size() - 5, 5, ".Text") == 0)
                       ? cText
                       : cNone;
          FState = sValue;
        }
        break;
      case sValue:
        if (C == '"') {
          FState = sTag;
        } else if (C == '&') {
          FRef.clear();
          FState = sEntity;
        } else {
          Count();
        }
        break;
      case sEntity:
        if (C == ';') {
          if (Replaced()) Count();
          else Count(2 + static_cast<long long>(FRef.size()));
          FState = sValue;
        } else if (C == '"') {
          CountRaw();
          FState = sTag;
        } else if (C == '&') {
          CountRaw();
          FRef.clear();
        } else if (FRef.size() >= MaxReference) {
          CountRaw();
          Count();
          FState = sValue;
        } else {
          FRef += C;
        }
        break;
      default:
        break;
    }
  }

  TState FState = sText;
  TCount FCount = cNone;
  std::string FName, FRef;
  char FLast = 0, FBeforeLast = 0;
  int FDepth = 0;
  long long FPageObjects = 0;
};

// What inflating writes: counted, not kept.
class TCountingStream final : public rt::TStream {
public:
  explicit TCountingStream(TCounter& Counter) : FCounter(Counter) {}
  std::int64_t Read(void*, std::int64_t) override { return 0; }
  std::int64_t Write(const void* Buffer, std::int64_t Count) override {
    FCounter.Feed(std::string_view(static_cast<const char*>(Buffer), static_cast<std::size_t>(Count)));
    FSize += Count;
    return Count;
  }
  std::int64_t Seek(std::int64_t, rt::TSeekOrigin) override { return FSize; }
  void SetSize(std::int64_t) override {}

private:
  TCounter& FCounter;
  std::int64_t FSize = 0;
};

}  // namespace

TrepTemplateCensus repCountTemplateText(std::string_view Xml) {
  TCounter Counter;
  Counter.Feed(Xml);
  return Counter.Census;
}

TrepTemplateCensus repCountTemplate(rt::TStream& Stream, std::int64_t MaxInflated) {
  const std::int64_t Start = Stream.Position();
  TCounter Counter;
  if (!StartsZLibStream(Stream)) {
    char Buffer[65536];
    std::int64_t Got;
    while ((Got = Stream.Read(Buffer, sizeof Buffer)) > 0)
      Counter.Feed(std::string_view(Buffer, static_cast<std::size_t>(Got)));
  } else {
    TCountingStream Out(Counter);
    try {
      InflateStream(Stream, Out, MaxInflated);
    } catch (const EZLibError&) {
      // Damaged or too large: what came before counts; the template's own load says the rest.
    }
  }
  Stream.SetPosition(Start);
  return Counter.Census;
}
