// Where memo objects are made: freed blocks kept for the next memo of the thread.
#include <cstddef>
#include <new>
#include <vector>

#include "report/engine/repClassMemo.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZENTOR_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZENTOR_ASAN 1
#endif
#endif
#ifdef ZENTOR_ASAN
#include <sanitizer/asan_interface.h>
#define ZENTOR_POISON(P, Size) ASAN_POISON_MEMORY_REGION(P, Size)
#define ZENTOR_UNPOISON(P, Size) ASAN_UNPOISON_MEMORY_REGION(P, Size)
#else
#define ZENTOR_POISON(P, Size) ((void)(P), (void)(Size))
#define ZENTOR_UNPOISON(P, Size) ((void)(P), (void)(Size))
#endif

namespace {
// Freed blocks of the size of the common memo, up to MaxKept: a page holds a few hundred memos,
// and rebuilding pages one after another frees as many as it makes. The blocks are large enough
// that the allocator takes its slow road for each one. Other sizes (other memo classes) are
// made and freed plainly.
struct TMemoBlocks {
  static constexpr std::size_t MaxKept = 512;
  static constexpr std::size_t Size = sizeof(TrepMemoView);
  std::vector<void*> Kept;
  ~TMemoBlocks();
};
thread_local TMemoBlocks MemoBlocks;
// Set when the thread's blocks are gone: a memo freed later (static destruction) is freed plainly.
thread_local bool MemoBlocksGone = false;

TMemoBlocks::~TMemoBlocks() {
  MemoBlocksGone = true;
  for (void* P : Kept) {
    ZENTOR_UNPOISON(P, Size);
    ::operator delete(P);
  }
}
}  // namespace

void* TrepCustomMemoView::operator new(std::size_t Size) {
  if (!MemoBlocksGone) {
    TMemoBlocks& B = MemoBlocks;
    if (Size == TMemoBlocks::Size && !B.Kept.empty()) {
      void* P = B.Kept.back();
      B.Kept.pop_back();
      ZENTOR_UNPOISON(P, Size);
      return P;
    }
  }
  return ::operator new(Size);
}

void TrepCustomMemoView::operator delete(void* P, std::size_t Size) noexcept {
  if (P == nullptr) return;
  if (!MemoBlocksGone) {
    TMemoBlocks& B = MemoBlocks;
    if (Size == TMemoBlocks::Size && B.Kept.size() < TMemoBlocks::MaxKept) {
      try {
        B.Kept.push_back(P);
        // A kept block stays out of bounds, so that a freed memo still read is caught.
        ZENTOR_POISON(P, Size);
        return;
      } catch (...) {
      }
    }
  }
  ::operator delete(P);
}
