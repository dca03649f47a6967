#pragma once
// The binary file of a Pauli array: the X and Z bit matrices (words, width, rows, bits) and the
// register, every integer a varint, nothing else. Loading trusts nothing: fields that contradict
// one another are refused rather than turned into an inconsistent array.
#include <string>

#include "tovu/qubit/pauli/cmpnt_major/cmpnt_list.hpp"
#include "tovu/utils/io.hpp"

namespace tovu::qubit::pauli::cmpnt_major::file {

Result<void, utils::io::IoError> save_to_file(const CmpntList& list, const std::string& path);
Result<CmpntList, utils::io::IoError> load_from_file(const std::string& path);
// The array encoded at the reader's position.
Result<CmpntList, utils::io::IoError> read_array(utils::io::BinFileReader& in);

}  // namespace tovu::qubit::pauli::cmpnt_major::file
