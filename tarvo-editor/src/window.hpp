#pragma once
// The editor's skeleton: its state, its message set and the callbacks the toolkit runs.

#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "tarvo/gui/channel.hpp"
#include "tarvo/gui/element.hpp"
#include "tarvo/gui/event.hpp"
#include "tarvo/gui/input.hpp"
#include "tarvo/gui/settings.hpp"
#include "tarvo/gui/subscription.hpp"
#include "tarvo/gui/task.hpp"
#include "tarvo/gui/window.hpp"
#include "tarvo/mega/progress.hpp"
#include "tarvo/mega/shared_project.hpp"
#include "vmtr.hpp"

namespace tarvo {

struct Message;

// The sending end of the worker channel: copy it freely; send never blocks, and a message sent
// after the receiving end has gone is dropped.
using MessageSender = gui::Sender<Message>;

using Task = gui::Task<Message>;
using Element = gui::Element<Message>;
using Subscription = gui::Subscription<Message>;

enum class Job { bake, defrag };

// How a job ended: the display text of its error, or nothing when it succeeded.
struct JobOutcome {
  Job job = Job::bake;
  std::optional<std::string> error;
  friend bool operator==(const JobOutcome&, const JobOutcome&) = default;
};

// The message variants. A texture slot travels as its name: "diffuse", "specular", "lightmap"
// or "colormask".
namespace msg {

struct Noop {
  friend bool operator==(const Noop&, const Noop&) = default;
};
struct WindowOpened {
  gui::WindowId window;
  friend bool operator==(const WindowOpened&, const WindowOpened&) = default;
};
struct BrowseExe {
  friend bool operator==(const BrowseExe&, const BrowseExe&) = default;
};
struct ExeChosen {
  std::filesystem::path path;
  friend bool operator==(const ExeChosen&, const ExeChosen&) = default;
};
struct VmtrsLoaded {
  std::filesystem::path exe_path;
  std::vector<VmtrEntry> entries;
  friend bool operator==(const VmtrsLoaded&, const VmtrsLoaded&) = default;
};
struct OpenProject {
  friend bool operator==(const OpenProject&, const OpenProject&) = default;
};
struct CreateProject {
  friend bool operator==(const CreateProject&, const CreateProject&) = default;
};
struct ProjectChosen {
  std::filesystem::path path;
  bool create = false;
  friend bool operator==(const ProjectChosen&, const ProjectChosen&) = default;
};
struct ProjectLoaded {
  SharedProject project;
  friend bool operator==(const ProjectLoaded&, const ProjectLoaded&) = default;
};
struct MegaTextureSelected {
  VmtrEntry entry;
  friend bool operator==(const MegaTextureSelected&, const MegaTextureSelected&) = default;
};
struct BrowseTexture {
  std::string slot;
  friend bool operator==(const BrowseTexture&, const BrowseTexture&) = default;
};
struct TextureChosen {
  std::string slot;
  std::filesystem::path path;
  friend bool operator==(const TextureChosen&, const TextureChosen&) = default;
};
struct ClearTexture {
  std::string slot;
  friend bool operator==(const ClearTexture&, const ClearTexture&) = default;
};
struct Bake {
  friend bool operator==(const Bake&, const Bake&) = default;
};
struct Defrag {
  friend bool operator==(const Defrag&, const Defrag&) = default;
};
struct WorkFinished {
  JobOutcome outcome;
  friend bool operator==(const WorkFinished&, const WorkFinished&) = default;
};
struct Progress {
  float percent = 0;
  friend bool operator==(const Progress&, const Progress&) = default;
};
struct ShowError {
  std::string title;
  std::string text;
  friend bool operator==(const ShowError&, const ShowError&) = default;
};
// An event that no widget captured, with the window it concerns.
struct Event {
  gui::Event event;
  gui::WindowId window;
  friend bool operator==(const Event&, const Event&) = default;
};
struct WorkerReady {
  MessageSender sender;
  friend bool operator==(const WorkerReady&, const WorkerReady&) = default;
};
// Creating the chosen project would empty these existing files, which the save dialog did not ask
// about: it asks only about the name typed, and the project takes that name with its extension set.
struct ConfirmReplace {
  std::filesystem::path path;
  std::vector<std::filesystem::path> existing;
  friend bool operator==(const ConfirmReplace&, const ConfirmReplace&) = default;
};
// The user agreed to replace the project at the chosen path.
struct ReplaceProject {
  std::filesystem::path path;
  friend bool operator==(const ReplaceProject&, const ReplaceProject&) = default;
};

}  // namespace msg

struct Message {
  using Variant = std::variant<msg::Noop, msg::WindowOpened, msg::BrowseExe, msg::ExeChosen, msg::VmtrsLoaded,
                               msg::OpenProject, msg::CreateProject, msg::ProjectChosen, msg::ProjectLoaded,
                               msg::MegaTextureSelected, msg::BrowseTexture, msg::TextureChosen, msg::ClearTexture,
                               msg::Bake, msg::Defrag, msg::WorkFinished, msg::Progress, msg::ShowError, msg::Event,
                               msg::WorkerReady, msg::ConfirmReplace, msg::ReplaceProject>;

  Message() = default;
  template <class V>
  requires std::is_constructible_v<Variant, V&&> &&(!std::is_same_v<std::decay_t<V>, Message>)Message(V&& value)
      : value(std::forward<V>(value)) {}

  template <class V>
  const V* as() const {
    return std::get_if<V>(&value);
  }

  Variant value;
  friend bool operator==(const Message&, const Message&) = default;
};

// Shown in the combo box's list, its search and its field: "wall_a (4096x2048)".
std::string vmtr_entry_label(const VmtrEntry& entry);

struct Editor {
  std::optional<MessageSender> worker_sender;
  std::filesystem::path exe_path;
  gui::ComboState<VmtrEntry> vmtr_combo{std::vector<VmtrEntry>{}, vmtr_entry_label};
  std::optional<VmtrEntry> selected;
  std::optional<std::filesystem::path> diffuse_path;
  std::optional<std::filesystem::path> specular_path;
  std::optional<std::filesystem::path> lightmap_path;
  std::optional<std::filesystem::path> colormask_path;
  gui::WindowId window_id;
  std::optional<SharedProject> project;
  float progress = 0.0f;
  bool exe_valid = false;
  bool busy = false;
  // How the last job ended, until the selection or a texture changes: the status would otherwise
  // speak of a bake that the inputs on show no longer describe.
  std::optional<JobOutcome> last_job;

  friend bool operator==(const Editor&, const Editor&) = default;
};

// Start-up.
inline constexpr std::string_view WINDOW_TITLE = "TARVO v1.03 by Corvane";
std::string title(const Editor& editor, gui::WindowId window);
gui::WindowSettings window_settings(gui::Icon icon);
gui::Settings application_settings();
Message window_opened_adaptor(gui::WindowId window);
std::pair<Editor, Task> boot(gui::WindowSettings settings);

struct DialogLaunchers;

// The callbacks of the application.
Task update(Editor& editor, Message message, const DialogLaunchers& dialogs);
Element view(const Editor& editor);
Subscription subscription(const Editor& editor);
std::optional<Message> event_filter(const gui::Event& event, gui::EventStatus status, gui::WindowId window);
// The worker stream's body: hands out the worker channel's sender in WorkerReady, then forwards
// everything sent into that channel, in arrival order.
void worker(gui::Output<Message> output);
inline constexpr std::string_view WORKER_ID = "main";
inline constexpr std::size_t WORKER_OUTPUT_CAPACITY = 100;

// Job tasks: each runs on the executor and yields one message.
// Creating asks first (ConfirmReplace) when it would empty files the save dialog did not ask about.
Task load_project_task(std::filesystem::path path, bool create);
// Creates the project at the path, replacing what is there.
Task replace_project_task(std::filesystem::path path);
Task load_vmtrs_task(std::filesystem::path path);

// The main routine: runs the application on the calling thread with the given dialog launchers
// and returns once update has asked to exit. A test that drives the window passes its input queue.
int run_editor(const DialogLaunchers& dialogs, std::shared_ptr<gui::InputQueue> input = nullptr);

}  // namespace tarvo
