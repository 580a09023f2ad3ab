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

// Installs the art package when it is missing. Returns the images, or an empty list with a note on
// standard error.
std::vector<CorpusImage> load_corpus(size_t max_images);
