#include "tovu/qubit/pauli/file.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "tovu/utils/interrupt.hpp"

namespace tovu::qubit::pauli::file {

using utils::InterruptPoll;
using utils::io::BinFileReader;
using utils::io::BinFileWriter;
using utils::io::IoError;

// Propagates the error of an expression returning Result.
#define TOVU_TRY(expr)                                                                            \
    do {                                                                                          \
        if (auto tovu_try_ = (expr); !tovu_try_) return unexpected(std::move(tovu_try_.error())); \
    } while (false)

namespace {

// The fields of one bit matrix after its words: width, rows and bits per row.
struct Shape {
    std::uint64_t n_word = 0;  // the announced length of the word list
    std::uint64_t width = 0;
    std::uint64_t n_row = 0;
    std::uint64_t n_bit = 0;

    // The word list holds exactly `n_row` rows of `width` words.
    bool is_table() const {
        if (width == 0) return n_word == 0;
        return n_word % width == 0 && n_word / width == n_row;
    }
};

// One half of every row of the list's table: the X words (half 0) or the Z words (half 1).
// Rows of no words cost nothing however many there are: only the counts are written.
Result<void, IoError> write_bit_matrix(BinFileWriter& out, const CmpntList& list, int half) {
    const std::uint64_t width = list.n_word();
    const std::uint64_t n_row = width == 0 ? 0 : list.len();
    TOVU_TRY(out.write_varint(width * list.len()));
    if (n_row > 0) {
        const std::uint64_t* words = list.table().words.data() + half * width;
        TOVU_TRY(out.write_varints(words, n_row, width, 2 * width));
    }
    TOVU_TRY(out.write_varint(width));
    TOVU_TRY(out.write_varint(list.len()));
    TOVU_TRY(out.write_varint(list.n_qubit()));
    return {};
}

Result<void, IoError> write_qubits(BinFileWriter& out, const mode::Qubits& qubits) {
    const auto& kind = qubits.kind();
    TOVU_TRY(out.write_varint(kind.index()));
    if (const auto* count = std::get_if<mode::CountKind>(&kind)) return out.write_varint(count->n);
    if (const auto* offset = std::get_if<mode::OffsetKind>(&kind)) {
        TOVU_TRY(out.write_varint(offset->offset));
        return out.write_varint(offset->n);
    }
    const auto& inds = std::get<mode::ExplicitKind>(kind).inds;
    TOVU_TRY(out.write_varint(inds.size()));
    return out.write_varints(inds.data(), 1, inds.size(), inds.size());
}

Result<Shape, IoError> read_shape(BinFileReader& in, std::uint64_t n_word) {
    Shape s{n_word};
    for (std::uint64_t* field : {&s.width, &s.n_row, &s.n_bit}) {
        const auto v = in.read_varint();
        if (!v) return unexpected(v.error());
        *field = *v;
    }
    return s;
}

Result<mode::Qubits, IoError> read_qubits(BinFileReader& in) {
    const auto alternative = in.read_varint32();
    if (!alternative) return unexpected(alternative.error());
    mode::Kind kind;
    switch (*alternative) {
        case 0: {
            const auto n = in.read_varint();
            if (!n) return unexpected(n.error());
            kind = mode::CountKind{*n};
            break;
        }
        case 1: {
            const auto offset = in.read_varint();
            if (!offset) return unexpected(offset.error());
            const auto n = in.read_varint();
            if (!n) return unexpected(n.error());
            kind = mode::OffsetKind{*offset, *n};
            break;
        }
        case 2: {
            const auto len = in.read_varint();
            if (!len) return unexpected(len.error());
            std::vector<std::uint64_t> inds;
            TOVU_TRY(in.read_varints(inds, *len));
            kind = mode::ExplicitKind{std::move(inds)};
            break;
        }
        default:
            return unexpected(IoError{IoError::What::BadVariant, 0, std::to_string(*alternative)});
    }
    auto qubits = mode::Qubits::from_kind_as_is(std::move(kind));
    if (!qubits) {
        return unexpected(IoError{IoError::What::Inconsistent, 0,
                                  "the register repeats a qubit or exceeds 64-bit qubit numbers"});
    }
    return std::move(*qubits);
}

// Turns `words`, `width` words for each of `n_row` rows (at its front; it may have room for the
// rest already), into the rows of a table twice as wide:
// row r's words move to [2 r width, 2 r width + width), and the second half of every row is left
// for the Z words. Rows move from the last one back, so none is overwritten before it moved.
// Answers the OR of the last word of every row.
std::uint64_t spread_rows(std::vector<std::uint64_t>& words, std::uint64_t width,
                          std::uint64_t n_row) {
    if (words.size() < 2 * width * n_row) words.resize(2 * width * n_row);
    std::uint64_t last_or = n_row > 0 ? words[width - 1] : 0;
    InterruptPoll poll;
    for (std::uint64_t r = n_row; r-- > 1;) {
        last_or |= words[r * width + width - 1];
        std::copy_n(words.data() + r * width, width, words.data() + 2 * r * width);
        poll.step();
    }
    return last_or;
}

// Where one bit matrix's words are: row r of it starts at data + r * stride, unless the rows are
// laid out in another width (a damaged file), in which case word k of the list is found by
// `at(k)`.
struct Words {
    const std::uint64_t* data;
    std::uint64_t width;   // words per row as stored
    std::uint64_t stride;  // from one stored row to the next
    std::uint64_t at(std::uint64_t k) const {
        return width == stride ? data[k] : data[(k / width) * stride + k % width];
    }
};

// The OR of the last word of every row: bits beyond the last qubit show in it.
std::uint64_t last_words_or(const Shape& s, const Words& words) {
    std::uint64_t acc = 0;
    InterruptPoll poll;
    for (std::uint64_t r = 0; r < s.n_row; ++r) {
        acc |= s.width == words.width ? words.data[r * words.stride + s.width - 1]
                                      : words.at(r * s.width + s.width - 1);
        poll.step();
    }
    return acc;
}

// What is wrong with a decoded bit matrix, if anything. `last_or` is last_words_or when the caller
// has it already (else null).
std::optional<std::string> check_bit_matrix(const Shape& s, const Words& words,
                                            const std::uint64_t* last_or, const char* name) {
    const std::string part = name;
    if (s.width != container::words_for_bits(s.n_bit))
        return part + " width does not match its number of bits";
    if (!s.is_table()) return part + " word count is not width times rows";
    if (s.width == 0) return std::nullopt;
    const std::uint64_t last = last_or != nullptr ? *last_or : last_words_or(s, words);
    if ((last & ~container::last_word_mask(s.n_bit)) != 0)
        return part + " has bits set beyond its last qubit";
    return std::nullopt;
}

}  // namespace

Result<void, IoError> write_array(const CmpntList& list, BinFileWriter& out) {
    TOVU_TRY(write_bit_matrix(out, list, 0));
    TOVU_TRY(write_bit_matrix(out, list, 1));
    return write_qubits(out, list.qubits());
}

Result<void, IoError> save_to_file(const CmpntList& list, const std::string& path) {
    auto out = BinFileWriter::create(path);
    if (!out) return unexpected(out.error());
    TOVU_TRY(write_array(list, *out));
    return out->commit();
}

Result<CmpntList, IoError> load_from_file(const std::string& path) {
    auto in = BinFileReader::open(path);
    if (!in) return unexpected(in.error());
    return read_array(*in);
}

// The words go straight into the list's table (X words then Z words in every row): the X words
// are read as one run and spread out to their rows, then the Z words are decoded into the gaps,
// when the input surely holds them; otherwise (a pipe, or a damaged count) both runs are read as
// they arrive and put together once every field has been checked.
Result<CmpntList, IoError> read_array(BinFileReader& in) {
    std::vector<std::uint64_t> words;
    const auto n_x = in.read_varint();
    if (!n_x) return unexpected(n_x.error());
    // A whole file holds the Z words too: take room for both at once when it can, and decode the
    // X words into the first half.
    if (*n_x <= std::numeric_limits<std::uint64_t>::max() / 2 && in.holds_at_least(2 * *n_x)) {
        words.resize(2 * *n_x);
        TOVU_TRY(in.read_varints(words.data(), 1, *n_x, *n_x));
    } else {
        TOVU_TRY(in.read_varints(words, *n_x));
    }
    const auto x = read_shape(in, *n_x);
    if (!x) return unexpected(x.error());

    const auto n_z = in.read_varint();
    if (!n_z) return unexpected(n_z.error());
    std::vector<std::uint64_t> z_words;
    const bool in_rows = x->is_table() && x->width > 0 && *n_z == *n_x && in.holds_at_least(*n_z);
    // In rows, the last words of both halves are gathered on the way (bits beyond the register).
    std::uint64_t x_last = 0, z_last = 0;
    if (in_rows) {
        x_last = spread_rows(words, x->width, x->n_row);
        TOVU_TRY(
            in.read_varints(words.data() + x->width, x->n_row, x->width, 2 * x->width, &z_last));
    } else {
        TOVU_TRY(in.read_varints(z_words, *n_z));
    }
    const auto z = read_shape(in, *n_z);
    if (!z) return unexpected(z.error());
    auto qubits = read_qubits(in);
    if (!qubits) return unexpected(qubits.error());

    const auto inconsistent = [](std::string what) {
        return unexpected(IoError{IoError::What::Inconsistent, 0, std::move(what)});
    };
    const std::uint64_t w = x->width;
    const Words x_words = in_rows ? Words{words.data(), w, 2 * w} : Words{words.data(), 1, 1};
    const Words z_at = in_rows ? Words{words.data() + w, w, 2 * w} : Words{z_words.data(), 1, 1};
    const std::uint64_t* x_gathered = in_rows ? &x_last : nullptr;
    const bool z_as_x = in_rows && z->width == w && z->n_row == x->n_row;
    const std::uint64_t* z_gathered = z_as_x ? &z_last : nullptr;
    if (auto bad = check_bit_matrix(*x, x_words, x_gathered, "the X part"))
        return inconsistent(*bad);
    if (auto bad = check_bit_matrix(*z, z_at, z_gathered, "the Z part")) return inconsistent(*bad);
    if (x->n_row != z->n_row) return inconsistent("the X and Z parts have different row counts");
    if (x->n_bit != qubits->len() || z->n_bit != qubits->len())
        return inconsistent("the number of bits per row is not the register's qubit count");

    // Both parts are tables of the same shape on the register's qubits.
    if (!in_rows && w > 0) {
        (void)spread_rows(words, w, x->n_row);
        InterruptPoll poll;
        for (std::uint64_t r = 0; r < x->n_row; ++r) {
            std::memcpy(words.data() + (2 * r + 1) * w, z_words.data() + r * w, w * 8);
            poll.step();
        }
    }
    CmpntList list(std::move(*qubits));
    container::Table& table = list.table_mut();
    TOVU_ASSERT(table.width == 2 * w && words.size() == 2 * w * x->n_row);
    table.words = std::move(words);
    table.n_row = x->n_row;
    return list;
}

#undef TOVU_TRY

}  // namespace tovu::qubit::pauli::file
