/*
 * Applies each message to the editor state: update visits the variant with a Handler that changes
 * Editor fields and returns the follow-up Task. Dialogs and jobs run outside update and answer
 * with later messages through the worker channel, so each request that needs a reply does nothing
 * until WorkerReady has stored a sender. Bake and Defrag set busy, which only WorkFinished clears;
 * the selection and texture handlers drop last_job so that the status keeps to the inputs on show.
 */
#include <tarvo/path_text.hpp>

#include "dialogs.hpp"
#include "fatal.hpp"
#include "texture_slot.hpp"
#include "window.hpp"
#include "window_jobs.hpp"

namespace tarvo {

namespace {

// Builds a dialog with a single filter of one extension.
FileDialog file_dialog(std::string filter, std::string extension) {
  return FileDialog{{DialogFilter{std::move(filter), {std::move(extension)}}}, std::nullopt};
}

FileDialog exe_dialog() { return file_dialog("DOOMx64vk.exe", "exe"); }
FileDialog project_dialog() { return file_dialog("Ferrow Mega X Files (*.zvt)", "zvt"); }
FileDialog png_dialog() { return file_dialog("PNG files (*.png)", "png"); }

// "/p/mod.zvt and /p/mod.zvtd already exist. Replace them with a new, empty project?"
MessageBoxDialog replace_question(const std::vector<std::filesystem::path>& existing) {
  std::string names;
  for (const std::filesystem::path& path : existing)
    names += (names.empty() ? "" : " and ") + fs::path_display_text(path);
  // Any count other than one takes the plural wording.
  const bool one = existing.size() == 1;
  return MessageBoxDialog{
      "Tarvo | Replace project",
      names + (one ? " already exists. Replace it" : " already exist. Replace them") + " with a new, empty project?",
      std::nullopt};
}

// The field a slot name selects; nothing for a name that is not one of the four.
std::optional<std::filesystem::path>* slot_path(Editor& editor, const std::string& slot) {
  // Names go through texture_slot_from_name first, so an unknown name gives null here and the
  // caller then changes nothing.
  const std::optional<TextureSlot> known = texture_slot_from_name(slot);
  if (!known) return nullptr;
  switch (*known) {
    case TextureSlot::diffuse:
      return &editor.diffuse_path;
    case TextureSlot::specular:
      return &editor.specular_path;
    case TextureSlot::lightmap:
      return &editor.lightmap_path;
    case TextureSlot::colormask:
      return &editor.colormask_path;
  }
  return nullptr;
}

// A file dialog reports back through the worker channel, so without a sender the request does
// nothing at all.
template <class Launcher>
Task file_dialog_task(const Editor& editor, const Launcher& launcher, FileDialog dialog) {
  if (!editor.worker_sender) return Task::none();
  // The launcher, the dialog and a copy of the sender are captured by value, so the task does not
  // depend on editor once update has returned.
  return Task::with_handle(editor.window_id, [launcher, dialog = std::move(dialog), sender = *editor.worker_sender](
                                                 const gui::NativeHandle& h) { return launcher(dialog, sender, h); });
}

struct Handler {
  Editor& editor;
  const DialogLaunchers& dialogs;

  // Resets the bar to zero so a new job never starts from the last one's percent.
  void start_job() {
    editor.busy = true;
    editor.progress = 0.0f;
  }

  Task operator()(msg::Noop&) { return Task::none(); }
  Task operator()(msg::WindowOpened&) { return Task::none(); }
  Task operator()(msg::BrowseExe&) { return file_dialog_task(editor, dialogs.exe, exe_dialog()); }
  // A failed load comes back as ShowError and leaves exe_path and exe_valid as they were.
  Task operator()(msg::ExeChosen& m) { return load_vmtrs_task(std::move(m.path)); }
  Task operator()(msg::VmtrsLoaded& m) {
    editor.exe_path = std::move(m.exe_path);
    // Setting exe_valid turns off the exe Browse button in view and lets the project buttons send.
    editor.exe_valid = true;
    editor.vmtr_combo = gui::ComboState<VmtrEntry>(std::move(m.entries), vmtr_entry_label);
    return Task::none();
  }
  Task operator()(msg::OpenProject&) { return file_dialog_task(editor, dialogs.open_project, project_dialog()); }
  Task operator()(msg::CreateProject&) { return file_dialog_task(editor, dialogs.create_project, project_dialog()); }
  // The flag the dialog sent back picks open or create; creating may come back as ConfirmReplace
  // instead of ProjectLoaded.
  Task operator()(msg::ProjectChosen& m) { return load_project_task(std::move(m.path), m.create); }
  Task operator()(msg::ConfirmReplace& m) {
    if (!editor.worker_sender) return Task::none();
    // The ReplaceProject message is built now and handed to the question box launcher together
    // with the sender.
    return Task::with_handle(editor.window_id,
                             [launcher = dialogs.question_box, dialog = replace_question(m.existing),
                              sender = *editor.worker_sender, yes = Message(msg::ReplaceProject{m.path})](
                                 const gui::NativeHandle& h) { return launcher(dialog, sender, yes, h); });
  }
  Task operator()(msg::ReplaceProject& m) { return replace_project_task(std::move(m.path)); }
  Task operator()(msg::ProjectLoaded& m) {
    // A newly loaded project, or the one a defrag reopens, replaces whatever project was held.
    editor.project = std::move(m.project);
    return Task::none();
  }
  Task operator()(msg::MegaTextureSelected& m) {
    // Picking the same entry again keeps the last job's status; only a different entry clears it.
    if (editor.selected != m.entry) editor.last_job.reset();
    editor.selected = std::move(m.entry);
    return Task::none();
  }
  Task operator()(msg::BrowseTexture& m) {
    if (!editor.worker_sender) return Task::none();
    return Task::with_handle(editor.window_id,
                             [launcher = dialogs.texture, slot = std::move(m.slot), sender = *editor.worker_sender](
                                 const gui::NativeHandle& h) { return launcher(png_dialog(), sender, slot, h); });
  }
  // Choosing a file again counts as a change: its contents may have changed since.
  Task operator()(msg::TextureChosen& m) {
    if (auto* field = slot_path(editor, m.slot)) {
      *field = std::move(m.path);
      editor.last_job.reset();
    }
    return Task::none();
  }
  Task operator()(msg::ClearTexture& m) {
    // Clearing a slot that is already empty keeps last_job, since no input has changed.
    if (auto* field = slot_path(editor, m.slot); field && *field) {
      field->reset();
      editor.last_job.reset();
    }
    return Task::none();
  }
  // A second Bake or Defrag in the batch that started a job would outlive the first
  // WorkFinished, so it is ignored while a job runs.
  Task operator()(msg::Bake&) {
    // A Bake with no project or no sender is dropped without a word rather than treated as an
    // error.
    if (editor.busy || !editor.worker_sender || !editor.project) return Task::none();
    // The view lets Bake send only with a selection, so a Bake without one is treated as
    // impossible and ends in fatal.
    if (!editor.selected) fatal("Bake without a selected mega texture");
    start_job();
    return bake_task(BakeOrder{*editor.selected,
                               {editor.diffuse_path, editor.specular_path, editor.lightmap_path, editor.colormask_path},
                               *editor.project,
                               editor.worker_sender});
  }
  Task operator()(msg::Defrag&) {
    if (editor.busy || !editor.worker_sender || !editor.project) return Task::none();
    // The handle is moved into take and the field is emptied, so the editor holds no project
    // during a defrag; the ProjectLoaded that defrag_thread sends on success puts the reopened one
    // back.
    auto project = SharedProject::take(std::move(*editor.project));
    editor.project.reset();
    // Still shared: a job holds the project, which must not be taken from under it.
    if (!project) {
      // A refusal hands the handle back in the error, and it goes back into the field unchanged.
      editor.project = std::move(project.error());
      return Task::none();
    }
    start_job();
    return defrag_task(DefragOrder{std::move(*project), editor.worker_sender});
  }
  Task operator()(msg::WorkFinished& m) {
    // The outcome stays on show until the selection or a texture changes.
    editor.busy = false;
    editor.progress = 0.0f;
    editor.last_job = std::move(m.outcome);
    return Task::none();
  }
  Task operator()(msg::Progress& m) {
    // A report that arrives after its job has finished must not move the bar again.
    if (editor.busy) editor.progress = m.percent;
    return Task::none();
  }
  Task operator()(msg::ShowError& m) {
    // Unlike the file dialogs, this needs no worker sender, so errors can be shown even before
    // WorkerReady.
    return Task::with_handle(editor.window_id,
                             [launcher = dialogs.message_box,
                              dialog = MessageBoxDialog{std::move(m.title), std::move(m.text), std::nullopt}](
                                 const gui::NativeHandle& h) { return launcher(dialog, h); });
  }
  // Closing the window exits the application; any other uncaptured event is ignored.
  Task operator()(msg::Event& m) { return m.event.kind == gui::EventKind::window_closed ? Task::exit() : Task::none(); }
  Task operator()(msg::WorkerReady& m) {
    // Storing the sender lets the dialogs, Bake and Defrag go ahead, since each of them reports
    // back through it.
    editor.worker_sender = std::move(m.sender);
    return Task::none();
  }
};

}  // namespace

Task update(Editor& editor, Message message, const DialogLaunchers& dialogs) {
  return std::visit(Handler{editor, dialogs}, message.value);
}

}  // namespace tarvo
