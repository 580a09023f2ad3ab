// The benchmark corpus: the PNG art of one Debian package, images of at least 480x480.
// wesnoth-1.16-data is the art the encoders were tuned on; checks of tuned code use another
// package (supertuxkart-data, 0ad-data).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char* kTuningPackage = "wesnoth-1.16-data";

struct CorpusImage {
  std::string path;
  int width;  // cropped to a multiple of 4, so that every encoder sees whole blocks
  int height;
  std::vector<uint8_t> rgba;
};

// Installs the package when it is missing. Of its large enough images, in path order, takes at
// most max_images spread evenly over the whole list (so that a small corpus still samples every
// folder of the package). Returns the images, or an empty list with a note on standard error.
std::vector<CorpusImage> load_corpus(const std::string& package, size_t max_images);
