// The one place where the file layer announces a change before making it (see set_change_hook).
#pragma once

#include <tarvo/fs.hpp>

namespace tarvo::fs {

// The hook's answer: an error means the call must fail with it and not run.
std::error_code announce_change(ChangeCall call) noexcept;

}  // namespace tarvo::fs
