// Following the text links of diagram words.
#include "sketch/sketch_links.h"

#include <string.h>
#include <strings.h>

#include "engine/run_inputs.h"
#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "runtime/trust.h"
#include "shell/live_sim.h"
#include "shell/main_menu.h"
#include "shell/startup.h"
#include "shell/toolset_file.h"

namespace {

// File types by ending (the endings table's order).
enum { ENDING_MODEL = 1, ENDING_CHANGES = 3, ENDING_TOOLSET = 20, ENDING_GAME = 26, ENDING_SKETCH_TOOLSET = 27,
       ENDING_PACKAGE = 34, ENDING_APP_PACKAGE = 35 };
constexpr int OPEN_MODEL_COMMAND = 524;

}  // namespace

Text_link sketch_text_link(const std::string &text, const std::string &dir) {
    Text_link link;
    size_t bar = text.find('|');
    if (bar == std::string::npos || bar == 0) return link;
    std::string target = text.substr(0, bar);
    if (target.find("://") != std::string::npos) {
        // Only the addresses the desktop's opener may be given: a file: or
        // other scheme could start a program.
        if (address_may_open(target)) {
            link.kind = LINK_WEB;
            link.target = target;
        }
        return link;
    }
    switch (_get_file_type(target.c_str(), -1)) {
    case ENDING_MODEL:
    case ENDING_PACKAGE:
    case ENDING_APP_PACKAGE: link.kind = LINK_MODEL; break;
    case ENDING_CHANGES: link.kind = LINK_CHANGES; break;
    case ENDING_TOOLSET: link.kind = LINK_TOOLSET; break;
    case ENDING_SKETCH_TOOLSET: link.kind = LINK_SKETCH_TOOLSET; break;
    case ENDING_GAME: link.kind = LINK_GAME_CHANGES; break;
    default: return link;
    }
    link.target = target[0] == '/' ? target : dir + target;
    return link;
}

int follow_text_link(const Text_link &link) {
    switch (link.kind) {
    case LINK_WEB: return g_open_document(link.target) == 0 ? 1 : 0;
    case LINK_MODEL: {
        // As the File menu opens a model: live simulation and unsaved
        // changes are asked about first.
        Open_request request;
        request.name = link.target;
        set_open_request(&request);
        _do_main_menu(OPEN_MODEL_COMMAND);
        set_open_request(nullptr);
        return 1;
    }
    case LINK_CHANGES: {
        if (!add_changes_file(link.target.c_str())) return 0;
        // A live simulation shows the changes at once.
        if (live_thread_running()) live_restart();
        return 1;
    }
    case LINK_TOOLSET:
    case LINK_SKETCH_TOOLSET:
        _clear_workbench(workbench_toolset());
        return _read_toolset(workbench_toolset(), link.target.c_str(), link.kind == LINK_SKETCH_TOOLSET) > 0;
    case LINK_GAME_CHANGES: {
        // Game decisions count only while a game is under way.
        if (GV.game_state != 2 && GV.game_state != 4) return 0;
        std::string list = link.target;
        return rd_chg(&list[0], nullptr, 3, 0) ? 1 : 0;
    }
    default: return 0;
    }
}
