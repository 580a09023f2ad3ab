/*
 * Builds the editor's window from its state as one scrollable column of five numbered steps: the
 * exe, the project, the mega texture, the replacement textures, and baking with a progress bar and
 * status line. Each button is handed its message through when, only if its action is allowed, and
 * none otherwise; while busy, the project, texture, bake and defrag buttons get none. The texture
 * rows follow slot_texts, and each row finds its path by the slot's enum value.
 */
#include <array>
#include <tarvo/path_text.hpp>

#include "texture_slot.hpp"
#include "window.hpp"

namespace tarvo {

namespace {

constexpr float title_size = 20.0f;
constexpr gui::Color green{50, 205, 50};
constexpr gui::Color gold{212, 175, 55};
constexpr gui::Color red{205, 50, 50};

// Help lines and placeholder for one texture slot's row in step 4.
struct SlotText {
  TextureSlot slot;
  std::vector<const char*> help;
  const char* placeholder;
};

// A function-local static, built once on first call and reused by every later view.
const std::array<SlotText, 4>& slot_texts() {
  static const std::array<SlotText, 4> texts{{
      {TextureSlot::diffuse,
       {"The diffuse texture (_c) should be:", "- RGB (Albedo)", "- A (Normal X)"},
       "Diffuse texture path"},
      {TextureSlot::specular,
       {"The specular texture (_s) should be:", "- RGB (Specular color)", "- A (Normal Y)"},
       "Specular texture path"},
      {TextureSlot::lightmap,
       {"The lightmap texture (_g) should be:", "- R (Emissive)", "- G (Subsurface Scattering)", "- B (Cover)",
        "- A (Smoothness)"},
       "Lightmap texture path"},
      {TextureSlot::colormask,
       {"The color mask texture (_m) should be:", "- R (Primary / Bloom)", "- G (Curvature)",
        "- B (Secondary / Pattern)", "- A (Empty)"},
       "Color mask texture path"},
  }};
  return texts;
}

// Paths are shown as UTF-8 with what does not decode replaced by U+FFFD.
std::string display(const std::filesystem::path& path) { return fs::path_display_text(path); }

// An absent path shows as an empty field.
std::string display(const std::optional<std::filesystem::path>& path) { return path ? display(*path) : std::string(); }

// Gives the message only when enabled, so a button built from it has nothing to send otherwise.
std::optional<Message> when(bool enabled, Message message) {
  if (!enabled) return std::nullopt;
  return message;
}

Element step_title(const char* text) { return gui::text(text, title_size); }

// The success text only after a success: a failed job says so, with its error, until the inputs change.
Element status(const Editor& editor) {
  // busy is checked first, so a running job hides the previous outcome.
  if (editor.busy) return gui::text("Baking mega texture, do NOT reload the game...", std::nullopt, gold);
  if (!editor.last_job) return gui::text("Waiting for command.");
  // A failed outcome names its job: a bake that failed with error X reads "Bake failed: X", in
  // red.
  if (const auto& error = editor.last_job->error)
    return gui::text((editor.last_job->job == Job::bake ? "Bake failed: " : "Defrag failed: ") + *error, std::nullopt,
                     red);
  return gui::text("Baking complete, you can reload mega textures with the `vt_restart` command.", std::nullopt, green);
}

}  // namespace

std::string vmtr_entry_label(const VmtrEntry& entry) {
  // Only the name, width and height appear; the entry's x and y do not.
  return entry.name + " (" + std::to_string(entry.width) + "x" + std::to_string(entry.height) + ")";
}

Element view(const Editor& editor) {
  const bool idle = !editor.busy;
  // Bake needs at least one replacement texture, in any slot.
  const bool any_texture = editor.diffuse_path || editor.specular_path || editor.lightmap_path || editor.colormask_path;

  // Each look at the project takes its lock on its own, so a bake that holds it in between is
  // never kept waiting for a whole view.
  std::string project_path;
  bool modified = false;
  if (editor.project) {
    project_path = display(editor.project->lock()->project_path);
    const std::string& name = editor.selected ? editor.selected->name : std::string();
    // The notice calls the texture modified when the project holds an entry under the selected
    // name.
    modified = editor.project->lock()->entries.contains(name);
  }

  Element step1 = gui::column<Message>(
      {step_title("1. Please select DOOMx64vk.exe"),
       gui::row<Message>({gui::text_input("Select DOOMx64vk.exe", display(editor.exe_path)),
                          gui::button<Message>("Browse", when(!editor.exe_valid, msg::BrowseExe{}))},
                         4)},
      4);

  Element step2 = gui::column<Message>(
      {step_title("2. Create a new project or open an existing one"),
       gui::row<Message>({gui::text_input("Project path here", project_path),
                          gui::button<Message>("Open Existing", when(idle && editor.exe_valid, msg::OpenProject{})),
                          gui::button<Message>("Create New", when(idle && editor.exe_valid, msg::CreateProject{}))},
                         4)},
      4);

  Element notice = modified ? gui::text("This mega texture is using modified textures", std::nullopt, green)
                            : gui::text("This mega texure is using the source textures");
  Element step3 = gui::column<Message>(
      {step_title("3. Select a mega texture to modify"),
       gui::row<Message>(
           {gui::combo_box<Message>(editor.vmtr_combo, "Select a mega texture to modify",
                                    editor.selected ? std::optional(vmtr_entry_label(*editor.selected)) : std::nullopt,
                                    [](const VmtrEntry& entry) { return Message(msg::MegaTextureSelected{entry}); })},
           4),
       std::move(notice)},
      4);

  // This array is indexed by each slot's enum value, so its order must follow TextureSlot's
  // numbering rather than the order of slot_texts.
  const std::optional<std::filesystem::path>* paths[] = {&editor.diffuse_path, &editor.specular_path,
                                                         &editor.lightmap_path, &editor.colormask_path};
  std::vector<Element> step4_children{step_title("4. Provide new textures")};
  for (const SlotText& slot : slot_texts()) {
    const std::string name(texture_slot_name(slot.slot));
    // Each slot's help lines come before its row, one text element per line.
    for (const char* line : slot.help) step4_children.push_back(gui::text(line));
    step4_children.push_back(
        gui::row<Message>({gui::text_input(slot.placeholder, display(*paths[static_cast<std::size_t>(slot.slot)])),
                           gui::button<Message>("Browse", when(idle, msg::BrowseTexture{name})),
                           gui::button<Message>("Clear", when(idle, msg::ClearTexture{name}))},
                          4));
  }
  Element step4 = gui::column<Message>(std::move(step4_children), 4);

  // For example, with an exe loaded, a project open and an entry selected but all four slots
  // empty, Bake has no message while Defrag has one.
  const bool can_bake = idle && editor.exe_valid && editor.selected && editor.project && any_texture;
  // Defrag needs no selection or textures, only an idle editor, a loaded exe and a project.
  const bool can_defrag = idle && editor.exe_valid && editor.project;
  Element step5 =
      gui::column<Message>({step_title("5. Bake mega texture"),
                            gui::row<Message>({gui::progress_bar(0.0f, 100.0f, editor.progress),
                                               gui::button<Message>("Bake", when(can_bake, msg::Bake{})),
                                               gui::button<Message>("Defrag", when(can_defrag, msg::Defrag{}))},
                                              4),
                            status(editor)},
                           4);

  // Rows inside a step are spaced 4 apart and the steps 8, and the whole column scrolls when the
  // window is too short for it.
  return gui::scrollable<Message>(gui::container<Message>(
      gui::column<Message>({std::move(step1), std::move(step2), std::move(step3), std::move(step4), std::move(step5)},
                           8, gui::Padding::all(4)),
      gui::Padding::all(8)));
}

}  // namespace tarvo
