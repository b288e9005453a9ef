// The post-processing dictionary of a report run.
#include "report/engine/repPostProcessor.h"

#include <algorithm>
#include <cctype>

#include "platform/rt/Unicode.h"
#include "report/engine/repXML.h"

namespace {

// The mark of a final value: any object will do, the slot is only tested for being set.
rt::TObject& FinalMark() {
  // A function-local static, so there is one mark whose address stays the same for the whole run;
  // slots are only tested for being set, never for which object they hold.
  static rt::TObject Mark;
  return Mark;
}

} // namespace

// Compares char by char with each folded through std::toupper, so "Memo1" and "MEMO1" are one key
// in FMacroses; a name that is a prefix of a longer one sorts first.
bool TrepPostProcessor::TNameLess::operator()(const std::string& A, const std::string& B) const {
  return std::lexicographical_compare(A.begin(), A.end(), B.begin(), B.end(), [](char X, char Y) {
    return std::toupper(static_cast<unsigned char>(X)) < std::toupper(static_cast<unsigned char>(Y));
  });
}

// ---------------------------------------------------------------------------------------------
// TrepMacrosItem

int TrepMacrosItem::AddObject(const std::u16string& S, rt::TObject* AObject, bool bSupressed) {
  const int N = FItems.Count();
  // With bSupressed, a value equal to the last slot returns that slot's index instead of
  // appending. For example, rows printing "A", "A", "B" get indexes 0, 0, 1. NeedReset, set by
  // ResetDuplicates, forces one new slot even for an equal value, after which merging resumes.
  if (bSupressed && N > 0 && !NeedReset && FItems.Get(N - 1) == S) return N - 1;
  NeedReset = false;
  return FItems.AddObject(S, AObject);
}

std::u16string TrepMacrosItem::Item(int Index) const {
  // A value reads as its text only when its slot is marked final, or while the parent is
  // processing, so the computation sees the stored text. Otherwise it reads as empty.
  if (FItems.GetObject(Index) != nullptr || (Parent != nullptr && Parent->Processing())) return FItems.Get(Index);
  return {};
}

void TrepMacrosItem::SetItem(int Index, const std::u16string& Value) {
  if (Index < 0 || Index >= FItems.Count()) return;
  FItems.Put(Index, Value);
  // Only a write made during processing marks the value final; other writes leave the slot's mark
  // as it was.
  if (Parent != nullptr && Parent->Processing()) FItems.PutObject(Index, &FinalMark());
}

// ---------------------------------------------------------------------------------------------
// TrepPostProcessor

rt::TClass TrepPostProcessor::ClassInfo() {
  static const rt::TClassInfo Info("TrepPostProcessor", rt::PersistentClassInfo());
  return &Info;
}

TrepPostProcessor::TrepPostProcessor() = default;
TrepPostProcessor::~TrepPostProcessor() = default;

void TrepPostProcessor::Clear() {
  FProcessList.clear();
  FMacroses.clear();
  FGroupLevel = 0;
  FDataLevel = 0;
}

TrepMacrosItem* TrepPostProcessor::Find(const std::string& Name) const {
  auto It = FMacroses.find(Name);
  return It == FMacroses.end() ? nullptr : It->second.get();
}

int TrepPostProcessor::Add(const std::string& BandName, const std::string& Name, const std::u16string& Content,
                           TrepProcessAtMode ProcessMode, TrepComponent* aComponent, bool bSupressed, bool bEmpty) {
  // An existing entry keeps the mode, template object and levels of its first Add; later calls
  // only append values.
  TrepMacrosItem* Item = Find(Name);
  if (Item == nullptr) {
    auto New = std::make_unique<TrepMacrosItem>();
    New->ProcessAt = ProcessMode;
    New->BaseComponent = aComponent;
    New->GroupLevel = FGroupLevel;
    New->DataLevel = FDataLevel;
    New->Parent = this;
    Item = New.get();
    FMacroses.emplace(Name, std::move(New));
  }
  if (!BandName.empty() && Item->BandName.empty()) Item->BandName = BandName;
  const int Before = Item->Count();
  // Values of paDefault entries are final at once; the others stay unfinished until
  // ProcessExpressions or ProcessObject computes them.
  const int Index = Item->AddObject(Content, Item->ProcessAt == paDefault ? &FinalMark() : nullptr, bSupressed);
  // Growth of the count tells a new slot from a merged repeat; only a new slot is blanked for
  // bEmpty or queued.
  const bool Added = Item->Count() > Before;
  if (Added && bEmpty) Item->Items().Put(Index, u"");
  // Consecutive Adds to one entry queue it once; it can still be queued again when other entries
  // were added in between.
  if (Item->ProcessAt != paDefault && Added && (FProcessList.empty() || FProcessList.back() != Item))
    FProcessList.push_back(Item);
  return Index;
}

TrepWideStrings* TrepPostProcessor::GetMacroList(const std::string& MacroName) {
  TrepMacrosItem* Item = Find(MacroName);
  return Item ? &Item->Items() : nullptr;
}

bool TrepPostProcessor::LoadValue(TrepComponent* aComponent) {
  if (aComponent == nullptr || aComponent->Name().empty()) return false;
  TrepMacrosItem* Item = Find(aComponent->Name());
  if (Item == nullptr) return false;
  auto* View = dynamic_cast<TrepView*>(aComponent);
  if (View == nullptr) return false;
  if (!View->LoadContentFromDictionary(nullptr, Item)) return false;
  // The object repeats the one before it and is left out.
  if (Item->Component == aComponent) Item->Component = nullptr;
  delete aComponent;
  return true;
}

void TrepPostProcessor::SaveToXML(TrepXMLItem* Item) const {
  if (Item == nullptr) return;
  for (const auto& [Name, Entry] : FMacroses) {
    TrepXMLItem* E = Item->Add(Name);
    for (int I = 0; I < Entry->Count(); ++I) {
      TrepXMLItem* V = E->Add("i");
      V->SetText(u" cnt=\"" + EscapeXMLText(Entry->Items().Get(I)) + u"\"");
    }
  }
}

void TrepPostProcessor::LoadFromXML(TrepXMLItem* Item, rt::TStrings* Errors) {
  if (Item == nullptr) return;
  for (int I = 0; I < Item->Count(); ++I) {
    TrepXMLItem* E = Item->Items(I);
    auto Entry = std::make_unique<TrepMacrosItem>();
    for (int J = 0; J < E->Count(); ++J) {
      std::u16string V;
      try {
        // When GetProp throws, V stays empty and is still appended below.
        V = E->Items(J)->GetProp("cnt");
      } catch (const rt::EConvertError&) {
        // Indexes on the pages count slots, so a damaged value still takes its place.
        if (Errors != nullptr)
          Errors->Add("Post-processed value " + std::to_string(J) + " of \"" + E->Name() + "\" cannot be read");
      }
      // Values read from a file are all marked final, and the entry has no Parent, so Item returns
      // them as they are.
      Entry->Items().AddObject(V, &FinalMark());
    }
    // Assigning through operator[] replaces an entry already held under the same name (letter case
    // ignored).
    FMacroses[E->Name()] = std::move(Entry);
  }
  Item->Clear();
}

void TrepPostProcessor::ResetSuppressed() {
  for (auto& [Name, Entry] : FMacroses) {
    Entry->LastIndex = -1;
    Entry->Component = nullptr;
  }
}

void TrepPostProcessor::ResetDuplicates(const std::string& BandName) {
  for (auto& [Name, Entry] : FMacroses)
    if (BandName.empty() || Entry->BandName == BandName) Entry->NeedReset = true;
}

void TrepPostProcessor::Process(TrepReport* AReport, TrepMacrosItem* Item) {
  if (auto* View = KindCast<TrepView>(Item->BaseComponent)) View->ProcessDictionary(Item, AReport, this);
}

void TrepPostProcessor::ProcessExpressions(TrepReport* AReport, TrepBand* ABand, TrepProcessAtMode ProcessMode) {
  (void)ABand;
  FProcessing = true;
  try {
    for (std::size_t I = 0; I < FProcessList.size();) {
      TrepMacrosItem* Item = FProcessList[I];
      auto* View = KindCast<TrepView>(Item->BaseComponent);
      const int G = View ? View->Processing().GroupLevel : 0;
      bool Level = true;
      // paDataFinished entries wait for the data level they were created at. paGroupFinished
      // entries wait for their view's group level, or, when that is 0, for the level current at
      // their creation. For example, an entry created at level 2 whose view says 0 runs when
      // FGroupLevel is 2.
      if (ProcessMode == paDataFinished) Level = Item->DataLevel == FDataLevel;
      else if (ProcessMode == paGroupFinished)
        Level = G == FGroupLevel || (G == 0 && Item->GroupLevel == FGroupLevel);
      if (Item->ProcessAt != paDefault && Item->ProcessAt == ProcessMode && Level) {
        Process(AReport, Item);
        FProcessList.erase(FProcessList.begin() + static_cast<std::ptrdiff_t>(I));
      } else {
        ++I;
      }
    }
  } catch (...) {
    // FProcessing is reset before rethrowing so values do not keep reading as during processing;
    // LeaveGroup is skipped on an exception.
    FProcessing = false;
    throw;
  }
  // The level is stepped down after the loop, so the comparisons above use the level of the group
  // just finished.
  if (ProcessMode == paGroupFinished) LeaveGroup();
  FProcessing = false;
}

void TrepPostProcessor::ProcessObject(TrepReport* AReport, TrepComponent* aComponent) {
  // Only the first queued non-default entry of this component is computed and removed; returning
  // right after the erase means the loop never sees shifted indexes.
  for (std::size_t I = 0; I < FProcessList.size(); ++I) {
    TrepMacrosItem* Item = FProcessList[I];
    if (Item->ProcessAt == paDefault || Item->BaseComponent != aComponent) continue;
    FProcessing = true;
    try {
      Process(AReport, Item);
    } catch (...) {
      FProcessing = false;
      throw;
    }
    FProcessing = false;
    FProcessList.erase(FProcessList.begin() + static_cast<std::ptrdiff_t>(I));
    return;
  }
}
