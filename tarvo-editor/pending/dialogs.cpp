// Launchers used until the platform dialogs are built: each reports on standard error that the
// dialog is not available and answers Noop, so the window keeps working.
#include <cstdio>

#include "dialogs.hpp"

namespace tarvo {

namespace {

Message unavailable(const char* what) {
    std::fprintf(stderr, "%s: native dialogs are not available in this build\n", what);
    return msg::Noop{};
}

}  // namespace

Message launch_exe_dialog(FileDialog, MessageSender, const gui::NativeHandle&) { return unavailable("exe dialog"); }
Message launch_open_project_dialog(FileDialog, MessageSender, const gui::NativeHandle&) {
    return unavailable("open project dialog");
}
Message launch_create_project_dialog(FileDialog, MessageSender, const gui::NativeHandle&) {
    return unavailable("create project dialog");
}
Message launch_texture_dialog(FileDialog, MessageSender, std::string, const gui::NativeHandle&) {
    return unavailable("texture dialog");
}
Message launch_message_box(MessageBoxDialog dialog, const gui::NativeHandle&) {
    std::fprintf(stderr, "%s: %s\n", dialog.title.c_str(), dialog.text.c_str());
    return msg::Noop{};
}

}  // namespace tarvo
