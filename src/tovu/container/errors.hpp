#pragma once
// The containers' names for the error vocabulary of utils/errors.hpp, which containers, registers
// and codecs share.
#include "tovu/utils/errors.hpp"

namespace tovu::container {

using utils::count_phrase;
using utils::Dimension;
using utils::IndistinctError;
using utils::OutOfBounds;
using utils::StaleMap;

}  // namespace tovu::container
