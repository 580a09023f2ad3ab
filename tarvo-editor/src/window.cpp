/*
 * Sets up and starts the editor's application: a fixed title, a 1024x768 centred window that
 * cannot shrink below 750x750, 16-point antialiased text, and a boot step that gives a new Editor
 * a unique window id and a task to open that window. run_editor joins these with update, view and
 * subscription into one gui::Application and runs it.
 */
#include "window.hpp"

#include "dialogs.hpp"
#include "fatal.hpp"
#include "tarvo/gui/application.hpp"
#include "window_icon.hpp"

namespace tarvo {

std::string title(const Editor&, gui::WindowId) { return std::string(WINDOW_TITLE); }

gui::WindowSettings window_settings(gui::Icon icon) {
  gui::WindowSettings settings;
  settings.size = {1024, 768};
  settings.min_size = gui::Size{750, 750};
  settings.position = gui::Position::centred;
  settings.icon = std::move(icon);
  return settings;
}

gui::Settings application_settings() {
  gui::Settings settings;
  settings.default_text_size = 16.0f;
  settings.antialiasing = true;
  return settings;
}

Message window_opened_adaptor(gui::WindowId window) { return msg::WindowOpened{window}; }

std::pair<Editor, Task> boot(gui::WindowSettings settings) {
  Editor editor;
  editor.window_id = gui::WindowId::unique();
  Task open = Task::open_window(editor.window_id, std::move(settings), window_opened_adaptor);
  return {std::move(editor), std::move(open)};
}

int run_editor(const DialogLaunchers& dialogs, std::shared_ptr<gui::InputQueue> input) {
  gui::WindowSettings settings = window_settings(window_icon_or_die(window_icon_png()));
  gui::Settings app_settings = application_settings();
  app_settings.input = std::move(input);
  // update is adapted to take the dialog launchers, which the lambda holds by reference, so they
  // must outlive the run.
  gui::Application<Editor, Message> app{
      .title = title,
      .update = [&dialogs](Editor& editor, Message message) { return update(editor, std::move(message), dialogs); },
      .view = view,
      .subscription = subscription,
      .settings = std::move(app_settings),
  };
  auto ran = gui::run<Editor, Message>(std::move(app), [&] { return boot(std::move(settings)); });
  // A run that fails ends in fatal with the run's own error text.
  if (!ran) fatal(ran.error().c_str());
  return 0;
}

}  // namespace tarvo
