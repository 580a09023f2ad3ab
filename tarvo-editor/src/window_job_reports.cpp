/*
 * Turns job progress into Progress messages on the worker channel, or nothing without a sender.
 */
#include "window_job_reports.hpp"

#include <utility>

namespace tarvo {

ProgressFn send_progress(std::optional<MessageSender> sender) {
  if (!sender) return {};
  return [sender = std::move(*sender)](float percent) { sender.send(msg::Progress{percent}); };
}

}  // namespace tarvo
