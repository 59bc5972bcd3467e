#pragma once

#include <algorithm>
#include <future>
#include <type_traits>
#include <utility>
#include <vector>

#include "application/tasks.h"

namespace quenmarta {

struct EnumerableExtensions {
  // Starts `map` for every element before waiting for any, then yields the
  // results in source order; fails with the first error in source order.
  template <typename Source, typename Map>
  static auto SelectAsync(const Source& source, Map map) {
    using Started = std::invoke_result_t<Map, decltype(*std::begin(source))>;
    using Result = decltype(std::declval<Started&>().get());
    std::vector<std::future<Result>> started;
    for (const auto& element : source) started.push_back(map(element));
    const bool started_ready = std::all_of(started.begin(), started.end(),
                                           [](const auto& f) { return Tasks::IsReady(f); });
    auto collect = [started = std::move(started)]() mutable {
      std::vector<Result> results;
      results.reserve(started.size());
      std::exception_ptr first;
      for (auto& future : started) {
        try {
          results.push_back(future.get());
        } catch (...) {
          if (!first) first = std::current_exception();
        }
      }
      if (first) std::rethrow_exception(first);
      return results;
    };
    return Tasks::RunHereOrOnPool(std::move(collect), started_ready);
  }
};

struct MapperExtensions {
  // Waits for the sequence and maps every element in order.
  template <typename Sequence, typename Map>
  static auto MapAsync(std::future<Sequence> sequence, Map map) {
    return Tasks::ContinueWith(
        std::move(sequence), [map = std::move(map)](std::future<Sequence> done) {
          using Result = std::invoke_result_t<Map, typename Sequence::value_type>;
          std::vector<Result> mapped;
          for (auto& element : done.get()) mapped.push_back(map(element));
          return mapped;
        });
  }
};

}  // namespace quenmarta
