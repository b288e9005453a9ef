// Shifting the objects of a stretched container: a tree (each object hangs under the objects
// directly above it that it would collide with) or, for bands that ask for it, a list in top order.
#include <algorithm>
#include <cmath>

#include "report/engine/repEngine.h"
#include "report/engine/repEngineParts.h"
#include "report/engine/repUtils.h"

using repengine::Eps;

namespace {

// Builds the object's rectangle in container coordinates (left, top, right, bottom);
// PrepareShiftTree compares these rectangles pairwise to find which object hangs under which.
TrepRectArea AreaOf(const TrepComponent* C) {
  return TrepRectArea(C->Left(), C->Top(), C->Left() + C->Width(), C->Top() + C->Height());
}

} // namespace

// One object's place in its container's structure. It hears of its object's end and forgets it.
class TrepShiftItem : public rt::TObject, public TrepMessageHandler {
public:
  // Points the object's ShiftObject at this node so InitShiftAmount can reach the node from the
  // object; the root node is built with no object and registers nothing.
  explicit TrepShiftItem(TrepReportComponent* AObj) : Obj(AObj) {
    if (Obj != nullptr && !IsRoot) Obj->ShiftObject = this;
  }
  // Clears the back-pointer only while it still points here, since PrepareShiftTree may already
  // have detached it.
  ~TrepShiftItem() override {
    if (Obj != nullptr && Obj->ShiftObject == this) Obj->ShiftObject = nullptr;
  }
  // A destroyed object leaves Obj null; ShiftTree and ShiftList skip such nodes.
  void DefaultHandler(TrepMessage& Message) override {
    if (Message.Msg == repMsgObjectDestroyed && Message.Obj == Obj) Obj = nullptr;
  }
  TrepReportComponent* Obj;
  bool IsRoot = false;
  // Objects directly below that this object pushes; one object can sit in several parents' lists.
  std::vector<TrepShiftItem*> Children;
  TrepShiftItem* FirstParent = nullptr;
  // Number of parents; a node left at zero after building the tree is dropped as unmovable.
  int RefCount = 0;
  // ShiftAmount is the object's own growth for this output, ShiftedTo the offset reached in the
  // current pass, MinDist the lowest parent bottom seen so far.
  double ShiftAmount = 0, ShiftedTo = 0, MinDist = 0;
  bool Shifted = false;
};

// The structure of one container: its nodes (owned here), the root of a tree or the top-ordered
// list of a linear band. The container's ShiftObject points here so that its end is heard.
class TrepShiftStructure : public rt::TObject, public TrepMessageHandler {
public:
  TrepShiftStructure(TrepObjectShifter* AShifter, TrepComponent* AContainer, bool ALinear)
      : Shifter(AShifter), Container(AContainer), Linear(ALinear) {
    // Registering on the container lets DefaultHandler hear when the container is destroyed.
    if (auto* RC = KindCast<TrepReportComponent>(Container)) RC->ShiftObject = this;
  }
  ~TrepShiftStructure() override {
    // Nodes go first, so each one detaches from its object before the container's pointer is
    // cleared.
    Nodes.clear();
    if (auto* RC = KindCast<TrepReportComponent>(Container); RC != nullptr && RC->ShiftObject == this)
      RC->ShiftObject = nullptr;
  }
  // The structure does not delete itself inside its own handler: it moves into the shifter's
  // destroy queue, which is emptied at the next PrepareShiftTree, ShiftObjects or shifter
  // destruction.
  void DefaultHandler(TrepMessage& Message) override {
    if (Message.Msg != repMsgObjectDestroyed || Message.Obj != Container) return;
    Container = nullptr;
    Shifter->ContainerToDestroyQueue(this);
  }

  void ShiftTree(TrepShiftItem* Node, double X);
  void ShiftList();

  TrepObjectShifter* Shifter;
  TrepComponent* Container;
  bool Linear;
  std::vector<std::unique_ptr<TrepShiftItem>> Nodes;
  TrepShiftItem* Root = nullptr;
  // Linear: nodes in top order.
  std::vector<TrepShiftItem*> List;
};

// Depth-first walk; X is the offset given to Node's object. With smAlways, X=5 and ShiftAmount=3,
// a child moves down 5 and passes D=8 to its own children.
void TrepShiftStructure::ShiftTree(TrepShiftItem* Node, double X) {
  Node->Shifted = true;
  Node->ShiftedTo = X;
  // RC is zero for the root, which turns off the MinDist checks below.
  const int RC = Node->IsRoot ? 0 : Node->RefCount;
  const TrepComponent* PObj = Node->IsRoot ? Container : Node->Obj;
  if (PObj == nullptr) return;
  const double ParentBottom = PObj->Top() + PObj->Height();
  const bool ParentIsPlainObject = !Node->IsRoot && KindCast<TrepBand>(PObj) == nullptr;
  for (TrepShiftItem* C : Node->Children) {
    TrepReportComponent* O = C->Obj;
    if (O == nullptr) continue;
    double D = C->ShiftedTo;
    // Another parent already pushed this child at least to this parent's bottom, so this parent
    // adds nothing.
    if (C->MinDist > 0 && RC > 0 && (C->MinDist > ParentBottom || std::fabs(C->MinDist - ParentBottom) <= Eps))
      continue;
    // Undo the move of the previous output before applying this one.
    if (C->MinDist <= 0 || RC == 0 || C->MinDist >= ParentBottom) {
      if (D != 0 && X != 0) O->SetTop(O->Top() - D);
    } else {
      O->SetTop(O->Top() - (D - C->ShiftAmount));
    }
    const auto* V = KindCast<TrepView>(O);
    const TrepShiftMode Mode = V != nullptr ? V->ShiftMode : smAlways;
    // A negative X (a shrinking parent) moves every child, whatever its mode.
    if (Mode == smAlways || X < 0) {
      O->SetTop(O->Top() + X);
      D = X + C->ShiftAmount;
    } else if (Mode == smDontShift) {
      D = C->ShiftAmount;
    } else if (ParentIsPlainObject && ParentBottom > O->Top()) {
      D = (ParentBottom - O->Top()) + C->ShiftAmount;
      O->SetTop(ParentBottom);
    }
    if (RC > 0) C->MinDist = std::max(C->MinDist, ParentBottom);
    // Revisits a child only when its offset changes by Eps or more, which bounds the walk through
    // nodes that have several parents.
    if (!C->Shifted || std::fabs(C->ShiftedTo - D) >= Eps) ShiftTree(C, D);
  }
}

// Offsets are summed in ShiftedTo and applied only in the final loop, so every comparison here
// uses the unshifted tops.
void TrepShiftStructure::ShiftList() {
  for (std::size_t I = 0; I < List.size(); ++I) {
    TrepShiftItem* Q = List[I];
    if (Q->Obj == nullptr) continue;
    const double B = Q->ShiftAmount, C = Q->ShiftedTo;
    // Bottom includes this item's growth B, so Bottom - B is its bottom before growth.
    const double Bottom = Q->Obj->Top() + Q->Obj->Height();
    for (std::size_t J = I + 1; J < List.size(); ++J) {
      TrepShiftItem* R = List[J];
      TrepReportComponent* S = R->Obj;
      if (S == nullptr) continue;
      const auto* V = KindCast<TrepView>(S);
      const TrepShiftMode Mode = V != nullptr ? V->ShiftMode : smAlways;
      if (Mode == smDontShift) continue;
      // Only items starting at or below that earlier bottom are pushed.
      if (S->Top() < Bottom - B - Eps) continue;
      if (Mode == smWhenOverlapped &&
          (S->Left() > Q->Obj->Left() + Q->Obj->Width() - Eps || S->Left() + S->Width() - Eps < Q->Obj->Left()))
        continue;
      double O = R->ShiftedTo;
      // T is this item's bottom after its own shift C; U is the offset it passes on. With B=10 and
      // C=0, items below receive at least 10.
      const double T = Bottom + C, U = B + C;
      // Growth takes the largest offset asked for; a shrink keeps the smallest unless the item
      // already sits above T.
      if (B > 0 || (R->Shifted && S->Top() + O < T))
        O = std::max(O, U);
      else
        O = std::min(O, U);
      // Ends this item's scan at an item already shifted whose recorded limit lies above its new
      // top.
      if (R->Shifted && R->MinDist < S->Top() + O) break;
      R->MinDist = std::max(R->MinDist, T);
      R->ShiftedTo = O;
      R->Shifted = true;
    }
  }
  for (TrepShiftItem* N : List)
    if (N->Obj != nullptr) N->Obj->SetTop(N->Obj->Top() + N->ShiftedTo);
}

TrepObjectShifter::TrepObjectShifter() = default;
// The queue empties first, then every remaining structure, each detaching from its container and
// objects.
TrepObjectShifter::~TrepObjectShifter() {
  ClearDestroyQueue();
  Clear();
}

void TrepObjectShifter::Clear() { FContainers.clear(); }

void TrepObjectShifter::ClearContainer(TrepComponent* Container) { FContainers.erase(Container); }

void TrepObjectShifter::ClearDestroyQueue() { FDestroyQueue.clear(); }

// Moving the structure out of the map keeps it alive until the queue is cleared, since it is still
// running its handler.
void TrepObjectShifter::ContainerToDestroyQueue(TrepShiftStructure* S) {
  for (auto It = FContainers.begin(); It != FContainers.end(); ++It)
    if (It->second.get() == S) {
      FDestroyQueue.push_back(std::move(It->second));
      FContainers.erase(It);
      return;
    }
}

void TrepObjectShifter::PrepareShiftTree(TrepComponent* Container) {
  ClearDestroyQueue();
  // A built structure stays cached per container until ClearContainer or Clear drops it.
  if (Container == nullptr || FContainers.count(Container) != 0) return;
  auto* Band = KindCast<TrepBand>(Container);
  if (Band != nullptr && Band->ShiftEngine == seDontShift) return;
  // Nothing moves in a container none of whose objects can change height; the tree compares
  // every pair of objects, so such containers (a page of fixed cells) go without one.
  bool CanChange = false;
  for (TrepComponent* C : Container->Objects())
    if (auto* S = KindCast<TrepStretcheable>(C); S != nullptr && (S->StretchMode != smDontStretch || S->CanShrink))
      CanChange = true;
  if (!CanChange) return;
  const bool Linear = Band != nullptr && Band->ShiftEngine == seLinear;
  auto S = std::make_unique<TrepShiftStructure>(this, Container, Linear);

  struct TEntry {
    TrepShiftItem* Node;
    double Top;
  };
  std::vector<TEntry> L;
  const double W = Container->Width();
  // A zero-width container gets an empty structure.
  if (W > 0)
    for (TrepComponent* C : Container->Objects()) {
      auto* RC = KindCast<TrepReportComponent>(C);
      if (RC == nullptr) continue;
      const double Left = C->Left(), Right = C->Left() + C->Width();
      // An object counts if its left or right edge lies in [0, W]: with W=100, left -10 and right
      // 20 counts, left 120 does not.
      if ((Left >= 0 && Left <= W) || (Right >= 0 && Right <= W)) {
        S->Nodes.push_back(std::make_unique<TrepShiftItem>(RC));
        L.push_back({S->Nodes.back().get(), C->Top()});
      }
    }
  // A stable sort keeps the objects' own order among equal tops.
  std::stable_sort(L.begin(), L.end(), [](const TEntry& A, const TEntry& B) { return A.Top < B.Top; });

  if (Linear) {
    for (const TEntry& E : L) S->List.push_back(E.Node);
  } else {
    auto RootNode = std::make_unique<TrepShiftItem>(nullptr);
    RootNode->IsRoot = true;
    TrepShiftItem* Root = RootNode.get();
    S->Nodes.push_back(std::move(RootNode));
    std::vector<TrepShiftItem*> Pos{Root};
    for (const TEntry& E : L) Pos.push_back(E.Node);
    std::vector<TrepRectArea> Areas;
    Areas.reserve(Pos.size());
    // The root lies above every object: one that touches the container's top edge (the
    // commonest place for a growing memo) is then a child like any other and pushes what is
    // below it.
    double Above = 0;
    for (const TEntry& E : L) Above = std::min(Above, E.Top);
    // With the lowest top at 0 the root area spans y -2 to -1 and the full width.
    Areas.emplace_back(0, Above - 2, W + 1, Above - 1);
    for (std::size_t I = 1; I < Pos.size(); ++I) Areas.push_back(AreaOf(Pos[I]->Obj));
    for (std::size_t I = 0; I < Pos.size(); ++I) {
      if (Pos[I] == nullptr) continue;
      for (std::size_t J = I + 1; J < Pos.size(); ++J) {
        if (Pos[J] == nullptr) continue;
        const TrepRectArea &AI = Areas[I], &AJ = Areas[J];
        if (AI.InterceptsY(AJ) || !(AI.Y < AJ.Y) || !AI.InterceptsX(AJ)) continue;
        const std::unique_ptr<TrepRectArea> Common = AI.InterceptX(AJ);
        bool Blocked = false;
        // An object K between them that crosses their shared horizontal span blocks the link,
        // leaving J under K rather than I.
        for (std::size_t K = J - 1; K > I && !Blocked; --K) {
          if (Pos[K] == nullptr) continue;
          const TrepRectArea& AK = Areas[K];
          const double HK = AK.Y1 - AK.Y, HJ = AJ.Y1 - AJ.Y;
          if (((HK > 0 && HJ > 0) || AJ.Y > AK.Y + Eps) && !AK.InterceptsY(AI) && !AK.InterceptsY(AJ) && Common &&
              AK.InterceptsX(*Common))
            Blocked = true;
        }
        // Only the root or an object that is itself pushed can become a parent.
        if (!Blocked && (I == 0 || Pos[I]->RefCount > 0)) {
          Pos[I]->Children.push_back(Pos[J]);
          ++Pos[J]->RefCount;
        }
      }
      // An object nothing above can push never moves; it needs no node.
      if (I != 0 && Pos[I]->RefCount == 0) {
        // The dead node stays owned by Nodes but is skipped as both parent and child from here on.
        TrepShiftItem* Dead = Pos[I];
        if (Dead->Obj != nullptr && Dead->Obj->ShiftObject == Dead) Dead->Obj->ShiftObject = nullptr;
        Dead->Obj = nullptr;
        Pos[I] = nullptr;
      }
    }
    S->Root = Root;
  }
  FContainers.emplace(Container, std::move(S));
}

// Called before ShiftObjects with each object's growth; it resets the pass state, and objects
// without a node are ignored.
void TrepObjectShifter::InitShiftAmount(TrepComponent* AObject, double ShiftAmount) {
  auto* RC = KindCast<TrepReportComponent>(AObject);
  if (RC == nullptr) return;
  auto* N = dynamic_cast<TrepShiftItem*>(RC->ShiftObject);
  if (N == nullptr) return;
  N->ShiftAmount = ShiftAmount;
  N->ShiftedTo = 0;
  N->MinDist = 0;
  N->Shifted = false;
}

void TrepObjectShifter::ShiftObjects(TrepComponent* Container) {
  ClearDestroyQueue();
  auto It = FContainers.find(Container);
  if (It == FContainers.end()) return;
  TrepShiftStructure* S = It->second.get();
  if (S->Linear) {
    S->ShiftList();
  } else if (S->Root != nullptr) {
    // Resetting the root starts each pass from offset 0.
    S->Root->Shifted = false;
    S->Root->ShiftedTo = 0;
    S->ShiftTree(S->Root, 0);
  }
}
