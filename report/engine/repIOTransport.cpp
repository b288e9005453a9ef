/*
 * Gives the report engine a tree of named streams that filters read and write through, and a
 * process-wide registry of transports. Each transport keeps a TrepNode tree mirroring the folders
 * below BasePath. GetStream walks or creates nodes through PathToNode and asks the subclass's
 * DoCreateStream for the stream, which the node then holds until freed. The file transport writes
 * through temporary files that are renamed into place when the stream is deleted. The dialog
 * transport asks a registered handler for a name and type, then forwards its stream calls to a
 * clone of the chosen transport.
 */
#include "report/engine/repIOTransport.h"
#include "report/engine/repDsgnIntf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/rt/SysUtils.h"
#include "platform/rt/Unicode.h"
#include "platform/rt/WorkAccount.h"
#include "report/engine/repFileUtils.h"
#include "report/engine/repRes.h"
#include "report/engine/repUtils.h"

namespace {

// Both slash kinds count, so Windows-style and POSIX-style names split the same way.
bool IsSeparator(char C) { return C == '\\' || C == '/'; }

// Case-folded key that keeps children sorted without regard to case.
std::string UpperName(const std::string& S) { return rt::UpperCase(S); }

// The part after the last separator.
std::string FilePart(const std::string& Path) {
  const auto P = Path.find_last_of("\\/");
  return P == std::string::npos ? Path : Path.substr(P + 1);
}

// Up to and including the last separator; empty when none.
std::string FolderPart(const std::string& Path) {
  const auto P = Path.find_last_of("\\/");
  return P == std::string::npos ? std::string() : Path.substr(0, P + 1);
}

// A written file: the bytes go to a temporary file beside the target, renamed over the target
// when the stream is freed, so a reader never meets half a file and a failed write never costs
// the old one. An abandoned stream removes its temporary file instead.
class TrepSafeFileStream : public rt::TFileStream {
public:
  // Temp must already exist: it is opened read-write, not created.
  TrepSafeFileStream(std::string Temp, std::string Target)
      : rt::TFileStream(Temp, rt::fmOpenReadWrite), FTemp(std::move(Temp)), FTarget(std::move(Target)) {}
  ~TrepSafeFileStream() override {
    // When the stream was abandoned or the rename fails, the temporary file is removed and the
    // target keeps its old contents.
    if (FAbandoned || std::rename(FTemp.c_str(), FTarget.c_str()) != 0) ::unlink(FTemp.c_str());
  }
  void Abandon() { FAbandoned = true; }

private:
  std::string FTemp, FTarget;
  bool FAbandoned = false;
};

std::unique_ptr<rt::TStream> CreateSafeFile(const std::string& Target) {
  // mkstemp replaces the six X's with a unique suffix and creates the file beside Target, so the
  // later rename stays in one folder.
  std::string Pattern = Target + ".XXXXXX";
  const int Fd = ::mkstemp(Pattern.data());
  if (Fd < 0) throw rt::EFCreateError("Cannot create file \"" + Target + "\". " + std::strerror(errno));
  ::fchmod(Fd, 0644);
  ::close(Fd);
  // The descriptor was closed and the file is reopened by name. If opening fails, the empty
  // temporary is removed before the error goes on.
  try {
    return std::make_unique<TrepSafeFileStream>(Pattern, Target);
  } catch (...) {
    ::unlink(Pattern.c_str());
    throw;
  }
}

// Function-local statics are created on first use, once even across threads, so the lock and the
// handler exist before any caller needs them.
std::mutex& DialogHandlerLock() {
  static std::mutex Lock;
  return Lock;
}

TrepFileDialogHandler& DialogHandler() {
  static TrepFileDialogHandler Handler;
  return Handler;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TrepNode

TrepNode::~TrepNode() {
  FParent = nullptr;
  // Children are freed through Clear; the object is deleted only when OwnObject is set.
  Clear();
}

void TrepNode::Clear() {
  // Children are detached before they are freed, so none of them points back at this node.
  for (auto& C : FChildren) C->FParent = nullptr;
  FChildren.clear();
  // Only owned data is deleted; borrowed objects are just forgotten.
  if (OwnObject) delete FObjectData;
  FObjectData = nullptr;
  FName.clear();
}

TrepNode* TrepNode::GetRoot() {
  TrepNode* N = this;
  while (N->FParent != nullptr) N = N->FParent;
  return N;
}

// Adjusts the file count on this node and each ancestor, so the root's count covers the whole
// tree.
void TrepNode::CountFiles(int Delta) {
  for (TrepNode* N = this; N != nullptr; N = N->FParent) N->FFilesCount += Delta;
}

TrepNode* TrepNode::Add(const std::string& AName, rt::TObject* aObject) {
  auto Node = std::make_unique<TrepNode>();
  Node->FName = AName;
  Node->FParent = this;
  Node->FObjectData = aObject;
  TrepNode* Result = Node.get();
  const std::string Key = UpperName(AName);
  // upper_bound on the upper-cased name keeps children sorted case-insensitively and puts a
  // duplicate name after the existing ones. Adding "b" to [A, B, C] lands between B and C.
  auto At = std::upper_bound(FChildren.begin(), FChildren.end(), Key,
                             [](const std::string& K, const std::unique_ptr<TrepNode>& N) { return K < UpperName(N->FName); });
  FChildren.insert(At, std::move(Node));
  // Only nodes created with an object count as files here.
  if (aObject != nullptr) CountFiles(1);
  TrepNode* Root = GetRoot();
  // The root's listener hears of additions anywhere in the tree.
  if (Root->OnAddItem) Root->OnAddItem(AName, false, aObject);
  return Result;
}

TrepNode* TrepNode::Find(const rt::TObject* aObject, bool SearchInChilds) {
  for (auto& C : FChildren) {
    // Depth-first: each child is tested, then its subtree, before the next sibling.
    if (C->FObjectData == aObject) return C.get();
    if (SearchInChilds)
      if (TrepNode* F = C->Find(aObject, true)) return F;
  }
  return nullptr;
}

TrepNode* TrepNode::Find(const std::string& AName, bool SearchInChilds) {
  // The name search ignores case and checks all direct children before descending, so a shallower
  // match wins.
  for (auto& C : FChildren)
    if (rt::Utf8CompareText(C->FName, AName) == 0) return C.get();
  if (SearchInChilds)
    for (auto& C : FChildren)
      if (TrepNode* F = C->Find(AName, true)) return F;
  return nullptr;
}

std::unique_ptr<TrepNode> TrepNode::RemoveNode(TrepNode* aNode) {
  for (auto It = FChildren.begin(); It != FChildren.end(); ++It) {
    if (It->get() != aNode) continue;
    std::unique_ptr<TrepNode> Taken = std::move(*It);
    FChildren.erase(It);
    // Ancestors lose the removed subtree's file count. The caller owns the returned node; null
    // means aNode was not a child.
    CountFiles(-Taken->FFilesCount);
    Taken->FParent = nullptr;
    return Taken;
  }
  return nullptr;
}

void TrepNode::SetName(const std::string& Value) {
  // Listeners hear a rename as a removal of the old name and an addition of the new one, and only
  // when both listeners are set.
  if (Value != FName) {
    TrepNode* Root = GetRoot();
    if (Root->OnRemoveItem && Root->OnAddItem) {
      Root->OnRemoveItem(FName, false, nullptr);
      Root->OnAddItem(Value, false, FObjectData);
    }
  }
  FName = Value;
}

void TrepNode::SetOriginalName(const std::string& Value) {
  // A node's first original name counts it as a file; later renames do not count it again.
  if (FOriginalName.empty() && !Value.empty()) CountFiles(1);
  FOriginalName = Value;
}

void TrepNode::SetObjectData(rt::TObject* Value) {
  if (Value == FObjectData) return;
  TrepNode* Root = GetRoot();
  // Listeners are told only when both are set. Clearing reports a removal, replacing reports an
  // addition with false, and filling an empty node reports an addition with true; the file count
  // rises only in that last case.
  if (Root->OnAddItem && Root->OnRemoveItem) {
    if (Value == nullptr) {
      Root->OnRemoveItem(FName, true, nullptr);
    } else if (FObjectData != nullptr) {
      Root->OnAddItem(FName, false, Value);
    } else {
      Root->OnAddItem(FName, true, Value);
      CountFiles(1);
    }
  }
  // The old object is never deleted here; callers free it when OwnObject is set.
  FObjectData = Value;
}

// ---------------------------------------------------------------------------------------------
// TrepCustomIOTransport

TrepCustomIOTransport::TrepCustomIOTransport(rt::TComponent* AOwner, bool NoRegister)
    : rt::TComponent(AOwner), FDirTree(std::make_unique<TrepNode>()), FNoRegister(NoRegister) {
  FVisibility = TrepFilterVisibility{fvDesigner, fvPreview, fvExport};
  FCurNode = FDirTree.get();
}

TrepCustomIOTransport::~TrepCustomIOTransport() {
  // What it held goes whatever ended its work, a refused load included: never refused.
  rt::TMemoryRefusalHold Hold;
  // Registered transports leave the registry first; those made with NoRegister were never in it.
  if (!FNoRegister) IOTransports().Unregister(this);
  CloseAllStreams();
  FTempFilter.reset();
  FDirTree.reset();
}

void TrepCustomIOTransport::RegisterSelf(bool NoRegister) {
  FNoRegister = NoRegister;
  if (!FNoRegister) IOTransports().Register(this);
}

std::unique_ptr<TrepCustomIOTransport> TrepCustomIOTransport::CreateFilterClone(TrepFilterVisibleState ACreatedFrom) {
  // NewInstance gives a fresh transport of the same concrete type. The clone copies the filter
  // settings and keeps OriginalCopy pointing back at this transport.
  std::unique_ptr<TrepCustomIOTransport> Clone = NewInstance();
  Clone->CreatedFrom = ACreatedFrom;
  Clone->AssignFilter(*this);
  Clone->OriginalCopy = this;
  Clone->AssignSharedProperties(*this);
  return Clone;
}

void TrepCustomIOTransport::AssignFilter(const TrepCustomIOTransport& Source) {
  Report = Source.Report;
  ShowDialog = Source.ShowDialog;
  OverwritePrompt = Source.OverwritePrompt;
  DefaultPath = Source.DefaultPath;
  FileName = Source.FileName;
  DefaultExt = Source.DefaultExt;
  ExtDescription = Source.ExtDescription;
}

TrepNode* TrepCustomIOTransport::PathToNode(const std::string& APath, bool Create, bool IsFile) {
  TrepNode* Root = FDirTree.get();
  if (APath.empty()) return Root;
  std::string Path = APath;
  // A leading BasePath is stripped, so full paths map to the same nodes as relative ones. With
  // BasePath "/out/", "/out/a/b.txt" walks a, then b.txt.
  if (!BasePath.empty() && Path.compare(0, BasePath.size(), BasePath) == 0) Path.erase(0, BasePath.size());
  // The internal filter builds the same nodes in its own tree; its result is not used here.
  if (FInternalFilter) FInternalFilter->PathToNode(Path, Create, IsFile);
  TrepNode* Node = Root;
  std::size_t I = 0;
  while (I < Path.size()) {
    while (I < Path.size() && IsSeparator(Path[I])) ++I;
    if (I >= Path.size()) break;
    std::size_t E = I;
    while (E < Path.size() && !IsSeparator(Path[E])) ++E;
    const std::string Part = Path.substr(I, E - I);
    const bool Last = E >= Path.size();
    TrepNode* Child = Node->Find(Part, false);
    if (Child == nullptr) {
      if (!Create) return nullptr;
      Child = Node->Add(Part, nullptr);
      // Every newly made node becomes a container, except the last part of a file path.
      if (!(IsFile && Last)) DoCreateContainer(Child);
    }
    Node = Child;
    I = E;
  }
  // An empty path, or one of only separators, returns the root.
  return Node;
}

void TrepCustomIOTransport::InitFromExport(TrepCustomExportFilter* Filter) {
  if (Filter == nullptr) return;
  DefaultPath = Filter->DefaultPath;
  DefaultExt = Filter->DefaultExt;
  FileName = Filter->FileName();
  Report = Filter->Report;
  FilterString = Filter->FilterDesc;
  OverwritePrompt = Filter->OverwritePrompt;
  // Files go under FileName's folder, or under DefaultPath when FileName has none.
  BasePath = repExtractFilePath(FileName);
  if (BasePath.empty() && !DefaultPath.empty()) BasePath = DefaultPath;
  FilterAccess = faWrite;
}

rt::TStream* TrepCustomIOTransport::GetStream(const std::string& aFileName) {
  // An empty name means the transport's own FileName.
  const std::string Name = aFileName.empty() ? FileName : aFileName;
  TrepNode* Node = PathToNode(Name, true, true);
  if (Node == nullptr) throw rt::Exception("Unable to parse path : \"" + Name + "\" to Nodes");
  auto* Held = dynamic_cast<rt::TStream*>(Node->ObjectData());
  // A held stream is reused when it was opened with the same access, or always when FreeStreams is
  // off. Otherwise it is dropped and the file reopened.
  if (Held != nullptr && (Node->FilterAccess == FilterAccess || !FreeStreams)) return Held;
  if (Node->ObjectData() != nullptr) {
    rt::TObject* Old = Node->ObjectData();
    Node->SetObjectData(nullptr);
    if (Node->OwnObject) delete Old;
  }
  // The subclass makes the stream; a null result returns null and leaves the node without one.
  std::unique_ptr<rt::TStream> S = DoCreateStream(Name, FilePart(Name));
  if (!S) return nullptr;
  // A name that resolves to the root, such as one equal to BasePath, gets a child node named after
  // its file part, so the root never holds a stream.
  if (Node == FDirTree.get()) Node = FDirTree->Add(FilePart(Name), nullptr);
  Node->SetOriginalName(Name);
  // Each opening for writing records the name given.
  if (FilterAccess == faWrite) FCreatedFiles.push_back(Name);
  // The node takes over the raw pointer. FreeStream, CloseAllStreams or Clear delete it when
  // OwnObject is set.
  rt::TStream* Result = S.release();
  Node->SetObjectData(Result);
  Node->FilterAccess = FilterAccess;
  return Result;
}

void TrepCustomIOTransport::FreeStream(rt::TStream* aStream, const std::string&) {
  if (aStream == nullptr) return;
  // The inner tree only points at the stream: it is this tree's to free.
  if (FInternalFilter)
    if (TrepNode* Inner = FInternalFilter->FDirTree->Find(aStream, true)) Inner->SetObjectData(nullptr);
  // Only a stream held somewhere in this tree is freed; others are left alone.
  TrepNode* Node = FDirTree->Find(aStream, true);
  if (Node == nullptr || Node->ObjectData() == nullptr) return;
  Node->SetObjectData(nullptr);
  // Deleting a safe-file stream is what moves its temporary file over the target.
  if (Node->OwnObject) delete aStream;
}

void TrepCustomIOTransport::CloseFilter() {
  if (FInternalFilter) {
    // Sub-filters remove their temporary folders before they are destroyed; then the tree is
    // emptied and the current container reset to the root.
    FInternalFilter->FreeTempContainer();
    FInternalFilter.reset();
  }
  if (FTempFilter) {
    FTempFilter->FreeTempContainer();
    FTempFilter.reset();
  }
  FDirTree->Clear();
  FCurNode = FDirTree.get();
}

namespace {
// Frees the streams of Node and of every node under it. The tree is as deep as a path has
// folders; walked by recursion, it allocates nothing.
void CloseStreamsUnder(TrepNode* Node) {
  // Same order as FreeStream: the node is cleared first, then its object deleted if owned.
  if (Node->ObjectData() != nullptr) {
    rt::TObject* Old = Node->ObjectData();
    Node->SetObjectData(nullptr);
    if (Node->OwnObject) delete Old;
  }
  for (int I = 0; I < Node->Count(); ++I) CloseStreamsUnder(Node->GetNode(I));
}
} // namespace

void TrepCustomIOTransport::CloseAllStreams() {
  // Nothing happens when the streams are not this transport's to free, or once the tree is gone.
  if (!FreeStreams || !FDirTree) return;
  // A clean-up (a transport's end after a refused load too): never refused.
  rt::TMemoryRefusalHold Hold;
  CloseStreamsUnder(FDirTree.get());
}

std::vector<std::string> TrepCustomIOTransport::AbandonWrites() {
  std::vector<std::string> Names;
  if (!FDirTree) return Names;
  std::vector<TrepNode*> Stack{FDirTree.get()};
  while (!Stack.empty()) {
    TrepNode* N = Stack.back();
    Stack.pop_back();
    // Only safe-file streams can be abandoned; their temporary files are removed instead of
    // renamed when freed later. The names returned are the paths given when the streams were
    // opened.
    if (auto* S = dynamic_cast<TrepSafeFileStream*>(N->ObjectData())) {
      S->Abandon();
      Names.push_back(N->OriginalName());
    }
    for (int I = 0; I < N->Count(); ++I) Stack.push_back(N->GetNode(I));
  }
  return Names;
}

void TrepCustomIOTransport::LoadClosedStreams() {
  std::vector<TrepNode*> Stack{FDirTree.get()};
  while (!Stack.empty()) {
    TrepNode* N = Stack.back();
    Stack.pop_back();
    // Reopens each node that has a remembered path but no stream, for example after
    // CloseAllStreams; a null result is stored as it is.
    if (!N->OriginalName().empty() && N->ObjectData() == nullptr) {
      std::unique_ptr<rt::TStream> S = DoCreateStream(N->OriginalName(), N->Name());
      N->SetObjectData(S.release());
    }
    for (int I = 0; I < N->Count(); ++I) Stack.push_back(N->GetNode(I));
  }
}

void TrepCustomIOTransport::LoadStreamsList(rt::TStrings& aStrings) {
  // Each string's object becomes its stream, opened or reused by GetStream. A failure throws and
  // leaves later entries unset.
  for (int I = 0; I < aStrings.Count(); ++I) aStrings.SetObjects(I, GetStream(aStrings[I]));
}

namespace {

void CollectNamed(TrepNode* N, rt::TStrings& Out) {
  for (int I = 0; I < N->Count(); ++I) {
    TrepNode* C = N->GetNode(I);
    // Listed in tree order: case-insensitive name order at each level, parents before their
    // children.
    if (!C->OriginalName().empty()) Out.AddObject(C->OriginalName(), C->ObjectData());
    CollectNamed(C, Out);
  }
}

TrepNode* FirstNamed(TrepNode* N) {
  for (int I = 0; I < N->Count(); ++I) {
    TrepNode* C = N->GetNode(I);
    if (!C->OriginalName().empty()) return C;
    if (TrepNode* F = FirstNamed(C)) return F;
  }
  return nullptr;
}

} // namespace

void TrepCustomIOTransport::CopyStreamsNames(rt::TStrings& aStrings, bool) { CollectNamed(FDirTree.get(), aStrings); }

TrepNode* TrepCustomIOTransport::GetFileNode() {
  // The root's count covers the whole tree, so zero means there are no files to look for.
  if (FDirTree->FilesCount() == 0) return nullptr;
  // With an internal filter, the answer comes from that filter's tree.
  if (FInternalFilter) return FInternalFilter->GetFileNode();
  return FirstNamed(FDirTree.get());
}

void TrepCustomIOTransport::CreateContainer(const std::string& cName, bool bSetCurrent) {
  const auto Sep = cName.find_last_of("\\/");
  // "a/b/c" splits into the parent "a/b" and the new container "c"; the parent must already exist.
  const std::string ParentPath = Sep == std::string::npos ? std::string() : cName.substr(0, Sep);
  const std::string Name = Sep == std::string::npos ? cName : cName.substr(Sep + 1);
  TrepNode* Parent = PathToNode(ParentPath, false, false);
  if (Parent == nullptr) return;
  // An empty last part means the parent itself is the container.
  TrepNode* Node = Name.empty() ? Parent : Parent->Add(Name, nullptr);
  if (!DoCreateContainer(Node)) {
    // When the container cannot be made, a freshly added node is taken out and freed.
    if (Node != Parent) Parent->RemoveNode(Node);
    else if (bSetCurrent) FCurNode = Node;
  }
}

void TrepCustomIOTransport::DeleteContainer(const std::string& cName) {
  // Only direct children of the current container are looked up.
  TrepNode* Node = FCurNode->Find(cName, false);
  if (Node != nullptr && DoDeleteContainer(Node)) {
    if (FCurNode == Node) FCurNode = FDirTree.get();
    // The removed node and its subtree are freed, since the returned owner is discarded.
    Node->Parent()->RemoveNode(Node);
  }
}

void TrepCustomIOTransport::SetCurrentContainer(const std::string& Value) {
  if (Value.empty()) {
    FCurNode = FDirTree.get();
    return;
  }
  TrepNode* N = FCurNode;
  std::size_t I = 0;
  // A leading separator starts from the root; otherwise the walk is relative to the current
  // container.
  if (IsSeparator(Value[0])) {
    N = FDirTree.get();
    I = 1;
  }
  while (I <= Value.size() && N != nullptr) {
    std::size_t E = I;
    while (E < Value.size() && !IsSeparator(Value[E])) ++E;
    // Empty parts from doubled or trailing separators are skipped. A part that is not found ends
    // the walk, and the current container stays as it was.
    if (E > I) N = N->Find(Value.substr(I, E - I), false);
    I = E + 1;
  }
  if (N != nullptr) FCurNode = N;
}

TrepCustomIOTransport* TrepCustomIOTransport::TempFilter() {
  if (!FTempFilter) {
    // Made on first use and kept out of the registry; it gets this transport's access and its own
    // temporary folder at once.
    FTempFilter = std::make_unique<TrepIOTransportFile>(nullptr, true);
    FTempFilter->FilterAccess = FilterAccess;
    FTempFilter->CreateTempContainer();
  }
  return FTempFilter.get();
}

TrepCustomIOTransport* TrepCustomIOTransport::InternalFilter() {
  if (!FInternalFilter) {
    FInternalFilter = std::make_unique<TrepIOTransportFile>(nullptr, true);
    FInternalFilter->FilterAccess = FilterAccess;
    // Shares BasePath, so its paths strip the same prefix.
    FInternalFilter->BasePath = BasePath;
  }
  return FInternalFilter.get();
}

void TrepCustomIOTransport::SetTempFilter(std::unique_ptr<TrepCustomIOTransport> Value) {
  if (!Value) return;
  // A null Value changes nothing; otherwise the old filter's temporary folder is removed before
  // the filter is replaced.
  if (FTempFilter) FTempFilter->FreeTempContainer();
  FTempFilter = std::move(Value);
}

// ---------------------------------------------------------------------------------------------
// TrepIOTransportFile

TrepIOTransportFile::TrepIOTransportFile(rt::TComponent* AOwner, bool NoRegister)
    : TrepCustomIOTransport(AOwner, true) {
  // The base was told not to register, so registration happens here with the final visibility,
  // which Register stores at that moment.
  FVisibility = TrepFilterVisibility{};
  RegisterSelf(NoRegister);
}

std::unique_ptr<TrepCustomIOTransport> TrepIOTransportFile::NewInstance() const {
  return std::make_unique<TrepIOTransportFile>(nullptr, true);
}

std::string TrepIOTransportFile::GetDescription() const { return ResourceString(163); }

// The plain file transport stays hidden, whatever is asked.
void TrepIOTransportFile::SetVisibility(TrepFilterVisibility) { FVisibility = TrepFilterVisibility{}; }

bool TrepIOTransportFile::DoCreateContainer(TrepNode* Node) {
  std::string Rel;
  // Builds the relative path from the node up to the root; nodes a, then b, give "a/b/".
  for (TrepNode* N = Node; N != nullptr; N = N->Parent())
    if (!N->Name().empty()) Rel = N->Name() + "/" + Rel;
  if (!BasePath.empty() && !IsSeparator(BasePath.back())) Rel = "/" + Rel;
  // Reading needs no folders on disk.
  if (FilterAccess != faWrite) return true;
  const std::string Folder = BasePath + Rel;
  struct stat St {};
  // Any existing path is accepted. Only a missing one is made, one level at a time, which
  // PathToNode allows by creating parents first.
  if (::stat(Folder.c_str(), &St) != 0 && ::mkdir(Folder.c_str(), 0755) != 0)
    throw rt::EFCreateError("Cannot create folder \"" + Folder + "\". " + std::strerror(errno));
  return true;
}

std::unique_ptr<rt::TStream> TrepIOTransportFile::DoCreateStream(const std::string& aFullFilePath,
                                                                 const std::string&) {
  // Writes go through a temporary file; reads open the file and deny others writing while it is
  // open.
  if (FilterAccess == faWrite) return CreateSafeFile(aFullFilePath);
  return std::make_unique<rt::TFileStream>(aFullFilePath, rt::fmOpenRead | rt::fmShareDenyWrite);
}

void TrepIOTransportFile::AbandonStream(rt::TStream* aStream) {
  if (auto* S = dynamic_cast<TrepSafeFileStream*>(aStream)) S->Abandon();
}

void TrepIOTransportFile::CreateTempContainer() {
  if (FTempFolderCreated) return;
  // The name TempFileNameIn returns is removed as a file, so CreateContainer can make a folder
  // under it.
  BasePath = TempFileNameIn("");
  ::unlink(BasePath.c_str());
  // An empty name makes the root itself the container, which is the folder at BasePath.
  CreateContainer("", false);
  FTempFolderCreated = true;
}

void TrepIOTransportFile::FreeTempContainer() {
  if (!FTempFolderCreated) return;
  CloseAllStreams();
  rt::TStringList Names;
  CopyStreamsNames(Names, false);
  // Open streams are freed first, so written files are renamed into place before they are deleted
  // along with the folder tree.
  for (int I = 0; I < Names.Count(); ++I) ::unlink(Names.Strings(I).c_str());
  DeleteFolderTree(BasePath);
  FTempFolderCreated = false;
}

// ---------------------------------------------------------------------------------------------
// TrepSaveToCompressedFilter

TrepSaveToCompressedFilter::TrepSaveToCompressedFilter(rt::TComponent* AOwner, bool NoRegister)
    : TrepIOTransportFile(AOwner, true) {
  FilterString = GetDescription();
  FVisibility = TrepFilterVisibility{fvDesignerFileFilter, fvPreviewFileFilter};
  // Set before RegisterSelf, so the registry sees the finished settings.
  DefaultExt = ".rp3";
  RegisterSelf(NoRegister);
}

std::unique_ptr<TrepCustomIOTransport> TrepSaveToCompressedFilter::NewInstance() const {
  return std::make_unique<TrepSaveToCompressedFilter>(nullptr, true);
}

std::string TrepSaveToCompressedFilter::GetDescription() const { return ResourceTable().Get("dsComprRepFilter"); }

std::string TrepSaveToCompressedFilter::GetFilterString() const {
  return ResourceTable().Get(CreatedFrom == fvPreview ? "clComprPreparedRepFilter" : "dsComprRepFilter");
}

void TrepSaveToCompressedFilter::SetIsRT3File(bool Value) {
  FIsRT3File = Value;
  FilterString = ResourceTable().Get(Value ? "dsComprRepFilter" : "clComprPreparedRepFilter");
  const auto Bar = FilterString.find('|');
  // DefaultExt is what follows the bar and one more character; a string such as "Reports|*.rp3"
  // gives ".rp3".
  if (Bar != std::string::npos && Bar + 2 <= FilterString.size()) DefaultExt = FilterString.substr(Bar + 2);
}

bool TrepSaveToCompressedFilter::OpenFilter() {
  // Opening only marks the report to be saved compressed; no file is touched.
  if (Report != nullptr) Report->ReportOptions.Compressed = true;
  return true;
}

// ---------------------------------------------------------------------------------------------
// TrepIOTransportFileDialog

TrepIOTransportFileDialog::TrepIOTransportFileDialog(rt::TComponent* AOwner, bool NoRegister)
    : TrepIOTransportFile(AOwner, true) {
  FVisibility = TrepFilterVisibility{fvDesigner, fvPreview, fvExport};
  RegisterSelf(NoRegister);
}

TrepIOTransportFileDialog::~TrepIOTransportFileDialog() = default;

std::unique_ptr<TrepCustomIOTransport> TrepIOTransportFileDialog::NewInstance() const {
  return std::make_unique<TrepIOTransportFileDialog>(nullptr, true);
}

void TrepIOTransportFileDialog::SetFileDialogHandler(TrepFileDialogHandler Handler) {
  std::lock_guard<std::mutex> Lock(DialogHandlerLock());
  DialogHandler() = std::move(Handler);
}

bool TrepIOTransportFileDialog::OpenFilter() {
  // Any transport chosen last time is dropped.
  FFilter.reset();
  TrepFileDialogRequest Request;
  Request.Save = FilterAccess == faWrite;
  Request.OverwritePrompt = OverwritePrompt;
  Request.DefaultExt = DefaultExt;
  if (FileName.empty() && Report != nullptr) {
    std::string Name = Report->FileName;
    // The default name is the report's file name without its extension, plus DefaultExt:
    // "dir/sales.rep" with ".pdf" gives "sales.pdf".
    std::replace(Name.begin(), Name.end(), '/', '\\');
    Name = FilePart(Name);
    const auto Dot = Name.find_last_of('.');
    FileName = (Dot == std::string::npos ? Name : Name.substr(0, Dot)) + DefaultExt;
  }
  {
    const std::string Name = FilePart(FileName);
    const auto Dot = Name.find_last_of('.');
    // The dialog is offered the bare name, without folder or extension.
    Request.FileName = Dot == std::string::npos ? Name : Name.substr(0, Dot);
  }
  // The clones stand for the other transports in the dialog's type list.
  rt::TStringList Listed;
  FillIOTransportList(Listed, FileFilterState(CreatedFrom));
  std::vector<std::unique_ptr<TrepCustomIOTransport>> Clones;
  // This transport's own entry comes first in the type list, then one entry for each listed
  // transport, joined with bars.
  Request.Filter = GetFilterString();
  for (int I = 0; I < Listed.Count(); ++I) {
    auto* T = static_cast<TrepCustomIOTransport*>(Listed.Objects(I));
    // The clones live until this method returns: the chosen one is kept and the rest are freed.
    Clones.push_back(T->CreateFilterClone(CreatedFrom));
    Request.Filter += "|" + Clones.back()->GetFilterString();
  }
  Request.InitialDir = FolderPart(FileName);
  if (Request.InitialDir.empty()) Request.InitialDir = DefaultPath;

  TrepFileDialogHandler Handler;
  {
    std::lock_guard<std::mutex> Lock(DialogHandlerLock());
    // The handler is copied under the lock and called outside it, so a slow dialog does not block
    // SetFileDialogHandler.
    Handler = DialogHandler();
  }
  // No handler, or a cancelled dialog, returns false.
  if (!Handler || !Handler(Request)) return false;
  FileName = Request.ChosenFile;
  BasePath = FolderPart(FileName);
  // FilterIndex 2 selects the first clone and 3 the second. Lower or out-of-range indexes keep
  // this transport with the chosen file.
  const int Chosen = Request.FilterIndex - 2;
  if (Chosen < 0 || Chosen >= static_cast<int>(Clones.size())) return true;
  FFilter = std::move(Clones[static_cast<std::size_t>(Chosen)]);
  FFilter->FilterAccess = FilterAccess;
  FFilter->Report = Report;
  const auto Dot = FileName.find_last_of('.');
  // A dot inside the file part marks an extension, which is cut before the chosen transport's
  // DefaultExt is added; a dot only in a folder name is kept. "/o/r.txt" with ".pdf" gives
  // "/o/r.pdf".
  if (Dot != std::string::npos && Dot > FileName.find_last_of("\\/") + 1) FileName.erase(Dot);
  FileName += FFilter->DefaultExt;
  FFilter->BasePath = BasePath;
  FFilter->FileName = FileName;
  return FFilter->OpenFilter();
}

void TrepIOTransportFileDialog::CloseFilter() {
  // The transport's own tree is closed first, then the chosen transport's.
  TrepIOTransportFile::CloseFilter();
  if (FFilter) FFilter->CloseFilter();
  FFilter.reset();
}

rt::TStream* TrepIOTransportFileDialog::GetStream(const std::string& aFileName) {
  // Streams come from the chosen transport when one was picked.
  return FFilter ? FFilter->GetStream(aFileName) : TrepIOTransportFile::GetStream(aFileName);
}

void TrepIOTransportFileDialog::FreeStream(rt::TStream* aStream, const std::string& aFileName) {
  if (FFilter) FFilter->FreeStream(aStream, aFileName);
  else TrepIOTransportFile::FreeStream(aStream, aFileName);
}

bool TrepIOTransportFileDialog::DoFilterProcessStream(rt::TStream* aStream, rt::TObject* ProcessingObject) {
  // This transport's own processing always runs; its result is used only when no transport was
  // chosen.
  const bool Own = TrepIOTransportFile::DoFilterProcessStream(aStream, ProcessingObject);
  return FFilter ? FFilter->DoFilterProcessStream(aStream, ProcessingObject) : Own;
}

// ---------------------------------------------------------------------------------------------
// The registry

void TrepIOTransportsCollection::Register(TrepCustomIOTransport* Filter) {
  if (Filter == nullptr) return;
  // Read before the lock: the caller's transport is whole and its own.
  TEntry Entry{Filter, Filter->GetDescription(), Filter->GetVisibility()};
  std::lock_guard<std::recursive_mutex> Lock(FLock);
  // Registering again replaces the stored description and visibility instead of adding a
  // duplicate.
  auto It = std::find_if(FItems.begin(), FItems.end(), [&](const TEntry& E) { return E.Transport == Filter; });
  if (It == FItems.end()) FItems.push_back(std::move(Entry));
  else *It = std::move(Entry);
}

void TrepIOTransportsCollection::Unregister(TrepCustomIOTransport* Filter) {
  std::lock_guard<std::recursive_mutex> Lock(FLock);
  // Unregistering a transport that was never listed does nothing.
  FItems.erase(std::remove_if(FItems.begin(), FItems.end(), [&](const TEntry& E) { return E.Transport == Filter; }),
               FItems.end());
}

int TrepIOTransportsCollection::Count() const {
  std::lock_guard<std::recursive_mutex> Lock(FLock);
  return static_cast<int>(FItems.size());
}

TrepCustomIOTransport* TrepIOTransportsCollection::GetIOTransportItem(int Index) const {
  std::lock_guard<std::recursive_mutex> Lock(FLock);
  // Out-of-range indexes throw EListError.
  if (Index < 0 || Index >= static_cast<int>(FItems.size())) throw rt::EListError("List index out of bounds");
  return FItems[static_cast<std::size_t>(Index)].Transport;
}

TrepCustomIOTransport* TrepIOTransportsCollection::FindByDescription(const std::string& Name) const {
  std::lock_guard<std::recursive_mutex> Lock(FLock);
  for (const TEntry& E : FItems)
    if (rt::Utf8CompareText(E.Description, Name) == 0) return E.Transport;
  return nullptr;
}

std::vector<TrepCustomIOTransport*> TrepIOTransportsCollection::Items() const {
  std::lock_guard<std::recursive_mutex> Lock(FLock);
  std::vector<TrepCustomIOTransport*> R;
  R.reserve(FItems.size());
  // A snapshot: later registrations do not change the returned vector.
  for (const TEntry& E : FItems) R.push_back(E.Transport);
  return R;
}

void TrepIOTransportsCollection::Fill(rt::TStrings& List, TrepFilterVisibleState State) const {
  std::lock_guard<std::recursive_mutex> Lock(FLock);
  for (const TEntry& E : FItems)
    if (E.Visibility.Contains(State)) List.AddObject(E.Description, E.Transport);
}

TrepIOTransportsCollection& IOTransports() {
  static TrepIOTransportsCollection Registry;
  return Registry;
}

void FillIOTransportList(rt::TStrings& List, TrepFilterVisibleState State) {
  List.Clear();
  // The list is emptied even when State is out of range.
  if (State < fvDesigner || State > fvOther) return;
  List.BeginUpdate();
  IOTransports().Fill(List, State);
  List.EndUpdate();
}

TrepFilterVisibleState FileFilterState(TrepFilterVisibleState CreatedFrom) {
  switch (CreatedFrom) {
    // Maps each window to its file-filter counterpart; anything else becomes fvOther.
    case fvDesigner: return fvDesignerFileFilter;
    case fvPreview: return fvPreviewFileFilter;
    case fvExport: return fvExportFileFilter;
    default: return fvOther;
  }
}

TrepIOTransportClass DefaultIODialogTransportClass;

namespace {

std::unique_ptr<TrepCustomIOTransport>& DialogTransport() {
  static std::unique_ptr<TrepCustomIOTransport> Transport;
  return Transport;
}

} // namespace

void repIOTransportDialogInitialization() {
  // Sets the default dialog class only if none is set, and makes and registers one shared dialog
  // transport, so repeated calls add nothing.
  if (!DefaultIODialogTransportClass)
    DefaultIODialogTransportClass = [] { return new TrepIOTransportFileDialog(nullptr, true); };
  if (!DialogTransport()) {
    DialogTransport() = std::make_unique<TrepIOTransportFileDialog>(nullptr, true);
    IOTransports().Register(DialogTransport().get());
  }
}

void repIOTransportDialogFinalization() {
  if (!DialogTransport()) return;
  // Unregistered explicitly, because the dialog was made with NoRegister and its destructor skips
  // unregistering.
  IOTransports().Unregister(DialogTransport().get());
  DialogTransport().reset();
}

std::string repExtractFilePath(const std::string& Path) {
  // Keeps the trailing separator and returns an empty string when there is none; "a/b.txt" gives
  // "a/".
  const std::size_t P = Path.find_last_of("/\\");
  return P == std::string::npos ? std::string() : Path.substr(0, P + 1);
}
