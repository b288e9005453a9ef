#pragma once
// A downcast that answers what dynamic_cast answers, remembering the answer per most-derived
// class. dynamic_cast compares class names character by character on every level of the class
// tree it walks (type identities of shared objects are not merged), and the report's objects are
// many levels deep: code that casts every object of a rebuilt page pays that thousands of times.
// For class trees without repeated bases (every tree of this program) whether an object is a To
// depends on its most-derived class alone, and static_cast then finds the To it is.
#include <cstddef>
#include <type_traits>
#include <typeinfo>

namespace rt {

template <class To, class From>
To* FastCast(From* P) {
  static_assert(std::is_base_of_v<std::remove_cv_t<From>, std::remove_cv_t<To>>, "a downcast");
  static_assert(std::is_polymorphic_v<From>);
  if (P == nullptr) return nullptr;
  struct TEntry {
    const std::type_info* Type = nullptr;
    bool Is = false;
  };
  // Per thread, so that no lock is needed; a handful of classes meet any one call site.
  constexpr std::size_t Size = 8;
  thread_local TEntry Cache[Size];
  thread_local std::size_t Next = 0;
  const std::type_info* Type = &typeid(*P);
  for (const TEntry& E : Cache)
    if (E.Type == Type) return E.Is ? static_cast<To*>(P) : nullptr;
  To* R = dynamic_cast<To*>(P);
  Cache[Next] = {Type, R != nullptr};
  Next = (Next + 1) % Size;
  return R;
}

} // namespace rt
