#pragma once
// Lets a test drive the running window as a user would: each request becomes the pointer and key
// input of a user, fed to the widgets frame by frame; the widgets of the latest frame can be read
// back. Every member may be called from any thread.

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tarvo::gui {

struct WidgetInfo {
  std::string kind;                           // "text", "text_input", "button", "combo_box", "option", "progress_bar"
  std::string label;                          // content, label or placeholder
  std::string value;                          // a field's value, a combo box's shown label
  float x = 0, y = 0, width = 0, height = 0;  // in window coordinates
  bool enabled = true;
  int missing_glyphs = 0;  // characters of label and value drawn as the fallback glyph: no font has them
};

enum class Key { enter, escape, up, down, tab, backspace };

class InputQueue {
 public:
  // Clicks the occurrence-th widget (counting from 0, in drawing order) whose label is `label`,
  // once a frame shows it.
  void click(std::string label, int occurrence = 0);
  void type(std::string utf8);
  void press(Key key);
  // The platform's close request, as a window manager sends it.
  void request_close();

  std::vector<WidgetInfo> widgets() const;
  // True once every request has been carried out.
  bool done() const;

  // The runtime's side.
  struct Request {
    enum class Kind { click, type, press, close } kind;
    std::string text;
    int number = 0;  // occurrence or key
  };
  void attach(std::function<void()> wake);
  std::optional<Request> peek() const;
  void pop();
  void publish(std::vector<WidgetInfo> widgets);

 private:
  void push(Request request);

  mutable std::mutex mutex_;
  std::deque<Request> requests_;
  std::vector<WidgetInfo> widgets_;
  std::function<void()> wake_;
};

}  // namespace tarvo::gui
