#include "window_jobs.hpp"

#include <system_error>
#include <thread>
#include <utility>

#include "fatal.hpp"

namespace tarvo {
namespace {

// Starts the job on a thread of its own and yields WorkFinished once the job has signalled its
// end or dropped its end of the channel. The toolkit's executor has no way to wait without a
// thread, so the wait holds one executor thread for the length of the job.
template <class Job>
Task job_task(Job job) {
  return Task::job([job = std::move(job)]() mutable -> Message {
    auto [completion, done] = gui::make_channel<std::monostate>(1);
    try {
      std::thread(std::move(job), std::move(completion)).detach();
    } catch (const std::system_error&) {
      fatal("Failed to start a job thread!");
    }
    done.recv();
    return msg::WorkFinished{};
  });
}

}  // namespace

Task bake_task(BakeOrder order) {
  return job_task([order = std::move(order)](CompletionSender completion) mutable {
    bake_thread(std::move(order), std::move(completion));
  });
}

Task defrag_task(DefragOrder order) {
  return job_task([order = std::move(order)](CompletionSender completion) mutable {
    defrag_thread(std::move(order), std::move(completion));
  });
}

void defrag_thread(DefragOrder order, std::optional<CompletionSender> completion) {
  auto defragged = FerrowMegaX::defrag(std::move(order.project), send_progress(order.sender));
  if (order.sender) {
    if (defragged)
      order.sender->send(msg::ProjectLoaded{SharedProject(std::move(*defragged))});
    else
      order.sender->send(
          msg::ShowError{"Tarvo | Failed to defrag", "Failed to defrag mega textures: " + defragged.error().display()});
  }
  if (completion) completion->send({});
}

}  // namespace tarvo
