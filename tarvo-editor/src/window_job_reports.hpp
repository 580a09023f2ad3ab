#pragma once
// How a job's thread reports back to the editor: its progress as Progress messages through the
// worker channel, and how it ended through the completion channel that its task waits on.

#include <optional>
#include <string>

#include "tarvo/gui/channel.hpp"
#include "tarvo/mega/progress.hpp"
#include "window.hpp"

namespace tarvo {

// The job's one report of its end: the display text of its error, or nothing when it succeeded.
using JobEnd = std::optional<std::string>;
using CompletionSender = gui::Sender<JobEnd>;

// The editor's progress callback for the import and the store: every call becomes one Progress
// message. Empty without a sender.
ProgressFn send_progress(std::optional<MessageSender> sender);

}  // namespace tarvo
