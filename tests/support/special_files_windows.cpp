/*
 * Reports that no FIFO can be made here: it always returns false.
 */
#include "special_files.hpp"

namespace tarvo::test {

bool make_fifo(const std::filesystem::path&) { return false; }

}  // namespace tarvo::test
