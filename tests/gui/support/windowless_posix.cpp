/*
 * Selects SDL's dummy video driver, overwriting any value already set.
 */
#include <cstdlib>

#include "windowless.hpp"

namespace tarvo::test {

void use_windowless_video() { setenv("SDL_VIDEODRIVER", "dummy", 1); }

}  // namespace tarvo::test
