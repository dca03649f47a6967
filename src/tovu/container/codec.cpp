/*
 * Writes and reads packed bit vectors and tables of bit rows. Each reader checks the stated size
 * against the bytes left before it allocates, then rejects any set bit above the stored length.
 * read_bits reads one vector. read_rows fills a table whose width the caller has already set,
 * checking the last word of each section of every row.
 */
#include "tovu/container/codec.hpp"

#include <string>

#include "tovu/utils/interrupt.hpp"

namespace tovu::container::codec {

using serial::bad;

void write_bits(ByteWriter& w, const std::vector<std::uint64_t>& words, std::uint64_t n_bit) {
    w.varint(n_bit);
    w.words(words);
}

Result<std::vector<std::uint64_t>, DecodeError> read_bits(ByteReader& r, std::uint64_t n_bit,
                                                          const char* what) {
    const std::uint64_t n_word = words_for_bits(n_bit);
    // Words are compared with whole 8-byte words left, so no count is multiplied and a huge n_bit
    // cannot overflow: 130 bits take 3 words and need 24 bytes.
    if (n_word > r.remaining() / 8)
        return unexpected(bad(std::string("the data is too short for its ") + what));
    std::vector<std::uint64_t> words(n_word);
    r.words_unchecked(words);
    if (!words.empty() && (words.back() & ~last_word_mask(n_bit)) != 0)
        return unexpected(bad(std::string(what) + " has bits set beyond its length"));
    return words;
}

Result<void, DecodeError> read_rows(ByteReader& r, Table& table, std::uint64_t n_row,
                                    std::uint64_t n_section, std::uint64_t n_bit, const char* what,
                                    const char* bits_beyond) {
    const std::uint64_t width = table.width;
    // Dividing the bytes left by 8 and then by the width avoids computing n_row * width. Rows of
    // width 0 take no bytes, so any count passes.
    if (width != 0 && n_row > r.remaining() / 8 / width)
        return unexpected(bad(std::string("the data is too short for its ") + what));
    table.resize(n_row);
    r.words_unchecked(table.words);
    // For example, width 4 in 2 sections gives section 2, and the section ends checked below are
    // words 1 and 3 (s * section - 1).
    const std::uint64_t section = width / n_section;
    // With no words per section there are no bits to check.
    if (section == 0) return {};
    const std::uint64_t mask = last_word_mask(n_bit);
    utils::InterruptPoll poll;
    for (std::uint64_t i = 0; i < n_row; ++i) {
        poll.step();
        const auto row = table.row(i);
        std::uint64_t above = 0;
        for (std::uint64_t s = 1; s <= n_section; ++s) above |= row[s * section - 1] & ~mask;
        if (above != 0) {
            // Emptying the table on failure keeps partly read rows from reaching the caller.
            table.resize(0);
            return unexpected(bad(bits_beyond));
        }
    }
    return {};
}

}  // namespace tovu::container::codec
