// The file-name dialog on the system's own file dialogs.
#include <string>
#include <vector>

#include "dialogs/common/file_dialog.h"
#include "dialogs/window_dialogs.h"
#include "winapi/winapi.h"
#include "winapi/winapi_gdi.h"

// Asks the user for a file name through the system's open or save dialog. The filters become one
// text of description and pattern pairs, each string ended by a null and the whole by one more
// null. That text and the name buffer are locals that the dialog structure only points into, so
// they must live until the call returns.
std::string file_filter_list(const std::vector<File_filter> &filters) {
    std::string list;
    for (const File_filter &f : filters) {
        list += f.description;
        list += '\0';
        list += f.patterns.empty() ? "*" : f.patterns;  // an empty one would end the list
        list += '\0';
    }
    list += '\0';
    return list;
}

bool choose_file_on_window(const File_dialog_request &request, File_dialog_answer *answer) {
    std::string filters = file_filter_list(request.filters);
    std::vector<char> file(4096, 0);
    // At most 4095 characters are copied into the zeroed buffer, so the name stays terminated.
    request.name.copy(file.data(), file.size() - 1);
    OPENFILENAME dialog{};
    dialog.hwndOwner = get_under_window(nullptr);
    dialog.lpstrFilter = request.filters.empty() ? nullptr : filters.c_str();
    dialog.nFilterIndex = request.filters.empty() ? 0 : (uint32_t)request.initial_filter;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = (uint32_t)file.size();
    dialog.lpstrInitialDir = request.folder.empty() ? nullptr : request.folder.c_str();
    dialog.lpstrTitle = request.title.c_str();
    bool save = request.mode == FILE_SAVE || request.mode == FILE_SAVE_ASK || request.mode == FILE_SAVE_TYPED;
    if (!(save ? KestroGetSaveFileName(&dialog) : KestroGetOpenFileName(&dialog))) return false;
    // The answer is written only after acceptance.
    answer->paths = {file.data()};
    answer->filter = request.filters.empty() ? 0 : (int)dialog.nFilterIndex;
    return true;
}
