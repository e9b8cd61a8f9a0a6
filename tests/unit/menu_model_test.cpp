// The standard menu as data: one table of every row a user meets, in the order shown, and the order
// in which the menu is made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "menu_model.h"

namespace shell::menu {
namespace {

constexpr auto S = ItemKind::separator;
constexpr auto A = ItemKind::action;

// One expected item. In stored labels an "&" marks the next letter as the mnemonic: macOS drops it
// and GTK turns it into "_". Close Window appears under both File and Window, while Services and
// Hide Others have no GTK counterpart.
struct Row {
  std::string submenu;
  ItemKind kind;
  std::string stored;     // label as stored
  std::string macos;      // as shown on macOS
  std::string gtk;        // as given to GTK ("_" marks the mnemonic)
  std::string gtk_accel;  // empty: none
  Action action;
  bool on_gtk;  // has a GTK counterpart
};

// clang-format off
const std::vector<Row> kMenu = {
    {"Quillmere", ItemKind::about,    "About Quillmere", "About Quillmere", "About Quillmere", "",                  Action::none,               true},
    {"Quillmere", S, "", "", "", "", Action::none, true},
    {"Quillmere", ItemKind::services, "Services",        "Services",        "Services",        "",                  Action::none,               false},
    {"Quillmere", S, "", "", "", "", Action::none, true},
    {"Quillmere", A, "Hide Quillmere",     "Hide Quillmere",     "Hide Quillmere",      "<Primary>h",        Action::hide,               true},
    {"Quillmere", A, "Hide Others",        "Hide Others",        "Hide Others",         "<Primary><Alt>h",   Action::hide_others,        false},
    {"Quillmere", S, "", "", "", "", Action::none, true},
    {"Quillmere", A, "Quit Quillmere",     "Quit Quillmere",     "Quit Quillmere",      "<Primary>q",        Action::quit,               true},
    {"File",      A, "C&lose Window",      "Close Window",       "C_lose Window",       "<Primary>w",        Action::close_window,       true},
    {"Edit",      A, "Undo",               "Undo",               "Undo",                "<Primary>z",        Action::undo,               true},
    {"Edit",      A, "Redo",               "Redo",               "Redo",                "<Primary><Shift>z", Action::redo,               true},
    {"Edit",      S, "", "", "", "", Action::none, true},
    {"Edit",      A, "Cu&t",               "Cut",                "Cu_t",                "<Primary>x",        Action::cut,                true},
    {"Edit",      A, "&Copy",              "Copy",               "_Copy",               "<Primary>c",        Action::copy,               true},
    {"Edit",      A, "&Paste",             "Paste",              "_Paste",              "<Primary>v",        Action::paste,              true},
    {"Edit",      A, "Select &All",        "Select All",         "Select _All",         "<Primary>a",        Action::select_all,         true},
    {"View",      A, "Toggle Full Screen", "Toggle Full Screen", "Toggle Full Screen",  "F11",               Action::toggle_full_screen, true},
    {"Window",    A, "&Minimize",          "Minimize",           "_Minimize",           "<Primary>m",        Action::minimize,           true},
    {"Window",    A, "Zoom",               "Zoom",               "Zoom",                "",                  Action::zoom,               true},
    {"Window",    S, "", "", "", "", Action::none, true},
    {"Window",    A, "C&lose Window",      "Close Window",       "C_lose Window",       "<Primary>w",        Action::close_window,       true},
};
// clang-format on

const MenuInputs kQuillmere{"Quillmere", "1.0.3", "Quillmere"};

// A single running row index walks every submenu's items against kMenu, so a missing, extra or
// moved item shifts every later row and fails. Help comes last and must be empty.
TEST(StandardMenu, EveryRowInTheOrderShown) {
  const MenuBar bar = build_standard_menu(kQuillmere);
  const std::vector<std::string> titles = {"Quillmere", "File", "Edit", "View", "Window", "Help"};
  const std::vector<Role> roles = {Role::application, Role::none,   Role::none,
                                   Role::none,        Role::window, Role::help};
  ASSERT_EQ(bar.submenus.size(), titles.size());
  std::size_t row = 0;
  for (std::size_t s = 0; s < bar.submenus.size(); ++s) {
    const Submenu& submenu = bar.submenus[s];
    EXPECT_EQ(submenu.title, titles[s]);
    EXPECT_EQ(submenu.role, roles[s]) << submenu.title;
    for (const Item& item : submenu.items) {
      // Stops before reading past the end of kMenu when the menu has extra items.
      ASSERT_LT(row, kMenu.size()) << "extra item " << item.label;
      const Row& want = kMenu[row++];
      SCOPED_TRACE(want.submenu + " / " + want.stored);
      EXPECT_EQ(submenu.title, want.submenu);
      EXPECT_EQ(item.kind, want.kind);
      EXPECT_EQ(item.label, want.stored);
      EXPECT_EQ(render_label(item.label, Platform::macos), want.macos);
      EXPECT_EQ(render_label(item.label, Platform::gtk), want.gtk);
      // An item with no key compares against the empty accelerator.
      EXPECT_EQ(item.key ? gtk_accelerator(*item.key) : "", want.gtk_accel);
      EXPECT_EQ(item.action, want.action);
      EXPECT_EQ(has_gtk_equivalent(item), want.on_gtk);
      // Only the About item carries an about panel.
      EXPECT_EQ(item.about_panel.has_value(), want.kind == ItemKind::about);
    }
  }
  // Catches rows of kMenu that no item consumed.
  EXPECT_EQ(row, kMenu.size()) << "missing items";
  EXPECT_TRUE(bar.submenus.back().items.empty()) << "Help has items of its own";
}

TEST(StandardMenu, KeyEquivalentsOfTheMacKeyboard) {
  const MenuBar bar = build_standard_menu(kQuillmere);
  // Positions follow kMenu: items[5] of the first submenu is Hide Others, and items[0] of the
  // fourth is Toggle Full Screen, whose mac key differs from its GTK F11.
  const Item& hide_others = bar.submenus[0].items[5];
  EXPECT_EQ(hide_others.key, key_equivalent(kOption | kCommand, 'h'));
  const Item& full_screen = bar.submenus[3].items[0];
  EXPECT_EQ(full_screen.key, key_equivalent(kControl | kCommand, 'f'));
  // Meta is taken as Command, and the letter is kept in lower case.
  EXPECT_EQ(key_equivalent(kMeta | kShift, 'Z'), key_equivalent(kCommand | kShift, 'z'));
}

TEST(StandardMenu, AboutPanelCarriesTheProductWhileLabelsCarryTheReportedName) {
  // The first input names the submenu and the about panel, the second is the version, and the
  // third is the name shown in labels. GTK doubles its "_" so it is not taken as a mnemonic, while
  // macOS shows it as is.
  const MenuBar bar = build_standard_menu({"Quillmere", "1.0.3", "qmere_desk"});
  EXPECT_EQ(bar.submenus[0].title, "Quillmere");
  const Item& about = bar.submenus[0].items[0];
  ASSERT_TRUE(about.about_panel.has_value());
  EXPECT_EQ(about.about_panel->name, "Quillmere");
  EXPECT_EQ(about.about_panel->version, "1.0.3");
  EXPECT_EQ(render_label(about.label, Platform::gtk), "About qmere__desk");
  EXPECT_EQ(render_label(bar.submenus[0].items[4].label, Platform::macos), "Hide qmere_desk");
}

// The name is inserted literally, so its "&" is not read as a marker on either platform. An empty
// name leaves "Quit " with its trailing space. items[7] is Quit.
TEST(StandardMenu, ReportedNameIsShownLiterallyOrLeftEmpty) {
  struct Case {
    std::string name;
    std::string quit_macos;
    std::string quit_gtk;
  };
  const std::vector<Case> cases = {
      {"R&D Notes", "Quit R&D Notes", "Quit R&D Notes"},
      {"", "Quit ", "Quit "},
  };
  for (const Case& c : cases) {
    const MenuBar bar = build_standard_menu({"Quillmere", "1.0.3", c.name});
    const Item& quit = bar.submenus[0].items[7];
    EXPECT_EQ(render_label(quit.label, Platform::macos), c.quit_macos) << c.name;
    EXPECT_EQ(render_label(quit.label, Platform::gtk), c.quit_gtk) << c.name;
  }
}

// "&&" yields a literal "&", a single "&" marks the next letter, GTK doubles literal "_", and a
// trailing "&" is dropped. For example, "&&&Both" becomes "&" plus a marked B: "&Both" on macOS
// and "&_Both" on GTK.
TEST(StandardMenu, RenderLabelMarkers) {
  struct Case {
    std::string stored;
    std::string macos;
    std::string gtk;
  };
  const std::vector<Case> cases = {
      {"Save && Close", "Save & Close", "Save & Close"},
      {"&&&Both", "&Both", "&_Both"},
      {"snake_case &item", "snake_case item", "snake__case _item"},
      {"Trailing&", "Trailing", "Trailing"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(render_label(c.stored, Platform::macos), c.macos) << c.stored;
    EXPECT_EQ(render_label(c.stored, Platform::gtk), c.gtk) << c.stored;
  }
}

// Each submenu's items are reported first, numbered from 1, then the submenu itself, and the menu
// bar last. Window and Help are built before Quillmere, File, Edit and View, and Help reports no
// items.
TEST(StandardMenu, MadeInConstructionOrder) {
  std::vector<std::string> seen;
  build_standard_menu(kQuillmere, [&](const BuildStep& step) {
    const std::string title(step.submenu);
    switch (step.kind) {
      case BuildStep::Kind::item:
        seen.push_back(title + " item " + std::to_string(step.item));
        break;
      case BuildStep::Kind::submenu:
        seen.push_back(title);
        break;
      case BuildStep::Kind::menu_bar:
        seen.push_back("menu bar");
        break;
    }
  });
  const std::vector<std::string> expected = {
      "Window item 1",
      "Window item 2",
      "Window item 3",
      "Window item 4",
      "Window",
      "Help",
      "Quillmere item 1",
      "Quillmere item 2",
      "Quillmere item 3",
      "Quillmere item 4",
      "Quillmere item 5",
      "Quillmere item 6",
      "Quillmere item 7",
      "Quillmere item 8",
      "Quillmere",
      "File item 1",
      "File",
      "Edit item 1",
      "Edit item 2",
      "Edit item 3",
      "Edit item 4",
      "Edit item 5",
      "Edit item 6",
      "Edit item 7",
      "Edit",
      "View item 1",
      "View",
      "menu bar",
  };
  EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace shell::menu
