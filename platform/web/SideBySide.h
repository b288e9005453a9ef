#pragma once
// Runs Work(i) for every i below Count on up to Threads threads at once, the calling thread one of
// them, and returns when all are done. Each thread takes the next index as it finishes one, so a
// slow item holds up only its own thread. A thread that cannot be made leaves its share to those
// there are.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace web {

template <class TWork>
void SideBySide(std::size_t Count, std::size_t Threads, TWork&& Work) {
  std::atomic<std::size_t> next{0};
  auto some = [&] {
    for (std::size_t i = next++; i < Count; i = next++) Work(i);
  };
  std::vector<std::thread> helpers;
  for (std::size_t i = 1; i < std::min(Threads, Count); ++i) {
    try {
      helpers.emplace_back(some);
    } catch (...) {
      break;
    }
  }
  some();
  for (auto& t : helpers) t.join();
}

}  // namespace web
