// The benchmark corpus: the images of the art corpus, whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CorpusImage {
  std::string path;
  int width;  // cropped to a multiple of 4, so that every encoder sees whole blocks
  int height;
  std::vector<uint8_t> rgba;
};

// Installs the art package when it is missing. Of its large enough images, in path order, takes at
// most max_images spread evenly over the whole list (so that a small corpus still samples every
// folder of the package). Returns the images, or an empty list with a note on standard error.
std::vector<CorpusImage> load_corpus(const std::string& package, size_t max_images);
