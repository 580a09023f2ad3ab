#include "dialogs.hpp"
#include "window.hpp"

int main() { return tarvo::run_editor(tarvo::platform_dialog_launchers()); }
