// Window classes and the map from wx windows back to window handles. The
// class table is small and sorted by name (case-insensitive); eight built-in
// classes stand for the standard controls, and each registered class gets
// the next class kind. The reverse map is an array of handles sorted by the
// address of their wx window, searched by bisection on every wx event.
#include <stdlib.h>
#include <string.h>

#include "runtime/errors.h"
#include "runtime/utf8.h"
#include "winapi/winapi_internal.h"

namespace {

constexpr int MAX_WCLASS = 50;
tagKestroWNDCLASS *Wclass_list;
int N_wclass;

const struct {
    const char *name;
    uint32_t kind;
} Builtin_classes[] = {
    {"Bitmap", CLASS_BITMAP},   {"Button", CLASS_BUTTON}, {"Combobox", CLASS_COMBOBOX},
    {"Edit", CLASS_EDIT},       {"Listbox", CLASS_LISTBOX}, {"Scrollbar", CLASS_SCROLLBAR},
    {"Static", CLASS_STATIC},   {"vtab_control", CLASS_TAB},
};

bool load_classes() {
    if (Wclass_list) return true;
    Wclass_list = (tagKestroWNDCLASS *)calloc(MAX_WCLASS, sizeof *Wclass_list);
    if (!Wclass_list) return false;
    for (const auto &b : Builtin_classes) {
        tagKestroWNDCLASS &c = Wclass_list[N_wclass++];
        c.lpszClassName = strdup(b.name);
        c.class_kind = b.kind;
    }
    return true;
}

// Index of the class or, when absent, where it would be inserted (as ~index).
int search(const char *name) {
    int lo = 0, hi = N_wclass - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = str_nc_cmp(name, Wclass_list[mid].lpszClassName);
        if (c == 0) return mid;
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return ~lo;
}

HWND *Kestro_window_list;
int Num_kestro_windows;
int Window_list_capacity;

wxWindow *key_of(HWND h) {
    tag_window *w = window_record(h);
    return w ? w->wx_window : nullptr;
}

// Position of wx_window in the map, or where it belongs (as ~position).
int map_search(wxWindow *wx_window) {
    int lo = 0, hi = Num_kestro_windows - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        wxWindow *k = key_of(Kestro_window_list[mid]);
        if (k == wx_window) return mid;
        if ((uintptr_t)k < (uintptr_t)wx_window)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return ~lo;
}

}  // namespace

tagKestroWNDCLASS *mw_find_class(const char *name, const tagKestroWNDCLASS *record) {
    if (!name || !load_classes()) return nullptr;
    int at = search(name);
    if (at >= 0) return &Wclass_list[at];
    if (!record) return nullptr;
    if (N_wclass >= MAX_WCLASS) {
        v_error(9, "Increase MAX_WCLASS");
        return nullptr;
    }
    at = ~at;
    memmove(&Wclass_list[at + 1], &Wclass_list[at], (N_wclass - at) * sizeof *Wclass_list);
    Wclass_list[at] = *record;
    Wclass_list[at].lpszClassName = strdup(name);
    N_wclass++;
    Wclass_list[at].class_kind = N_wclass;
    return &Wclass_list[at];
}

void window_classes_clear() {
    for (int i = 0; i < N_wclass; i++) free((void *)Wclass_list[i].lpszClassName);
    free(Wclass_list);
    Wclass_list = nullptr;
    N_wclass = 0;
}

int KestroRegisterClass(const tagKestroWNDCLASS *record) {
    ON_UI_THREAD(KestroRegisterClass, record);
    return record && mw_find_class(record->lpszClassName, record) ? 1 : 0;
}

int KestroUnregisterClass(const char *name, HINSTANCE) {
    ON_UI_THREAD(KestroUnregisterClass, name, (HINSTANCE) nullptr);
    return mw_find_class(name, nullptr) ? 1 : 0;
}

int KestroGetClassInfo(HINSTANCE, const char *name, tagKestroWNDCLASS *out) {
    ON_UI_THREAD(KestroGetClassInfo, (HINSTANCE) nullptr, name, out);
    tagKestroWNDCLASS *c = mw_find_class(name, nullptr);
    if (!c || !out) return 0;
    *out = *c;
    return 1;
}

int get_class_name(HWND window, char *buffer, int size) {
    ON_UI_THREAD(get_class_name, window, buffer, size);
    tag_window *w = window_record(window);
    if (!w || !buffer || size < 1 || !load_classes()) return 0;
    for (int i = 0; i < N_wclass; i++) {
        if (Wclass_list[i].class_kind != w->class_kind) continue;
        int n = (int)strlen(Wclass_list[i].lpszClassName);
        if (n > size - 1) n = size - 1;
        memcpy(buffer, Wclass_list[i].lpszClassName, n);
        buffer[n] = 0;
        return n;
    }
    return 0;
}

HWND KestroGetHWNDFromwxWin(wxWindow *wx_window, HWND handle, int remove) {
    if (!wx_window) return nullptr;
    int at = map_search(wx_window);
    if (remove) {
        if (at < 0) return nullptr;
        memmove(&Kestro_window_list[at], &Kestro_window_list[at + 1],
                (Num_kestro_windows - at - 1) * sizeof(HWND));
        if (--Num_kestro_windows == 0) {
            free(Kestro_window_list);
            Kestro_window_list = nullptr;
            Window_list_capacity = 0;
        }
        return handle;
    }
    if (!handle) return at >= 0 ? Kestro_window_list[at] : nullptr;
    if (at >= 0) return Kestro_window_list[at];
    if (Num_kestro_windows == Window_list_capacity) {
        auto *grown = (HWND *)realloc(Kestro_window_list, (Window_list_capacity + 1000) * sizeof(HWND));
        if (!grown) return nullptr;
        Kestro_window_list = grown;
        Window_list_capacity += 1000;
    }
    at = ~at;
    memmove(&Kestro_window_list[at + 1], &Kestro_window_list[at], (Num_kestro_windows - at) * sizeof(HWND));
    Kestro_window_list[at] = handle;
    Num_kestro_windows++;
    return handle;
}

int reverse_map_count() { return Num_kestro_windows; }
int reverse_map_capacity() { return Window_list_capacity; }
