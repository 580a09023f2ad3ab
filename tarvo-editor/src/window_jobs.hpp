#pragma once
// The two long jobs, bake and defrag: each runs on a thread of its own and tells its task that it
// has ended through a completion channel, so that the task can yield WorkFinished.

#include <array>
#include <filesystem>
#include <optional>
#include <variant>

#include "tarvo/gui/channel.hpp"
#include "tarvo/mega/project.hpp"
#include "window.hpp"

namespace tarvo {

// One unit item, or every sender gone: either way the job has ended.
using CompletionSender = gui::Sender<std::monostate>;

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

// Tasks that start the job's thread, wait for its end and yield WorkFinished.
Task bake_task(BakeOrder order);
Task defrag_task(DefragOrder order);

// Defragments the project and hands it back reopened in ProjectLoaded, or reports the failure;
// then signals completion.
void defrag_thread(DefragOrder order, std::optional<CompletionSender> completion);

}  // namespace tarvo
