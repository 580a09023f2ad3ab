#include "windowless.hpp"

namespace tarvo::test {

void use_windowless_video() {}

}  // namespace tarvo::test
