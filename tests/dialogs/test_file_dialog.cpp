// The dialogs run a stand-in dialog program that records its arguments and answers as the
// test tells it to, so these tests need no display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tarvo/dialogs.hpp"
#include "temp_dir.hpp"

namespace tarvo::dialogs {
namespace {

namespace stdfs = std::filesystem;

class DialogTest : public testing::Test {
 protected:
  void SetUp() override {
    std::ofstream script(dir_ / "zenity");
    script << "#!/bin/sh\n"
              "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$FAKE_ARGS\"\n"
              "printf '%s' \"$FAKE_ANSWER\"\n"
              "exit \"$FAKE_STATUS\"\n";
    script.close();
    stdfs::permissions(dir_ / "zenity", stdfs::perms::owner_all);
    setenv("PATH", dir_.c_str(), 1);
    setenv("FAKE_ARGS", args_file_.c_str(), 1);
  }
  void answer(const std::string& output, int status) {
    setenv("FAKE_ANSWER", output.c_str(), 1);
    setenv("FAKE_STATUS", std::to_string(status).c_str(), 1);
  }

  std::vector<std::string> recorded_arguments() const {
    std::ifstream in(args_file_, std::ios::binary);
    std::vector<std::string> args;
    for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
    return args;
  }

  test::TempDir temp_;
  const stdfs::path dir_ = temp_.path();
  const stdfs::path args_file_ = dir_ / "args";
};

const FileDialog kOpenProject{FileDialogMode::open_file, {{"Ferrow Mega X Files (*.zvt)", {"zvt"}}}};
const FileDialog kCreateProject{FileDialogMode::save_file, {{"Ferrow Mega X Files (*.zvt)", {"zvt"}}}};

TEST_F(DialogTest, OpenDialogAsksForOneFileWithItsFilter) {
  answer("/games/a.zvt\n", 0);
  ASSERT_TRUE(show_file_dialog(kOpenProject).has_value());
  EXPECT_EQ(recorded_arguments(),
            (std::vector<std::string>{"--file-selection", "--file-filter=Ferrow Mega X Files (*.zvt) | *.zvt"}));
}

TEST_F(DialogTest, SaveDialogAsksBeforeReplacingAFile) {
  answer("/games/new.zvt\n", 0);
  ASSERT_TRUE(show_file_dialog(kCreateProject).has_value());
  EXPECT_EQ(recorded_arguments(), (std::vector<std::string>{"--file-selection", "--save", "--confirm-overwrite",
                                                            "--file-filter=Ferrow Mega X Files (*.zvt) | *.zvt"}));
}

// A path reaches the caller byte for byte: nothing in it is interpreted, and only the one
// newline that ends the program's answer is taken off.
TEST_F(DialogTest, ChosenPathComesBackUnchanged) {
  struct Case {
    std::string output;
    std::string path;
  };
  const Case cases[] = {
      {"/tmp/plain.zvt\n", "/tmp/plain.zvt"},
      {"/tmp/a b/$(touch pwned)`id`;'\"x.zvt\n", "/tmp/a b/$(touch pwned)`id`;'\"x.zvt"},
      {"/tmp/trailing space \n", "/tmp/trailing space "},
      {"/tmp/two\nlines.zvt\n", "/tmp/two\nlines.zvt"},
      {"/tmp/no-newline.zvt", "/tmp/no-newline.zvt"},
  };
  for (const Case& c : cases) {
    answer(c.output, 0);
    const auto chosen = show_file_dialog(kOpenProject);
    ASSERT_TRUE(chosen.has_value()) << c.output;
    ASSERT_TRUE(chosen->has_value()) << c.output;
    EXPECT_EQ(chosen->value().string(), c.path);
  }
  EXPECT_FALSE(stdfs::exists("pwned"));
}

TEST_F(DialogTest, CancelAndFailureChooseNothing) {
  for (int status : {1, 5, 255}) {
    answer("", status);
    const auto chosen = show_file_dialog(kOpenProject);
    ASSERT_TRUE(chosen.has_value()) << status;
    EXPECT_FALSE(chosen->has_value()) << status;
  }
  answer("\n", 0);  // an empty answer is no choice either
  EXPECT_FALSE(show_file_dialog(kOpenProject)->has_value());
}

TEST_F(DialogTest, MissingProgramSaysWhichOne) {
  setenv("PATH", (dir_ / "empty").c_str(), 1);
  const auto chosen = show_file_dialog(kOpenProject);
  ASSERT_FALSE(chosen.has_value());
  EXPECT_EQ(chosen.error().what, "the program \"zenity\"");
  EXPECT_FALSE(chosen.error().reason.empty());
  const auto answered = ask_question({"Tarvo | Replace project", "/p/a.zvt already exists."});
  ASSERT_FALSE(answered.has_value());
  EXPECT_EQ(answered.error().what, "the program \"zenity\"");
}

// Only Yes (status 0) replaces anything; a No, a closed box or a program that fails all answer No.
TEST_F(DialogTest, QuestionIsYesOnlyWhenTheUserSaysSo) {
  for (auto [status, yes] : {std::pair{0, true}, {1, false}, {5, false}, {255, false}}) {
    answer("", status);
    const auto answered = ask_question({"Tarvo | Replace project", "/p/a.zvt already exists."});
    ASSERT_TRUE(answered.has_value()) << status;
    EXPECT_EQ(*answered, yes) << status;
  }
}

// The text reaches the box as one argument, and no character of it is read as markup.
TEST_F(DialogTest, QuestionShowsItsTextAsItIs) {
  answer("", 1);
  const std::string text = "/tmp/<b>x</b> & \\n $(id).zvt already exists.";
  ASSERT_TRUE(ask_question({"Tarvo | Replace project", text}).has_value());
  EXPECT_EQ(recorded_arguments(), (std::vector<std::string>{"--question", "--title=Tarvo | Replace project",
                                                            "--text=" + text, "--no-markup", "--default-cancel"}));
}

// The warning box is the program's warning dialog, which shows the warning icon; its text, too,
// reaches it as one argument that nothing reads as markup.
TEST_F(DialogTest, WarningBoxShowsTheWarningDialogWithItsTextAsItIs) {
  const std::string text = "Failed to bake mega texture: /tmp/<i>a</i> & $(id) \\n\"x\".png";
  for (int status : {0, 1}) {  // OK, or the box closed
    answer("", status);
    show_warning_box({"Tarvo | Failed to bake", text});
    EXPECT_EQ(recorded_arguments(), (std::vector<std::string>{"--warning", "--title=Tarvo | Failed to bake",
                                                              "--text=" + text, "--no-markup"}))
        << status;
  }
}

// Without the program the toolkit's own box stands in; with no display either, the message goes to
// the terminal, the last place the user may read it.
TEST_F(DialogTest, WarningBoxWithoutTheProgramFallsBackToTheToolkitsBox) {
  setenv("PATH", (dir_ / "empty").c_str(), 1);
  const char* display = std::getenv("DISPLAY");
  const std::string kept = display ? display : "";
  unsetenv("DISPLAY");
  testing::internal::CaptureStderr();
  show_warning_box({"Tarvo | Invalid Exe", "The exe you provided was invalid!"});
  const std::string said = testing::internal::GetCapturedStderr();
  if (display) setenv("DISPLAY", kept.c_str(), 1);
  EXPECT_NE(said.find("Tarvo | Invalid Exe: The exe you provided was invalid!\n"), std::string::npos) << said;
  EXPECT_FALSE(stdfs::exists(args_file_)) << "no program ran";
}

}  // namespace
}  // namespace tarvo::dialogs
