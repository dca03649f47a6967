#pragma once
// Pieces that several codecs share: packed bit vectors and tables of rows whose sections end in a
// partly used word. Both check that the bits above the stored length are zero, which every row and
// vector of the core keeps so that they compare and hash word by word.
#include <cstdint>
#include <vector>

#include "tovu/container/table.hpp"
#include "tovu/serial/codec.hpp"

namespace tovu::container::codec {

using serial::ByteReader;
using serial::ByteWriter;
using serial::DecodeError;

// n_bit, then the words.
void write_bits(ByteWriter& w, const std::vector<std::uint64_t>& words, std::uint64_t n_bit);

// n_bit bits as whole words (n_bit read by the caller); the bits above n_bit in the last word
// must be zero. `what` names the vector in the messages.
Result<std::vector<std::uint64_t>, DecodeError> read_bits(ByteReader& r, std::uint64_t n_bit,
                                                          const char* what);

// n_row rows into `table` (whose width is set and which has no rows): the count is checked against
// the bytes left before anything is allocated. Each row is `n_section` sections of equal width,
// each holding `n_bit` bits, and the bits above n_bit in the last word of every section must be
// zero. `what` names the rows ("Pauli strings"); `bits_beyond` is the message for a row with bits
// above n_bit.
Result<void, DecodeError> read_rows(ByteReader& r, Table& table, std::uint64_t n_row,
                                    std::uint64_t n_section, std::uint64_t n_bit, const char* what,
                                    const char* bits_beyond);

}  // namespace tovu::container::codec
