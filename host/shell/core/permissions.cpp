// Placeholder until the permission decision lands.
#include "shell/permissions.h"

#include <glib.h>

namespace shell {

struct GlobPattern::Spec {
  GPatternSpec* spec;
};

GlobPattern::GlobPattern(std::string_view pattern)
    : text_(pattern), spec_(std::make_unique<Spec>(Spec{g_pattern_spec_new(text_.c_str())})) {}
GlobPattern::GlobPattern(const GlobPattern& other) : GlobPattern(other.text_) {}
GlobPattern& GlobPattern::operator=(const GlobPattern& other) {
  if (this != &other) *this = GlobPattern(other.text_);
  return *this;
}
GlobPattern::GlobPattern(GlobPattern&&) noexcept = default;
GlobPattern& GlobPattern::operator=(GlobPattern&&) noexcept = default;
GlobPattern::~GlobPattern() {
  if (spec_) g_pattern_spec_free(spec_->spec);
}
bool GlobPattern::matches(std::string_view text) const {
  const std::string copy(text);
  return g_pattern_spec_match_string(spec_->spec, copy.c_str());
}

std::size_t PermissionTable::grant_count() const {
  std::size_t count = 0;
  for (const auto& [operation, list] : grants) count += list.size();
  return count;
}

OriginKind classify_page(std::string_view, const LocalOrigins&) {
  return OriginKind::remote;
}

std::optional<std::string> check_permission(const PermissionTable&, const LocalOrigins&,
                                            std::string_view operation, const Caller&) {
  return "Command " + std::string(operation) + " not allowed by ACL";
}

std::optional<std::string> check_opener_url(const PermissionTable&, std::string_view url) {
  return "Not allowed to open url " + std::string(url);
}

}  // namespace shell
