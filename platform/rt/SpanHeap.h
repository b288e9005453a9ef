#pragma once
// The small blocks of reports' work, on a road of their own. What a report builds is mostly
// blocks of a few hundred bytes, freed all at once when the report closes; in the allocator's
// arenas they leave free runs between the process's live blocks that only a trim of every arena
// gives back, each arena's lock held while its free pages are handed to the kernel (a second and
// more after two dozen reports close). Here such blocks are carved from spans of SpanBytes, each
// span holding blocks of one size; a span whose last block is freed is kept aside empty, and
// ReleaseEmptySpans gives those back to the system a bounded number of bytes at a time, holding
// no lock that an allocation waits on while the kernel frees the pages.
//
// Blocks are taken by threads in SpanHeaps groups (a lock per group and size), and freed by any
// thread. A block larger than SpanBlockMax, or one that finds no span (the address space is
// exhausted), is the caller's to take elsewhere.
#include <cstddef>
#include <cstdint>

namespace rt {

constexpr std::size_t SpanBytes = 64 << 10;
// Spans are carved from mappings of this size, kept for the process (their pages are given back).
constexpr std::size_t SpanChunkBytes = 4 << 20;
// The largest block taken from spans (larger ones are few and go to the allocator).
constexpr std::size_t SpanBlockMax = 4096;
constexpr int SpanHeaps = 8;

// Whether accounts' small blocks are taken from spans. Sanitized builds keep every block with the
// sanitizer's own allocator, whose leak, use-after-free and race checks see only the blocks it
// gave; the spans' own tests turn them on there.
bool SpansInUse() noexcept;
void UseSpans(bool On) noexcept;

// A block of at least Bytes (16-byte aligned, at most SpanBlockMax), or null when none can be had.
void* SpanAllocate(std::size_t Bytes) noexcept;
// Frees a block SpanAllocate gave, from any thread.
void SpanFree(void* Block) noexcept;
// Whether Block lies in the spans' mappings (a block of SpanAllocate's, live or freed).
bool SpanOwns(const void* Block) noexcept;

// Gives back to the system the pages of spans left empty, at most MaxBytes (a whole span at
// least, when any is empty), and returns how many bytes it gave back. No lock an allocation takes
// is held while the pages are freed.
std::size_t ReleaseEmptySpans(std::size_t MaxBytes) noexcept;

struct TSpanCounts {
  // Bytes mapped for spans; in spans holding blocks; in empty spans not yet given back; and given
  // back to the system since the process began.
  std::int64_t Mapped = 0, InUse = 0, Empty = 0, Released = 0;
  // Calls of ReleaseEmptySpans that gave something back.
  std::int64_t Steps = 0;
};
TSpanCounts SpanCounts() noexcept;

}  // namespace rt
