#include "rendering_env_gtk.h"

#include <glib.h>

#include <array>
#include <memory>

namespace shell::gtk {

namespace {

struct Choice {
  const char* variable;
  const char* value;
  bool set_here = false;
};

// Without a DRM render node there is no GPU to share buffers with: WebKit's DMA-BUF renderer then
// composites through software GL in every process, which costs start-up time and memory, and it is
// the set-up where windows were seen to stay blank; the shared-memory path serves such machines
// better. GDK's own GL is then unused, and switching it off spares GDK probing GLX at start-up
// (which loads the software rasteriser a second time).
std::array<Choice, 2> choices{{
    {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
    {"GDK_GL", "disable"},
}};

struct GDirCloser {
  void operator()(GDir* dir) const { g_dir_close(dir); }
};

bool has_gpu_render_node() {
  std::unique_ptr<GDir, GDirCloser> dir(g_dir_open("/dev/dri", 0, nullptr));
  if (!dir) return false;
  for (const char* name = g_dir_read_name(dir.get()); name != nullptr;
       name = g_dir_read_name(dir.get())) {
    if (g_str_has_prefix(name, "renderD")) return true;
  }
  return false;
}

}  // namespace

void prefer_software_friendly_rendering() {
  // A user's choice of the renderer decides both.
  if (g_getenv(choices[0].variable) != nullptr || has_gpu_render_node()) return;
  for (auto& choice : choices) {
    if (g_getenv(choice.variable) != nullptr) continue;
    g_setenv(choice.variable, choice.value, FALSE);
    choice.set_here = true;
  }
}

void drop_own_rendering_choices(GAppLaunchContext* context) {
  if (context == nullptr) return;
  for (const auto& choice : choices) {
    if (choice.set_here) g_app_launch_context_unsetenv(context, choice.variable);
  }
}

}  // namespace shell::gtk
