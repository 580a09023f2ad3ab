#pragma once
// The two long jobs, bake and defrag: each runs on a thread of its own and tells its task how it
// has ended through a completion channel, so that the task can yield WorkFinished with the outcome.

#include <optional>

#include "mega_bake.hpp"
#include "tarvo/mega/project.hpp"
#include "window.hpp"
#include "window_job_reports.hpp"

namespace tarvo {

struct DefragOrder {
  FerrowMegaX project;
  std::optional<MessageSender> sender;
};

// Tasks that start the job's thread, wait for its report and yield WorkFinished with it.
Task bake_task(BakeOrder order);
Task defrag_task(DefragOrder order);

// Defragments the project and hands it back reopened in ProjectLoaded, or reports the failure;
// then reports its end.
void defrag_thread(DefragOrder order, std::optional<CompletionSender> completion);

}  // namespace tarvo
