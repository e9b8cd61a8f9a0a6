/*
 * Tests the logout flag functions: where logout_flag_path puts the file, what write_logout_flag,
 * take_logout_flag and clear_logout_flag_at_startup do on disk and on descriptor 1, how
 * FlagWriteError displays, and how quote_path escapes bytes. Scoped helpers change process state
 * for one scope and restore it in their destructors: HOME, descriptor 1, SIGPIPE handling and the
 * umask. Tests that need another user identity fork through run_in_child, which returns the
 * child's result and its printed output through pipes. LogoutFlagTest declares its TempDir before
 * its HomeOverride, so HOME already points at an existing directory when each test starts.
 */
#include "logout_flag.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace quillmere {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kUnlistedUid = 54321;
// The group and user id the child takes on when it starts as root.
constexpr uid_t kNobody = 65534;

// A fresh directory, removed with everything in it.
class TempDir {
 public:
  // If mkdtemp fails, path_ stays empty and the destructor's calls fail quietly.
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "qmere-flag-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  // Not copyable, so exactly one object removes the directory.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Sets (or unsets) HOME for one scope and puts the previous value back.
class HomeOverride {
 public:
  // nullopt unsets HOME. saved_ stays empty when HOME was unset, so the destructor unsets it
  // again.
  explicit HomeOverride(const std::optional<std::string>& value) {
    if (const char* old = std::getenv("HOME")) saved_ = old;
    set(value);
  }
  ~HomeOverride() { set(saved_); }
  HomeOverride(const HomeOverride&) = delete;
  HomeOverride& operator=(const HomeOverride&) = delete;

 private:
  static void set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv("HOME", value->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }
  std::optional<std::string> saved_;
};

// Points descriptor 1 somewhere else for one scope.
class StdoutRedirect {
 public:
  // `fd` < 0 leaves descriptor 1 closed.
  explicit StdoutRedirect(int fd) {
    // Flushing before the switch keeps text buffered earlier out of the new target.
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    // A negative fd closes descriptor 1, so writes to it then fail instead of going anywhere.
    if (fd >= 0) {
      ::dup2(fd, STDOUT_FILENO);
    } else {
      ::close(STDOUT_FILENO);
    }
  }
  ~StdoutRedirect() { restore(); }
  StdoutRedirect(const StdoutRedirect&) = delete;
  StdoutRedirect& operator=(const StdoutRedirect&) = delete;
  // Works once and then only once: saved_ becomes -1, so calling finish and then the destructor
  // does not restore twice.
  void restore() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    saved_ = -1;
  }

 private:
  int saved_ = -1;
};

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Collects whatever reaches descriptor 1 while it lives.
class StdoutCapture {
 public:
  // Members are built in declaration order, so file_ is open before redirect_ takes its
  // descriptor. They are destroyed in reverse, so the redirect ends before the file closes.
  StdoutCapture() : file_(std::tmpfile()), redirect_(::fileno(file_.get())) {}
  // Restoring first stops the capture, so the test's own later output stays out of the text that
  // is returned.
  std::string finish() {
    redirect_.restore();
    std::string text;
    std::rewind(file_.get());
    for (int c = std::fgetc(file_.get()); c != EOF; c = std::fgetc(file_.get())) {
      text += static_cast<char>(c);
    }
    return text;
  }

 private:
  std::unique_ptr<std::FILE, FileCloser> file_;
  StdoutRedirect redirect_;
};

// Ignores SIGPIPE for one scope, as the program does for its whole life.
class IgnoreSigpipe {
 public:
  // With SIGPIPE ignored, a write to a pipe that has no reader fails with EPIPE instead of ending
  // the process.
  IgnoreSigpipe() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &saved_);
  }
  ~IgnoreSigpipe() { ::sigaction(SIGPIPE, &saved_, nullptr); }
  IgnoreSigpipe(const IgnoreSigpipe&) = delete;
  IgnoreSigpipe& operator=(const IgnoreSigpipe&) = delete;

 private:
  struct sigaction saved_ {};
};

class UmaskOverride {
 public:
  // umask returns the previous mask, which the destructor puts back.
  explicit UmaskOverride(mode_t mask) : saved_(::umask(mask)) {}
  ~UmaskOverride() { ::umask(saved_); }
  UmaskOverride(const UmaskOverride&) = delete;
  UmaskOverride& operator=(const UmaskOverride&) = delete;

 private:
  mode_t saved_;
};

// Stops at end of file or on the first read error, returning what arrived until then. It blocks
// until every write end is closed.
std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// Returns an empty string when the file cannot be opened.
std::string file_content(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// lstat does not follow links, so a link counts by itself, even a broken one, where fs::exists
// would follow it.
bool entry_exists(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

struct ChildOutcome {
  bool exited_cleanly = false;
  std::string result;   // what `body` returned
  std::string printed;  // what reached the child's descriptor 1
};

// Runs `body` in a forked child (for identity changes that must not leak into this process).
ChildOutcome run_in_child(const std::function<std::string()>& body) {
  int result_pipe[2];
  int stdout_pipe[2];
  if (::pipe(result_pipe) != 0 || ::pipe(stdout_pipe) != 0) return {};
  // Flushing before fork keeps the parent's buffered output from being written a second time by
  // the child.
  std::fflush(stdout);
  const pid_t pid = ::fork();
  // The child sends the body's prints up stdout_pipe and the result up result_pipe. _exit skips
  // exit handlers inherited from the parent, and the exit status is 0 only if the whole result
  // went out in one write.
  if (pid == 0) {
    ::close(result_pipe[0]);
    ::close(stdout_pipe[0]);
    ::dup2(stdout_pipe[1], STDOUT_FILENO);
    const std::string result = body();
    const bool sent = ::write(result_pipe[1], result.data(), result.size()) ==
                      static_cast<ssize_t>(result.size());
    ::_exit(sent ? 0 : 1);
  }
  ::close(result_pipe[1]);
  ::close(stdout_pipe[1]);
  // The parent closed its copies of the write ends just above; otherwise read_all would never see
  // end of file.
  ChildOutcome outcome;
  outcome.result = read_all(result_pipe[0]);
  outcome.printed = read_all(stdout_pipe[0]);
  ::close(result_pipe[0]);
  ::close(stdout_pipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A failed fork gives pid -1, which never counts as clean, whatever waitpid reports.
  outcome.exited_cleanly = pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return outcome;
}

// Builds the expected path by a separate route: the real user's password-database home, "." when
// there is none or it is empty, then a slash only if it is missing. For example, "/root" gives
// "/root/.qmere_logout".
std::string password_database_flag_path() {
  const passwd* entry = ::getpwuid(::getuid());
  std::string home = entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
  if (home.empty()) home = ".";
  if (!home.ends_with('/')) home += '/';
  return home + ".qmere_logout";
}

constexpr std::string_view kCreatedPrefix = "Logout flag created at: ";
constexpr std::string_view kClearedLine = "Logout flag detected and cleared\n";
constexpr std::string_view kStartupLine = "Startup: Found logout flag, will show login page\n";

// Every test runs with HOME pointing at a directory of its own.
class LogoutFlagTest : public ::testing::Test {
 protected:
  fs::path flag() const { return home_.path() / ".qmere_logout"; }
  std::string created_line() const {
    return std::string(kCreatedPrefix) + "\"" + flag().string() + "\"\n";
  }

  TempDir home_;
  // Initialised from home_, which is declared earlier and so already exists.
  HomeOverride home_override_{home_.path().string()};
};

// --- where the flag lies -------------------------------------------------------------------------

TEST(LogoutFlagPath, JoinsHomeAndNameWithoutNormalising) {
  // A trailing slash is not doubled, "/" gives "/.qmere_logout", and relative paths, repeated
  // slashes, ".." and raw non-ASCII bytes all pass through unchanged.
  struct Case {
    std::string home;
    std::string expected;
  };
  const Case cases[] = {
      {"/Users/sample", "/Users/sample/.qmere_logout"},
      {"/Users/sample/", "/Users/sample/.qmere_logout"},
      {"/", "/.qmere_logout"},
      {"tmp", "tmp/.qmere_logout"},
      {"/a//b/../c", "/a//b/../c/.qmere_logout"},
      {"/home/\xFF\xFE", "/home/\xFF\xFE/.qmere_logout"},
  };
  for (const auto& c : cases) {
    // Each case sets HOME for one pass; the destructor restores it before the next.
    const HomeOverride home(c.home);
    EXPECT_EQ(logout_flag_path(), c.expected) << c.home;
  }
}

// An empty HOME and an unset HOME both fall back to the password database entry of the real user.
TEST(LogoutFlagPath, EmptyOrMissingHomeUsesPasswordDatabase) {
  const std::optional<std::string> homes[] = {std::string(), std::nullopt};
  for (const auto& value : homes) {
    const HomeOverride home(value);
    EXPECT_EQ(logout_flag_path(), password_database_flag_path()) << value.has_value();
  }
}

TEST(LogoutFlagPath, NoHomeAndNoPasswordEntryUsesWorkingDirectory) {
  // Taking on an arbitrary user id needs root, and the id must have no password entry for the
  // fallback to reach ".".
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to take on an unlisted user id";
  if (::getpwuid(kUnlistedUid) != nullptr) GTEST_SKIP() << "user id " << kUnlistedUid << " exists";
  // Runs in a child so that the unset HOME and the permanent setuid do not affect the test
  // process.
  const ChildOutcome child = run_in_child([] {
    ::unsetenv("HOME");
    if (::setuid(kUnlistedUid) != 0) return std::string("setuid failed");
    return logout_flag_path();
  });
  ASSERT_TRUE(child.exited_cleanly);
  EXPECT_EQ(child.result, "./.qmere_logout");
}

// --- write, take and the start-up hook -----------------------------------------------------------

TEST_F(LogoutFlagTest, TakeWithoutFlagReportsAbsentQuietly) {
  // With no flag, take returns false and the start-up hook prints nothing, and neither creates the
  // file.
  StdoutCapture out;
  EXPECT_FALSE(take_logout_flag());
  clear_logout_flag_at_startup();
  EXPECT_EQ(out.finish(), "");
  EXPECT_FALSE(entry_exists(flag()));
}

// Success returns nullopt. Take returns true once and removes the flag; the second take is false
// and silent, so only one cleared line follows the created line.
TEST_F(LogoutFlagTest, WriteThenTakeTwice) {
  StdoutCapture out;
  EXPECT_EQ(write_logout_flag(), std::nullopt);
  EXPECT_EQ(file_content(flag()), "logout");
  EXPECT_TRUE(take_logout_flag());
  EXPECT_FALSE(entry_exists(flag()));
  EXPECT_FALSE(take_logout_flag());
  EXPECT_EQ(out.finish(), created_line() + std::string(kClearedLine));
}

// The older, longer content is fully replaced: the size is exactly 6. The directory holds a single
// entry afterwards, so no second file is left beside the flag.
TEST_F(LogoutFlagTest, WriteReplacesWhateverIsThere) {
  std::ofstream(flag()) << "an older and much longer content";
  StdoutCapture out;
  EXPECT_EQ(write_logout_flag(), std::nullopt);
  EXPECT_EQ(write_logout_flag(), std::nullopt);
  EXPECT_EQ(out.finish(), created_line() + created_line());
  EXPECT_EQ(file_content(flag()), "logout");
  EXPECT_EQ(fs::file_size(flag()), 6u);
  EXPECT_EQ(std::distance(fs::directory_iterator(home_.path()), fs::directory_iterator()), 1);
}

// The mode is 0666 with the umask bits cleared: 0 gives 0666, 022 gives 0644 and 077 gives 0600.
// The flag is removed first, because a mode applies only when a file is created.
TEST_F(LogoutFlagTest, NewFlagGetsCreationMaskedMode) {
  struct Case {
    mode_t mask;
    mode_t expected;
  };
  for (const Case c : {Case{0, 0666}, Case{022, 0644}, Case{077, 0600}}) {
    fs::remove(flag());
    {
      const UmaskOverride mask(c.mask);
      StdoutCapture out;
      ASSERT_EQ(write_logout_flag(), std::nullopt);
    }
    struct stat info {};
    ASSERT_EQ(::stat(flag().c_str(), &info), 0);
    // Masking with 07777 keeps the permission bits and drops the file-type bits.
    EXPECT_EQ(info.st_mode & 07777, c.expected) << std::oct << c.mask;
  }
}

// What sits at the flag path decides presence; the clearing operations then unlink the path.
enum class Entry { empty_file, directory, link_to_file, broken_link };

struct PresenceCase {
  Entry entry;
  bool present;
  bool entry_remains;  // after the clearing operation
};

// A file, a directory and a link to a file count as present; a broken link does not, since
// presence follows the link. The directory survives clearing, and the broken link, never reported,
// stays too.
constexpr PresenceCase kPresenceCases[] = {
    {Entry::empty_file, true, false},
    {Entry::directory, true, true},
    {Entry::link_to_file, true, false},
    {Entry::broken_link, false, true},
};

class FlagPresenceTest : public LogoutFlagTest, public ::testing::WithParamInterface<PresenceCase> {
 protected:
  // The base fixture's members exist before SetUp runs, so flag() already lies in the test's HOME.
  // A temporary ofstream creates an empty file and closes at once.
  void SetUp() override {
    switch (GetParam().entry) {
      case Entry::empty_file:
        std::ofstream{flag()};
        break;
      case Entry::directory:
        fs::create_directory(flag());
        break;
      case Entry::link_to_file:
        // The target holds "kept"; this is checked later to show that clearing unlinks the link
        // and leaves the target's content alone.
        std::ofstream(target()) << "kept";
        fs::create_symlink(target(), flag());
        break;
      case Entry::broken_link:
        // The target is never created, so the link is broken.
        fs::create_symlink(home_.path() / "nowhere", flag());
        break;
    }
  }
  fs::path target() const { return home_.path() / "target"; }
};

// For the directory: first true, the entry remains, second true, and two cleared lines. For the
// empty file: true, removed, false, and one line. For the broken link: false, remains, false, and
// nothing printed.
TEST_P(FlagPresenceTest, TakeReportsAndUnlinks) {
  const PresenceCase c = GetParam();
  StdoutCapture out;
  const bool first = take_logout_flag();
  const bool remains = entry_exists(flag());
  // A flag that cannot be removed is reported again at the next look.
  const bool second = take_logout_flag();
  const std::string printed = out.finish();
  EXPECT_EQ(first, c.present);
  EXPECT_EQ(remains, c.entry_remains);
  EXPECT_EQ(second, c.present && c.entry_remains);
  std::string expected_lines;
  if (first) expected_lines += kClearedLine;
  if (second) expected_lines += kClearedLine;
  EXPECT_EQ(printed, expected_lines);
  if (c.entry == Entry::link_to_file) {
    EXPECT_EQ(file_content(target()), "kept");
  }
}

// The start-up line appears only when the flag is present, and the disk ends the same as after a
// take.
TEST_P(FlagPresenceTest, StartupHookReportsAndUnlinks) {
  const PresenceCase c = GetParam();
  StdoutCapture out;
  clear_logout_flag_at_startup();
  EXPECT_EQ(out.finish(), c.present ? kStartupLine : "");
  EXPECT_EQ(entry_exists(flag()), c.entry_remains);
  if (c.entry == Entry::link_to_file) {
    EXPECT_EQ(file_content(target()), "kept");
  }
}

// Indexes by the enumerator's value, so the names must follow Entry's declaration order. The names
// become the suffixes of the test names.
std::string entry_name(const ::testing::TestParamInfo<PresenceCase>& param) {
  constexpr const char* kNames[] = {"EmptyFile", "Directory", "LinkToFile", "BrokenLink"};
  return kNames[static_cast<int>(param.param.entry)];
}

INSTANTIATE_TEST_SUITE_P(Entries, FlagPresenceTest, ::testing::ValuesIn(kPresenceCases),
                         entry_name);

// Which comes first, the line or the removal: standard output is a full pipe, so the operation
// blocks inside its print and we can look at the disk at that moment.
TEST_F(LogoutFlagTest, StartupHookPrintsBeforeRemovingAndTakeAfter) {
  struct Case {
    const char* name;
    std::function<void()> operation;
    std::string_view line;
    bool flag_seen_while_printing;
  };
  // The start-up hook prints while the flag still exists, so it prints before removing. Take has
  // already removed it by the time it prints.
  const Case cases[] = {
      {"startup hook", [] { clear_logout_flag_at_startup(); }, kStartupLine, true},
      {"take", [] { static_cast<void>(take_logout_flag()); }, kClearedLine, false},
  };
  for (const auto& c : cases) {
    // Each case needs a fresh flag, since the previous operation removed it.
    std::ofstream{flag()};
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
    const std::string filler(4096, 'x');
    std::size_t filled = 0;
    for (ssize_t n; (n = ::write(ends[1], filler.data(), filler.size())) > 0;) {
      filled += static_cast<std::size_t>(n);
    }
    ::fcntl(ends[1], F_SETFL, 0);

    // No assertion while descriptor 1 is the full pipe: its own output would block there.
    bool seen_while_printing = false;
    std::string drained;
    {
      StdoutRedirect redirect(ends[1]);
      // The worker's print blocks on the full pipe, while this thread watches the disk.
      std::thread worker(c.operation);
      // The removal, if it comes first, happens before the blocked print; give it ample time.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
      // If removal comes first, the flag vanishes well within 300 ms. If the print comes first,
      // the flag stays until the deadline.
      while (entry_exists(flag()) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      seen_while_printing = entry_exists(flag());
      // Bounded, so a line that never comes cannot hang the test.
      pollfd readable{ends[0], POLLIN, 0};
      char buffer[4096];
      // Reading frees space so the blocked print can finish. The loop stops once the filler and
      // the expected line are in, or after 5 s with no data.
      while (drained.size() < filled + c.line.size() && ::poll(&readable, 1, 5000) == 1) {
        const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
        if (n <= 0) break;
        drained.append(buffer, static_cast<std::size_t>(n));
      }
      // Joined only after draining, since the worker cannot finish while the pipe is full.
      worker.join();
    }
    ::close(ends[0]);
    ::close(ends[1]);
    EXPECT_EQ(seen_while_printing, c.flag_seen_while_printing) << c.name;
    // Drops the filler bytes; std::min keeps substr from throwing when fewer bytes than filled
    // were drained.
    EXPECT_EQ(drained.substr(std::min(filled, drained.size())), c.line) << c.name;
    EXPECT_FALSE(entry_exists(flag())) << c.name;
  }
}

// Standard output gone (closed, or a pipe nobody reads) costs the line, never the work.
TEST_F(LogoutFlagTest, UnwritableStdoutDoesNotStopTheWork) {
  // In the closed case ends[1] stays -1, so StdoutRedirect closes descriptor 1. In the broken-pipe
  // case the reader is closed, and the ignored SIGPIPE turns writes into errors.
  const IgnoreSigpipe ignore_sigpipe;
  for (const bool broken_pipe : {false, true}) {
    int ends[2] = {-1, -1};
    if (broken_pipe) {
      ASSERT_EQ(::pipe(ends), 0);
      ::close(ends[0]);
    }
    // Observations are kept for after the redirect, where a failure can be reported.
    struct {
      bool written, content_ok, taken, removed_by_take, removed_at_startup;
    } seen{};
    {
      StdoutRedirect redirect(ends[1]);
      seen.written = !write_logout_flag().has_value();
      seen.content_ok = file_content(flag()) == "logout";
      seen.taken = take_logout_flag();
      seen.removed_by_take = !entry_exists(flag());
      // Recreated because the take above removed it, so the start-up hook has a flag to clear.
      std::ofstream{flag()};
      clear_logout_flag_at_startup();
      seen.removed_at_startup = !entry_exists(flag());
    }
    const char* what = broken_pipe ? "broken pipe" : "closed";
    EXPECT_TRUE(seen.written) << what;
    EXPECT_TRUE(seen.content_ok) << what;
    EXPECT_TRUE(seen.taken) << what;
    EXPECT_TRUE(seen.removed_by_take) << what;
    EXPECT_TRUE(seen.removed_at_startup) << what;
    if (broken_pipe) ::close(ends[1]);
  }
}

// --- write failures ------------------------------------------------------------------------------

TEST_F(LogoutFlagTest, UnwritableHomeFailsWithPermissionDenied) {
  // Read and search only, with no write bit, so creating an entry inside fails with EACCES for a
  // user who is not root.
  fs::permissions(home_.path(), fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
  // Root writes anywhere: drop to an ordinary user in a child first.
  const ChildOutcome child = run_in_child([] {
    // Supplementary groups and the group id are dropped before the user id, because once the user
    // is no longer root those calls would fail.
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      return std::string("could not drop privileges");
    }
    const auto error = write_logout_flag();
    // Returning either the display text or "written" tells the parent which branch ran.
    return error ? error->display() : std::string("written");
  });
  ASSERT_TRUE(child.exited_cleanly);
  // The display text ends with the error number in parentheses, and no file or output is left
  // behind.
  EXPECT_TRUE(child.result.ends_with(" (os error 13)")) << child.result;
  EXPECT_EQ(child.result, FlagWriteError{EACCES}.display());
  EXPECT_EQ(child.printed, "");
  EXPECT_FALSE(entry_exists(flag()));
}

TEST_F(LogoutFlagTest, FailedWriteAfterOpenReportsErrorAndPrintsNothing) {
  // Opening /dev/full succeeds through the symlink, but writing to it fails with ENOSPC. So this
  // error comes from the write itself, and no created line is printed.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  fs::create_symlink("/dev/full", flag());
  StdoutCapture out;
  const auto error = write_logout_flag();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->os_error, ENOSPC);
  EXPECT_EQ(out.finish(), "");
}

// Code 0 gives a fixed message with no number. Other codes give a message followed by " (os error
// N)", which holds even for 9999.
TEST(FlagWriteError, DisplayText) {
  struct Case {
    int os_error;
    const char* expected;
  };
  const Case cases[] = {
      {0, "failed to write whole buffer"},
      {ENOENT, "No such file or directory (os error 2)"},
      {EACCES, "Permission denied (os error 13)"},
      {ENOSPC, "No space left on device (os error 28)"},
  };
  for (const auto& c : cases) EXPECT_EQ(FlagWriteError{c.os_error}.display(), c.expected);
  EXPECT_TRUE(FlagWriteError{9999}.display().ends_with(" (os error 9999)"));
}

// --- the quoted path -----------------------------------------------------------------------------

TEST(QuotePath, EscapesForOneLine) {
  struct Case {
    std::string_view bytes;
    std::string_view expected;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {"/Users/sample/.qmere_logout", R"("/Users/sample/.qmere_logout")"},
      {"", R"("")"},
      {"a b", R"("a b")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"it's", R"("it\'s")"},
      {"C:\\dir", R"("C:\\dir")"},
      {"\t\r\n", R"("\t\r\n")"},
      {"\x01", R"("\u{1}")"},
      {"\x1b[0m", R"("\u{1b}[0m")"},
      {"\x7f", R"("\u{7f}")"},
      {"a\0b"sv, R"("a\u{0}b")"},
      {"e\xCC\x81", R"("e\u{301}")"},  // combining acute accent
      {"\xC2\x85", R"("\u{85}")"},     // next line
      {"\xC2\xA0", R"("\u{a0}")"},     // no-break space
      {"a\xE2\x80\x8B"
       "b",
       R"("a\u{200b}b")"},                // zero width space
      {"\xE2\x80\xA8", R"("\u{2028}")"},  // line separator
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
      {"\xE6\x97\xA5\xF0\x9F\x98\x80", "\"\xE6\x97\xA5\xF0\x9F\x98\x80\""},
      {"\xFF", R"("\xFF")"},
      {"/h\xFE\xFF/x", R"("/h\xFE\xFF/x")"},
      {"a\xC3", R"("a\xC3")"},                // cut short at the end
      {"\xE2\x82(", R"("\xE2\x82(")"},        // cut short by ASCII
      {"\xC0\xAF", R"("\xC0\xAF")"},          // overlong
      {"\xED\xA0\x80", R"("\xED\xA0\x80")"},  // surrogate
      {"\x80\xC3\xA9", "\"\\x80\xC3\xA9\""},  // stray continuation, then a valid character
      {"\xE2\0x"sv, R"("\xE2\u{0}x")"},
  };
  // The expected text labels each failure.
  for (const auto& c : cases) EXPECT_EQ(quote_path(c.bytes), c.expected) << c.expected;
}

TEST_F(LogoutFlagTest, CreatedLineQuotesTheRealPath) {
  // A directory name holding double quotes and a raw byte shows that the printed line quotes the
  // full path through the same escaping.
  const fs::path odd = home_.path() / "say \"hi\"\xFF";
  fs::create_directory(odd);
  const HomeOverride home(odd.string());
  StdoutCapture out;
  ASSERT_EQ(write_logout_flag(), std::nullopt);
  EXPECT_EQ(out.finish(), std::string(kCreatedPrefix) + "\"" + home_.path().string() +
                              R"(/say \"hi\"\xFF/.qmere_logout")" + "\n");
}

}  // namespace
}  // namespace quillmere
