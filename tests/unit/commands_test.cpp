/*
 * Drives the two host commands through handle_host_command the way the shell does, and records
 * what each call did. invoke points descriptor 1 at a temporary file for one call, then reads that
 * file back, so each Call holds the handled flag, every Responder answer in order, and the printed
 * text. HostCommandsTest gives every test a fresh HOME, so the flag file the commands touch lies
 * in a private directory. The tests then check answers, printed status lines and the flag on disk
 * together.
 */
#include "commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "logout_flag.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using Outcome = shell::Responder::Outcome;

// One reply through the Responder: the outcome and the JSON text exactly as passed.
struct Answer {
  Outcome outcome;
  std::string json;
};

// Runs one command the way the shell does and records every answer it gives.
struct Call {
  // handled is the return value of handle_host_command. answers grows once per callback, so a
  // command that answers twice or not at all shows up in its size.
  bool handled = false;
  std::vector<Answer> answers;
  std::string printed;
};

// Deleter for the unique_ptr, so the temporary file is closed on every path out of invoke.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

Call invoke(std::string_view name, std::string_view args_json = "{}") {
  Call call;
  // The callback captures call by reference; this is valid because responder lives only inside
  // invoke.
  shell::Responder responder([&call](Outcome outcome, std::string json) {
    call.answers.push_back({outcome, json});
  });
  // Descriptor 1 goes to a scratch file for the call, to see the status lines.
  const std::unique_ptr<std::FILE, FileCloser> out(std::tmpfile());
  // Flushing first sends text already buffered to the real standard output instead of into this
  // capture.
  std::fflush(stdout);
  // Keeps a copy of the real descriptor 1; without it the dup2 below would lose it for good.
  const int saved = ::dup(STDOUT_FILENO);
  ::dup2(::fileno(out.get()), STDOUT_FILENO);
  call.handled = handle_host_command(name, args_json, responder);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  // Writes through descriptor 1 moved the file offset to the end; rewinding lets fgetc read from
  // the first byte.
  std::rewind(out.get());
  for (int c = std::fgetc(out.get()); c != EOF; c = std::fgetc(out.get())) {
    call.printed += static_cast<char>(c);
  }
  return call;
}

// Every test gets a home directory of its own, and the real HOME back afterwards.
class HostCommandsTest : public ::testing::Test {
 protected:
  // If HOME was unset, saved_home_ stays empty, and TearDown unsets it again. mkdtemp rewrites the
  // XXXXXX in the pattern's own buffer, and ASSERT_NE stops SetUp if it fails.
  void SetUp() override {
    if (const char* old = std::getenv("HOME")) saved_home_ = old;
    std::string pattern = (fs::temp_directory_path() / "qmere-cmd-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    ::setenv("HOME", home_.c_str(), 1);
  }
  // The error_code overload keeps cleanup from throwing when the directory is already gone or
  // partly unreadable.
  void TearDown() override {
    if (saved_home_) {
      ::setenv("HOME", saved_home_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }

  fs::path flag() const { return home_ / ".qmere_logout"; }
  // symlink_status does not follow links, so a broken link at the flag path still counts as
  // present.
  bool flag_on_disk() const { return fs::exists(fs::symlink_status(flag())); }
  std::string flag_content() const {
    std::ifstream in(flag(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The exact line a successful logout prints: the flag path in double quotes, then a newline.
  std::string created_line() const {
    return "Logout flag created at: \"" + flag().string() + "\"\n";
  }

  fs::path home_;
  std::optional<std::string> saved_home_;
};

// ASSERT_EQ on the size stops the helper before answers[0] is read when no answer came.
void expect_resolved(const Call& call, std::string_view json) {
  EXPECT_TRUE(call.handled);
  ASSERT_EQ(call.answers.size(), 1u);
  EXPECT_EQ(call.answers[0].outcome, Outcome::resolved);
  EXPECT_EQ(call.answers[0].json, json);
}

// A check before any logout answers "false" silently. Each logout answers "null" and prints the
// created line. The first later check answers "true", prints the cleared line and removes the
// flag, and the next check is back to "false".
TEST_F(HostCommandsTest, LogoutThenChecks) {
  const Call check_empty = invoke("check_logout_flag");
  expect_resolved(check_empty, "false");
  EXPECT_EQ(check_empty.printed, "");

  // Running twice shows that a logout over an existing flag still succeeds and prints its line
  // again.
  for (int i = 0; i < 2; ++i) {
    const Call logout = invoke("handle_logout");
    expect_resolved(logout, "null");
    EXPECT_EQ(logout.printed, created_line());
  }
  EXPECT_TRUE(flag_on_disk());

  const Call first = invoke("check_logout_flag");
  expect_resolved(first, "true");
  EXPECT_EQ(first.printed, "Logout flag detected and cleared\n");
  EXPECT_FALSE(flag_on_disk());

  const Call second = invoke("check_logout_flag");
  expect_resolved(second, "false");
  EXPECT_EQ(second.printed, "");
}

// Empty text, JSON of several shapes and text that is not JSON all give the same results. A path
// given in the arguments does not move the flag, and its content stays "logout".
TEST_F(HostCommandsTest, ArgumentsChangeNothing) {
  for (const char* args :
       {"", "{}", "null", R"({"force":true,"path":"/etc/passwd"})", "[1,2]", "not json at all"}) {
    expect_resolved(invoke("handle_logout", args), "null");
    EXPECT_EQ(flag_content(), "logout") << args;
    expect_resolved(invoke("check_logout_flag", args), "true");
    expect_resolved(invoke("check_logout_flag", args), "false");
  }
}

// Only exact names are handled. Case, surrounding spaces, a trailing NUL (the sv literal keeps it
// in the length), a hyphen, a prefix, the empty name and a plugin-style name all return false,
// answer nothing and print nothing.
TEST_F(HostCommandsTest, OtherNamesAreLeftUnanswered) {
  using namespace std::string_view_literals;
  std::ofstream(flag()) << "logout";
  for (const std::string_view name :
       {"Check_logout_flag"sv, "CHECK_LOGOUT_FLAG"sv, "check_logout_flag "sv, " handle_logout"sv,
        "Handle_logout"sv, "handle_logout\0"sv, "handle-logout"sv, "check_logout"sv, ""sv,
        "plugin:opener|open_url"sv}) {
    const Call call = invoke(name);
    EXPECT_FALSE(call.handled) << '"' << name << '"';
    EXPECT_TRUE(call.answers.empty()) << '"' << name << '"';
    EXPECT_EQ(call.printed, "") << '"' << name << '"';
  }
  EXPECT_TRUE(flag_on_disk());
}

// A failed write reaches the page as a JSON string holding the error's display text.
TEST_F(HostCommandsTest, FailedLogoutRejectsWithDisplayText) {
  ::setenv("HOME", (home_ / "missing" / "dir").c_str(), 1);
  // HOME names a directory that does not exist, so creating the flag fails, here with ENOENT.
  const Call call = invoke("handle_logout");
  EXPECT_TRUE(call.handled);
  ASSERT_EQ(call.answers.size(), 1u);
  EXPECT_EQ(call.answers[0].outcome, Outcome::rejected);
  // With exceptions off, text that is not JSON parses to a discarded value and fails is_string
  // instead of throwing.
  const auto reason = nlohmann::json::parse(call.answers[0].json, nullptr, false);
  ASSERT_TRUE(reason.is_string()) << call.answers[0].json;
  // No created line is printed, because that line comes only after a successful write.
  EXPECT_EQ(reason.get<std::string>(), FlagWriteError{ENOENT}.display());
  EXPECT_EQ(call.printed, "");
}

}  // namespace
}  // namespace quillmere
