#include <chrono>
#include <cstddef>

#include "platform/web/HttpServer.h"

// How a body's bytes came, for the deadline of one still arriving.
namespace web {

TArrivals::Clock::time_point TArrivals::Deadline(Clock::time_point base, std::size_t rate,
                                                 std::chrono::milliseconds silence,
                                                 std::chrono::milliseconds window) const {
  if (rate == 0 || FCount == 0) return base;
  const TSlot& newest = FSlots[(FFirst + FCount - 1) % Slots];
  const double need = static_cast<double>(rate) * std::chrono::duration<double>(window).count();
  double sum = 0;
  for (std::size_t i = 0; i < FCount; ++i) sum += static_cast<double>(FSlots[(FFirst + i) % Slots].Bytes);
  // The window holds less than the rate from the moment the oldest slots that kept it above fall
  // out of it (each slot counted as if all its bytes came with its last).
  Clock::time_point below = base;
  for (std::size_t i = 0; i < FCount && sum >= need; ++i) {
    const TSlot& slot = FSlots[(FFirst + i) % Slots];
    sum -= static_cast<double>(slot.Bytes);
    if (sum < need) below = slot.Last + window;
  }
  return std::max(base, std::min(below, newest.Last + silence));
}

void TArrivals::Arrived(Clock::time_point at, std::size_t bytes, std::chrono::milliseconds window) {
  const auto width = std::chrono::duration_cast<Clock::duration>(window) / static_cast<long>(Slots);
  if (FCount > 0) {
    TSlot& newest = FSlots[(FFirst + FCount - 1) % Slots];
    if (at - newest.Start < width) {
      newest.Bytes += bytes;
      newest.Last = at;
      return;
    }
  }
  // The oldest slot, then a window old, goes.
  if (FCount == Slots) {
    FFirst = (FFirst + 1) % Slots;
    --FCount;
  }
  FSlots[(FFirst + FCount) % Slots] = TSlot{at, at, bytes};
  ++FCount;
}

}  // namespace web
