// The rules that place the container's windows over one another by kind and
// window-group bits, on made-up windows (no display is used).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/window_order.h"

namespace {

// Made-up windows: only their identity counts.
HWND const DIAGRAM = (HWND)0x10, DIAGRAM2 = (HWND)0x11, GRAPH = (HWND)0x20, CONSOLE = (HWND)0x30,
           CONTROL = (HWND)0x40, SUBSCRIPT = (HWND)0x50, GAME = (HWND)0x60;

// Serves both directions: scene() looks a handle up by comparing its name, and check_rule()
// compares a rule's answer as a name, so a failed case prints "console" rather than an address. A
// null handle reads "top", the answer when there is no window to go behind. A new made-up window
// needs an entry here and in scene()'s list of handles.
std::string name_of(HWND w) {
    if (!w) return "top";
    const struct {
        HWND w;
        const char *name;
    } names[] = {{DIAGRAM, "diagram"}, {DIAGRAM2, "diagram2"}, {GRAPH, "graph"},         {CONSOLE, "console"},
                 {CONTROL, "control"}, {SUBSCRIPT, "subscript"}, {GAME, "game"}};
    for (const auto &n : names)
        if (n.w == w) return n.name;
    // No case expects this text, so a rule that answers with a handle outside the table fails its
    // case.
    return "?";
}

// front first: a window written with a trailing "-" is hidden.
Stacking scene(unsigned char groups, const std::vector<std::string> &front_first, bool game_open = false) {
    Stacking s;
    s.groups = groups;
    s.control = CONTROL;
    s.subscript = SUBSCRIPT;
    // The game window is known to the rules only through the flag; a "game" in the list alone
    // would be just another child.
    s.game = game_open ? GAME : nullptr;
    for (std::string n : front_first) {
        // The empty check comes first because back() on an empty string is undefined. The loop
        // takes each name by value, so dropping the "-" leaves the case's own list as it was.
        const bool hidden = !n.empty() && n.back() == '-';
        if (hidden) n.pop_back();
        // Stays null for a name that name_of() does not give, so the names in a scene must match
        // its table exactly.
        HWND w = nullptr;
        for (HWND c : {DIAGRAM, DIAGRAM2, GRAPH, CONSOLE, CONTROL, SUBSCRIPT, GAME})
            if (name_of(c) == n) w = c;
        // Pushed in list order, so the first child is the front one. "control-" becomes CONTROL,
        // no diagram, not visible; "diagram2" becomes DIAGRAM2, a diagram, visible.
        s.children.push_back(Stacked_child{w, w == DIAGRAM || w == DIAGRAM2, !hidden});
    }
    return s;
}

constexpr unsigned char NONE = 0, PANEL = GROUP_CONTROL_PANEL, SUBS = GROUP_SUBSCRIPT_DIALOG, GROUPS = GROUP_WINDOWS;

// A case of a rule: the scene, the window placed and where it goes.
struct Order_case {
    const char *what;
    unsigned char groups;
    std::vector<std::string> front_first;
    bool game;
    HWND window;
    // Written as name_of() gives it, with "top" for a null answer.
    std::string behind;
};

// The rule is a plain function pointer, so a lambda passed here must capture nothing. A failing
// case does not stop the ones after it.
void check_rule(const std::vector<Order_case> &cases, HWND (*rule)(const Stacking &, HWND)) {
    for (const Order_case &c : cases)
        EXPECT_EQ(name_of(rule(scene(c.groups, c.front_first, c.game), c.window)), c.behind) << c.what;
}

TEST(Window_groups, ADiagramGoesBehindTheLastWindowThatIsNoDiagramWhileWindowGroupsAreOn) {
    // In the first case diagram2 is hindmost but is skipped as a diagram, which leaves console.
    // Hidden windows count under GROUPS, while a docked panel or the game window counts only when
    // shown.
    check_rule(
        {
            {"groups on: behind the hindmost other window", GROUPS, {"diagram", "graph", "console", "diagram2"}, false,
             DIAGRAM, "console"},
            {"a hidden window counts too", GROUPS, {"graph", "diagram", "control-"}, false, DIAGRAM, "control"},
            {"only diagrams: the top", GROUPS, {"diagram2", "diagram"}, false, DIAGRAM, "top"},
            {"no bits, no game: the top", NONE, {"graph", "diagram", "console"}, false, DIAGRAM, "top"},
            {"the docked control panel it stays under", PANEL, {"graph", "control", "diagram"}, false, DIAGRAM,
             "control"},
            {"a hidden docked panel does not count", PANEL, {"graph", "control-", "diagram"}, false, DIAGRAM, "top"},
            {"the hindmost of the docked panels", PANEL | SUBS, {"subscript", "control", "diagram"}, false, DIAGRAM,
             "control"},
            {"a shown game window", NONE, {"game", "graph", "diagram"}, true, DIAGRAM, "game"},
            {"a hidden game window does not count", NONE, {"game-", "graph", "diagram"}, true, DIAGRAM, "top"},
        },
        build_window_behind);
}

TEST(Window_groups, AToolWindowStaysUnderTheDockedPanelsAndTheGameWindow) {
    // The rule takes no window, so the lambda drops the GRAPH of each case. In the second case
    // subscript lies further back than control, but without its SUBS bit it is passed over.
    check_rule(
        {
            {"window groups alone leave tools on top", GROUPS, {"console", "graph", "diagram"}, false, GRAPH, "top"},
            {"the docked control panel", PANEL | GROUPS, {"graph", "control", "subscript"}, false, GRAPH, "control"},
            {"the subscript dialog not docked does not count", PANEL, {"subscript", "graph", "control"}, false, GRAPH,
             "control"},
            {"the hindmost of the two docked panels", PANEL | SUBS, {"control", "subscript"}, false, GRAPH,
             "subscript"},
            {"a hidden docked panel: the top", SUBS, {"subscript-", "graph"}, false, GRAPH, "top"},
            {"the game window", NONE, {"graph", "game"}, true, GRAPH, "game"},
        },
        [](const Stacking &s, HWND) { return tool_window_behind(s); });
}

TEST(Window_groups, APanelGoesBehindTheGameWindowOrTheOtherPanelByTheDockingBits) {
    // The first case sets GROUPS, showing that this bit alone places nothing here. SUBS alone puts
    // the control panel under the subscript dialog; with PANEL set as well it stays on top.
    check_rule(
        {
            {"no bits, no game: the top", GROUPS, {"subscript", "control", "console"}, false, CONSOLE, "top"},
            {"behind the game window", NONE, {"game", "control"}, true, CONTROL, "game"},
            {"the game window itself: the top", NONE, {"game", "control"}, true, GAME, "top"},
            {"a hidden game window: the top", NONE, {"game-", "control"}, true, CONTROL, "top"},
            {"the control panel under the shown subscript dialog", SUBS, {"subscript", "control"}, false, CONTROL,
             "subscript"},
            {"the control panel docked stays on top", PANEL | SUBS, {"subscript", "control"}, false, CONTROL, "top"},
            {"another window under the shown control panel", PANEL, {"control", "console"}, false, CONSOLE,
             "control"},
            {"the subscript dialog under the control panel", PANEL, {"control", "subscript"}, false, SUBSCRIPT,
             "control"},
            {"not while the subscript dialog is docked", SUBS, {"control", "console"}, false, CONSOLE, "top"},
            {"a hidden control panel: the top", PANEL, {"control-", "console"}, false, CONSOLE, "top"},
        },
        control_window_behind);
}

}  // namespace
