/*
 * Picks the project store and catalogue types: each block includes the library header when
 * __has_include finds it and otherwise defines a minimal version in place. This SharedProject
 * keeps one FerrowMegaX with a mutex behind a shared pointer, so every copy reaches the same
 * project and goes through lock() to use it.
 */
#pragma once
// Stand-ins for the project store and catalogue headers until they reach this branch; each is
// used only while the real header is absent.

#if __has_include(<tarvo/mega/shared_project.hpp>)
#include <tarvo/mega/progress.hpp>
#include <tarvo/mega/shared_project.hpp>
#else
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tarvo {

using ProgressFn = std::function<void(float percent)>;

struct FerrowMegaEntry {};

class FerrowMegaX {
public:
    std::map<std::string, FerrowMegaEntry> entries;
    std::filesystem::path project_path;

    static std::expected<FerrowMegaX, int> create(const std::filesystem::path& chosen) {
        FerrowMegaX p;
        p.project_path = chosen;
        return p;
    }
    static std::expected<FerrowMegaX, int> open(const std::filesystem::path&) { return std::unexpected(0); }
};

class SharedProject {
public:
    class Guard {
    public:
        // A Guard holds the mutex for as long as it lives; a temporary such as
        // lock()->project_path releases it at the end of that full expression.
        FerrowMegaX& operator*() const noexcept { return *project_; }
        FerrowMegaX* operator->() const noexcept { return project_; }

    private:
        friend class SharedProject;
        Guard(std::mutex& mutex, FerrowMegaX& project) : lock_(mutex), project_(&project) {}
        std::unique_lock<std::mutex> lock_;
        FerrowMegaX* project_;
    };
    explicit SharedProject(FerrowMegaX project) : state_(std::make_shared<State>(std::move(project))) {}
    // Blocks until no other Guard of this project is alive, so it must not be called again on a
    // thread that still holds one.
    Guard lock() const { return Guard(state_->mutex, state_->project); }
    // Equal only when both share the same state object; the projects' contents are never compared.
    friend bool operator==(const SharedProject& a, const SharedProject& b) noexcept { return a.state_ == b.state_; }

private:
    struct State {
        explicit State(FerrowMegaX p) : project(std::move(p)) {}
        std::mutex mutex;
        FerrowMegaX project;
    };
    std::shared_ptr<State> state_;
};

}  // namespace tarvo
#endif

#if __has_include("vmtr.hpp")
#include "vmtr.hpp"
#else
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

// Compared member by member, so two entries with one name but different rectangles are unequal.
struct VmtrEntry {
    std::string name;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const VmtrEntry&, const VmtrEntry&) = default;
};

enum class VmtrLoadError { invalid_exe, catalogue_unreadable };

inline std::string_view error_title(VmtrLoadError error) noexcept {
    // Any value other than invalid_exe gets the catalogue wording.
    return error == VmtrLoadError::invalid_exe ? "Tarvo | Invalid Exe" : "Tarvo | Failed to load vmtrs";
}
inline std::string_view error_text(VmtrLoadError error) noexcept {
    return error == VmtrLoadError::invalid_exe ? "The exe you provided was invalid!"
                                               : "Could not load vmtrs from the provided path!";
}
inline std::expected<std::vector<VmtrEntry>, VmtrLoadError> load_vmtrs(const std::filesystem::path&) {
    return std::unexpected(VmtrLoadError::invalid_exe);
}

}  // namespace tarvo
#endif
