// The warning box on Linux: the desktop's dialog program, which shows the system's warning icon;
// SDL's own box, which draws none, only where that program is missing.
#include <SDL.h>

#include <cstdio>

#include "dialog_program.hpp"

namespace tarvo::dialogs {
namespace {

void show_toolkit_box(const BoxText& box) {
  const SDL_MessageBoxButtonData ok = {
      SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "OK"};
  auto* parent = box.parent ? static_cast<SDL_Window*>(box.parent->toolkit_window) : nullptr;
  const SDL_MessageBoxData data = {
      SDL_MESSAGEBOX_WARNING, parent, box.title.c_str(), box.text.c_str(), 1, &ok, nullptr};
  int pressed = 0;
  // Where no box can be shown, the terminal is the last place the user may still read the message.
  if (SDL_ShowMessageBox(&data, &pressed) != 0) std::fprintf(stderr, "%s: %s\n", box.title.c_str(), box.text.c_str());
}

}  // namespace

void show_warning_box(const BoxText& box) {
  // No markup, so every character of the text is shown as it is. The answer does not matter: the
  // box only informs.
  auto shown =
      run_dialog_program({"--warning", "--title=" + box.title, "--text=" + box.text, "--no-markup"}, box.parent);
  if (!shown) show_toolkit_box(box);
  // Boxes are shown on threads that SDL did not start, so SDL would never free the per-thread
  // state it made for this one (the parent's lookup makes some too).
  SDL_TLSCleanup();
}

}  // namespace tarvo::dialogs
