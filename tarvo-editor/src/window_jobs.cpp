#include "window_jobs.hpp"

#include <system_error>
#include <thread>
#include <utility>

#include "fatal.hpp"

namespace tarvo {
namespace {

// Starts the job on a thread of its own and yields WorkFinished with the job's report of its end.
// The toolkit's executor has no way to wait without a thread, so the wait holds one executor
// thread for the length of the job.
template <class Body>
Task job_task(Job kind, Body body) {
  return Task::job([kind, body = std::move(body)]() mutable -> Message {
    auto [completion, done] = gui::make_channel<JobEnd>(1);
    try {
      std::thread(std::move(body), std::move(completion)).detach();
    } catch (const std::system_error&) {
      fatal("Failed to start a job thread!");
    }
    // Both jobs report on every path; an end without a report must never pass for a success.
    std::optional<JobEnd> end = done.recv();
    if (!end) fatal("A job ended without reporting how");
    return msg::WorkFinished{JobOutcome{kind, std::move(*end)}};
  });
}

}  // namespace

Task bake_task(BakeOrder order) {
  return job_task(Job::bake, [order = std::move(order)](CompletionSender completion) mutable {
    bake_thread(std::move(order), std::move(completion));
  });
}

Task defrag_task(DefragOrder order) {
  return job_task(Job::defrag, [order = std::move(order)](CompletionSender completion) mutable {
    defrag_thread(std::move(order), std::move(completion));
  });
}

void defrag_thread(DefragOrder order, std::optional<CompletionSender> completion) {
  auto defragged = FerrowMegaX::defrag(std::move(order.project), send_progress(order.sender));
  JobEnd end;
  if (!defragged) end = defragged.error().display();
  if (order.sender) {
    if (defragged)
      order.sender->send(msg::ProjectLoaded{SharedProject(std::move(*defragged))});
    else
      order.sender->send(msg::ShowError{"Tarvo | Failed to defrag", "Failed to defrag mega textures: " + *end});
  }
  if (completion) completion->send(std::move(end));
}

}  // namespace tarvo
