// Whether the system holds a font the window can draw Chinese, Japanese and Korean characters
// with. The package list installs one (scripts/packages.txt), so only a machine set up without it
// lacks one, and there the checks that need its glyphs are skipped.
#pragma once

#include <filesystem>

namespace tarvo::test {

inline bool cjk_font_installed() {
#ifdef _WIN32
  // Windows ships its CJK faces; wine takes the host's fonts, where the setup for the Windows
  // tests has installed the packaged one.
  return true;
#else
  return std::filesystem::exists("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc");
#endif
}

inline constexpr const char* no_cjk_font = "no CJK font: scripts/setup.sh installs fonts-wqy-microhei";

}  // namespace tarvo::test
