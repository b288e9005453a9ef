// A report file from anywhere: TrepReport::LoadFromStream on arbitrary bytes, plain or zlib
// compressed (the compressor is installed, so bombs meet its cap). Problems with single objects
// and refused files go to the report's errors, which the silent mode keeps there. A parent
// report the input names is the input itself, so every inheriting input is also a cycle. The
// viewer counts an uploaded template before it loads it, so the count reads the bytes first.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/rt/WorkAccount.h"
#include "report/engine/repClass.h"
#include "report/engine/repReportStorage.h"
#include "report/engine/repTemplateCensus.h"
#include "report/engine/repRes.h"
#include "report/engine/repXML.h"
#include "tests/report/EngineSetup.h"

namespace {
// What one load may hold here: the address's share of the viewer.
constexpr std::int64_t FuzzLoadBytes = std::int64_t{128} << 20;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const bool Started = [] {
    enginesetup::StartEngine();
    DefaultCompressorClass = [] { return std::make_unique<TrepZLibCompressor>(nullptr); };
    return true;
  }();
  (void)Started;
  // The load is counted as the viewer counts it: past what one address may hold it stops with
  // the limit's message, whatever the bytes say.
  static rt::TMemoryAccount Account([](std::int64_t Live) -> rt::TMemoryAccount::TGrant {
    if (Live > FuzzLoadBytes) return {false, 0, "past what one address may hold"};
    return {true, Live + (1 << 20), {}};
  });
  Account.Reset();
  Account.SetCeiling(1 << 20);
  rt::TMemoryAccountScope Counted(&Account);
  TrepReport R(nullptr);
  R.EngineOptions.SilentMode = simSilent;
  const std::string Input(reinterpret_cast<const char*>(Data), Size);
  R.OnLoadTemplate = [&Input](TrepReport* Report, const std::string&) {
    rt::TStringStream Parent(Input);
    Report->LoadFromStream(Parent);
  };
  rt::TStringStream In(Input);
  const TrepTemplateCensus Census = repCountTemplate(In, TrepZLibCompressor::MaxReportInflatedSize);
  if (In.Position() != 0) __builtin_trap();  // the load must see the bytes from the start
  (void)Census;
  try {
    R.LoadFromStream(In);
  } catch (const rt::Exception&) {
    // TrepInvalidXMLException and the like: the file is refused as a whole.
  } catch (const rt::EMemoryLimit&) {
    // Stopped at its limit: what it made is freed with the report.
    return 0;
  }
  // Whatever was read can be written again.
  rt::TStringStream Out;
  R.SaveToStream(Out);
  return 0;
}
