// Lets a test run the window system without a display where it has a mode for that (SDL's
// dummy video driver on Linux). The Windows tests run on wine's display instead, so there it does
// nothing. One file per system gives it.
#pragma once

namespace tarvo::test {

void use_windowless_video();

}  // namespace tarvo::test
