#pragma once
// How a job's thread reports back to the editor: its progress as Progress messages through the
// worker channel, and its end through the completion channel that its task waits on.

#include <optional>
#include <variant>

#include "tarvo/gui/channel.hpp"
#include "tarvo/mega/progress.hpp"
#include "window.hpp"

namespace tarvo {

// One unit item, or every sender gone: either way the job has ended.
using CompletionSender = gui::Sender<std::monostate>;

// The editor's progress callback for the import and the store: every call becomes one Progress
// message. Empty without a sender.
ProgressFn send_progress(std::optional<MessageSender> sender);

}  // namespace tarvo
