#pragma once

namespace tarvo::gui {

// Texts are drawn in the toolkit's sans-serif face; every size a view uses is rasterised on demand.
struct Settings {
    float default_text_size = 16.0f;
    bool antialiasing = true;
};

}  // namespace tarvo::gui
