#!/usr/bin/env python3
"""Checks that each folder includes only headers of its own layer and below.

The layers, lowest first, follow what uses what:

    runtime < model/store < model/text < model/analysis < model/codegen <
    model < rundata < engine < analysis < tools/text < winapi <
    dialogs/common < shell < dialogs < tools/graphic < sketch < screens <
    installer

The model compiler's stages count as layers of their own (model/ itself
holds only the header through which the others reach the store). The run
data format and its readers sit below the engine that writes runs; the
text tools' logic (tables, stats, trees, axis scales, time labels) needs
no window and sits below the window layer; dialogs/common holds the
questions, progress and file-name dialogs every window part uses, below
the shell, while the dialogs proper sit above it.

A file that includes a header of a folder above its own is a back-edge.
The few the code needs are listed in EXCEPTIONS, each with its reason; any
other back-edge is an error (exit status 1), so that a new one is either
removed or argued for here.

    devtools/include_back_edges.py [--files] [source root]
"""
import os
import re
import sys
from collections import defaultdict

LAYERS = ["runtime", "model/store", "model/text", "model/analysis", "model/codegen", "model",
          "rundata", "engine", "analysis", "tools/text", "winapi", "dialogs/common", "shell", "dialogs",
          "tools/graphic", "sketch", "screens", "installer"]
# (including file, included header or folder prefix): why the lower layer
# may reach up there.
EXCEPTIONS = [
    # Opening a package registers the compiled model and plug-in libraries
    # it carries.
    ("runtime/package.cpp", "model/store/container.h"),
    ("runtime/package.cpp", "engine/plugin.h"),
    # A package of the other byte order is rewritten with its model and run
    # members converted by the store's byte-order repair.
    ("runtime/package_native.cpp", "model/store/byte_order.h"),
    # The byte-order repair of run data files follows the run-file layout.
    ("model/store/byte_order_runs.cpp", "rundata/kdf_format.h"),
    # The store's table of calls into its neighbours names their entries.
    ("model/store/neighbours.cpp", "model/analysis/analysis.h"),
    # Units text prints the unit algebra's working expressions.
    ("model/text/units_text.cpp", "model/analysis/units_expr.h"),
    # Plug-ins ask the model about loaded runs too.
    ("model/analysis/model_query.cpp", "rundata/rundata.h"),
    # Code generation writes the instruction layout the interpreter defines.
    ("model/codegen/instr_gen.cpp", "engine/interp.h"),
    # Restarting a run puts the delay records back.
    ("rundata/restart_readers.cpp", "engine/delays.h"),
    # The run's hooks are filled with the sensitivity, payoff and Kalman
    # services, which are built on the engine.
    ("engine/run_inputs_hooks.cpp", "analysis/"),
    ("engine/exog_run.cpp", "analysis/payoff.h"),
    # The main window, its menu, toolbar and start-up open the dialogs, the
    # tools window and the sketch, which are built on the shell.
    ("shell/main_menu.cpp", "dialogs/"),
    ("shell/main_menu.cpp", "sketch/sketch_window.h"),
    ("shell/main_menu.cpp", "tools/graphic/custom_show.h"),
    ("shell/main_menu.cpp", "tools/graphic/tool_instance.h"),
    ("shell/data_commands.cpp", "dialogs/interactive_changes.h"),
    ("shell/sim_dispatch.cpp", "dialogs/run_setup_dialogs.h"),
    ("shell/sim_dispatch.cpp", "dialogs/run_options.h"),
    # The selection window is a text window of the output tools.
    ("shell/selection_window.cpp", "tools/graphic/"),
    ("shell/main_window.cpp", "dialogs/"),
    ("shell/main_window.cpp", "tools/graphic/"),
    ("shell/main_window.cpp", "sketch/"),
    ("shell/startup.cpp", "dialogs/global_options.h"),
    ("shell/toolbar.cpp", "dialogs/"),
    ("shell/toolbar_fields.cpp", "sketch/sketch_window.h"),
    # Reading a model that a diagram shows brings that diagram forward.
    ("shell/model_reading.cpp", "sketch/sketch_window.h"),
    ("shell/window_calls.cpp", "dialogs/window_dialogs.h"),
    # The control panel's run lists are shown again when the runs list changes.
    ("shell/window_calls.cpp", "dialogs/control_panel.h"),
    # The order of the container's windows keeps the tool windows and the
    # diagrams under the panels the window-group bits name.
    ("shell/window_order.cpp", "dialogs/control_panel.h"),
    ("shell/window_order.cpp", "dialogs/subscript_panel.h"),
    # The tool windows' Edit menu is loaded from the resources as the
    # dialogs load menus.
    ("shell/menu_forms.cpp", "dialogs/window_dialogs.h"),
    # Plug-ins ask for the names of the model's custom graphs.
    ("shell/plugin_queries.cpp", "tools/graphic/custom_defs.h"),
    # A run under way updates the graphs that follow it.
    ("shell/sim_dispatch.cpp", "tools/graphic/graph_wip.h"),
    ("shell/sim_dispatch_windows.cpp", "tools/graphic/graph_wip.h"),
    # A run's end re-shows the tools that windowed words of a diagram show.
    ("shell/sim_dispatch_windows.cpp", "tools/graphic/tool_instance.h"),
    # The game window and the reality-check window are dialogs that the
    # simulation commands open; a reality check's report goes to a text
    # window of the output tools, its comparisons to graph windows.
    ("shell/game_window.cpp", "dialogs/"),
    ("shell/plausitest_window.cpp", "dialogs/"),
    ("shell/plausitest_window.cpp", "tools/graphic/"),
    # The control panel's choices are handed over as the graph's settings.
    ("dialogs/panel_choices.h", "tools/graphic/graph.h"),
]
SOURCE_ENDINGS = (".cpp", ".h", ".inc", ".hpp", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def layer_of(path):
    """The index of the subsystem folder that holds path (relative to the
    root), or None for a folder outside the layers."""
    best = None
    for i, folder in enumerate(LAYERS):
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(LAYERS[best]):
                best = i
    return best


def excepted(rel, header):
    """The exception that allows rel to include header, or None."""
    for source, target in EXCEPTIONS:
        if rel == source and (header == target or (target.endswith("/") and header.startswith(target))):
            return (source, target)
    return None


def back_edges(root):
    """Every back-edge as (including file, line number, header, its layer,
    the header's layer)."""
    found = []
    for i, folder in enumerate(LAYERS):
        top = os.path.join(root, folder)
        for dirpath, _, files in os.walk(top):
            for name in sorted(files):
                if not name.endswith(SOURCE_ENDINGS):
                    continue
                full = os.path.join(dirpath, name)
                rel = os.path.relpath(full, root)
                if layer_of(rel) != i:
                    continue  # a nested folder that is a layer of its own
                with open(full, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = layer_of(m.group(1))
                        if target is not None and target > i:
                            found.append((rel, number, m.group(1), i, target))
    return found


def main(argv):
    show_files = "--files" in argv
    rest = [a for a in argv if a != "--files"]
    root = rest[0] if rest else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    found = back_edges(root)
    used = set()
    unexpected = []
    pairs = defaultdict(list)
    for rel, number, header, low, high in found:
        rule = excepted(rel, header)
        if rule:
            used.add(rule)
        else:
            unexpected.append(f"{rel}:{number}: includes {header} ({LAYERS[low]} is below {LAYERS[high]})")
        pairs[(low, high)].append(f"{rel}:{number}: {header}" + ("" if rule else "   <- not allowed"))
    for (low, high) in sorted(pairs):
        print(f"{LAYERS[low]} -> {LAYERS[high]}: {len(pairs[(low, high)])}")
        if show_files:
            for line in sorted(pairs[(low, high)]):
                print(f"    {line}")
    for source, target in EXCEPTIONS:
        if (source, target) not in used and os.path.exists(os.path.join(root, source)):
            print(f"note: the exception {source} -> {target} is no longer needed")
    if unexpected:
        print("back-edges outside the exceptions:", file=sys.stderr)
        for line in unexpected:
            print("    " + line, file=sys.stderr)
        return 1
    print("no back-edges outside the exceptions" if found else "no back-edges")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
