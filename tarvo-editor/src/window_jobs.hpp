#pragma once
// The two long jobs, bake and defrag: each runs on a thread of its own and tells its task how it
// has ended through a completion channel, so that the task can yield WorkFinished with the outcome.

#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "tarvo/gui/channel.hpp"
#include "tarvo/mega/project.hpp"
#include "window.hpp"

namespace tarvo {

// The job's one report of its end: the display text of its error, or nothing when it succeeded.
using JobEnd = std::optional<std::string>;
using CompletionSender = gui::Sender<JobEnd>;

// The editor's progress callback for the store: every call becomes one Progress message. Empty
// without a sender.
ProgressFn send_progress(std::optional<MessageSender> sender);

struct BakeOrder {
  VmtrEntry entry;
  // diffuse, specular, lightmap, colormask
  std::array<std::optional<std::filesystem::path>, 4> textures;
  SharedProject project;
  std::optional<MessageSender> sender;
};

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
