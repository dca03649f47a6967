/*
 * Builds the messages of the core's errors. fail_invariant turns a broken TOVU_ASSERT into an
 * InternalError that names the condition, the source file's name and the line.
 * OutOfBounds::display words an index error for each dimension, and count_phrase picks the noun's
 * number.
 */
#include "tovu/utils/errors.hpp"

namespace tovu {

// The file's own name only: a message must not carry a path of the machine that built it.
void fail_invariant(const char* condition, const char* file, int line) {
    const std::string path(file);
    // With no '/' in the path, find_last_of gives npos, and npos + 1 wraps to 0, so the whole
    // string stays; "src/tovu/a.cpp" becomes "a.cpp".
    const std::string name = path.substr(path.find_last_of('/') + 1);
    throw InternalError(std::string("internal invariant broken: ") + condition + " (" + name + ":" +
                        std::to_string(line) + ")");
}

}  // namespace tovu

namespace tovu::utils {

std::string count_phrase(std::uint64_t n, const char* singular, const char* plural) {
    // Only exactly 1 takes the singular: count_phrase(0, "row", "rows") gives "0 rows".
    return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

std::string OutOfBounds::display() const {
    const std::string i = std::to_string(index);
    switch (dimension) {
        case Dimension::Row:
            return "Row index " + i + " is out-of-bounds for bit matrix with " +
                   count_phrase(size, "row", "rows") + ".";
        case Dimension::Bit:
            return "Bit index " + i + " is out-of-bounds for bit matrix with " +
                   count_phrase(size, "bit", "bits") + " per row.";
        case Dimension::Element:
            return "Element index " + i + " is out-of-bounds for a container with " +
                   count_phrase(size, "element", "elements") + ".";
        case Dimension::Cmpnt:
            return "Component index " + i + " is out-of-bounds for component list with " +
                   count_phrase(size, "component", "components") + ".";
        case Dimension::Mode:
            return "Mode index " + i + " is out-of-bounds for component list with " +
                   count_phrase(size, "mode", "modes") + " per component.";
        case Dimension::String:
            return "String index " + i + " is out-of-bounds for string list with " +
                   count_phrase(size, "string", "strings") + ".";
    }
    // Reached only when dimension holds a value outside the six enumerators.
    return "Index " + i + " is out-of-bounds.";
}

}  // namespace tovu::utils
