#pragma once

#include <cstddef>

namespace vortane {

// Stands for any one field of a record in a brace initialisation.
struct AnyField {
  template <typename T>
  operator T() const;  // NOLINT(google-explicit-constructor): never called
};

// How many fields a plain record has: the most initialisers its braces
// take. A record that resets its fields one by one asserts their number
// beside them, so that a field added is not left out.
template <typename Record, typename... Fields>
constexpr std::size_t FieldCount() {
  if constexpr (requires { Record{Fields{}..., AnyField{}}; }) {
    return FieldCount<Record, Fields..., AnyField>();
  } else {
    return sizeof...(Fields);
  }
}

}  // namespace vortane
