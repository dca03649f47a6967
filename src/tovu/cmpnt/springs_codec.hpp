#pragma once
// The codec of the parsed-spring storage that every kind of parsed sparse string shares.
#include <cstdint>

#include "tovu/cmpnt/springs.hpp"
#include "tovu/serial/codec.hpp"

namespace tovu::cmpnt::springs::codec {

using serial::ByteReader;
using serial::ByteWriter;
using serial::DecodeError;

void write_mode_inds(ByteWriter& w, const ModeInds& m);

// Strings own consecutive runs of entries that end exactly at the last entry, and the largest
// index is at least every stored index (it is absent only when no index was ever written).
Result<ModeInds, DecodeError> read_mode_inds(ByteReader& r);

}  // namespace tovu::cmpnt::springs::codec
