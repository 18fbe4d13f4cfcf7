// Page templates of the install wizard.
#include "installer/wizard/wizard_templates.h"

#include <iterator>

#include "installer/wizard/side_picture.h"

namespace {

// Every visible control builds on these bits; a control without WS_VISIBLE, as in HIDDEN_BUTTON,
// exists and has an id but is not shown.
constexpr uint32_t CHILD = WS_CHILD | WS_VISIBLE;
constexpr uint32_t BUTTON = CHILD | WS_TABSTOP | BS_PUSHBUTTON;
constexpr uint32_t CHECK = CHILD | WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr uint32_t LABEL = CHILD | SS_LEFT;
constexpr uint32_t HIDDEN_BUTTON = WS_CHILD | BS_PUSHBUTTON;

// The picture at the top left of every page (180): the product's band with
// its name.
#define PICTURE {SIDE_PICTURE_CLASS, CHILD, "xxxx", 180, 12, 12, 140, 266}
// The ids 3, 1 and 2 are the values of RESULT_BACK, RESULT_NEXT and RESULT_CANCEL, so page_proc
// can end a page with the button's id as its result. Only the label of the middle button varies.
// The last entry has no comma; the place of use adds one if more follows.
#define BACK_NEXT_CANCEL(next) {"Button", BUTTON, "< Back", 3, 250, 290, 80, 28}, \
                               {"Button", BUTTON | BS_DEFPUSHBUTTON, next, 1, 340, 290, 80, 28}, \
                               {"Button", BUTTON, "Cancel", 2, 430, 290, 80, 28}

// The first page has nowhere to go back to, so it lists its two buttons itself instead of using
// BACK_NEXT_CANCEL.
const Template_control Welcome[] = {
    PICTURE,
    {"Static", LABEL, "Welcome to the xxxx installation.", -1, 170, 20, 330, 24},
    {"Static", LABEL, "This program installs xxxx on this computer. It is strongly recommended that you close "
                      "other programs before you go on.", -1, 170, 60, 330, 60},
    {"Static", LABEL, "Press Next to continue, or Cancel to leave without installing xxxx.", -1, 170, 140, 330, 40},
    {"Button", BUTTON | BS_DEFPUSHBUTTON, "Next >", 1, 340, 290, 80, 28},
    {"Button", BUTTON, "Cancel", 2, 430, 290, 80, 28},
};
// "Yes >" and "No" are Next and Cancel under other names: they keep ids 1 and 2, so declining the
// licence cancels the wizard. The edit field 1002 is read-only and gets its text when the page
// opens.
const Template_control Agreement[] = {
    PICTURE,
    {"Static", LABEL, "Please read the licence agreement.", -1, 170, 12, 340, 20},
    {"Edit", CHILD | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY, "", 1002, 170, 38, 340, 208},
    {"Static", LABEL, "I accept the terms of this agreement", -1, 170, 256, 330, 20},
    {"Button", BUTTON, "< Back", 3, 250, 290, 80, 28},
    {"Button", BUTTON | BS_DEFPUSHBUTTON, "Yes >", 1, 340, 290, 80, 28},
    {"Button", BUTTON, "No", 2, 430, 290, 80, 28},
};
// Both folder pages share these controls and ids, which lets init_folder_page and page_proc treat
// them alike. 1003 holds the path and 1004 opens the chooser; the empty labels 1036 and 1025
// receive the space required and available when the page opens.
#define FOLDER_PAGE(what) \
    PICTURE, \
    {"Static", LABEL, what, -1, 170, 20, 340, 44}, \
    {"Static", LABEL, "Target directory:", -1, 170, 74, 200, 20}, \
    {"Edit", CHILD | WS_BORDER | WS_TABSTOP, "", 1003, 170, 96, 250, 28}, \
    {"Button", BUTTON, "Choose...", 1004, 430, 96, 80, 28}, \
    {"Static", LABEL, "Space required:", -1, 170, 150, 120, 20}, \
    {"Static", LABEL, "", 1036, 300, 150, 210, 20}, \
    {"Static", LABEL, "Space available:", -1, 170, 176, 120, 20}, \
    {"Static", LABEL, "", 1025, 300, 176, 210, 60}, \
    BACK_NEXT_CANCEL("Next >")
const Template_control Program_dir[] = {FOLDER_PAGE("xxxx will be installed in this folder.")};
const Template_control Support_dir[] = {FOLDER_PAGE("The models and samples of xxxx will be put in this folder.")};
// Lists the controls for all products; init_components hides those no component refers to by
// check_id or path_id. For that to work, a new box or button needs an id of at least 117 other
// than 118 and 180. The label of a component's box is only a starting text, replaced through
// sized_label with the component's real size.
const Template_control Components[] = {
    PICTURE,
    {"Button", CHECK, "Kestro Program (2 Meg)", 117, 170, 10, 250, 22},
    {"Button", CHECK, "(double precision)", 118, 190, 32, 230, 22},
    {"Button", CHECK, "Help files (8 Meg)", 119, 170, 54, 250, 22},
    {"Button", BUTTON, "Directory...", 130, 430, 54, 80, 22},
    {"Button", CHECK, "User's Guide Models (3 Meg)", 129, 170, 76, 250, 22},
    {"Button", BUTTON, "Directory...", 151, 430, 76, 80, 22},
    {"Button", CHECK, "Modeling Guide Models (.3 Meg)", 150, 170, 98, 250, 22},
    {"Button", BUTTON, "Directory...", 122, 430, 98, 80, 22},
    {"Button", CHECK, "Other Sample Models (1 Meg)", 121, 170, 120, 250, 22},
    {"Button", BUTTON, "Directory...", 159, 430, 120, 80, 22},
    {"Button", CHECK, "Dynamic Data Exchange Examples (.1 Meg)", 158, 170, 142, 250, 22},
    {"Button", CHECK, "ODBC Database Examples (1 Meg)", 162, 170, 164, 250, 22},
    {"Button", BUTTON, "Directory...", 163, 430, 164, 80, 22},
    {"Button", CHECK, "External function and compiled simulation support (.2 Meg)", 127, 170, 186, 250, 22},
    {"Button", BUTTON, "Directory...", 128, 430, 186, 80, 22},
    {"Button", CHECK, "Kestro DLLs and supporting files (3 Meg)", 160, 170, 208, 250, 22},
    {"Button", BUTTON, "Directory...", 161, 430, 208, 80, 22},
    {"Button", CHECK, "Reset Initialization Settings", 123, 170, 230, 250, 22},
    BACK_NEXT_CANCEL("Next >"),
};
// Picking an entry in the list 1006 copies it into the edit field 1005, and only that field is
// read on Next. "Install" is again id 1, so the page ends like any other.
const Template_control Group[] = {
    PICTURE,
    {"Static", LABEL, "Group to add to:", -1, 170, 16, 200, 20},
    {"Edit", CHILD | WS_BORDER | WS_TABSTOP, "", 1005, 170, 38, 340, 28},
    {"Static", LABEL, "Existing Groups", -1, 170, 76, 200, 20},
    {"Listbox", CHILD | WS_BORDER | WS_VSCROLL | WS_TABSTOP, "", 1006, 170, 98, 340, 140},
    {"Button", CHECK, "Install Shortcut on Desktop", 1038, 170, 248, 330, 24},
    BACK_NEXT_CANCEL("Install"),
};
// No button is visible, because the page ends when the install thread does. The bar class has to
// be registered before this template is built; 1009 shows the files done and 1008 the current
// file.
const Template_control Progress[] = {
    PICTURE,
    {"Static", LABEL, "Installing xxxx...", -1, 170, 20, 330, 24},
    {"Static", LABEL, "Total Files", -1, 170, 70, 330, 20},
    {"Kestro_install_bar", CHILD, "", 1009, 170, 94, 340, 22},
    {"Static", LABEL, "Current File", -1, 170, 140, 330, 20},
    {"Kestro_install_bar", CHILD, "", 1008, 170, 164, 340, 22},
    {"Button", HIDDEN_BUTTON, "", 1, 0, 0, 1, 1},
    {"Button", HIDDEN_BUTTON, "", 2, 0, 0, 1, 1},
    {"Button", HIDDEN_BUTTON, "", 1014, 0, 0, 1, 1},
    {"Button", HIDDEN_BUTTON, "", 1015, 0, 0, 1, 1},
};
// "Start" has id 1, so it ends the page as RESULT_NEXT, while 5 and 1035 match RESULT_README and
// RESULT_CLOSE. finish_init fills 1033 and 1034 and hides what does not apply to the product.
const Template_control Finish[] = {
    PICTURE,
    {"Static", LABEL, "xxxx has been installed.", -1, 170, 20, 330, 24},
    {"Static", LABEL, "Made by:", FINISH_MAKER_LABEL, 170, 60, 70, 24},
    {"Static", LABEL, "", 1033, 244, 60, 256, 24},
    {"Static", LABEL, "", 1034, 170, 96, 330, 150},
    {"Button", BUTTON, "View Readme Notes", 5, 160, 290, 134, 28},
    {"Button", BUTTON | BS_DEFPUSHBUTTON, "Start xxxx", 1, 300, 290, 144, 28},
    {"Button", BUTTON, "Close", 1035, 450, 290, 60, 28},
};

// Takes the count from the table itself, so adding a control needs no second change. The table
// must be a real array, as std::size does not accept a pointer.
#define PAGE(id, caption, table) {id, caption, table, (int)std::size(table)}
// Found by id, so the order here has no effect; the order of the pages comes from Page_templates.
const Page_template Templates[] = {
    PAGE(102, "xxxx Setup", Welcome),        PAGE(103, "xxxx Licence Agreement", Agreement),
    PAGE(105, "xxxx Program Folder", Program_dir), PAGE(111, "xxxx Models Folder", Support_dir),
    PAGE(106, "xxxx Components", Components), PAGE(107, "xxxx Program Group", Group),
    PAGE(108, "Installing xxxx", Progress),  PAGE(109, "xxxx Setup Complete", Finish),
};

}  // namespace

// Returns a pointer into the constant table, valid for the whole run and not to be freed, or null
// for an unknown id.
const Page_template *page_template(int id) {
    for (const Page_template &t : Templates)
        if (t.id == id) return &t;
    return nullptr;
}

// Makes the window and its controls but does not run it; the caller owns the result and destroys
// it. Null means an unknown template or a window that could not be created. Texts still hold
// "xxxx" here and are replaced when the page gets WM_INITDIALOG.
HWND build_page(int template_id, WNDPROC procedure, HWND owner) {
    const Page_template *t = page_template(template_id);
    if (!t) return nullptr;
    HWND page = vwin_create_empty_dialog(-1, owner, procedure, WS_CAPTION | WS_SYSMENU | KS_TOP_FRAME, t->caption,
                                         200, 120, PAGE_WIDTH, PAGE_HEIGHT, 2);
    if (!page) return nullptr;
    // Controls are added in table order. The tables list an edit field ahead of the buttons, so
    // that it is the first stop on pages with something to type.
    for (int i = 0; i < t->count; i++) {
        const Template_control &c = t->controls[i];
        vwin_add_dialog_element(page, c.cls, c.style, c.text, c.id, c.x, c.y, c.width, c.height);
    }
    // Goes before the centring, which needs the window's final outer size.
    vwin_set_client_size(page, PAGE_WIDTH, PAGE_HEIGHT);  // the client area is the template's size
    // The wizard's only window: in the middle of the screen, each page where
    // the one before it stood.
    vwin_centre_on_screen(page);
    return page;
}
