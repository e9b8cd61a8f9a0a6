// Placeholder until the configuration lands.
#include "app_context.h"

#include "embedded_assets.h"

namespace quillmere {

shell::AppContext build_app_context() {
  shell::AppContext context;
  context.product.name = "Quillmere";
  context.product.version = *shell::parse_semantic_version("1.0.3");
  context.identifier = "app.qmere.desktop";
  shell::WindowSettings window;
  window.label = "main";
  window.page = "index.html";
  window.title = "Quillmere";
  window.inner_size = {1280, 800};
  window.min_inner_size = {800, 600};
  context.windows.push_back(window);
  context.development.dev_server_url = *shell::parse_url("http://localhost:8080/");
  context.default_window_icon = {32, 32, embedded::window_icon_rgba()};
  context.assets.entries = embedded::assets();
  context.assets.script_hashes = {std::string(embedded::login_script_hash())};
  return context;
}

}  // namespace quillmere
