// The shown window at a larger text size, as the desktop sets it (GDK_DPI_SCALE, its 125 % and
// 150 %) and on a screen of twice the pixels (GDK_SCALE=2), in each language: every shown
// control's caption fits its control whole, words unbroken. The toolkit reads the scales once, at
// start: each scale runs in a process of its own, which keeps a screenshot of each language.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "controls/ButtonNX.h"
#include "platform/gdi.h"
#include "resources/resource_ids.h"
#include "tests/support/console_fixture.h"
#include "tests/support/real_input.h"
#include "tests/support/run_in_child.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

constexpr char kChildVariable[] = "QEL_CAPTION_SCALE_CHILD";

// The pieces a caption may be broken between: its words, and each character of a word in a
// script written without blanks (any character outside ASCII here).
std::vector<std::string> UnbreakablePieces(const std::string& caption)
{
    std::vector<std::string> pieces;
    std::istringstream words(caption);
    std::string word;
    while (words >> word) {
        bool ascii = true;
        for (const unsigned char c : word) ascii = ascii && c < 0x80;
        if (ascii) {
            pieces.push_back(word);
            continue;
        }
        for (std::size_t i = 0; i < word.size();) {
            std::size_t n = 1;
            while (i + n < word.size() && (static_cast<unsigned char>(word[i + n]) & 0xC0) == 0x80) ++n;
            pieces.push_back(word.substr(i, n));
            i += n;
        }
    }
    return pieces;
}

// The lines of a label as the toolkit lays them out (the breaks the caption was given and those
// the toolkit made), without the blanks a line ends in.
std::vector<std::string> ShownLines(GtkLabel* label)
{
    PangoLayout* layout = gtk_label_get_layout(label);
    const std::string text = pango_layout_get_text(layout);
    std::vector<std::string> lines;
    for (GSList* l = pango_layout_get_lines_readonly(layout); l != nullptr; l = l->next) {
        const auto* line = static_cast<const PangoLayoutLine*>(l->data);
        std::string piece =
            text.substr(static_cast<std::size_t>(line->start_index), static_cast<std::size_t>(line->length));
        while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\n')) piece.pop_back();
        lines.push_back(piece);
    }
    return lines;
}

// Whether the shown lines are the caption broken only between two pieces: each break at a blank
// (which the break takes) or between two characters of a script without blanks, never inside a
// word.
bool BrokenBetweenPieces(const std::vector<std::string>& lines, const std::string& caption)
{
    auto wide = [](char c) { return (static_cast<unsigned char>(c) & 0x80) != 0; };
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t at = out.size();
        if (i > 0 && at < caption.size() && caption[at] == ' ') {
            out += ' ';
        } else if (i > 0 && (at == 0 || at >= caption.size() || !wide(caption[at - 1]) || !wide(caption[at]))) {
            return false;
        }
        out += lines[i];
    }
    return out == caption;
}

std::string Shown(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines) out += (out.empty() ? "" : " / ") + line;
    return out;
}

// Checks one shown control's caption against the control, where it is drawn.
void ExpectCaptionFits(wxWindow* w)
{
    const std::string caption = w->GetLabel().utf8_string();
    SCOPED_TRACE(std::to_string(w->GetId()) + " \"" + caption + "\"");
    const wxRect client(wxPoint(0, 0), w->GetClientSize());

    if (auto* button = dynamic_cast<CButtonNX*>(w)) {
        // Laid out as the button draws it: the caption beside the icon, broken to the width left
        // there, centred in it; clear of the frame (its 3-D border and the default button's line).
        const wxRect inside = wxRect(client).Deflate(3);
        CRect captionRect(client);
        CRect imageRect;
        button->PlaceImage(TRUE, CRect(client), captionRect, FALSE, button->m_icons[0].width, button->m_icons[0].height,
                           imageRect);
        wxClientDC dc(button);
        dc.SetFont(button->GetFont());
        wxRect text = captionRect.ToWx();
        platform::DrawText(dc, caption, text, DT_CALCRECT | DT_WORDBREAK | DT_CENTER);
        text.x = captionRect.left + (captionRect.Width() - text.width) / 2;
        text.y = captionRect.top + (captionRect.Height() - text.height) / 2;
        EXPECT_TRUE(inside.Contains(text)) << "text at " << text.x << "," << text.y << " " << text.width << "x"
                                           << text.height << " in " << client.width << "x" << client.height;
        EXPECT_GE(text.x, imageRect.left + static_cast<int>(button->m_icons[0].width)) << "over the icon";
        for (const std::string& piece : UnbreakablePieces(caption))
            EXPECT_LE(dc.GetTextExtent(wxString::FromUTF8(piece)).x, captionRect.Width()) << "\"" << piece << "\"";
        return;
    }

    GtkWidget* label = nullptr;
    wxRect area = client;
    if (auto* button = dynamic_cast<wxButton*>(w)) {
        // A plain button's label sits in its frame (border and padding); the frame is where the
        // toolkit cuts it.
        label = gtk_bin_get_child(GTK_BIN(button->GetHandle()));
        area = wxRect(client).Deflate(2);
    } else if (dynamic_cast<wxStaticBox*>(w) != nullptr) {
        label = gtk_frame_get_label_widget(GTK_FRAME(w->GetHandle()));
    } else if (dynamic_cast<wxStaticText*>(w) != nullptr) {
        label = w->GetHandle();
    }
    ASSERT_TRUE(label != nullptr && GTK_IS_LABEL(label));
    wxSize drawn;
    pango_layout_get_pixel_size(gtk_label_get_layout(GTK_LABEL(label)), &drawn.x, &drawn.y);
    EXPECT_LE(drawn.x, area.width);
    EXPECT_LE(drawn.y, area.height);
    const std::vector<std::string> lines = ShownLines(GTK_LABEL(label));
    EXPECT_TRUE(BrokenBetweenPieces(lines, caption)) << "shown as \"" << Shown(lines) << "\"";
}

// Every shown control with a caption: labels, group boxes, the plain and the owner-drawn buttons.
void ExpectEveryCaptionFits(CQELDlg& d)
{
    int checked = 0;
    for (wxWindow* w : d.GetChildren()) {
        if (!w->IsShown() || w->GetLabel().empty()) continue;
        if (dynamic_cast<wxButton*>(w) == nullptr && dynamic_cast<wxStaticBox*>(w) == nullptr &&
            dynamic_cast<wxStaticText*>(w) == nullptr)
            continue;
        ExpectCaptionFits(w);
        ++checked;
    }
    EXPECT_EQ(checked, 12);  // five labels, two group boxes, three plain and two owner-drawn buttons

    // No control touches another: a pixel at least between any two (a group box frames others).
    std::vector<wxWindow*> shown;
    for (wxWindow* w : d.GetChildren())
        if (w->IsShown() && dynamic_cast<wxStaticBox*>(w) == nullptr) shown.push_back(w);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        for (std::size_t j = i + 1; j < shown.size(); ++j) {
            EXPECT_FALSE(wxRect(shown[i]->GetRect()).Inflate(1).Intersects(shown[j]->GetRect()))
                << shown[i]->GetId() << " \"" << shown[i]->GetLabel() << "\" and " << shown[j]->GetId() << " \""
                << shown[j]->GetLabel() << "\"";
        }
    }
}

// A virtual display of its own, large enough for the window at every scale (at GDK_SCALE=2 the
// window has twice the pixels each way): an X server this test starts and ends.
class OwnDisplay {
public:
    OwnDisplay()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        // Everything the child needs is made before fork: after it, it only executes.
        std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-screen", "0", "3000x2200x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(fds[1], 3);  // dup2 clears close-on-exec on the copy
            if (devNull >= 0) {
                ::dup2(devNull, STDOUT_FILENO);
                ::dup2(devNull, STDERR_FILENO);
            }
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        if (devNull >= 0) ::close(devNull);
        // The server writes its display's number once it takes connections.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        while (m_pid > 0 && ::poll(&p, 1, 30000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) m_name = ":" + number;
    }
    ~OwnDisplay()
    {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;

    // ":N"; empty when the server did not start.
    const std::string& Name() const { return m_name; }

private:
    pid_t m_pid = -1;
    std::string m_name;
};

class CaptionsAtScaleInChild : public ::testing::Test {
protected:
    void SetUp() override { QEL_REQUIRE_DISPLAY(); }
    void TestBody() override
    {
        const std::string scale = std::getenv(kChildVariable);
        const struct {
            const char* item;
            const char* name;
        } kLanguages[] = {{"0", "english"}, {"1", "chinese"}, {"2", "italian"}};
        for (const auto& lang : kLanguages) {
            SCOPED_TRACE(std::string(lang.name) + " at " + scale);
            ConsoleOptions o;
            o.languageFile = ShippedLanguageFile(lang.item);
            ConsoleHarness h(o);
            CQELDlg& d = h.Dlg();
            d.Show();
            ASSERT_TRUE(WaitFor([&] { return d.IsShownOnScreen(); }));
            PumpEvents(300);
            EXPECT_TRUE(
                SaveWindowPng(&d, std::string(QEL_BINARY_DIR) + "/captions-" + scale + "-" + lang.name + ".png"));
            {
                SCOPED_TRACE("port closed");
                ExpectEveryCaptionFits(d);
            }
            // The open/close button's other caption, as the window shows it while its port is open.
            d.m_portOpened = true;
            d.ApplyLanguage();
            PumpEvents(300);
            EXPECT_TRUE(
                SaveWindowPng(&d, std::string(QEL_BINARY_DIR) + "/captions-" + scale + "-" + lang.name + "-open.png"));
            {
                SCOPED_TRACE("port open");
                ExpectEveryCaptionFits(d);
            }
            d.Hide();
        }
    }
};

[[maybe_unused]] const bool g_inChild = RegisterChildTest<CaptionsAtScaleInChild>(
    kChildVariable, "CaptionsAtScaleInChild", "EveryLanguage", __FILE__, __LINE__);

TEST(CaptionsAtTextScales, EveryShownCaptionFitsItsControlInEveryLanguage)
{
    QEL_REQUIRE_DISPLAY();
    const struct {
        const char* name;
        const char* variable;
        const char* value;
    } kScales[] = {{"dpi1", "GDK_DPI_SCALE", "1"},
                   {"dpi1.25", "GDK_DPI_SCALE", "1.25"},
                   {"dpi1.5", "GDK_DPI_SCALE", "1.5"},
                   {"scale2", "GDK_SCALE", "2"}};
    const OwnDisplay display;
    ASSERT_FALSE(display.Name().empty()) << "no virtual display of its own";
    for (const auto& s : kScales) {
        SCOPED_TRACE(s.name);
        TempDir dir;
        std::map<std::string, std::optional<std::string>> env = {{kChildVariable, s.name},
                                                                 {"DISPLAY", display.Name()},
                                                                 {"XAUTHORITY", std::nullopt},
                                                                 {"GDK_DPI_SCALE", std::nullopt},
                                                                 {"GDK_SCALE", std::nullopt}};
        env[s.variable] = s.value;
        const auto [status, output] = RunChildTest("CaptionsAtScaleInChild.EveryLanguage", env, dir.Path());
        EXPECT_EQ(status, 0) << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
    }
}

}  // namespace
