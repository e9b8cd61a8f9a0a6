/*
 * Builds the toolkit-neutral standard menu from constant tables. Each submenu row lists its item
 * rows, and build_standard_menu turns those rows into Items, adding the application name and the
 * About panel from the inputs. It then stores each submenu at its menu-bar position: construction
 * follows the table order while the bar follows `position`, and an optional observer hears each
 * item, each submenu and finally the bar as they are made. render_label, has_gtk_equivalent and
 * gtk_accelerator then translate the stored labels and key equivalents for a backend.
 */
#include "menu_model.h"

#include <array>
#include <span>

namespace shell::menu {
namespace {

// One row of a submenu table; a default-constructed row is a separator with no label, key or
// action.
struct ItemSpec {
  ItemKind kind = ItemKind::separator;
  std::string_view label;
  bool names_application = false;  // label is the word, a space and the application's name
  std::optional<KeyEquivalent> key;
  Action action = Action::none;
};

// The shared separator row, reused wherever a table needs a divider.
constexpr ItemSpec kSeparator{};

// Rows whose third field is true get the application's name appended by make_item, e.g. "Quit"
// becomes "Quit Demo" for an application named Demo.
constexpr ItemSpec kApplicationItems[] = {
    {ItemKind::about, "About", true, {}, Action::none},
    kSeparator,
    {ItemKind::services, "Services", false, {}, Action::none},
    kSeparator,
    {ItemKind::action, "Hide", true, key_equivalent(kCommand, 'h'), Action::hide},
    {ItemKind::action, "Hide Others", false, key_equivalent(kOption | kCommand, 'h'),
     Action::hide_others},
    kSeparator,
    {ItemKind::action, "Quit", true, key_equivalent(kCommand, 'q'), Action::quit},
};

// Defined once because both File and Window list it; the "&" makes "l" its mnemonic letter.
constexpr ItemSpec kCloseWindow{ItemKind::action, "C&lose Window", false,
                                key_equivalent(kCommand, 'w'), Action::close_window};

constexpr ItemSpec kFileItems[] = {kCloseWindow};

constexpr ItemSpec kEditItems[] = {
    {ItemKind::action, "Undo", false, key_equivalent(kCommand, 'z'), Action::undo},
    {ItemKind::action, "Redo", false, key_equivalent(kShift | kCommand, 'z'), Action::redo},
    kSeparator,
    {ItemKind::action, "Cu&t", false, key_equivalent(kCommand, 'x'), Action::cut},
    {ItemKind::action, "&Copy", false, key_equivalent(kCommand, 'c'), Action::copy},
    {ItemKind::action, "&Paste", false, key_equivalent(kCommand, 'v'), Action::paste},
    {ItemKind::action, "Select &All", false, key_equivalent(kCommand, 'a'), Action::select_all},
};

// gtk_accelerator turns this Control+Command+F into F11.
constexpr ItemSpec kViewItems[] = {
    {ItemKind::action, "Toggle Full Screen", false, key_equivalent(kControl | kCommand, 'f'),
     Action::toggle_full_screen},
};

constexpr ItemSpec kWindowItems[] = {
    {ItemKind::action, "&Minimize", false, key_equivalent(kCommand, 'm'), Action::minimize},
    {ItemKind::action, "Zoom", false, {}, Action::zoom},
    kSeparator,
    kCloseWindow,
};

// A submenu row; an empty `items` span, as for Help, gives a submenu with no items.
struct SubmenuSpec {
  std::string_view title;  // empty: the product name
  Role role = Role::none;
  std::span<const ItemSpec> items;
  std::size_t position = 0;  // in the menu bar, from 1
};

// In construction order; `position` gives the order on the menu bar.
constexpr std::array kSubmenus{
    SubmenuSpec{"Window", Role::window, kWindowItems, 5},
    SubmenuSpec{"Help", Role::help, {}, 6},
    SubmenuSpec{"", Role::application, kApplicationItems, 1},
    SubmenuSpec{"File", Role::none, kFileItems, 2},
    SubmenuSpec{"Edit", Role::none, kEditItems, 3},
    SubmenuSpec{"View", Role::none, kViewItems, 4},
};

// The name is text, not a stored label: its own "&" must show.
std::string escape_markers(std::string_view text) {
  // Doubles each "&" so that render_label shows it literally, e.g. a name "R&D" is stored as
  // "R&&D" and rendered "R&D", not as a mnemonic on "D".
  std::string escaped;
  for (const char c : text) {
    if (c == '&') escaped += '&';
    escaped += c;
  }
  return escaped;
}

// Copies a row into an Item; the label stays in stored form, so each platform renders it later.
Item make_item(const ItemSpec& row, const MenuInputs& inputs) {
  Item item{row.kind, std::string(row.label), row.key, row.action, std::nullopt};
  // With an empty application name the label still gets the space, e.g. "Hide ".
  if (row.names_application) {
    item.label += ' ';
    item.label += escape_markers(inputs.application_name);
  }
  // Only the About item carries the panel; every other kind leaves about_panel empty.
  if (row.kind == ItemKind::about) {
    item.about_panel =
        AboutPanel{std::string(inputs.product_name), std::string(inputs.product_version)};
  }
  return item;
}

}  // namespace

// The bar is sized first so that each submenu can be placed by index as it is built; the table's
// positions 1 to 6, each used once, fill every slot.
MenuBar build_standard_menu(const MenuInputs& inputs, const BuildObserver& observe) {
  // Observer calls are skipped when none was given.
  const auto report = [&](const BuildStep& step) {
    if (observe) observe(step);
  };
  MenuBar bar;
  bar.submenus.resize(kSubmenus.size());
  for (const SubmenuSpec& row : kSubmenus) {
    // An empty title, as in the application row, takes the product name.
    Submenu submenu{std::string(row.title.empty() ? inputs.product_name : row.title), row.role, {}};
    for (const ItemSpec& item : row.items) {
      submenu.items.push_back(make_item(item, inputs));
      // After push_back the size is the item's 1-based position, e.g. the third Edit item, a
      // separator, reports 3.
      report({BuildStep::Kind::item, submenu.title, submenu.items.size()});
    }
    // A submenu's step follows all of its items and carries item 0.
    report({BuildStep::Kind::submenu, submenu.title, 0});
    // Window, at position 5, is built first yet lands at index 4; the application menu, built
    // third, lands at index 0.
    bar.submenus[row.position - 1] = std::move(submenu);
  }
  report({BuildStep::Kind::menu_bar, {}, 0});
  return bar;
}

// Walks the stored label once. For "Cu&t", macOS gives "Cut" and GTK gives "Cu_t"; on GTK, "a_b"
// becomes "a__b" so the underscore is not read as a marker.
std::string render_label(std::string_view stored, Platform platform) {
  std::string shown;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    const char c = stored[i];
    if (c == '&') {
      if (i + 1 < stored.size() && stored[i + 1] == '&') {
        shown += '&';
        ++i;
      } else if (platform == Platform::gtk && i + 1 < stored.size()) {
        shown += '_';
      }
    } else if (c == '_' && platform == Platform::gtk) {
      shown += "__";
    } else {
      shown += c;
    }
  }
  return shown;
}

// Services and Hide Others are left out of GTK menus.
bool has_gtk_equivalent(const Item& item) {
  return item.kind != ItemKind::services && item.action != Action::hide_others;
}

std::string gtk_accelerator(const KeyEquivalent& key) {
  // The desktop's full-screen key replaces the Mac's Control+Command+F.
  if (key == key_equivalent(kControl | kCommand, 'f')) return "F11";
  struct Name {
    Modifier modifier;
    std::string_view text;
  };
  // The fixed order sets the modifier sequence, e.g. Shift+Command with "z" gives
  // "<Primary><Shift>z".
  static constexpr Name kNames[] = {
      {kControl, "<Control>"}, {kCommand, "<Primary>"}, {kOption, "<Alt>"}, {kShift, "<Shift>"}};
  std::string accelerator;
  for (const Name& name : kNames) {
    if ((key.modifiers & name.modifier) != 0) accelerator += name.text;
  }
  // The key is appended as stored, which key_equivalent has made lower case for letters.
  accelerator += key.key;
  return accelerator;
}

}  // namespace shell::menu
