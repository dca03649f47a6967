/*
 * Words an IoError for the user; an Open error shows only the system's text for its errno.
 */
#include "tovu/utils/io.hpp"

#include <cstring>
#include <string>

namespace tovu::utils::io {

std::string IoError::display() const {
    switch (what) {
        case What::Open:
            return std::strerror(os_errno);
        case What::Read:
            // An errno of 0 marks input that ended early, so no system text is added.
            return os_errno == 0 ? "IO read error."
                                 : std::string("IO read error. ") + std::strerror(os_errno);
        case What::Write:
            return os_errno == 0 ? "IO write error."
                                 : std::string("IO write error. ") + std::strerror(os_errno);
        case What::BadInteger:
            return "Invalid integer encoding: " + detail;
        case What::BadVariant:
            return "Invalid register alternative " + detail + ": expected variant index 0 <= i < 3";
        case What::Inconsistent:
            return "Inconsistent array file: " + detail;
    }
    // Reached only for a What value outside its enumerators.
    return "IO error.";
}

}  // namespace tovu::utils::io
