// Placeholder sign-in script.
