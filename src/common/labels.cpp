#include "common/collections.h"

bool labels_equal(const std::string& a, const std::string& b)
{
    // std::string compares by length and bytes, embedded NULs included.
    return a == b;
}
