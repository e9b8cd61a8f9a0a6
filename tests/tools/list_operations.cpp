// Prints every operation of the compiled-in permission table, one per line, so that the window
// tests can call each of them without keeping a copy of the table.
#include <cstdio>
#include <exception>

#include "app_context.h"

int main() {
  try {
    const shell::AppContext context = quillmere::build_app_context();
    for (const auto& [operation, grants] : context.permissions.grants) {
      std::printf("%s\n", operation.c_str());
    }
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "list_operations: %s\n", error.what());
    return 1;
  }
}
