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
  enum TState { sText, sLt, sSkip, sEndTag, sName, sTag, sAttrName, sEq, sBeforeValue, sValue, sEntity };
  enum TCount { cNone, cText, cScript };

  static bool Blank(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; }

  void Open() {
    ++Census.Objects;
    ++FDepth;
    if (FDepth == 2) FPageObjects = 0;
    if (FDepth > 2) Census.MostPageObjects = std::max(Census.MostPageObjects, ++FPageObjects);
  }
  void Close() { FDepth = std::max(FDepth - 1, 0); }

  void Count() {
    if (FCount == cText) ++Census.TextChars;
    else if (FCount == cScript) ++Census.ScriptChars;
  }

  void Step(char C) {
    switch (FState) {
      case sText:
        if (C == '<') FState = sLt;
        break;
      case sLt:
        if (C == '?' || C == '!') FState = sSkip;
        else if (C == '/') FState = sEndTag;
        else {
          Open();
          FSlash = false;
          FState = sName;
        }
        break;
      case sSkip:
        if (C == '>') FState = sText;
        break;
      case sEndTag:
        if (C == '>') {
          Close();
          FState = sText;
        }
        break;
      case sName:
        if (Blank(C)) FState = sTag;
        else if (C == '/' || C == '>') Tag(C);
        break;
      case sTag:
        Tag(C);
        break;
      case sAttrName:
        if (C == '=') FState = sBeforeValue;
        else if (Blank(C)) FState = sEq;
        else if (FName.size() < 32) FName += C;
        break;
      case sEq:
        if (C == '=') FState = sBeforeValue;
        break;
      case sBeforeValue:
        if (C == '"' || C == '\'') {
          FQuote = C;
          FCount = FName == "ScriptText.Text" ? cScript
                   : FName == "Text" || (FName.size() > 5 && FName.compare(FName.size() - 5, 5, ".Text") == 0)
                       ? cText
                       : cNone;
          FState = sValue;
        }
        break;
      case sValue:
        if (C == FQuote) {
          FState = sTag;
        } else {
          Count();
          if (C == '&') FState = sEntity;
        }
        break;
      case sEntity:
        // A character reference or entity counts as the one character it stands for.
        if (C == ';') FState = sValue;
        else if (C == FQuote) FState = sTag;
        break;
    }
  }

  void Tag(char C) {
    FState = sTag;
    if (Blank(C)) return;
    if (C == '/') {
      FSlash = true;
    } else if (C == '>') {
      if (FSlash) Close();
      FState = sText;
    } else {
      FSlash = false;
      FName.assign(1, C);
      FState = sAttrName;
    }
  }

  TState FState = sText;
  TCount FCount = cNone;
  std::string FName;
  char FQuote = '"';
  bool FSlash = false;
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
