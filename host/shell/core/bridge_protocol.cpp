// Placeholder until the page bridge lands.
#include "bridge_protocol.h"
