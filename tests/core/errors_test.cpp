// The text of OutOfBounds: it is the IndexError message a Python caller sees.
#include "tovu/container/errors.hpp"

#include <gtest/gtest.h>

namespace tovu::container {
namespace {

// Each case pairs an error, brace-initialised as index, size and dimension, with the exact string
// display() must return.
struct MessageCase {
    OutOfBounds error;
    const char* text;
};

// The noun follows the size: exactly 1 takes the singular ("1 row", "1 bit per row"), while 0 and
// anything above 1 take the plural. An index equal to the size, as in {4, 4}, is still out of
// bounds. The last case puts the largest 64-bit value in both fields, and both must print in full
// decimal.
TEST(OutOfBounds, MessageNamesIndexAndSizeWithSingularOrPluralNoun) {
    const MessageCase cases[] = {
        {{5, 3, Dimension::Row}, "Row index 5 is out-of-bounds for bit matrix with 3 rows."},
        {{1, 1, Dimension::Row}, "Row index 1 is out-of-bounds for bit matrix with 1 row."},
        {{0, 0, Dimension::Row}, "Row index 0 is out-of-bounds for bit matrix with 0 rows."},
        {{0, 0, Dimension::Bit},
         "Bit index 0 is out-of-bounds for bit matrix with 0 bits per row."},
        {{7, 1, Dimension::Bit}, "Bit index 7 is out-of-bounds for bit matrix with 1 bit per row."},
        {{4, 4, Dimension::Bit},
         "Bit index 4 is out-of-bounds for bit matrix with 4 bits per row."},
        {{3, 1, Dimension::Element},
         "Element index 3 is out-of-bounds for a container with 1 element."},
        {{2, 0, Dimension::Element},
         "Element index 2 is out-of-bounds for a container with 0 elements."},
        {{1, 1, Dimension::Cmpnt},
         "Component index 1 is out-of-bounds for component list with 1 component."},
        {{9, 2, Dimension::Cmpnt},
         "Component index 9 is out-of-bounds for component list with 2 components."},
        {{4, 4, Dimension::Mode},
         "Mode index 4 is out-of-bounds for component list with 4 modes per component."},
        {{1, 1, Dimension::Mode},
         "Mode index 1 is out-of-bounds for component list with 1 mode per component."},
        {{2, 2, Dimension::String},
         "String index 2 is out-of-bounds for string list with 2 strings."},
        {{1, 1, Dimension::String},
         "String index 1 is out-of-bounds for string list with 1 string."},
        {{18446744073709551615ULL, 18446744073709551615ULL, Dimension::Element},
         "Element index 18446744073709551615 is out-of-bounds for a container with "
         "18446744073709551615 elements."},
    };
    // EXPECT_EQ goes on after a mismatch, so one run reports every failing case.
    for (const MessageCase& c : cases) EXPECT_EQ(c.error.display(), c.text);
}

}  // namespace
}  // namespace tovu::container
