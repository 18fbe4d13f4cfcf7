// The custom screen file reader: the keyword table, the text form's lines
// and fields, the alias table and the release of the screen list. The
// binary form is read in screen_file_binary.cpp.
#include "screens/screen_file.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "dialogs/global_options.h"
#include "model/store/container.h"
#include "runtime/continued_lines.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/handle_ids.h"
#include "runtime/threads.h"
#include "runtime/utf8.h"
#include "runtime/vfile.h"
#include "screens/dispatcher.h"
#include "screens/screen_file_internal.h"
#include "screens/screen_lock.h"

// Both look-ups below walk the whole array, so SCREEN_KEYWORD_COUNT has to grow with the entries:
// a larger count leaves zeroed entries at the end, a smaller one does not compile.
const ScreenObjectType screen_keywords[SCREEN_KEYWORD_COUNT] = {
    {"!Comment", SO_COMMENT}, {"ANYKEY", SO_ANYKEY}, {"BITMAP", SO_BITMAP}, {"BRANCH", SO_BRANCH},
    {"BUTTON", SO_BUTTON}, {"CALLBACK", SO_CALLBACK}, {"CLOSESCREEN", SO_CLOSESCREEN},
    {"COLORCIRCLE", SO_COLORCIRCLE}, {"COLORRECT", SO_COLORRECT}, {"COMMAND", SO_COMMAND},
    {"CONDITIONAL", SO_CONDITIONAL}, {"DATEVAR", SO_DATEVAR}, {"EDATEVAR", SO_EDATEVAR}, {"GAUGE", SO_GAUGE},
    {"GRAPHVAR", SO_GRAPHVAR}, {"LINE", SO_LINE}, {"LISTVAR", SO_LISTVAR}, {"MODRUNNAME", SO_MODRUNNAME},
    {"MODTABLE", SO_MODTABLE}, {"MODVAR", SO_MODVAR}, {"PROMPT", SO_PROMPT}, {"RADIO1VAR", SO_RADIO1VAR},
    {"RADIOVAR", SO_RADIOVAR}, {"RECTANGLE", SO_RECTANGLE}, {"RUNNAME", SO_RUNNAME}, {"SETWB", SO_SETWB},
    {"SHOWCOMPANY", SO_SHOWCOMPANY}, {"SHOWDATEVAR", SO_SHOWDATEVAR}, {"SHOWEDATEVAR", SO_SHOWEDATEVAR},
    {"SHOWUSER", SO_SHOWUSER}, {"SHOWVAR", SO_SHOWVAR}, {"SKETCH", SO_SKETCH}, {"SLIDEVAR", SO_SLIDEVAR},
    {"SLIDEVARTIE", SO_SLIDEVARTIE}, {"SWITCHVAR", SO_SWITCHVAR}, {"TEXTMENU", SO_TEXTMENU},
    {"TEXTONLY", SO_TEXTONLY}, {"TIMER", SO_TIMER}, {"TOOL", SO_TOOL}, {"WBVAR", SO_WBVAR},
    {"WIPTOOL", SO_WIPTOOL},
};

// Letter case is ignored, so "button" and "BUTTON" give the same type; -1 means no such keyword,
// which screen_line tests as a negative type.
int screen_keyword_type(const char *keyword) {
    for (const ScreenObjectType &k : screen_keywords)
        if (strcasecmp(k.keyword, keyword) == 0) return k.type;
    return -1;
}

const char *screen_type_keyword(int type) {
    for (const ScreenObjectType &k : screen_keywords)
        if (k.type == type) return k.keyword;
    return nullptr;
}

namespace {

// Screen files larger than this are refused as damaged.
constexpr size_t MAX_SCREEN_FILE = 16u << 20;

struct Alias {
    char name[15];
    char target[15];
};
std::vector<Alias> aliases;

// Clears all 15 bytes and copies at most 14, so the result always ends in a NUL and longer names
// are cut. Screen names, alias names and object targets all pass through here and are therefore
// cut alike.
void copy_name(char *out, const char *text) {
    memset(out, 0, 15);
    memcpy(out, text, strnlen(text, 14));
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Types whose text holds a help text after its first bar.
bool has_help_text(int type) {
    switch (type) {
    case SO_BUTTON: case SO_MODVAR: case SO_MODRUNNAME: case SO_SWITCHVAR: case SO_SLIDEVAR: case SO_DATEVAR:
    case SO_EDATEVAR: case SO_RADIOVAR: case SO_RADIO1VAR: case SO_LISTVAR: case SO_MODTABLE: return true;
    default: return false;
    }
}

// Types whose command is checked while the file is read.
bool has_checked_command(int type) {
    switch (type) {
    case SO_COMMAND: case SO_TEXTMENU: case SO_BUTTON: case SO_ANYKEY: case SO_TOOL: case SO_SETWB:
    case SO_WIPTOOL: case SO_CLOSESCREEN: case SO_BRANCH: case SO_CALLBACK: case SO_TIMER: return true;
    default: return false;
    }
}

// A backslash and three decimal digits become the byte they number.
void unescape_decimal(char *text) {
    char *out = text;
    for (const char *p = text; *p;) {
        if (p[0] == '\\' && isdigit((unsigned char)p[1]) && isdigit((unsigned char)p[2]) &&
            isdigit((unsigned char)p[3])) {
            int v = (p[1] - '0') * 100 + (p[2] - '0') * 10 + (p[3] - '0');
            *out++ = (char)(v & 0xFF);
            p += 4;
            // A NUL made this way would end the text: keep what follows out too.
            if ((v & 0xFF) == 0) break;
        } else {
            *out++ = *p++;
        }
    }
    *out = 0;
}

// Offset 0 stands for "no text", so an empty field takes no space in the block.
uint32_t store_text(Block_slot block, const char *text) {
    return *text ? _hblk_alloc_strcpy(block, text) : 0;
}

}  // namespace

// Cuts one field out of a comma-separated line by writing NULs into it, so the caller must pass
// text it may change. *cursor is moved to the start of the field, past blanks and an opening
// quote; the return value is the start of the next field, or null when this was the last. For "10
// , 20" the cursor ends on "10" and the result points at "20".
char *get_next_comma_token(char **cursor) {
    char *p = *cursor;
    while (*p == ' ' || *p == '\t' || *p == '\n') p++;
    if (!*p) return nullptr;
    char *search = p;
    bool quoted = false;
    if (*p == '"') {
        // The closing quote is the first one followed (after blanks) by a
        // comma or the end; without one the quote belongs to the field.
        for (char *q = p + 1; (q = strchr(q, '"')); q++) {
            char *after = q + 1;
            while (is_blank(*after)) after++;
            if (*after == ',' || !*after) {
                *q = 0;
                p++;
                search = after;
                quoted = true;
                break;
            }
        }
    }
    *cursor = p;
    char *comma = strchr(search, ',');
    if (!comma) return nullptr;
    // Blanks before the comma are trimmed only for unquoted fields; quoted ones keep their inner
    // blanks, and their end was already set at the closing quote. A last field, with no comma
    // after it, is not trimmed.
    if (!quoted) {
        char *end = comma;
        while (end > p && (end[-1] == ' ' || end[-1] == '\t')) end--;
        *end = 0;
    }
    *comma = 0;
    char *next = comma + 1;
    while (*next == ' ' || *next == '\t' || *next == '\n') next++;
    // A remark after the last comma ends the fields: in "10, 20, !note" the field 20 is returned
    // as the last one.
    if (!*next || *next == '!' || *next == '{') return nullptr;
    return next;
}

// Turns each backslash-quote pair into a plain quote, in place, and leaves other backslashes
// alone. It returns its argument so that the call can stand inside store_text.
char *sq_unescape(char *text) {
    char *first = strstr(text, "\\\"");
    if (!first) return text;
    char *out = first;
    for (const char *p = first; *p;) {
        if (p[0] == '\\' && p[1] == '"') {
            *out++ = '"';
            p += 2;
        } else {
            *out++ = *p++;
        }
    }
    *out = 0;
    return text;
}

// Clamps to the limit on either side instead of letting a huge number wrap when it is narrowed to
// 32 bits.
int32_t screen_coordinate(int64_t value) {
    if (value > SCREEN_COORDINATE_LIMIT) return SCREEN_COORDINATE_LIMIT;
    if (value < -SCREEN_COORDINATE_LIMIT) return -SCREEN_COORDINATE_LIMIT;
    return (int32_t)value;
}

// Fills an object from the fields behind its keyword, in fixed order: text, x, y, width, height,
// key and font, value, command, target. Fields left out stay 0 from the memset, and fields past
// the ninth are ignored. For a BUTTON, "Go|Start it,10,20,30,5,G" gives text "Go", help "Start
// it", x 10, y 20, width 30, height 5 and key "G". The object's texts are stored as offsets into
// block, and rest is cut up on the way.
void string2scrobj(ScreenObject *object, Block_slot block, int type, char *rest, const Font_desc *screen_font,
                   int check) {
    memset(object, 0, sizeof *object);
    object->type = (uint8_t)type;
    if (!rest) return;
    char *field = rest;
    char *next = get_next_comma_token(&field);
    if (!next) return;  // the text is stored only when a comma follows it
    if (has_help_text(type)) {
        // The help is split off before the text is stored, since the NUL written over the bar is
        // what ends the text.
        if (char *bar = strchr(field, '|')) {
            *bar = 0;
            object->extra = store_text(block, sq_unescape(bar + 1));
        }
    }
    object->text = store_text(block, sq_unescape(field));
    for (int index = 2; next && index <= 9; index++) {
        field = next;
        next = get_next_comma_token(&field);
        switch (index) {
        case 2: case 3: case 4: case 5: {
            int32_t *place[] = {&object->x, &object->y, &object->width, &object->height};
            *place[index - 2] = screen_coordinate(strtol(field, nullptr, 10));
            break;
        }
        case 6: {
            // The field is a key character, a bar and a font, either part optional: "G" sets the
            // key alone, "|" with a font behind it the font alone.
            char *bar = strchr(field, '|');
            if (field[0] && field[0] != '|') object->key = (uint8_t)field[0];
            if (bar && bar[1]) {
                // With a screen font the object's font is parsed on top of it and stored as a
                // record; without one the font's text is stored instead. What object->font points
                // at therefore depends on how the caller called.
                if (screen_font) {
                    Font_desc font = *screen_font;
                    if (_str2font(&font, bar + 1, screen_font, nullptr)) {
                        uint32_t w = _hblk_alloc_raw(block, FONT_RECORD_BYTES, 0);
                        // The address is worked out from *block after the allocation, so it uses
                        // the block's base as it is by then.
                        memcpy(*block + w, &font, sizeof font);
                        object->font = w;
                    }
                } else {
                    object->font = store_text(block, bar + 1);
                }
            }
            break;
        }
        case 7:
            unescape_decimal(field);
            object->value = store_text(block, field);
            break;
        case 8:
            object->command = store_text(block, field);
            if (check && *field && has_checked_command(type)) {
                std::string copy = field;
                _do_screen_command(nullptr, nullptr, copy.c_str(), 0, 1, nullptr);
            }
            break;
        // Cut to 14 bytes, as screen names are, so that a long target can still match the screen
        // it names.
        case 9: {
            char name[15];
            copy_name(name, field);
            object->target = store_text(block, name);
            break;
        }
        }
    }
}

namespace {

// Reads the first character, so the line must not be empty; read() drops empty lines before
// asking.
bool is_comment_line(const std::string &line) {
    return line[0] == '!' || line[0] == '{' || line.compare(0, 4, ":COM") == 0;
}

// Turns the lines of a text file into screens and objects. read() looks for a header while no
// screen is open or one was lost, and otherwise hands each line to screen_line, which adds to the
// screen at index screen_ or finds that a new one begins. The screen is held as an index because
// add_screen may move the array.
class Text_reader {
public:
    Text_reader(const char *source) : source_(source ? source : "") {}
    void read(const char *bytes, size_t size);

private:
    std::string source_;
    Text_line *line_ = nullptr;
    int screen_ = -1;       // the screen being read, -1 before the first header
    bool lost_ = false;     // a header is expected: lines are reported until one comes
    uint32_t last_object_ = 0;

    // The line being read becomes the one messages show.
    void show_line() {
        size_t n = std::min(line_->text.size(), sizeof GV.line_buf - 1);
        memcpy(GV.line_buf, line_->text.data(), n);
        GV.line_buf[n] = 0;
    }
    void report(int message) {
        show_line();
        source_error(5, 0, "%s", fsid2str(message));
    }
    bool header(const std::string &text);
    void screen_line(std::string text);
    void password(const char *value);
};

// Opens a new screen for a line such as ":SCREEN  MAIN", whose name runs up to the next blank or
// tab. The header word must stand at the very start, in capitals and followed by a space. Clearing
// last_object_ makes the next object the first of the new screen's list.
bool Text_reader::header(const std::string &text) {
    if (text.compare(0, 8, ":SCREEN ") != 0) return false;
    size_t a = 8;
    while (a < text.size() && text[a] == ' ') a++;
    size_t b = a;
    while (b < text.size() && text[b] != ' ' && text[b] != '\t') b++;
    CustomScreen *s = add_screen();
    copy_name(s->name, text.substr(a, b - a).c_str());
    screen_ = CV.screen_count - 1;
    lost_ = false;
    last_object_ = 0;
    return true;
}

// The check values belong to the file as a whole, not to a screen: each PASSWORD line takes the
// first slot that is still 0, and once none is left the message is given and the password dropped.
void Text_reader::password(const char *value) {
    while (*value == ' ' || *value == '\t' || *value == '\n') value++;
    for (uint32_t &slot : GV.password_checks)
        if (!slot) {
            slot = screen_password_check(value);
            return;
        }
    v_error(8, "%s", fsid2str(MSG_SCREEN_FIFTH_PASSWORD));
}

// Takes its own copy of the line, because cutting it into fields destroys it; line_->text stays
// whole for header(), for messages and for the password.
void Text_reader::screen_line(std::string text) {
    char *rest = &text[0];
    // Has to be looked up before the first field is cut, which overwrites the comma with a NUL.
    const bool comma = strchr(rest, ',') != nullptr;
    char *field = rest;
    char *after = get_next_comma_token(&field);
    if (!comma || strcmp(field, ":SCREEN") == 0) {
        // The screen ends here; the line must start the next one.
        if (!header(line_->text)) {
            lost_ = true;
            report(MSG_SCREEN_EXPECTED_HEADER);
        }
        return;
    }
    // Valid only until the next add_screen, which can move the array.
    CustomScreen *s = &CV.screens[screen_];
    Font_desc *font = (Font_desc *)s->font;
    // The text after the first comma, for the option lines.
    const char *value = after ? after : "";
    if (strcmp(field, "SCREENFONT") == 0) {
        const char *end = nullptr;
        // Parsed into a copy while the current font serves as the base. What follows the font
        // specification, if anything, is read as the background colour.
        Font_desc f = *font;
        _str2font(&f, value, font, &end);
        *font = f;
        if (end && *end) {
            while (*end == ' ' || *end == '\t') end++;
            if (*end) s->bg_color = _str2color(end, nullptr);
        }
        return;
    }
    if (strcmp(field, "PIXELPOS") == 0) {
        // A value that is no number counts as 1, so only a number equal to 0 turns the setting
        // off.
        int v = 1;
        if (sscanf(value, "%d", &v) != 1) v = 1;
        s->pixel_pos = v != 0;
        return;
    }
    if (strcmp(field, "PASSWORD") == 0) {
        // Only the check value is kept: the clear text is wiped from the
        // line and its copy as soon as it is hashed.
        std::string &line = line_->text;
        // Taken from the untouched line rather than from the cut field, so a password may contain
        // commas: "PASSWORD,ab,cd" gives "ab,cd".
        const size_t p = line.find(',');
        password(p == std::string::npos ? "" : line.c_str() + p + 1);
        explicit_bzero(&line[0], line.size());
        explicit_bzero(&text[0], text.size());
        return;
    }
    int type = screen_keyword_type(field);
    if (type < 0) {
        // A field that starts with a comment mark is dropped without a message.
        if (field[0] != '!' && field[0] != '{') report(MSG_SCREEN_UNKNOWN_OBJECT);
        return;
    }
    Block_slot block = screen_objects(s);
    ScreenObject o;
    show_line();  // for what the check of the object's command reports
    string2scrobj(&o, block, type, after, font, 1);
    // The object is built in a local and copied in after its own allocation, because string2scrobj
    // also allocates from the same block. The link from the object before it is set last, through
    // an address looked up afresh.
    uint32_t w = _hblk_alloc_raw(block, sizeof o, 0);
    if (o.type == SO_PROMPT) {
        // A prompt without a width reaches to 100: with x = 30 it becomes 70 wide. This must
        // happen before the object is copied into the block. With several prompts on a screen,
        // prompt_object names the last.
        if (o.width == 0) o.width = 100 - o.x;
        s->prompt_object = w;
    }
    memcpy(*block + w, &o, sizeof o);
    if (ScreenObject *before = screen_object(block, last_object_)) before->next = w;
    else s->first_object = w;
    last_object_ = w;
}

// Starts with no passwords, then goes through the joined lines. The line number is set before any
// line is judged, so that messages name the right one.
void Text_reader::read(const char *bytes, size_t size) {
    memset(GV.password_checks, 0, sizeof GV.password_checks);
    std::vector<Text_line> lines = continued_lines(bytes, size, true);
    for (Text_line &line : lines) {
        if (line.text.empty()) continue;
        line_ = &line;
        GV.input_line = line.number;
        if (is_comment_line(line.text)) continue;
        if (screen_ < 0 || lost_) {
            if (!header(line.text)) report(MSG_SCREEN_EXPECTED_HEADER);
            continue;
        }
        screen_line(line.text);
    }
}

bool read_whole_file(const char *name, std::string *out) {
    FILE *f = _v_fopen(name, "rb");
    if (!f) return false;
    struct stat info;
    // Checked on the opened file itself: only a regular file within the size limit is read, and
    // one that yields fewer bytes than its size counts as unreadable. An empty file succeeds with
    // an empty string.
    bool ok = fstat(fileno(f), &info) == 0 && S_ISREG(info.st_mode) && (uint64_t)info.st_size <= MAX_SCREEN_FILE;
    if (ok) {
        out->resize((size_t)info.st_size);
        ok = out->empty() || fread(&(*out)[0], 1, out->size(), f) == out->size();
    }
    fclose(f);
    return ok;
}

}  // namespace

// Appends a screen that starts with the font, background colour and pixel setting of the one
// before it, so these settings carry on through a file until changed; the first screen takes the
// defaults. The array grows by ten whenever the count is a multiple of ten (at 20 screens it gets
// room for 30), and pointers to screens from before the call may then be stale.
CustomScreen *add_screen() {
    if (CV.screen_count % 10 == 0) {
        size_t bytes = sizeof(CustomScreen) * (size_t)(CV.screen_count + 10);
        CV.screens = (CustomScreen *)realloc(CV.screens, bytes);
        if (!CV.screens) v_error(9, "%s", fsid2str(208));
    }
    CustomScreen *s = &CV.screens[CV.screen_count];
    memset(s, 0, sizeof *s);
    if (CV.screen_count > 0) {
        const CustomScreen &before = CV.screens[CV.screen_count - 1];
        memcpy(s->font, before.font, sizeof s->font);
        s->bg_color = before.bg_color;
        s->pixel_pos = before.pixel_pos;
    } else {
        static_assert(sizeof(Font_desc) <= sizeof s->font, "a font fits the screen's font words");
        memcpy(s->font, &Option_fonts[7], sizeof(Font_desc));
        s->bg_color = -1;
    }
    // The screen holds a handle id for its object block, not the pointer; free_custom_screens has
    // to release both.
    s->objects = handle_id_put(_hblk_start_raw(1024, 4096, 0));
    CV.screen_count++;
    return s;
}

uint32_t screen_password_check(const char *password) {
    // Only this masked value is kept, so a typed password has to go through the same function
    // before it can be compared.
    return protection_check_value(password, (uint32_t)strlen(password)) ^ PASSWORD_CHECK_MASK;
}

void free_custom_screens() {
    if (CV.screens) {
        for (int i = 0; i < CV.screen_count; i++) {
            uint32_t id = CV.screens[i].objects;
            // The block is cleared while its id is still registered; with the id dropped first,
            // the screen would no longer lead to its block.
            if (Block_slot slot = screen_objects(&CV.screens[i])) _hblk_clear(slot);
            if (id) handle_id_drop(id);
        }
        free(CV.screens);
    }
    CV.screens = nullptr;
    CV.screen_count = 0;
    CV.current_screen = 0;
    // Aliases and password checks go with the screens, so a newly read text file starts without
    // those of the last one.
    aliases.clear();
    memset(GV.password_checks, 0, sizeof GV.password_checks);
}

// Reads either form from memory, told apart by is_screen_container. The text form replaces the
// current screens, even when no header is found. GV.src_line_valid is set only for the length of
// the read, and GV.no_err_file gets its old value back. The result is the number of screens now
// held, or 0 when the binary reader fails.
int read_custom_bytes(const char *bytes, size_t size, const char *source) {
    const int old_no_err = GV.no_err_file;
    GV.src_line_valid = 1;
    snprintf(GV.input_name, sizeof GV.input_name, "%s", source ? source : "");
    bool read = true;
    if (is_screen_container(bytes, size)) {
        read = read_binary_screens(bytes, size, source);
    } else {
        free_custom_screens();
        Text_reader(source).read(bytes, size);
    }
    GV.no_err_file = old_no_err;
    GV.src_line_valid = 0;
    GV.input_line = 0;
    return read ? CV.screen_count : 0;
}

int read_custom_file(const char *name, int) {
    if (!name || !*name) return 0;
    // The model lock is taken before the screen lock and released after it; when either cannot be
    // had in time, the call returns 0 without a message and leaves the screens alone.
    Mutex_hold model_lock(&GV.model_read_mutex, 5000);
    if (!model_lock.held()) return 0;
    Screen_lock screen_lock(1000);
    if (!screen_lock.held()) return 0;
    EV.button_focus = 0;
    struct stat info;
    // Tested apart from the reading only so that a missing file gets a different message from one
    // that cannot be read.
    if (stat(name, &info) != 0) {
        v_error(8, fsid2str(MSG_SCREEN_FILE_MISSING), name);
        return 0;
    }
    std::string bytes;
    if (!read_whole_file(name, &bytes)) {
        v_error(8, fsid2str(MSG_SCREEN_FILE_UNREADABLE), name);
        return 0;
    }
    const int screens = read_custom_bytes(bytes.data(), bytes.size(), name);
    explicit_bzero(&bytes[0], bytes.size());  // a PASSWORD line's clear text with it
    return screens;
}

// Records the first option as another name for the second. It returns 1 even when an option is
// missing, in which case nothing is recorded. An alias that already exists gets the new target, so
// a name has one entry at most.
int alias_screen(CommandOption *options) {
    if (!options || !options->text || !*options->text) return 1;
    CommandOption *second = options->next;
    if (!second || !second->text || !*second->text) return 1;
    Alias a;
    copy_name(a.name, options->text);
    copy_name(a.target, second->text);
    for (Alias &old : aliases)
        if (str_nc_cmp(old.name, a.name) == 0) {
            old = a;
            return 1;
        }
    aliases.push_back(a);
    return 1;
}

// The result points into the alias table, so it must not be kept across alias_screen or
// free_custom_screens.
const char *screen_alias_target(const char *name) {
    for (const Alias &a : aliases)
        if (str_nc_cmp(a.name, name) == 0) return a.target;
    return nullptr;
}

// The first pass looks for the name itself, the second for its alias target, so a real screen wins
// over an alias of the same name. An alias is followed once only: with A standing for B and B for
// C, and no screens A or B, looking for A gives -1 even if C exists.
int find_screen_index(const char *name) {
    if (!name || !CV.screens) return -1;
    for (int pass = 0; pass < 2; pass++) {
        char wanted[15];
        copy_name(wanted, name);
        for (int i = 0; i < CV.screen_count; i++) {
            char have[15] = {};
            memcpy(have, CV.screens[i].name, 14);
            if (str_nc_cmp(have, wanted) == 0) return i;
        }
        name = screen_alias_target(name);
        if (!name) break;
    }
    return -1;
}
