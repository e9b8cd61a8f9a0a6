// Which of the shell's page operations a page may call: the compiled-in table, and the pure
// decision the command bridge takes for every call.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// A glob pattern ("*" any run, "?" any one character), parsed once. Matches only valid UTF-8
// text without NUL characters.
class GlobPattern {
 public:
  explicit GlobPattern(std::string_view pattern);
  // nullopt when `pattern` is empty, holds a NUL character or is not valid UTF-8.
  static std::optional<GlobPattern> parse(std::string_view pattern);
  GlobPattern(const GlobPattern& other);
  GlobPattern& operator=(const GlobPattern& other);
  GlobPattern(GlobPattern&&) noexcept;
  GlobPattern& operator=(GlobPattern&&) noexcept;
  ~GlobPattern();

  bool matches(std::string_view text) const;
  const std::string& text() const { return text_; }

 private:
  struct Compiled;
  std::string text_;
  std::unique_ptr<Compiled> compiled_;
};

enum class OriginKind { local, remote };

struct Grant {
  std::vector<GlobPattern> window_labels;
  std::vector<GlobPattern> webview_labels;
  OriginKind origin = OriginKind::local;
  std::optional<GlobPattern> remote_url;  // only for remote grants
  std::optional<std::string> scope;       // none in this program
};

struct ScopeList {
  std::vector<GlobPattern> allow;
  std::vector<GlobPattern> deny;
};

struct PermissionTable {
  std::map<std::string, std::vector<Grant>, std::less<>> grants;  // by operation identifier
  std::vector<std::string> denied;
  std::map<std::string, ScopeList, std::less<>> scopes;  // by facility ("opener")

  std::size_t grant_count() const;
};

// Where pages count as local: the built-in origin, and in a development build the development
// page server.
struct LocalOrigins {
  std::string builtin_scheme;      // "quillmere"
  std::string builtin_host;        // "localhost"
  std::optional<std::string> dev;  // origin text of the development page server, dev builds only
};

OriginKind classify_page(std::string_view page_url, const LocalOrigins& local);

struct Caller {
  std::string_view window_label;
  std::string_view page_url;
};

// nullopt when the operation may run; otherwise the refusal text
// ("Command <id> not allowed by ACL").
std::optional<std::string> check_permission(const PermissionTable& table, const LocalOrigins& local,
                                            std::string_view operation, const Caller& caller);

// nullopt when `url` lies in the opener's URL scope; otherwise the refusal text
// ("Not allowed to open url <url>").
std::optional<std::string> check_opener_url(const PermissionTable& table, std::string_view url);

}  // namespace shell
