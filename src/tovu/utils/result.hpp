#pragma once
// Results of core operations: a value or an error value. The core never throws for an expected
// failure; only a broken internal invariant throws (see tovu::InternalError).
#include <expected>

namespace tovu {

template <class T, class E>
using Result = std::expected<T, E>;

using std::unexpected;

}  // namespace tovu
