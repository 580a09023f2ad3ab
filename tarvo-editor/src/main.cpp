#include "dialogs.hpp"
#include "window.hpp"

namespace tarvo {

// Only the program itself binds the platform's dialogs; the editor library leaves them to its
// caller, so that its tests can put recording launchers in their place.
DialogLaunchers platform_dialog_launchers() {
  return DialogLaunchers{launch_exe_dialog,     launch_open_project_dialog, launch_create_project_dialog,
                         launch_texture_dialog, launch_message_box,         launch_question_box};
}

}  // namespace tarvo

int main() { return tarvo::run_editor(tarvo::platform_dialog_launchers()); }
