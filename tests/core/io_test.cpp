// Varint files: runs of integers through the 1 MiB buffers (every form, across buffer ends, from
// files, pipes and memory), storage that grows only with the input, and saves that stop half way.
#include "tovu/utils/io.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tovu/qubit/pauli/file.hpp"
#include "tovu/utils/interrupt.hpp"

namespace tovu::utils::io {
namespace {

// Values at both ends of every encoded length, in a cycle.
std::vector<std::uint64_t> sample(std::size_t n) {
    // Each pair is the last value of one encoded length and the first of the next: up to 250 takes
    // 1 byte, up to 65535 takes 3, up to 0xFFFFFFFF takes 5, and anything above takes 9.
    const std::uint64_t edges[] = {0,           250,         251,   65535, 65536,
                                   0xFFFFFFFFu, 0x100000000, ~0ull, 7,     0x1234};
    std::vector<std::uint64_t> out(n);
    // Cycling the edges spreads every length over every byte offset of a long run.
    for (std::size_t i = 0; i < n; ++i) out[i] = edges[i % std::size(edges)];
    return out;
}

// mkdtemp creates a fresh directory from the XXXXXX template; the destructor removes it with
// everything inside.
struct TempDir {
    std::string path;
    TempDir() {
        char name[] = "/tmp/tovu-io-test-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    // Lists names other than . and .., which lets a test check that a save leaves no stray files.
    std::vector<std::string> entries() const {
        std::vector<std::string> out;
        DIR* dir = ::opendir(path.c_str());
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") out.push_back(name);
        }
        ::closedir(dir);
        return out;
    }
};

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A lead byte up to 250 is the value itself. FB, FC and FD announce 2, 4 and 8 little-endian
// bytes, and the shortest form wins, so 65536 needs FC.
TEST(Varint, ShortestFormsLittleEndian) {
    EXPECT_EQ(encode_varint(250), "\xFA");
    EXPECT_EQ(encode_varint(251), std::string("\xFB\xFB\x00", 3));
    EXPECT_EQ(encode_varint(65536), std::string("\xFC\x00\x00\x01\x00", 5));
    EXPECT_EQ(encode_varint(std::uint64_t(1) << 63),
              std::string("\xFD\x00\x00\x00\x00\x00\x00\x00\x80", 9));
}

TEST(BinFile, RunsCrossBufferEndsInFilesAndMemory) {
    // One cycle of 10 edges encodes to 40 bytes, which gives 4 bytes per value.
    const std::vector<std::uint64_t> values = sample(600000);  // 2.4 MB encoded
    std::string expected;
    for (const std::uint64_t v : values) expected += encode_varint(v);
    // Without this, the run would not cross a buffer end twice.
    ASSERT_GT(expected.size(), 2 * io_buffer_size);

    TempDir dir;
    const std::string path = dir.path + "/run.bin";
    {
        auto out = BinFileWriter::create(path);
        ASSERT_TRUE(out.has_value());
        ASSERT_TRUE(out->write_varint(values.size()).has_value());
        ASSERT_TRUE(out->write_varints(values.data(), 1, values.size(), values.size()));
        ASSERT_TRUE(out->commit().has_value());
    }
    EXPECT_EQ(read_all(path), encode_varint(values.size()) + expected);

    auto in = BinFileReader::open(path);
    ASSERT_TRUE(in.has_value());
    const auto n = in->read_varint();
    ASSERT_EQ(n.value_or(0), values.size());
    std::vector<std::uint64_t> got;
    ASSERT_TRUE(in->read_varints(got, *n).has_value());
    EXPECT_EQ(got, values);
    // Reading past the last value yields a Read error instead of a value.
    EXPECT_EQ(in->read_varint().error().what, IoError::What::Read);  // the end

    // From memory, as rows of 3 integers 5 apart.
    const auto* bytes = reinterpret_cast<const unsigned char*>(expected.data());
    auto mem = BinFileReader::from_memory({bytes, expected.size()});
    const std::size_t n_row = values.size() / 3;
    // Slots 3 and 4 of each 5-slot row keep the filler 42, which shows the reader never writes
    // past a row's 3 values. 600000 values divide into 200000 rows exactly.
    std::vector<std::uint64_t> rows(5 * n_row, 42);
    ASSERT_TRUE(mem.read_varints(rows.data(), n_row, 3, 5).has_value());
    for (std::size_t r = 0; r < n_row; ++r) {
        for (std::size_t j = 0; j < 5; ++j)
            ASSERT_EQ(rows[5 * r + j], j < 3 ? values[3 * r + j] : 42) << r << " " << j;
    }
}

TEST(BinFile, EveryCutOfARunIsAReadError) {
    const std::vector<std::uint64_t> values = sample(10);
    std::string bytes;
    for (const std::uint64_t v : values) bytes += encode_varint(v);
    // Every proper prefix must fail, including an empty one and cuts inside a multi-byte value.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        auto mem =
            BinFileReader::from_memory({reinterpret_cast<const unsigned char*>(bytes.data()), cut});
        std::vector<std::uint64_t> got;
        const auto ok = mem.read_varints(got, values.size());
        ASSERT_FALSE(ok.has_value()) << cut;
        EXPECT_EQ(ok.error().what, IoError::What::Read);
        EXPECT_EQ(ok.error().display(), "IO read error.");
    }
}

// A pipe has no length to size storage from, and the count asked for is far larger than the input.
TEST(BinFile, StorageForAPipeGrowsOnlyWithItsBytes) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::size_t fed = std::size_t(1) << 20;
    // The writer feeds 1 MiB of zeros and then closes its end, so the reader sees end of input.
    std::thread writer([&] {
        const std::vector<char> zeros(fed, 0);
        std::size_t done = 0;
        while (done < fed) {
            const ssize_t n = ::write(fds[1], zeros.data() + done, fed - done);
            if (n <= 0) break;
            done += std::size_t(n);
        }
        ::close(fds[1]);
    });
    // Opening the /proc path gives the reader its own descriptor, so the original read end can be
    // closed at once.
    auto in = BinFileReader::open("/proc/self/fd/" + std::to_string(fds[0]));
    ASSERT_TRUE(in.has_value());
    ::close(fds[0]);
    std::vector<std::uint64_t> got;
    const auto ok = in->read_varints(got, std::uint64_t(1) << 50);  // a damaged count
    writer.join();
    ASSERT_FALSE(ok.has_value());
    EXPECT_EQ(ok.error().display(), "IO read error.");
    // Every zero byte is one word; room for at most twice the words that came.
    EXPECT_LE(got.capacity(), 2 * fed);
}

// The interrupt check is a plain function pointer (+[] converts a captureless lambda), so its
// counter must be global.
int g_checks = 0;

TEST(BinFile, AnInterruptedSaveLeavesTheOldFile) {
    TempDir dir;
    const std::string path = dir.path + "/array.bin";
    const qubit::pauli::CmpntList small;
    ASSERT_TRUE(qubit::pauli::file::save_to_file(small, path).has_value());
    const std::string old = read_all(path);

    // 300000 strings on 64 qubits, every word large: several buffers of output.
    qubit::pauli::CmpntList big(qubit::mode::Qubits::from_count(64));
    // All bits set makes every word a 9-byte varint, giving several buffers of output.
    big.table_mut().resize(300000);
    for (std::uint64_t& w : big.table_mut().words) w = ~0ull;

    // The host asks to stop at its second check, after the first buffer went out.
    g_checks = 0;
    // The check answers false once and true from the second call on.
    set_interrupt_check(+[] { return ++g_checks >= 2; });
    EXPECT_THROW((void)qubit::pauli::file::save_to_file(big, path), Interrupted);
    set_interrupt_check(nullptr);
    EXPECT_GE(g_checks, 2);
    // The old file's bytes are unchanged, and no partial or temporary file remains beside it.
    EXPECT_EQ(read_all(path), old);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"array.bin"});

    // Uninterrupted, the same save replaces the file and reads back equal.
    ASSERT_TRUE(qubit::pauli::file::save_to_file(big, path).has_value());
    const auto loaded = qubit::pauli::file::load_from_file(path);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_TRUE(*loaded == big);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"array.bin"});
}

}  // namespace
}  // namespace tovu::utils::io
