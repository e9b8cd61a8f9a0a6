// The permission decision with page URLs: input lines are an operation, the calling page's URL
// and a URL handed to the opener. A page counts as local only on the built-in origin itself; an
// operation runs only when granted; the opener gets only single, absolute URLs of its schemes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app_context.h"
#include "bridge_protocol.h"
#include "fuzz_check.h"
#include "shell/permissions.h"

namespace {

using quillmere::fuzz::check;

struct Setup {
  shell::PermissionTable table;
  shell::LocalOrigins local;
};

// The program's own table, plus one remote grant so that the remote branch is reached too.
const Setup& setup() {
  static const Setup value = [] {
    const shell::AppContext context = quillmere::build_app_context();
    Setup result{context.permissions, quillmere::local_origins(context)};
    shell::Grant remote;
    remote.window_labels.emplace_back("main");
    remote.origin = shell::OriginKind::remote;
    remote.remote_url.emplace("https://*.qmere.test/*");
    result.table.grants["fuzz.remote_probe"].push_back(std::move(remote));
    return result;
  }();
  return value;
}

bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         g_ascii_strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// What a local page's URL must look like, seen on the raw text: our scheme and host, then the
// end, a port separator, a path, a query or a fragment.
bool looks_builtin(std::string_view url) {
  constexpr std::string_view kPrefix = "quillmere://localhost";
  if (!starts_with_ascii_nocase(url, kPrefix)) return false;
  const std::string_view rest = url.substr(kPrefix.size());
  return rest.empty() || std::string_view("/?#:").find(rest.front()) != std::string_view::npos;
}

void check_page(std::string_view operation, std::string_view page_url) {
  const Setup& s = setup();
  const shell::OriginKind kind = shell::classify_page(page_url, s.local);
  if (kind == shell::OriginKind::local) check(looks_builtin(page_url), "local only on our origin");

  for (const std::string_view label : {std::string_view("main"), operation}) {
    const auto refusal = shell::check_permission(s.table, s.local, operation, {label, page_url});
    if (refusal) {
      check(*refusal == "Command " + std::string(operation) + " not allowed by ACL",
            "the refusal names the operation");
      continue;
    }
    check(label == "main", "only the main window is granted anything");
    check(s.table.grants.contains(operation), "only a granted operation runs");
    if (operation == "fuzz.remote_probe") {
      check(kind == shell::OriginKind::remote, "the remote grant serves remote pages only");
    } else {
      check(kind == shell::OriginKind::local, "the program's grants serve local pages only");
    }
  }
}

void check_opener(std::string_view url) {
  const auto refusal = shell::check_opener_url(setup().table, url);
  if (refusal) {
    check(*refusal == "Not allowed to open url " + std::string(url), "the refusal names the URL");
    return;
  }
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    check(byte > 0x20 && byte != 0x7f, "an opened URL has no space or control character");
  }
  check(url.starts_with("https://") || url.starts_with("http://") || url.starts_with("mailto:") ||
            url.starts_with("tel:"),
        "an opened URL has one of the opener's schemes");
  check(shell::parse_url(url).has_value(), "an opened URL parses");
}

void check_calling_page(std::string_view committed, std::string_view origin) {
  const Setup& s = setup();
  const std::string page = shell::bridge::calling_page(committed, origin, s.local);
  if (shell::classify_page(page, s.local) == shell::OriginKind::local) {
    check(shell::classify_page(committed, s.local) == shell::OriginKind::local &&
              shell::classify_page(origin, s.local) == shell::OriginKind::local,
          "a call counts as local only when the page and its script's origin both are");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = quillmere::fuzz::as_text(data, size);
  const std::string_view operation = quillmere::fuzz::next_field(input);
  const std::string_view page_url = quillmere::fuzz::next_field(input);
  const std::string_view opener_url = quillmere::fuzz::next_field(input);
  check_page(operation, page_url);
  check_opener(opener_url);
  check_calling_page(page_url, opener_url);
  return 0;
}
