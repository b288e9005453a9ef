/*
 * Implements class descriptions, a class registry looked up by name, the runtime classes' own
 * descriptions and TList's bounds-checked list operations. On first request, each TClassInfo
 * builds three views of its properties under std::call_once: an upper-cased ASCII index for
 * lookup, a list sorted by name and a list in declaration order. RegisterClass and UnRegisterClass
 * change the registry under RegistryLock and publish each slot with a release store. GetClass
 * takes no lock: it scans the current table with acquire loads, and a grown table keeps its
 * predecessor reachable through Previous. Each class description is a function-local static built
 * on the first call.
 */
#include "platform/rt/TypInfo.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

#include "platform/rt/Collections.h"
#include "platform/rt/Components.h"
#include "platform/rt/Unicode.h"
#include "platform/rt/WorkAccount.h"

namespace rt {

TClassInfo::TClassInfo(std::string ClassName, const TClassInfo* Parent, std::function<TObject*()> NewInstance,
                       std::vector<TPropInfo> Properties)
    : FClassName(std::move(ClassName)), FParent(Parent), FNewInstance(std::move(NewInstance)),
      FProperties(std::move(Properties)) {}

bool TClassInfo::InheritsFrom(const TClassInfo* AClass) const {
  // The walk starts at the class itself and ends at the root, so a null AClass always gives false.
  for (const TClassInfo* C = this; C; C = C->FParent)
    if (C == AClass) return true;
  return false;
}

const TPropInfo* TClassInfo::FindProperty(std::string_view Name) const {
  // ASCII names (all of them in practice) through an index made once: serializers ask for
  // every property of every object they write.
  std::string Key;
  bool Ascii = true;
  // Upper-cases only a to z by subtracting 32, so "Width" becomes "WIDTH". The first byte at 0x80
  // or above stops the loop and sends the name to the case-insensitive scan further down.
  for (char Ch : Name) {
    if (static_cast<unsigned char>(Ch) >= 0x80) {
      Ascii = false;
      break;
    }
    Key += Ch >= 'a' && Ch <= 'z' ? static_cast<char>(Ch - 32) : Ch;
  }
  if (Ascii) {
    // Property names with any byte at 0x80 or above are left out of the index.
    std::call_once(FIndexOnce, [this] {
      for (const TClassInfo* C = this; C; C = C->FParent)
        for (const TPropInfo& P : C->FProperties) {
          std::string K = P.Name;
          bool PAscii = true;
          for (char& Ch : K) {
            if (static_cast<unsigned char>(Ch) >= 0x80) PAscii = false;
            if (Ch >= 'a' && Ch <= 'z') Ch = static_cast<char>(Ch - 32);
          }
          // A descendant's property comes first and wins.
          if (PAscii) FIndex.emplace(std::move(K), &P);
        }
    });
    // Once call_once has returned, FIndex is complete and never written again, so this find needs
    // no lock.
    auto It = FIndex.find(Key);
    return It == FIndex.end() ? nullptr : It->second;
  }
  // A name that is not ASCII walks the chain from the class upwards and compares with
  // Utf8CompareText, so a descendant's property still matches first.
  for (const TClassInfo* C = this; C; C = C->FParent)
    for (const TPropInfo& P : C->FProperties)
      if (Utf8CompareText(P.Name, Name) == 0) return &P;
  return nullptr;
}

const std::vector<const TPropInfo*>& TClassInfo::Properties() const {
  std::call_once(FSortedOnce, [this] { FSorted = MakeProperties(); });
  return FSorted;
}

std::vector<const TPropInfo*> TClassInfo::MakeProperties() const {
  std::vector<const TPropInfo*> R;
  for (const TClassInfo* C = this; C; C = C->FParent)
    for (const TPropInfo& P : C->FProperties)
      if (P.Kind != tkMethod && std::none_of(R.begin(), R.end(), [&](const TPropInfo* Q) { return Utf8CompareText(Q->Name, P.Name) == 0; }))
        R.push_back(&P);
  std::stable_sort(R.begin(), R.end(), [](const TPropInfo* A, const TPropInfo* B) {
    return Utf8CompareText(A->Name, B->Name) < 0;
  });
  return R;
}

const std::vector<const TPropInfo*>& TClassInfo::PublishedProperties() const {
  std::call_once(FPublishedOnce, [this] { FPublished = MakePublishedProperties(); });
  return FPublished;
}

std::vector<const TPropInfo*> TClassInfo::MakePublishedProperties() const {
  std::vector<const TClassInfo*> Chain;
  // Inserting at the front turns the parent walk around, e.g. TObject, TPersistent, TStrings,
  // TStringList for a string list.
  for (const TClassInfo* C = this; C; C = C->FParent) Chain.insert(Chain.begin(), C);
  std::vector<const TPropInfo*> R;
  for (const TClassInfo* C : Chain)
    for (const TPropInfo& P : C->FProperties) {
      auto It = std::find_if(R.begin(), R.end(), [&](const TPropInfo* Q) { return Utf8CompareText(Q->Name, P.Name) == 0; });
      // Unlike Properties(), this list keeps events (tkMethod).
      if (It != R.end()) *It = &P;
      else R.push_back(&P);
    }
  return R;
}

int TPropInfo::EnumValue(std::string_view Ident) const {
  static const std::vector<std::string> Bools{"False", "True"};
  // A Boolean has no names of its own, so "true" gives 1 and "FALSE" gives 0, case ignored.
  const std::vector<std::string>& Names = EnumNames.empty() && TypeName == "Boolean" ? Bools : EnumNames;
  for (std::size_t I = 0; I < Names.size(); ++I)
    if (Utf8CompareText(Names[I], Ident) == 0) return static_cast<int>(I);
  return -1;
}

std::string TPropInfo::EnumName(long long Value) const {
  // For a Boolean, any nonzero value reads "True". For other kinds, a value outside the names
  // gives an empty string, e.g. 3 with three names.
  if (EnumNames.empty() && TypeName == "Boolean") return Value ? "True" : "False";
  if (Value < 0 || Value >= static_cast<long long>(EnumNames.size())) return {};
  return EnumNames[static_cast<std::size_t>(Value)];
}

namespace {
// Every object a stream names is looked up here, by every report at once, while classes are
// registered only as the program and its modules start: lookups take no lock. A table's slots are
// only ever added to; a class registered again under its name takes the old one's slot, one
// unregistered leaves its slot empty for the next. A full table is followed by one twice its size;
// tables replaced stay (a lookup may still be in them) and together are never larger than the
// last. Changes are made under the lock.
struct TRegistryTable {
  TRegistryTable(std::size_t Size, const TRegistryTable* Before)
      : Slots(std::make_unique<std::atomic<TClass>[]>(Size)), Capacity(Size), Previous(Before) {}
  std::unique_ptr<std::atomic<TClass>[]> Slots;
  std::size_t Capacity;
  // Slots ever taken.
  std::atomic<std::size_t> Used{0};
  // Kept for the lookups still in it.
  const TRegistryTable* Previous;
};

std::mutex RegistryLock;

std::atomic<TRegistryTable*>& Registry() {
  // The first table has 256 slots and is made on first use.
  static std::atomic<TRegistryTable*> Table{[] {
    TProcessMemoryScope Shared;
    return new TRegistryTable(256, nullptr);
  }()};
  return Table;
}
} // namespace

void RegisterClass(TClass AClass) {
  std::lock_guard<std::mutex> Guard(RegistryLock);
  // Relaxed loads are enough here because every writer holds RegistryLock.
  TRegistryTable* T = Registry().load(std::memory_order_relaxed);
  const std::size_t Used = T->Used.load(std::memory_order_relaxed);
  std::atomic<TClass>* Free = nullptr;
  // Only the slots ever taken are scanned, and the first emptied one is remembered for reuse. A
  // class of the same name, case ignored, is replaced in its own slot, so no name ever sits in two
  // slots.
  for (std::size_t I = 0; I < Used; ++I) {
    const TClass C = T->Slots[I].load(std::memory_order_relaxed);
    if (C == nullptr) {
      if (Free == nullptr) Free = &T->Slots[I];
    } else if (Utf8CompareText(C->ClassName(), AClass->ClassName()) == 0) {
      T->Slots[I].store(AClass, std::memory_order_release);
      return;
    }
  }
  if (Free != nullptr) {
    Free->store(AClass, std::memory_order_release);
  } else if (Used < T->Capacity) {
    // The class is stored before Used is raised with release. A reader that sees the new count
    // through its acquire load therefore also sees the class.
    T->Slots[Used].store(AClass, std::memory_order_release);
    T->Used.store(Used + 1, std::memory_order_release);
  } else {
    TProcessMemoryScope Shared;
    // The new table is twice the size, e.g. 256 to 512. Only live classes are copied, packed
    // together, and the new class goes after them. The relaxed stores are published by the release
    // store of the table pointer. The old table stays, reachable through Previous.
    auto Grown = std::make_unique<TRegistryTable>(2 * T->Capacity, T);
    std::size_t N = 0;
    for (std::size_t I = 0; I < Used; ++I)
      if (const TClass C = T->Slots[I].load(std::memory_order_relaxed))
        Grown->Slots[N++].store(C, std::memory_order_relaxed);
    Grown->Slots[N++].store(AClass, std::memory_order_relaxed);
    Grown->Used.store(N, std::memory_order_relaxed);
    Registry().store(Grown.release(), std::memory_order_release);
  }
}

void UnRegisterClass(TClass AClass) {
  std::lock_guard<std::mutex> Guard(RegistryLock);
  TRegistryTable* T = Registry().load(std::memory_order_relaxed);
  const std::size_t Used = T->Used.load(std::memory_order_relaxed);
  for (std::size_t I = 0; I < Used; ++I)
    if (T->Slots[I].load(std::memory_order_relaxed) == AClass) T->Slots[I].store(nullptr, std::memory_order_release);
}

TClass GetClass(std::string_view ClassName) {
  const TRegistryTable* T = Registry().load(std::memory_order_acquire);
  // This acquire load pairs with the release store of Used in RegisterClass.
  const std::size_t Used = T->Used.load(std::memory_order_acquire);
  for (std::size_t I = 0; I < Used; ++I) {
    const TClass C = T->Slots[I].load(std::memory_order_acquire);
    // Slots emptied by UnRegisterClass are skipped, and the first match in slot order is returned.
    if (C != nullptr && Utf8CompareText(C->ClassName(), ClassName) == 0) return C;
  }
  return nullptr;
}

TClass FindClass(std::string_view ClassName) {
  TClass C = GetClass(ClassName);
  if (C == nullptr) throw EClassNotFound("Class " + std::string(ClassName) + " not found");
  return C;
}

TClass TObject::ClassInfo() {
  // Being a function-local static, it is built once, on the first call, even when several threads
  // ask at once.
  static const TClassInfo Info("TObject", nullptr, [] { return new TObject; });
  return &Info;
}

std::string TObject::ClassName() const { return ClassType()->ClassName(); }

// The runtime classes that scripts reach. Classes that need constructor arguments or are
// abstract have no factory; the script bindings construct them.
TClass PersistentClassInfo() {
  // TPersistent has no factory, so NewInstance gives nullptr for it.
  static const TClassInfo Info("TPersistent", TObject::ClassInfo());
  return &Info;
}

TClass TList::ClassInfo() {
  static const TClassInfo Info("TList", TObject::ClassInfo(), [] { return new TList; });
  return &Info;
}

TClass TStream::ClassInfo() {
  static const TClassInfo Info("TStream", TObject::ClassInfo());
  return &Info;
}

TClass TMemoryStream::ClassInfo() {
  static const TClassInfo Info("TMemoryStream", TStream::ClassInfo(), [] { return new TMemoryStream; });
  return &Info;
}

TClass TFileStream::ClassInfo() {
  static const TClassInfo Info("TFileStream", TStream::ClassInfo());
  return &Info;
}

TClass TStrings::ClassInfo() {
  static const TClassInfo Info("TStrings", PersistentClassInfo());
  return &Info;
}

TClass TStringList::ClassInfo() {
  static const TClassInfo Info("TStringList", TStrings::ClassInfo(), [] { return new TStringList; });
  return &Info;
}

TClass TCollectionItem::ClassInfo() {
  static const TClassInfo Info("TCollectionItem", PersistentClassInfo(), [] { return new TCollectionItem(nullptr); });
  return &Info;
}

TClass TCollection::ClassInfo() {
  static const TClassInfo Info("TCollection", PersistentClassInfo(), [] {
    // The made collection creates plain TCollectionItem items.
    return new TCollection([](TCollection* C) { return new TCollectionItem(C); });
  });
  return &Info;
}

TClass TComponent::ClassInfo() {
  static const TClassInfo Info("TComponent", PersistentClassInfo(), [] { return new TComponent(nullptr); });
  return &Info;
}

int TList::Add(TObject* Item) {
  FItems.push_back(Item);
  // Returns the new item's index, which is the last one.
  return Count() - 1;
}

void TList::Delete(int Index) {
  if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  FItems.erase(FItems.begin() + Index);
}

int TList::IndexOf(const TObject* Item) const {
  auto It = std::find(FItems.begin(), FItems.end(), Item);
  return It == FItems.end() ? -1 : static_cast<int>(It - FItems.begin());
}

void TList::Insert(int Index, TObject* Item) {
  // Index may equal Count, which appends.
  if (Index < 0 || Index > Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  FItems.insert(FItems.begin() + Index, Item);
}

int TList::Remove(const TObject* Item) {
  int I = IndexOf(Item);
  // Only the first occurrence is removed. The result is its former index, or -1 when the item is
  // absent.
  if (I >= 0) FItems.erase(FItems.begin() + I);
  return I;
}

TObject* TList::Items(int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FItems[static_cast<size_t>(Index)];
}

void TList::SetItems(int Index, TObject* Item) {
  if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  FItems[static_cast<size_t>(Index)] = Item;
}

} // namespace rt
