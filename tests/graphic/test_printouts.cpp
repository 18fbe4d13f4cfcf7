// Every kind of printout as a user makes it, with print options other than
// the defaults (landscape, US Letter paper, no date and time, a footer
// label at the bottom of the page): a graph, a custom graph, the
// Document's text, the Table's grid and the diagram, each read back from
// its PDF (page size and orientation, the footer's text and place); and
// the question before printing that SETTING>PRINTOPTQUERY turns on.
#include <gtest/gtest.h>

#include <wx/timer.h>

#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include "dialogs/common/dialog_hooks.h"
#include "dialogs/common/file_dialog.h"
#include "dialogs/option_dialogs.h"
#include "dialogs/print_job.h"
#include "rundata/rundata.h"
#include "runtime/globals.h"
#include "screens/dispatcher.h"
#include "shell/workbench.h"
#include "sketch/sketch_select.h"
#include "sketch/sketch_window.h"
#include "tests/support/print_settings.h"
#include "tests/support/program_in_process.h"
#include "tests/support/program_with_runs.h"
#include "tests/support/screenshot.h"
#include "tools/graphic/custom_show.h"
#include "tools/graphic/custom_graphs.h"
#include "tools/graphic/text_tool_entries.h"
#include "tools/graphic/tool_entries.h"

namespace {

const auto *Env = ::testing::AddGlobalTestEnvironment(new Bundled_program_with_sketch("kes-printouts"));

std::string Folder() {
    static std::string dir = make_temp_dir("kes-printouts-pdf");
    return dir;
}
// The printouts' folder goes when the tests end.
class Printout_folder : public ::testing::Environment {
public:
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(Folder(), ec);
    }
};
const auto *Pdfs = ::testing::AddGlobalTestEnvironment(new Printout_folder);

// The file dialog answers with the path the test names; messages are
// answered OK (the one that says where a printout went).
class Answered_dialogs {
public:
    Answered_dialogs() : saved_(dialog_hooks()) {
        Dialog_hooks hooks = saved_;
        hooks.choose_file = [](const File_dialog_request &, File_dialog_answer *answer) {
            if (Next_pdf.empty()) return false;
            answer->paths = {Next_pdf};
            return true;
        };
        hooks.message_box = [](const char *, const char *, unsigned) { return 1; };
        set_dialog_hooks(hooks);
    }
    ~Answered_dialogs() { set_dialog_hooks(saved_); }
    static std::string Next_pdf;

private:
    Dialog_hooks saved_;
};
std::string Answered_dialogs::Next_pdf;

// Answers the print options with OK or Cancel once they show; counts how
// often they showed.
class Print_options_answer {
public:
    explicit Print_options_answer(int button) : button_(button) {
        timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent &) {
            HWND d = print_options_window();
            if (!d) {
                shown_ticks_ = 0;
                return;
            }
            if (++shown_ticks_ == 3) {
                screenshot("print-options-asked", 0);
                shown_++;
                KestroPostMessage(d, WM_COMMAND, (WPARAM)button_, 0);
            }
        });
        timer_.Start(100);
    }
    ~Print_options_answer() { timer_.Stop(); }
    int shown() const { return shown_; }

private:
    wxTimer timer_;
    int button_, shown_ = 0, shown_ticks_ = 0;
};

// A word of the printout's text and its place (points from the page's top
// left), from pdftotext's boxes.
struct Word_box {
    bool found = false;
    double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
};
Word_box word_on_page(const std::string &pdf, const std::string &word) {
    const std::string html = command_output("pdftotext -bbox '" + pdf + "' -");
    const std::string tag = ">" + word + "</word>";
    size_t at = html.find(tag);
    Word_box box;
    if (at == std::string::npos) return box;
    size_t start = html.rfind("<word", at);
    std::string attributes = html.substr(start, at - start);
    auto number = [&](const char *name) {
        size_t p = attributes.find(std::string(name) + "=\"");
        return p == std::string::npos ? -1.0 : atof(attributes.c_str() + p + strlen(name) + 2);
    };
    box.found = true;
    box.x_min = number("xMin");
    box.y_min = number("yMin");
    box.x_max = number("xMax");
    box.y_max = number("yMax");
    return box;
}

// The page size in points ("792 x 612 pts (letter)").
void page_size(const std::string &pdf, double *width, double *height) {
    const std::string size = pdf_field(pdf, "Page size");
    *width = atof(size.c_str());
    *height = atof(size.substr(size.find('x') + 1).c_str());
}

std::string this_year() {
    time_t now = time(nullptr);
    struct tm parts;
    localtime_r(&now, &parts);
    return std::to_string(1900 + parts.tm_year);
}

HWND graph_titled(const std::string &title) {
    for (HWND w : tool_windows_of("Kestro_graphics"))
        if (Tool_instance *t = tool_of_window(w); t && t->title == title) return w;
    return nullptr;
}

class Printouts : public ::testing::Test {
protected:
    void SetUp() override {
        auto st = (Block_slot)GV.model;
        ASSERT_NE(st, nullptr);
        // A run of the bundled model, loaded.
        if (model_runs(st)->entries.empty()) {
            const std::string model = std::string(KES_BUILD_DIR) + "/kesread.kmf";
            ASSERT_EQ(run_program("kesrun", {model, "--out", Folder(), "--run", "base"}, Folder()), 0);
            ASSERT_EQ(_load_run(st, -2, (Folder() + "/base.kdf").c_str(), 1, 0), 1);
        }
    }
    // The options of every case: landscape, US Letter, no date and time,
    // the label "MYFOOTER" at the bottom of the page, one window printed.
    static void set_options() {
        EV.print_opts[0] = 0;
        EV.print_opts[1] = 0;
        EV.print_opts[2] = 1;
        EV.print_opts[3] = 1;
        Print_settings::set(&EV.print_text, "MYFOOTER");
        Print_settings::set(&EV.printer_name, "US Letter");
        g_print_mode = PRINT_MODE_VIEW;
    }
    // Runs print with the file dialog answering pdf; false when no PDF came.
    static bool printed(const std::string &pdf, const std::function<void()> &print) {
        std::filesystem::remove(pdf);
        Answered_dialogs::Next_pdf = pdf;
        print();
        const bool came = pump_until([&] { return std::filesystem::exists(pdf); }, 15000);
        Answered_dialogs::Next_pdf.clear();
        return came;
    }
    // The options set, Population's graph and Document opened.
    static void open_graph_and_document(HWND *graph, HWND *document) {
        set_options();
        ASSERT_EQ(_set_wb_item("Population", 0, 10, 0, nullptr), 1);
        *graph = open_tool_by_button(TOOL_GRAPH, "Kestro_graphics");
        ASSERT_NE(*graph, nullptr);
        *document = open_tool_by_button(TOOL_DOCUMENT, "Kestro_text");
        ASSERT_NE(*document, nullptr);
    }
    Print_settings restore_;
    Answered_dialogs answers_;
};

TEST_F(Printouts, EveryKindTakesThePaperOrientationFooterAndDateOfTheOptions) {
    HWND graph = nullptr, document = nullptr;
    ASSERT_NO_FATAL_FAILURE(open_graph_and_document(&graph, &document));
    HWND table = open_tool_by_button(TOOL_TABLE, "Kestro_sheet");
    ASSERT_NE(table, nullptr);
    const std::string definitions = Folder() + "/defs.kgd";
    spit(definitions, ":GRAPH people\n:TITLE People\n:VAR Population\n");
    auto st = (Block_slot)GV.model;
    int set = _read_user_graphs(nullptr, definitions.c_str(), 0, 0);
    ASSERT_GT(set, 0);
    model_header(st)->tool_set_index = (uint8_t)set;
    ASSERT_EQ(_do_user_tool(st, "PEOPLE", 0), 1);
    ASSERT_TRUE(pump_until([] { return graph_titled("People") != nullptr; }));
    HWND custom = graph_titled("People");
    HWND diagram = sketch_frame_at(0);
    ASSERT_NE(diagram, nullptr);

    const struct Case {
        const char *name;
        HWND window;
        int command;
        bool footer;  // graphical pages carry the label; text pages head with their title
    } cases[] = {
        {"graph", graph, TOOL_CMD_PRINT, true},       {"custom", custom, TOOL_CMD_PRINT, true},
        {"document", document, TOOL_CMD_PRINT, false}, {"table", table, TOOL_CMD_PRINT, false},
        {"diagram", diagram, SKC_PRINT, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pdf = Folder() + "/" + c.name + ".pdf";
        // The diagram always shows the print options first.
        Print_options_answer ok(IDOK);
        ASSERT_TRUE(printed(pdf, [&] { KestroPostMessage(c.window, WM_COMMAND, (WPARAM)c.command, 0); }));
        ASSERT_TRUE(pump_until([&] { return !print_options_window(); }));
        double w = 0, h = 0;
        page_size(pdf, &w, &h);
        EXPECT_NEAR(w, 792, 1) << pdf_field(pdf, "Page size");  // US Letter, turned
        EXPECT_NEAR(h, 612, 1);
        const std::string text = command_output("pdftotext -layout '" + pdf + "' -");
        EXPECT_EQ(text.find(this_year()), std::string::npos) << text;  // no date and time
        if (c.footer) {
            Word_box footer = word_on_page(pdf, "MYFOOTER");
            ASSERT_TRUE(footer.found) << text;
            EXPECT_GT(footer.y_max, h - 40) << "the footer at the page's bottom";
            EXPECT_LT(footer.y_max, h);
        }
    }
    // Text pages are headed with the window's title.
    EXPECT_NE(command_output("pdftotext '" + Folder() + "/document.pdf' -").find(tool_of_window(document)->title),
              std::string::npos);

    // The footer just below the drawing, and portrait on A4 paper.
    EV.print_opts[2] = 2;
    EV.print_opts[3] = 0;
    Print_settings::set(&EV.printer_name, "A4");
    const std::string below = Folder() + "/below.pdf";
    ASSERT_TRUE(printed(below, [&] { KestroPostMessage(graph, WM_COMMAND, TOOL_CMD_PRINT, 0); }));
    double w = 0, h = 0;
    page_size(below, &w, &h);
    EXPECT_NEAR(w, 595, 1);
    EXPECT_NEAR(h, 842, 1);
    RECT client{};
    KestroGetClientRect(graph, &client);
    Word_box footer = word_on_page(below, "MYFOOTER");
    ASSERT_TRUE(footer.found);
    // Drawing units are 1/96 inch; the graph stands centred on the page.
    const double drawing_bottom = (h + client.bottom * 72.0 / 96) / 2;
    EXPECT_GT(footer.y_min, drawing_bottom - 2);
    EXPECT_LT(footer.y_max, drawing_bottom + 30);
    close_tool_windows({"Kestro_sheet", "Kestro_graphics", "Kestro_text"});
}

// SETTING>PRINTOPTQUERY|1 makes every print show the print options first:
// Cancel there prints nothing, OK prints; |0 prints at once.
TEST_F(Printouts, ThePrintOptionsAreAskedForFirstWhenTheSettingSaysSo) {
    HWND graph = nullptr, document = nullptr;
    ASSERT_NO_FATAL_FAILURE(open_graph_and_document(&graph, &document));
    ASSERT_EQ(_do_screen_command(nullptr, nullptr, "SETTING>PRINTOPTQUERY|1", 0, 0, nullptr), 1);
    EXPECT_EQ(EV.print_opts[1], 1);
    for (HWND window : {graph, document}) {
        const std::string pdf = Folder() + "/asked.pdf";
        {
            Print_options_answer cancel(IDCANCEL);
            std::filesystem::remove(pdf);
            Answered_dialogs::Next_pdf = pdf;
            EXPECT_EQ(KestroSendMessage(window, WM_COMMAND, TOOL_CMD_PRINT, 0), 0);
            EXPECT_EQ(cancel.shown(), 1);
            EXPECT_FALSE(std::filesystem::exists(pdf));
        }
        Print_options_answer ok(IDOK);
        EXPECT_EQ(KestroSendMessage(window, WM_COMMAND, TOOL_CMD_PRINT, 0), 1);
        EXPECT_EQ(ok.shown(), 1);
        EXPECT_TRUE(std::filesystem::exists(pdf));
        Answered_dialogs::Next_pdf.clear();
    }
    ASSERT_EQ(_do_screen_command(nullptr, nullptr, "SETTING>PRINTOPTQUERY|0", 0, 0, nullptr), 1);
    Print_options_answer none(IDCANCEL);
    const std::string pdf = Folder() + "/direct.pdf";
    ASSERT_TRUE(printed(pdf, [&] { KestroPostMessage(graph, WM_COMMAND, TOOL_CMD_PRINT, 0); }));
    EXPECT_EQ(none.shown(), 0);
    close_tool_windows({"Kestro_graphics", "Kestro_text"});
}

}  // namespace
