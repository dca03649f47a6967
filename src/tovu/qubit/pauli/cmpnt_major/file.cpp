/*
 * Saves a Pauli array as a flat run of varints: the X bit matrix, then the Z bit matrix (each as
 * word count, words, width, rows and bits), then the register as a variant tag and that variant's
 * fields. Loading reads the same order back in full before judging any of it. It then checks each
 * matrix's shape and padding bits, matching row counts, and a bit count equal to the register's
 * length, and only then builds the list with from_parts. read_array serves load_from_file and any
 * caller already holding an open reader.
 */
#include "tovu/qubit/pauli/cmpnt_major/file.hpp"

namespace tovu::qubit::pauli::cmpnt_major::file {

using container::BitMatrix;
using utils::io::BinFileReader;
using utils::io::BinFileWriter;
using utils::io::IoError;

// Propagates the error of an expression returning Result.
#define TOVU_TRY(expr)                                                                            \
    do {                                                                                          \
        if (auto tovu_try_ = (expr); !tovu_try_) return unexpected(std::move(tovu_try_.error())); \
    } while (false)

namespace {

Result<void, IoError> write_bit_matrix(BinFileWriter& out, const BitMatrix& m) {
    // The word count leads so the reader knows how many word varints follow; the shape fields come
    // after the words.
    TOVU_TRY(out.write_varint(m.table.words.size()));
    for (const std::uint64_t w : m.table.words) TOVU_TRY(out.write_varint(w));
    TOVU_TRY(out.write_varint(m.table.width));
    TOVU_TRY(out.write_varint(m.table.n_row));
    TOVU_TRY(out.write_varint(m.n_bit));
    return {};
}

Result<void, IoError> write_qubits(BinFileWriter& out, const mode::Qubits& qubits) {
    const auto& kind = qubits.kind();
    // The tag is the variant's index, and read_qubits maps 0, 1 and 2 to count, offset and
    // explicit kinds, so the order of alternatives in mode::Kind must stay in step with that
    // switch.
    TOVU_TRY(out.write_varint(kind.index()));
    if (const auto* count = std::get_if<mode::CountKind>(&kind)) return out.write_varint(count->n);
    if (const auto* offset = std::get_if<mode::OffsetKind>(&kind)) {
        TOVU_TRY(out.write_varint(offset->offset));
        return out.write_varint(offset->n);
    }
    // Neither count nor offset is left, so this is the explicit kind: its length, then each qubit
    // number in order.
    const auto& inds = std::get<mode::ExplicitKind>(kind).inds;
    TOVU_TRY(out.write_varint(inds.size()));
    for (const std::uint64_t q : inds) TOVU_TRY(out.write_varint(q));
    return {};
}

// A list's elements are read one by one and storage grows as they arrive, so a damaged length
// fails at the end of the file instead of reserving memory for it.
Result<BitMatrix, IoError> read_bit_matrix(BinFileReader& in) {
    BitMatrix m;
    const auto n_word = in.read_varint();
    if (!n_word) return unexpected(n_word.error());
    for (std::uint64_t i = 0; i < *n_word; ++i) {
        const auto w = in.read_varint();
        if (!w) return unexpected(w.error());
        m.table.words.push_back(*w);
    }
    // Read in the order write_bit_matrix writes them: width, rows, bits.
    for (std::uint64_t* field : {&m.table.width, &m.table.n_row, &m.n_bit}) {
        const auto v = in.read_varint();
        if (!v) return unexpected(v.error());
        *field = *v;
    }
    return m;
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
            for (std::uint64_t i = 0; i < *len; ++i) {
                const auto q = in.read_varint();
                if (!q) return unexpected(q.error());
                inds.push_back(*q);
            }
            kind = mode::ExplicitKind{std::move(inds)};
            break;
        }
        default:
            // An unknown tag is refused, carrying the tag's decimal text.
            return unexpected(IoError{IoError::What::BadVariant, 0, std::to_string(*alternative)});
    }
    auto qubits = mode::Qubits::from_kind_as_is(std::move(kind));
    if (!qubits) {
        return unexpected(IoError{IoError::What::Inconsistent, 0,
                                  "the register repeats a qubit or exceeds 64-bit qubit numbers"});
    }
    return std::move(*qubits);
}

// What is wrong with a decoded bit matrix of `n_bit` bits per row, if anything.
std::optional<std::string> check_bit_matrix(const BitMatrix& m, const char* name) {
    const std::string part = name;
    if (m.table.width != container::words_for_bits(m.n_bit))
        return part + " width does not match its number of bits";
    // This division test runs before the product test so the product is only trusted once it
    // cannot wrap. For example, width 2^58, 64 rows and no words would pass the product test,
    // since 2^58 * 64 wraps to 0, but here 0 / 64 = 0 < 2^58 refuses it.
    if (m.table.n_row != 0 && m.table.width > m.table.words.size() / m.table.n_row)
        return part + " word count is not width times rows";
    if (m.table.words.size() != m.table.width * m.table.n_row)
        return part + " word count is not width times rows";
    const std::uint64_t mask = container::last_word_mask(m.n_bit);
    // The width > 0 guard keeps back() off empty rows; only the last word is masked because
    // earlier words have all 64 bits in use.
    for (std::uint64_t r = 0; r < m.table.n_row && m.table.width > 0; ++r) {
        if ((m.table.row(r).back() & ~mask) != 0)
            return part + " has bits set beyond its last qubit";
    }
    return std::nullopt;
}

}  // namespace

Result<void, IoError> save_to_file(const CmpntList& list, const std::string& path) {
    auto out = BinFileWriter::create(path);
    if (!out) return unexpected(out.error());
    // The order here (X, Z, register) is the order read_array expects.
    TOVU_TRY(write_bit_matrix(*out, list.x_part()));
    TOVU_TRY(write_bit_matrix(*out, list.z_part()));
    TOVU_TRY(write_qubits(*out, list.qubits()));
    // A failing close is returned as the save's error.
    return out->close();
}

Result<CmpntList, IoError> load_from_file(const std::string& path) {
    auto in = BinFileReader::open(path);
    if (!in) return unexpected(in.error());
    return read_array(*in);
}

Result<CmpntList, IoError> read_array(BinFileReader& in) {
    auto x = read_bit_matrix(in);
    if (!x) return unexpected(x.error());
    auto z = read_bit_matrix(in);
    if (!z) return unexpected(z.error());
    auto qubits = read_qubits(in);
    if (!qubits) return unexpected(qubits.error());

    const auto inconsistent = [](std::string what) {
        return unexpected(IoError{IoError::What::Inconsistent, 0, std::move(what)});
    };
    // Every field is decoded before any check, so a short file fails as a read error, not as an
    // inconsistency.
    if (auto bad = check_bit_matrix(*x, "the X part")) return inconsistent(*bad);
    if (auto bad = check_bit_matrix(*z, "the Z part")) return inconsistent(*bad);
    if (x->table.n_row != z->table.n_row)
        return inconsistent("the X and Z parts have different row counts");
    // Together with the width check, this ties both halves to the same width, words_for_bits of
    // the register length.
    if (x->n_bit != qubits->len() || z->n_bit != qubits->len())
        return inconsistent("the number of bits per row is not the register's qubit count");
    // The checks above establish exactly what from_parts requires: equal shapes, n_bit the qubit
    // count, and no bits beyond it.
    return CmpntList::from_parts(*x, *z, std::move(*qubits));
}

#undef TOVU_TRY

}  // namespace tovu::qubit::pauli::cmpnt_major::file
