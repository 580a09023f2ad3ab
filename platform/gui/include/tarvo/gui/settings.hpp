#pragma once

#include <memory>

namespace tarvo::gui {

class InputQueue;

// Texts are drawn in the toolkit's sans-serif face; every size a view uses is rasterised on demand.
struct Settings {
  float default_text_size = 16.0f;
  bool antialiasing = true;
  // Set only by tests that drive the window themselves.
  std::shared_ptr<InputQueue> input;
};

}  // namespace tarvo::gui
