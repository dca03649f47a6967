#pragma once
// The binary file of a Pauli array: the X and Z bit matrices (words, width, rows, bits) and the
// register, every integer a varint, nothing else. Loading trusts nothing: fields that contradict
// one another are refused rather than turned into an inconsistent array, and no announced length
// makes it allocate more than the input can fill.
#include <string>

#include "tovu/qubit/pauli/cmpnt_list.hpp"
#include "tovu/utils/io.hpp"

namespace tovu::qubit::pauli::file {

// Writes the file; an existing regular file is replaced only once the new one is complete.
Result<void, utils::io::IoError> save_to_file(const CmpntList& list, const std::string& path);
Result<CmpntList, utils::io::IoError> load_from_file(const std::string& path);

// The encoding of `list` at the writer's position.
Result<void, utils::io::IoError> write_array(const CmpntList& list, utils::io::BinFileWriter& out);
// The array encoded at the reader's position.
Result<CmpntList, utils::io::IoError> read_array(utils::io::BinFileReader& in);

}  // namespace tovu::qubit::pauli::file
