// The shell's standard application menu as plain data, independent of any toolkit: the submenus in
// the order the menu bar shows them, their items, labels, key equivalents and actions. A backend
// renders it with its own widgets; the functions at the end give each platform's form of a label
// and of a key equivalent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell::menu {

// Modifier keys of a key equivalent, named as on a Mac keyboard: Command is the primary modifier
// (Ctrl elsewhere), Option is Alt.
enum Modifier : std::uint8_t {
  kCommand = 1U << 0,
  kOption = 1U << 1,
  kControl = 1U << 2,
  kShift = 1U << 3,
  kMeta = 1U << 4,  // accepted when a key equivalent is made; stored as kCommand
};

struct KeyEquivalent {
  std::uint8_t modifiers = 0;  // Modifier bits, never kMeta
  char key = 0;                // a lower-case letter

  bool operator==(const KeyEquivalent&) const = default;
};

// Meta becomes Command (the Super key) and the letter is lowered, as the accelerator model wants.
constexpr KeyEquivalent key_equivalent(unsigned modifiers, char key) {
  if ((modifiers & kMeta) != 0U) modifiers = (modifiers & ~unsigned{kMeta}) | kCommand;
  if (key >= 'A' && key <= 'Z') key = static_cast<char>(key - 'A' + 'a');
  return {static_cast<std::uint8_t>(modifiers), key};
}

// The standard actions that items send; none of them reaches the program's own code.
enum class Action : std::uint8_t {
  none,
  hide,
  hide_others,
  quit,
  close_window,
  undo,
  redo,
  cut,
  copy,
  paste,
  select_all,
  toggle_full_screen,
  minimize,
  zoom,
};

enum class ItemKind : std::uint8_t { separator, action, about, services };

struct AboutPanel {
  std::string name;
  std::string version;
};

struct Item {
  ItemKind kind = ItemKind::separator;
  std::string label;  // stored form: "&" marks the mnemonic letter, "&&" is a literal "&"
  std::optional<KeyEquivalent> key;
  Action action = Action::none;           // ItemKind::action only
  std::optional<AboutPanel> about_panel;  // ItemKind::about only
};

// What the system is told a submenu is for.
enum class Role : std::uint8_t { none, application, window, help };

struct Submenu {
  std::string title;
  Role role = Role::none;
  std::vector<Item> items;
};

struct MenuBar {
  std::vector<Submenu> submenus;  // in the order shown
};

struct MenuInputs {
  std::string_view product_name;      // the first submenu's title and the About panel's name
  std::string_view product_version;   // the About panel's version
  std::string_view application_name;  // as the system reports it, for three labels; may be empty
};

// One creation step of the build, reported in the order it happens.
struct BuildStep {
  enum class Kind : std::uint8_t { item, submenu, menu_bar };
  Kind kind = Kind::item;
  std::string_view submenu;  // the submenu's title; empty for the menu bar
  std::size_t item = 0;      // the item's position in its submenu, from 1; 0 otherwise

  bool operator==(const BuildStep&) const = default;
};
using BuildObserver = std::function<void(const BuildStep&)>;

// Builds the standard menu: each submenu's items, then the submenu, in the fixed construction
// order (windows menu, help menu, application menu, File, Edit, View), then the menu bar.
MenuBar build_standard_menu(const MenuInputs& inputs, const BuildObserver& observe = {});

enum class Platform : std::uint8_t { macos, gtk };

// The label as shown: "&&" gives "&"; any other "&" is dropped (macOS) or becomes GTK's "_"
// mnemonic marker, with a literal "_" doubled.
std::string render_label(std::string_view stored, Platform platform);

// Whether the item has a counterpart in a GTK desktop (there are no Services or Hide Others).
bool has_gtk_equivalent(const Item& item);

// GTK accelerator syntax ("<Primary><Shift>z"), with the desktop's own key where it has one
// (F11 for full screen).
std::string gtk_accelerator(const KeyEquivalent& key);

}  // namespace shell::menu
