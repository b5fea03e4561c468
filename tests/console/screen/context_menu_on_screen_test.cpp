// The context menus of the shown window as a person opens them, with the mouse and with the
// keyboard, while the pointer rests far from the window: the window's own menu (its About entry)
// opens from the keyboard at the focused control, not where the pointer is; an edit field keeps
// the toolkit's own menu (cut, copy, paste, select all), from a right click and from the
// keyboard; a button, which has no menu of its own, gives the window's menu. A screenshot of each
// menu over the window is kept.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/odcombo.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include "console/QELApp.h"
#include "platform/modal_runs.h"
#include "resources/resource_ids.h"
#include "tests/support/console_fixture.h"
#include "tests/support/real_input.h"
#include "tests/support/screenshot.h"
#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

// A menu of the toolkit shown on the screen: where it is and the texts of its entries (without
// their mnemonic marks), and the widget it belongs to (an edit field's own menu is attached to
// its entry).
struct ShownMenu {
    wxRect rect;
    std::vector<std::string> entries;
    GtkWidget* attachedTo = nullptr;

    bool Has(const std::string& entry) const
    {
        for (const std::string& e : entries)
            if (e == entry) return true;
        return false;
    }
};

std::string WithoutMnemonic(const char* label)
{
    std::string out;
    for (const char* p = label; p != nullptr && *p != '\0'; ++p)
        if (*p != '_') out += *p;
    return out;
}

// Every menu mapped on the screen now.
std::vector<ShownMenu> ShownMenus()
{
    std::vector<ShownMenu> out;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l != nullptr; l = l->next) {
        auto* window = static_cast<GtkWidget*>(l->data);
        if (!GTK_IS_WINDOW(window) || !gtk_widget_get_mapped(window)) continue;
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
        if (child == nullptr || !GTK_IS_MENU(child)) continue;
        ShownMenu menu;
        int x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(window), &x, &y);
        menu.rect = wxRect(x, y, gtk_widget_get_allocated_width(window), gtk_widget_get_allocated_height(window));
        menu.attachedTo = gtk_menu_get_attach_widget(GTK_MENU(child));
        GList* items = gtk_container_get_children(GTK_CONTAINER(child));
        for (GList* i = items; i != nullptr; i = i->next) {
            auto* item = static_cast<GtkWidget*>(i->data);
            if (GTK_IS_MENU_ITEM(item) && gtk_widget_get_visible(item) && !GTK_IS_SEPARATOR_MENU_ITEM(item))
                menu.entries.push_back(WithoutMnemonic(gtk_menu_item_get_label(GTK_MENU_ITEM(item))));
        }
        g_list_free(items);
        out.push_back(menu);
    }
    g_list_free(all);
    return out;
}

// The window's own menu: its one entry is the About entry.
constexpr char kAboutEntry[] = "关于 QEL(A)...";

double Distance(const wxPoint& a, const wxPoint& b) { return std::hypot(a.x - b.x, a.y - b.y); }

class ContextMenuOnScreen : public ::testing::Test {
protected:
    void SetUp() override { QEL_REQUIRE_DISPLAY(); }

    // The pointer rests in the screen's far corner, away from the centred window.
    static wxPoint ParkPointer()
    {
        const wxSize screen = wxGetDisplaySize();
        const wxPoint corner(screen.x - 1, screen.y - 1);
        MoveMouseTo(corner);
        return corner;
    }

    // The keyboard goes to the window as a window manager gives it the window it activates
    // (without one, the toolkit's own call sets the display's input focus): the virtual display
    // has none, and its keyboard would otherwise follow the parked pointer.
    static void GiveKeyboardTo(wxWindow* window)
    {
        gdk_window_focus(gtk_widget_get_window(window->GetHandle()), GDK_CURRENT_TIME);
    }

    // Sends the input from the event loop rather than from a road's step: a key or a click that
    // opens a menu runs its loop, inside which the road's timer must go on ticking.
    static std::function<void()> Later(std::function<void()> input)
    {
        return [input] { wxTheApp->CallAfter(input); };
    }

    static void RightClickAt(const wxPoint& screen)
    {
        wxUIActionSimulator sim;
        sim.MouseMove(screen);
        sim.MouseClick(wxMOUSE_BTN_RIGHT);
    }

    static const ShownMenu* Find(const std::vector<ShownMenu>& menus, const std::function<bool(const ShownMenu&)>& is)
    {
        for (const ShownMenu& m : menus)
            if (is(m)) return &m;
        return nullptr;
    }

    // The last steps of each case: the menus on the screen are taken into seen once shown holds
    // of them, a screenshot of the first over the window is kept and Escape closes it; then no
    // menu is left.
    static void SeeAndClose(InputRoad& road, CQELDlg& d, const std::string& name, std::vector<ShownMenu>& seen,
                            std::function<bool(const std::vector<ShownMenu>&)> shown)
    {
        road.Then(
            "close the menu with Escape",
            [&seen, shown] {
                seen = ShownMenus();
                return shown(seen);
            },
            [&d, &seen, name] {
                const wxRect around = wxRect(d.GetScreenRect()).Union(seen.front().rect).Inflate(8);
                EXPECT_TRUE(SaveScreenPng(around, std::string(QEL_BINARY_DIR) + "/context-menu-" + name + ".png"));
                PressKey(WXK_ESCAPE);
            });
        road.Then(
            "the menu is gone", [&d] { return ShownMenus().empty() && !platform::MenuPoppedUp(d.SystemMenu()); },
            nullptr);
    }

    // Shows the window, walks the road on it and hides the window again.
    static void WalkOnTheShownWindow(CQELDlg& d, InputRoad& road)
    {
        d.Show();
        road.Start();
        EXPECT_TRUE(WaitFor([&] { return road.Finished(); }, 30000)) << "the road stalled";
        road.Stop();
        EXPECT_FALSE(road.Failed()) << road.Failure();
        d.Hide();
    }
};

TEST_F(ContextMenuOnScreen, TheKeyboardOpensTheWindowMenuAtTheFocusedControl)
{
    const struct {
        const char* name;
        int focusId;  // the control the keyboard's focus is moved to (with Tab) before the key
        int key;
        int modifiers;
    } kCases[] = {{"shift-f10-on-exit", IDC_EXIT, WXK_F10, wxMOD_SHIFT},
                  {"menu-key-on-exit", IDC_EXIT, WXK_MENU, wxMOD_NONE},
                  {"shift-f10-on-connect", IDC_CONNECT, WXK_F10, wxMOD_SHIFT},
                  {"menu-key-on-open-com", IDC_OPEN_COM, WXK_MENU, wxMOD_NONE}};
    StderrCapture errors;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ConsoleHarness h;
        CQELDlg& d = h.Dlg();
        wxWindow* control = d.FindWindow(c.focusId);
        ASSERT_NE(control, nullptr);
        wxPoint pointer;
        std::vector<ShownMenu> seen;

        InputRoad road;
        road.Then(
            "park the pointer and give the window the keyboard", [&] { return d.IsShownOnScreen(); },
            [&] {
                pointer = ParkPointer();
                GiveKeyboardTo(&d);
            });
        road.Until(
            "move the focus with Tab", [&] { return wxWindow::FindFocus() == control; }, [] { PressKey(WXK_TAB); }, 12);
        road.Then("press the menu key", nullptr, Later([&] { PressKey(c.key, c.modifiers); }));
        SeeAndClose(road, d, c.name, seen, [](const std::vector<ShownMenu>& menus) {
            return Find(menus, [](const ShownMenu& m) { return m.Has(kAboutEntry); }) != nullptr;
        });
        WalkOnTheShownWindow(d, road);

        const ShownMenu* menu = Find(seen, [](const ShownMenu& m) { return m.Has(kAboutEntry); });
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(seen.size(), 1u);
        EXPECT_EQ(menu->entries, std::vector<std::string>{kAboutEntry});
        // Below the focused control, from its left edge; far from the pointer.
        const wxRect at = control->GetScreenRect();
        EXPECT_LE(Distance(menu->rect.GetTopLeft(), wxPoint(at.x, at.GetBottom() + 1)), 2.0)
            << "menu at " << menu->rect.x << "," << menu->rect.y << "; control at " << at.x << "," << at.y << " "
            << at.width << "x" << at.height;
        EXPECT_FALSE(menu->rect.Contains(pointer));
        EXPECT_GT(Distance(menu->rect.GetTopLeft(), pointer), 200.0);
    }
    EXPECT_EQ(errors.Warnings(), std::vector<std::string>{});
}

TEST_F(ContextMenuOnScreen, AnEditFieldKeepsItsOwnMenuAndAButtonGivesTheWindowMenu)
{
    // Each case opens one menu on one control: with a right click on it (the pointer there), or
    // with the keyboard once Tab has brought the focus into the field, the pointer far away.
    enum class Input { RightClick, MenuKey, ShiftF10 };
    const int kPortField = -1;  // the port list's edit field
    const int kPortArrow = -2;  // the port list's arrow
    const struct {
        const char* name;
        int controlId;
        Input input;
        bool fieldMenu;  // the field's own menu, else the window's
    } kCases[] = {{"right-click-in-company", IDC_EDIT_COMPANY, Input::RightClick, true},
                  {"right-click-in-notes", IDC_EDIT_NOTES, Input::RightClick, true},
                  {"right-click-in-port-list", kPortField, Input::RightClick, true},
                  {"menu-key-in-model", IDC_EDIT_MODEL, Input::MenuKey, true},
                  {"shift-f10-in-operator", IDC_EDIT_OPERATOR, Input::ShiftF10, true},
                  {"menu-key-in-port-list", kPortField, Input::MenuKey, true},
                  {"right-click-on-connect", IDC_CONNECT, Input::RightClick, false},
                  {"right-click-on-upload", IDC_UPLOAD, Input::RightClick, false},
                  {"right-click-on-port-list-arrow", kPortArrow, Input::RightClick, false}};
    StderrCapture errors;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ConsoleHarness h;
        CQELDlg& d = h.Dlg();
        wxWindow* control = c.controlId == kPortField   ? d.m_comboPort->GetTextCtrl()
                            : c.controlId == kPortArrow ? d.m_comboPort
                                                        : d.FindWindow(c.controlId);
        ASSERT_NE(control, nullptr);
        const wxRect at = control->GetScreenRect();
        wxPoint pointer;
        std::vector<ShownMenu> seen;
        bool aboutMenuPoppedUp = false;

        InputRoad road;
        if (c.input == Input::RightClick) {
            road.Then(
                "right-click the control", [&] { return d.IsShownOnScreen(); }, Later([&] {
                    pointer = wxPoint(at.x + at.width / 2, at.y + at.height / 2);
                    if (c.controlId == kPortArrow) pointer.x = at.GetRight() - d.m_comboPort->GetButtonSize().x / 2;
                    RightClickAt(pointer);
                }));
        } else {
            road.Then(
                "park the pointer and give the window the keyboard", [&] { return d.IsShownOnScreen(); },
                [&] {
                    pointer = ParkPointer();
                    GiveKeyboardTo(&d);
                });
            road.Until(
                "move the focus into the field with Tab",
                [&] { return HasFocusWithin(c.controlId == kPortField ? d.m_comboPort : control); },
                [] { PressKey(WXK_TAB); }, 12);
            road.Then("press the menu key", nullptr, Later([&] {
                          if (c.input == Input::MenuKey)
                              PressKey(WXK_MENU);
                          else
                              PressKey(WXK_F10, wxMOD_SHIFT);
                      }));
        }
        SeeAndClose(road, d, c.name, seen, [&](const std::vector<ShownMenu>& menus) {
            aboutMenuPoppedUp = aboutMenuPoppedUp || platform::MenuPoppedUp(d.SystemMenu());
            return !menus.empty() && !menus.front().entries.empty();
        });
        WalkOnTheShownWindow(d, road);

        ASSERT_EQ(seen.size(), 1u);
        const ShownMenu& menu = seen.front();
        if (c.fieldMenu) {
            // The toolkit's menu of the field's entry, with its own texts; the window's is not shown.
            EXPECT_EQ(menu.attachedTo, control->GetHandle());
            EXPECT_TRUE(menu.Has("Paste")) << ::testing::PrintToString(menu.entries);
            EXPECT_TRUE(menu.Has("Select All")) << ::testing::PrintToString(menu.entries);
            EXPECT_FALSE(menu.Has(kAboutEntry));
            EXPECT_FALSE(aboutMenuPoppedUp);
        } else {
            EXPECT_EQ(menu.entries, std::vector<std::string>{kAboutEntry});
        }
        if (c.input == Input::RightClick) {
            // Where the click was made.
            EXPECT_LE(Distance(menu.rect.GetTopLeft(), pointer), 4.0)
                << "menu at " << menu.rect.x << "," << menu.rect.y << "; click at " << pointer.x << "," << pointer.y;
        } else {
            // At the field (below its text), far from the pointer.
            EXPECT_TRUE(wxRect(at).Inflate(0, 8).Contains(menu.rect.GetTopLeft()))
                << "menu at " << menu.rect.x << "," << menu.rect.y << "; field at " << at.x << "," << at.y << " "
                << at.width << "x" << at.height;
            EXPECT_GT(Distance(menu.rect.GetTopLeft(), pointer), 200.0);
        }
    }
    EXPECT_EQ(errors.Warnings(), std::vector<std::string>{});
}

}  // namespace
