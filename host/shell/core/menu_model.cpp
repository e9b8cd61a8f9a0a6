// Placeholder until the standard menu lands.
