// Preparing a report: the checks and the script around the layout engine's run.
#include "platform/rt/Format.h"
#include "platform/rt/Unicode.h"
#include "platform/rt/WorkAccount.h"
#include "report/engine/repClassData.h"
#include "report/engine/repClassPicture.h"
#include "report/engine/repClassReport.h"
#include "report/engine/repRes.h"
#include "report/engine/repUtils.h"
#include "report/script/sc_iinterpreter.h"

namespace {

// The script's "line:column" of an error as the reader takes it: "(script line 8, column 5)".
std::string ScriptPlaceText(const std::string& Pos) {
  const std::size_t Colon = Pos.rfind(':');
  if (Colon == std::string::npos || Colon == 0) return "(script line " + Pos + ")";
  const std::size_t Before = Pos.rfind(':', Colon - 1);
  const std::string Line = Pos.substr(Before == std::string::npos ? 0 : Before + 1, Colon - (Before == std::string::npos ? 0 : Before + 1));
  return "(script line " + Line + ", column " + Pos.substr(Colon + 1) + ")";
}

}  // namespace

bool TrepReport::PrepareReport(bool ClearLastReport) {
  bool Result = false;
  // The run may change the template through its script; with DestroyForms the report is
  // restored from this copy afterwards. The copy stays in memory: it is the template only.
  std::unique_ptr<rt::TMemoryStream> Saved;
  bool SavedWhole = false;
  const std::string Password = ReportOptions.Password;
  const int SplicingLine = PrintOptions.SplicingLine;
  try {
    if (ClearLastReport && FPreviewPages != nullptr) FPreviewPages->Clear();
    if (FPreview != nullptr) FPreview->Init(this, FPreviewPages);
    FErrors.Clear();
    SetTerminated(false);
    FPreparationFailed = true;

    for (int I = 0; I < FDataSets->Count(); ++I) {
      TrepDataSetItem* Item = FDataSets->Items(I);
      if (Item->DataSet() == nullptr)
        FErrors.Add(rt::Format(ResourceTable().Get("clDSNotExist"),
                               {rt::TVarRec::UnicodeString(rt::Utf8ToUtf16(Item->DataSetName()))}));
    }

    if (FErrors.Count() == 0) {
      if (EngineOptions.DestroyForms) {
        Saved = std::make_unique<rt::TMemoryStream>();
        ReportOptions.Password.clear();
        SaveToStream(*Saved, true, false, false);
        SavedWhole = true;
      }

      try {
        if (OnBeginDoc) OnBeginDoc(this);
        if (PrepareScript(nullptr)) {
          if (OnAfterScriptCompile) OnAfterScriptCompile(this);
          if (FScript->Statement() != nullptr && FScript->Statement()->Count() > 0) FScript->Execute();
          bool Ran = false;
          if (!FTerminated && FEngine) Ran = FEngine->Run(true, false, nullptr);
          if (Ran) {
            FPreparationFailed = false;
            if (OnEndDoc) OnEndDoc(this);
            Result = true;
          } else {
            ClosePreviewForm();
          }
        }
      } catch (const rt::Exception& E) {
        rt::TMemoryRefusalHold Hold;
        if (!FScript->ErrorPos.empty())
          FErrors.Add(E.Message() + " " + ScriptPlaceText(FScript->ErrorPos));
        else
          FErrors.Add(E.Message());
        Result = false;
      }
    }
  } catch (const rt::EMemoryLimit& E) {
    // Stopped past what its host lets it hold, in a band, a sub-report or the engine: it ends as
    // a stop in the script does, the limit listed.
    rt::TMemoryRefusalHold Hold;
    FErrors.Add(E.what());
    Result = false;
  }
  // However the refusal came out (the script's error, a band's exception, a stop the engine read
  // as the end), a run its account refused is one failure: the limit listed, no page kept.
  if (rt::TMemoryAccount* A = rt::CurrentMemoryAccount(); A != nullptr && A->Refused()) {
    rt::TMemoryRefusalHold Hold;
    Result = false;
    const std::string Why = A->Refusal();
    if (FErrors.Text().find(Why) == std::string::npos) FErrors.Add(Why);
    if (FPreviewPages != nullptr) FPreviewPages->Clear();
  }

  // The template comes back whole, after a refusal too (a copy cut short is not read): what it
  // held was the account's before the run, and a refused account would stop the reading.
  rt::TMemoryRefusalHold Hold;
  if (SavedWhole) {
    rt::TMemoryAccountScope Uncounted(nullptr);
    const std::string ErrorText = FErrors.Text();
    Saved->SetPosition(0);
    Reloading = true;
    const TrepDuplexMode Duplex = PrintOptions.Duplex;
    auto Restore = [&] {
      Reloading = false;
      ReportOptions.Password = Password;
      PrintOptions.SplicingLine = SplicingLine;
      PrintOptions.Duplex = Duplex;
      FErrors.SetText(ErrorText);
    };
    try {
      LoadFromStream(*Saved);
    } catch (...) {
      Restore();
      throw;
    }
    Restore();
  } else if (Saved) {
    ReportOptions.Password = Password;
  }

  if (!FErrors.Text().empty()) {
    Result = false;
    ReportErrors();
  }
  return Result;
}

bool TrepReport::PreparePage(TrepPage* APage) {
  if (!FEngine) return false;
  FEngine->NotifyList().Clear();
  for (TrepComponent* C : AllObjects()) {
    if (auto* P = dynamic_cast<TrepPictureView*>(C)) P->PictureChanged = true;
    C->BeforeStartReport();
  }
  return FEngine->Run(false, false, APage);
}
