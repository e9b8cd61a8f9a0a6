// How WebKit and GDK render on a machine without a GPU: chosen through their environment variables
// before either reads them, and kept out of the applications this program starts.
#pragma once

#include <gio/gio.h>

namespace shell::gtk {

// Call before GTK or WebKit set-up, while no other thread runs. A value the user set is kept.
void prefer_software_friendly_rendering();

// Removes from `context` the variables that prefer_software_friendly_rendering set, so that a
// browser or file manager started from here renders as it would have otherwise.
void drop_own_rendering_choices(GAppLaunchContext* context);

}  // namespace shell::gtk
