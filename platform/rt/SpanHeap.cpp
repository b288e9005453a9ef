#include "platform/rt/SpanHeap.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace rt {

namespace {

// A span's head, at its start; its blocks follow. Class and Heap stay while it holds blocks.
struct alignas(16) TSpan {
  TSpan* Next;
  TSpan* Prev;
  void* Free;
  std::uint32_t Live, Bumped, Capacity;
  std::uint16_t Class, Heap;
  bool Listed;
};
constexpr std::size_t SpanHead = 64;
static_assert(sizeof(TSpan) <= SpanHead);

constexpr std::array<std::uint32_t, 27> ClassSizes{32,   48,   64,   80,   96,   112,  128,  160,  192,
                                                   224,  256,  320,  384,  448,  512,  640,  768,  896,
                                                   1024, 1280, 1536, 1792, 2048, 2560, 3072, 3584, 4096};
static_assert(ClassSizes.back() == SpanBlockMax);

// The class of each size in steps of 16.
constexpr auto ClassOf = [] {
  std::array<std::uint8_t, SpanBlockMax / 16 + 1> Of{};
  std::size_t C = 0;
  for (std::size_t i = 0; i < Of.size(); ++i) {
    while (ClassSizes[C] < i * 16) ++C;
    Of[i] = static_cast<std::uint8_t>(C);
  }
  return Of;
}();

#if defined(__SANITIZE_ADDRESS__)
// Past each block a few bytes no one may touch, so that a write past the end is caught here too.
constexpr std::size_t Redzone = 16;
#else
constexpr std::size_t Redzone = 0;
#endif

// Spans of one heap and class with room, most recently freed into first.
struct alignas(64) TClassList {
  std::mutex Lock;
  TSpan* Head = nullptr;
};

struct THeap {
  std::array<TClassList, ClassSizes.size()> Classes;
};

constinit std::array<THeap, SpanHeaps> GHeaps{};

// Spans with no class: empty ones not yet given back (Dirty, linked through their heads) and given
// back ones (Clean: kept apart, as writing a link into one would bring a page of it back), and
// what is left of the last mapping.
constexpr std::size_t MaxChunks = 4096;
constinit std::mutex GPoolLock;
constinit TSpan* GDirty = nullptr;
constinit std::array<TSpan*, MaxChunks * (SpanChunkBytes / SpanBytes)> GClean{};
constinit std::size_t GCleanCount = 0;
constinit char* GCarve = nullptr;
constinit char* GCarveEnd = nullptr;

constinit std::array<std::atomic<char*>, MaxChunks> GChunks{};
constinit std::atomic<std::size_t> GChunkCount{0};

constinit std::atomic<std::int64_t> GMapped{0}, GInUse{0}, GEmpty{0}, GReleased{0}, GSteps{0};

constinit std::atomic<int> GNextHeap{0};
constinit thread_local int GThreadHeap = -1;

int ThreadHeap() {
  if (GThreadHeap < 0) GThreadHeap = GNextHeap.fetch_add(1, std::memory_order_relaxed) % SpanHeaps;
  return GThreadHeap;
}

// A new mapping aligned to SpanBytes, so that a block finds its span by its address. The pool's
// lock held.
bool MapChunkLocked() {
  const std::size_t Count = GChunkCount.load(std::memory_order_relaxed);
  if (Count == MaxChunks) return false;
  const std::size_t Want = SpanChunkBytes + SpanBytes;
  void* M = mmap(nullptr, Want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (M == MAP_FAILED) return false;
  const auto Raw = reinterpret_cast<std::uintptr_t>(M);
  const std::uintptr_t Start = (Raw + SpanBytes - 1) & ~(SpanBytes - 1);
  if (Start > Raw) munmap(M, Start - Raw);
  const std::uintptr_t End = Start + SpanChunkBytes;
  if (Raw + Want > End) munmap(reinterpret_cast<void*>(End), Raw + Want - End);
  GCarve = reinterpret_cast<char*>(Start);
  GCarveEnd = GCarve + SpanChunkBytes;
  GChunks[Count].store(GCarve, std::memory_order_relaxed);
  GChunkCount.store(Count + 1, std::memory_order_release);
  GMapped.fetch_add(static_cast<std::int64_t>(SpanChunkBytes), std::memory_order_relaxed);
#if defined(__SANITIZE_ADDRESS__)
  // Blocks here may hold the only pointers to the allocator's blocks.
  __lsan_register_root_region(GCarve, SpanChunkBytes);
  ASAN_POISON_MEMORY_REGION(GCarve, SpanChunkBytes);
#endif
  return true;
}

// An empty span for Heap and Class: one left empty first (its pages still there), then one given
// back, then a new one.
TSpan* TakeSpan(int Heap, std::size_t Class) {
  TSpan* S = nullptr;
  {
    std::lock_guard<std::mutex> lk(GPoolLock);
    if (GDirty != nullptr) {
      S = GDirty;
      GDirty = S->Next;
      GEmpty.fetch_sub(static_cast<std::int64_t>(SpanBytes), std::memory_order_relaxed);
    } else if (GCleanCount > 0) {
      S = GClean[--GCleanCount];
    } else {
      if (GCarve == GCarveEnd && !MapChunkLocked()) return nullptr;
      S = reinterpret_cast<TSpan*>(GCarve);
      GCarve += SpanBytes;
    }
  }
#if defined(__SANITIZE_ADDRESS__)
  ASAN_UNPOISON_MEMORY_REGION(S, SpanHead);
  ASAN_POISON_MEMORY_REGION(reinterpret_cast<char*>(S) + SpanHead, SpanBytes - SpanHead);
#endif
  GInUse.fetch_add(static_cast<std::int64_t>(SpanBytes), std::memory_order_relaxed);
  const std::uint32_t Size = ClassSizes[Class];
  *S = TSpan{nullptr, nullptr, nullptr, 0, 0, static_cast<std::uint32_t>((SpanBytes - SpanHead) / Size),
             static_cast<std::uint16_t>(Class), static_cast<std::uint16_t>(Heap), false};
  return S;
}

void PutEmpty(TSpan* S) {
  GInUse.fetch_sub(static_cast<std::int64_t>(SpanBytes), std::memory_order_relaxed);
  GEmpty.fetch_add(static_cast<std::int64_t>(SpanBytes), std::memory_order_relaxed);
  std::lock_guard<std::mutex> lk(GPoolLock);
  S->Next = GDirty;
  GDirty = S;
}

void Link(TClassList& L, TSpan* S) {
  S->Prev = nullptr;
  S->Next = L.Head;
  if (L.Head != nullptr) L.Head->Prev = S;
  L.Head = S;
  S->Listed = true;
}

void Unlink(TClassList& L, TSpan* S) {
  if (S->Prev != nullptr) S->Prev->Next = S->Next;
  else L.Head = S->Next;
  if (S->Next != nullptr) S->Next->Prev = S->Prev;
  S->Next = S->Prev = nullptr;
  S->Listed = false;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constinit std::atomic<bool> GSpansInUse{false};
#else
constinit std::atomic<bool> GSpansInUse{true};
#endif

}  // namespace

bool SpansInUse() noexcept { return GSpansInUse.load(std::memory_order_relaxed); }

void UseSpans(bool On) noexcept { GSpansInUse.store(On, std::memory_order_relaxed); }

void* SpanAllocate(std::size_t Bytes) noexcept {
  const std::size_t Need = Bytes + Redzone;
  if (Need > SpanBlockMax) return nullptr;
  const std::size_t Class = ClassOf[(Need + 15) / 16];
  const int Heap = ThreadHeap();
  TClassList& L = GHeaps[Heap].Classes[Class];
  std::lock_guard<std::mutex> lk(L.Lock);
  TSpan* S = L.Head;
  if (S == nullptr) {
    S = TakeSpan(Heap, Class);
    if (S == nullptr) return nullptr;
    Link(L, S);
  }
  const std::uint32_t Size = ClassSizes[Class];
  char* B;
  if (S->Free != nullptr) {
    B = static_cast<char*>(S->Free);
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(B, sizeof(void*));
#endif
    S->Free = *reinterpret_cast<void**>(B);
  } else {
    B = reinterpret_cast<char*>(S) + SpanHead + static_cast<std::size_t>(S->Bumped++) * Size;
  }
  ++S->Live;
  if (S->Free == nullptr && S->Bumped == S->Capacity) Unlink(L, S);
#if defined(__SANITIZE_ADDRESS__)
  ASAN_UNPOISON_MEMORY_REGION(B, Bytes);
#endif
  return B;
}

void SpanFree(void* Block) noexcept {
  auto* S = reinterpret_cast<TSpan*>(reinterpret_cast<std::uintptr_t>(Block) & ~(SpanBytes - 1));
  TClassList& L = GHeaps[S->Heap].Classes[S->Class];
  bool Emptied = false;
  {
    std::lock_guard<std::mutex> lk(L.Lock);
#if defined(__SANITIZE_ADDRESS__)
    ASAN_POISON_MEMORY_REGION(Block, ClassSizes[S->Class]);
    ASAN_UNPOISON_MEMORY_REGION(Block, sizeof(void*));
#endif
    *static_cast<void**>(Block) = S->Free;
    S->Free = Block;
    --S->Live;
    if (S->Live == 0 && !(S->Listed && L.Head == S && S->Next == nullptr)) {
      // Empty, and another span of its list has room: set aside to be given back. (The last one
      // with room stays for the next block; a release takes it once it is empty.)
      if (S->Listed) Unlink(L, S);
      Emptied = true;
    } else if (!S->Listed) {
      Link(L, S);
    }
  }
  if (Emptied) PutEmpty(S);
}

bool SpanOwns(const void* Block) noexcept {
  const auto* P = static_cast<const char*>(Block);
  const std::size_t Count = GChunkCount.load(std::memory_order_acquire);
  for (std::size_t i = 0; i < Count; ++i) {
    const char* C = GChunks[i].load(std::memory_order_relaxed);
    if (P >= C && P < C + SpanChunkBytes) return true;
  }
  return false;
}

std::size_t ReleaseEmptySpans(std::size_t MaxBytes) noexcept {
  // The spans each list kept for its next block, when empty, go too.
  for (THeap& H : GHeaps)
    for (TClassList& L : H.Classes) {
      TSpan* Kept = nullptr;
      {
        std::lock_guard<std::mutex> lk(L.Lock);
        if (L.Head != nullptr && L.Head->Live == 0) {
          Kept = L.Head;
          Unlink(L, Kept);
        }
      }
      if (Kept != nullptr) PutEmpty(Kept);
    }
  // A batch at a time, taken from the pool under its lock and freed under none (no one else holds
  // them meanwhile), neighbours in one call: each call makes every CPU of the process drop what
  // it cached of the pages.
  std::size_t Bytes = 0;
  for (;;) {
    std::array<TSpan*, SpanChunkBytes / SpanBytes> Batch{};
    std::size_t Count = 0;
    {
      std::lock_guard<std::mutex> lk(GPoolLock);
      while (GDirty != nullptr && Count < Batch.size() && (Bytes == 0 || Bytes + SpanBytes <= MaxBytes)) {
        Batch[Count++] = GDirty;
        GDirty = GDirty->Next;
        Bytes += SpanBytes;
      }
    }
    if (Count == 0) break;
    std::sort(Batch.begin(), Batch.begin() + Count);
    for (std::size_t i = 0; i < Count;) {
      std::size_t k = i + 1;
      while (k < Count && reinterpret_cast<char*>(Batch[k]) == reinterpret_cast<char*>(Batch[k - 1]) + SpanBytes) ++k;
      madvise(Batch[i], (k - i) * SpanBytes, MADV_DONTNEED);
      i = k;
    }
    const auto Released = static_cast<std::int64_t>(Count * SpanBytes);
    GEmpty.fetch_sub(Released, std::memory_order_relaxed);
    GReleased.fetch_add(Released, std::memory_order_relaxed);
    std::lock_guard<std::mutex> lk(GPoolLock);
    for (std::size_t i = 0; i < Count; ++i) GClean[GCleanCount++] = Batch[i];
  }
  if (Bytes > 0) GSteps.fetch_add(1, std::memory_order_relaxed);
  return Bytes;
}

TSpanCounts SpanCounts() noexcept {
  TSpanCounts C;
  C.Mapped = GMapped.load(std::memory_order_relaxed);
  C.InUse = GInUse.load(std::memory_order_relaxed);
  C.Empty = GEmpty.load(std::memory_order_relaxed);
  C.Released = GReleased.load(std::memory_order_relaxed);
  C.Steps = GSteps.load(std::memory_order_relaxed);
  return C;
}

}  // namespace rt
