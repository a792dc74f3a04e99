// The export of a command table row as a call that takes the row's values,
// so that focusctl and the tests that drive every command reach a new
// command through its row: no list of exports by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

#include "focus.h"
#include "focus_export_list.h"
#include "protocol/command_table.h"

namespace focus::protocol_text {

// `values` holds one int per value of the row, in the row's order.
using ValuesCall = std::int32_t (*)(DeviceConnection* dev, const int* values);

namespace detail {

template <auto Export, std::size_t... Index>
std::int32_t call_with_values(DeviceConnection* dev, const int* values, std::index_sequence<Index...>) {
  return Export(dev, values[Index]...);
}

struct NamedCall {
  std::string_view name;
  ValuesCall call = nullptr;  // none for an export that takes anything but ints after the handle
  std::size_t value_count = 0;
};

// An export with a status result, the handle and then ints only.
template <auto Export, class... Args>
constexpr NamedCall named_call(std::string_view name, std::int32_t(FOCUS_CALL*)(DeviceConnection*, Args...)) {
  if constexpr ((std::is_same_v<Args, int> && ...)) {
    return {name,
            [](DeviceConnection* dev, const int* values) {
              return call_with_values<Export>(dev, values, std::index_sequence_for<Args...>{});
            },
            sizeof...(Args)};
  } else {
    return {name};
  }
}
template <auto Export>
constexpr NamedCall named_call(std::string_view name, ...) {
  return {name};
}

}  // namespace detail

// The call of `row`'s export, when the export takes the handle and one int
// per value of the row and only waits for its acknowledgement; nullptr
// otherwise: an export that takes a record or returns one, one whose
// arguments the row does not describe, and the single focus, which waits
// for its run's outcome under a limit of its own exports.
inline ValuesCall values_call(const protocol::CommandEntry& row) {
  if (row.after == protocol::After::focus_run) return nullptr;
  static constexpr detail::NamedCall kExports[] = {
#define FOCUS_NAMED_CALL(name) detail::named_call<&::name>(#name, &::name),
      FOCUS_EXPORT_LIST(FOCUS_NAMED_CALL)
#undef FOCUS_NAMED_CALL
  };
  for (const detail::NamedCall& named : kExports) {
    if (named.name == row.export_name) return named.value_count == row.value_count() ? named.call : nullptr;
  }
  return nullptr;
}

// The row's export name without its "focus_": the end of the row's
// literal, so it ends with the literal's terminator.
inline const char* short_export_name(const protocol::CommandEntry& row) {
  return row.export_name.data() + std::string_view("focus_").size();
}

}  // namespace focus::protocol_text
