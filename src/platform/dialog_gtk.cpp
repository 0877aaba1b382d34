// The desktop's dialogs over GTK 3, next to the SDL window: the open-file dialog and the error message.
// GTK starts only with the first dialog, after the SDL window exists; each dialog is made transient for
// that window, brought in front, closed fully, and hands the keyboard back to the window. A dialog that
// cannot be shown ends the program with a failure; a signal or the window's destruction while a dialog
// is open closes it and ends the program in order.
#include "platform/dialog.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdlib>

#include "platform/desktop_helpers.h"
#include "platform/files.h"
#include "platform/report.h"
#include "platform/sdl_window_internal.h"

namespace {

// While a dialog runs the SDL window still needs its exposes answered (the dialog may be moved over it),
// and a signal or the window's destruction must be noticed: GTK's own loop knows of neither.
constexpr guint windowPumpIntervalMs = 50;

// GTK wants UTF-8 in titles and texts; a path with other bytes must not make it refuse the text.
std::string ValidUtf8(const std::string& text) {
    gchar* valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
    std::string result(valid);
    g_free(valid);
    return result;
}

bool StartGtk() {
    static bool tried = false;
    static bool ready = false;
    if (tried) {
        return ready;
    }
    tried = true;
    // The accessibility bridge looks for the session's accessibility bus and warns on every start
    // when there is none (headless and minimal desktops); the tool's two dialogs do not need it. A
    // setting the user made is kept.
    setenv("NO_AT_BRIDGE", "1", 0);
    // The file chooser stores its window size and view choices through GSettings; the tool keeps
    // nothing from one run to the next, and without a session bus every store prints a warning.
    setenv("GSETTINGS_BACKEND", "memory", 0);
    // The dialog is tied to the SDL window by its X id, so GTK must talk to the same X display.
    const char* videoDriver = SDL_GetCurrentVideoDriver();
    if (videoDriver != nullptr && std::string(videoDriver) == "x11") {
        gdk_set_allowed_backends("x11");
    }
    ready = gtk_init_check(nullptr, nullptr) != FALSE;
    if (ready) {
        WatchForLostDisplay();
    }
    return ready;
}

// Without its dialogs the program cannot go on: the next picture is chosen in one.
[[noreturn]] void FailWithoutDialogs(const char* what) {
    ReportPlatformProblem({ProblemKind::unsupported, std::string("cannot show ") + what + ": GTK cannot open the display"});
    FailProgram();
}

void PumpGtk() {
    while (gtk_events_pending()) {
        gtk_main_iteration();
    }
}

// The SDL window as GDK sees it, kept for as long as the same X window lives.
GdkWindow* ForeignSdlWindow() {
    static Window knownId = 0;
    static GdkWindow* known = nullptr;
    SDL_Window* window = DesktopWindow();
    if (window == nullptr) {
        return nullptr;
    }
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    GdkDisplay* display = gdk_display_get_default();
    if (SDL_GetWindowWMInfo(window, &info) == SDL_FALSE || info.subsystem != SDL_SYSWM_X11 || !GDK_IS_X11_DISPLAY(display)) {
        return nullptr;
    }
    if (known == nullptr || knownId != info.info.x11.window) {
        if (known != nullptr) {
            g_object_unref(known);
        }
        knownId = info.info.x11.window;
        known = gdk_x11_window_foreign_new_for_display(display, knownId);
    }
    return known;
}

// Without a window manager nothing stacks or focuses the dialog: tie it to the SDL window and present
// it with the X server's time so that it comes in front with the keyboard.
void PresentInFront(GtkWidget* dialog) {
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_widget_realize(dialog);
    GdkWindow* own = gtk_widget_get_window(dialog);
    if (GdkWindow* parent = ForeignSdlWindow(); parent != nullptr) {
        gdk_window_set_transient_for(own, parent);
    }
    gtk_widget_show_all(dialog);
    const guint32 time = GDK_IS_X11_WINDOW(own) ? gdk_x11_get_server_time(own) : GDK_CURRENT_TIME;
    gtk_window_present_with_time(GTK_WINDOW(dialog), time);
}

// A signal or the window's end answers the dialog as a cancel; the caller then ends the program.
gboolean PumpWindowDuringDialog(gpointer dialog) {
    PumpWindowEvents();
    if (ProgramAskedToEnd()) {
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    }
    return G_SOURCE_CONTINUE;
}

// Runs the dialog once, answering the SDL window's exposes meanwhile.
gint RunDialog(GtkWidget* dialog) {
    const guint pump = g_timeout_add(windowPumpIntervalMs, PumpWindowDuringDialog, dialog);
    const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    g_source_remove(pump);
    return response;
}

// Without the pumps the destroyed dialog can stay on screen.
void CloseFully(GtkWidget* dialog) {
    PumpGtk();
    gtk_widget_destroy(dialog);
    PumpGtk();
}

// Without a window manager the keyboard would stay with the root window after the dialog; a key that
// was down when the dialog opened sent its key-up to the dialog.
void GiveKeyboardBackToWindow() {
    if (SDL_Window* window = DesktopWindow(); window != nullptr) {
        SDL_RaiseWindow(window);
        SDL_SetWindowInputFocus(window);
    }
    ResetKeyStates();
}

void AddFilters(GtkFileChooser* chooser, const std::string& filter) {
    for (const FileFilterGroup& group : ParseFileFilter(filter)) {
        GtkFileFilter* entry = gtk_file_filter_new();
        gtk_file_filter_set_name(entry, ValidUtf8(group.name).c_str());
        for (const std::string& extension : group.extensions) {
            gtk_file_filter_add_pattern(entry, CaseInsensitivePattern(extension).c_str());
        }
        gtk_file_chooser_add_filter(chooser, entry);
    }
}

// The first widget within `top` (itself included) that `matches`, or none.
struct WidgetSearch {
    bool (*matches)(GtkWidget*);
    GtkWidget* found = nullptr;
};

void SearchWidgets(GtkWidget* widget, gpointer data) {
    auto* search = static_cast<WidgetSearch*>(data);
    if (search->found != nullptr) {
        return;
    }
    if (search->matches(widget)) {
        search->found = widget;
    } else if (GTK_IS_CONTAINER(widget)) {
        gtk_container_forall(GTK_CONTAINER(widget), SearchWidgets, data);
    }
}

GtkWidget* FindWidget(GtkWidget* top, bool (*matches)(GtkWidget*)) {
    WidgetSearch search{matches};
    SearchWidgets(top, &search);
    return search.found;
}

bool IsFileChooserWidget(GtkWidget* widget) { return GTK_IS_FILE_CHOOSER_WIDGET(widget); }

// The chooser's location entry (its name box), not the search entry beside it.
bool IsLocationEntry(GtkWidget* widget) {
    return GTK_IS_ENTRY(widget) && g_strcmp0(G_OBJECT_TYPE_NAME(widget), "GtkFileChooserEntry") == 0;
}

// The name the open dialog was given, kept with the dialog. When the folder is listed, GTK puts its
// cursor on the first row, and when that row is the named folder itself (the program's folder is the
// first in its parent: `bin` in /usr), GTK takes the name for its own echo of that row and clears it.
// Until the user does anything in the dialog, a name cleared so is put back.
struct PrefilledName {
    GtkWidget* chooserWidget = nullptr;
    std::string name;
    bool userActed = false;
    guint pendingCheck = 0;
};

void ShowName(const PrefilledName& prefilled) {
    g_signal_emit_by_name(prefilled.chooserWidget, "location-popup", prefilled.name.c_str());
}

gboolean RestoreClearedName(gpointer data) {
    auto* prefilled = static_cast<PrefilledName*>(data);
    prefilled->pendingCheck = 0;
    GtkWidget* entry = FindWidget(prefilled->chooserWidget, IsLocationEntry);
    if (!prefilled->userActed && entry != nullptr && gtk_entry_get_text_length(GTK_ENTRY(entry)) == 0) {
        ShowName(*prefilled);
    }
    return G_SOURCE_REMOVE;
}

// Looked at once GTK has finished with the selection change (it clears the name after telling of it).
void CheckNameAfterSelection(GtkFileChooser* /*chooser*/, gpointer data) {
    auto* prefilled = static_cast<PrefilledName*>(data);
    if (!prefilled->userActed && prefilled->pendingCheck == 0) {
        prefilled->pendingCheck = g_idle_add(RestoreClearedName, prefilled);
    }
}

gboolean NoteUserInput(GtkWidget* /*dialog*/, GdkEvent* /*event*/, gpointer data) {
    static_cast<PrefilledName*>(data)->userActed = true;
    return FALSE;
}

void ForgetPrefilledName(gpointer data) {
    auto* prefilled = static_cast<PrefilledName*>(data);
    if (prefilled->pendingCheck != 0) {
        g_source_remove(prefilled->pendingCheck);
    }
    delete prefilled;
}

// An open dialog has no name field until the location entry is shown; showing it with the name is the
// only way to pre-fill one, existing or not.
void PrefillOpenName(GtkWidget* dialog, const std::string& name) {
    if (name.empty()) {
        return;
    }
    GtkWidget* chooserWidget = FindWidget(dialog, IsFileChooserWidget);
    if (chooserWidget == nullptr) {
        return;
    }
    auto* prefilled = new PrefilledName{chooserWidget, ValidUtf8(name)};
    g_object_set_data_full(G_OBJECT(dialog), "zorva-prefilled-name", prefilled, ForgetPrefilledName);
    g_signal_connect(dialog, "selection-changed", G_CALLBACK(CheckNameAfterSelection), prefilled);
    g_signal_connect(dialog, "key-press-event", G_CALLBACK(NoteUserInput), prefilled);
    g_signal_connect(dialog, "button-press-event", G_CALLBACK(NoteUserInput), prefilled);
    ShowName(*prefilled);
}

// With a name in the location entry, the file chooser takes a first Escape to hide the entry; the
// dialog is cancelled by one Escape, as everywhere else.
gboolean CancelOnEscape(GtkWidget* dialog, GdkEventKey* key, gpointer /*unused*/) {
    if (key->keyval != GDK_KEY_Escape) {
        return FALSE;
    }
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    return TRUE;
}

GtkWidget* NewFileChooser(const std::string& prompt, const std::string& filter, bool save, const InitialPath& start) {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(ValidUtf8(prompt).c_str(), nullptr,
                                                    save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    g_signal_connect(dialog, "key-press-event", G_CALLBACK(CancelOnEscape), nullptr);
    AddFilters(chooser, filter);
    if (!start.folder.empty()) {
        // A folder that does not exist leaves GTK's own start folder.
        gtk_file_chooser_set_current_folder(chooser, start.folder.c_str());
    }
    if (save && !start.name.empty()) {
        gtk_file_chooser_set_current_name(chooser, ValidUtf8(start.name).c_str());
    }
    return dialog;
}

std::string ChosenFile(GtkWidget* dialog) {
    gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (file == nullptr) {
        return {};
    }
    std::string path(file);
    g_free(file);
    return path;
}

// Runs until an acceptable answer or a cancel. GTK returns a typed name whether or not it exists, so an
// open dialog checks the answer itself and asks again.
std::string AskForFile(GtkWidget* dialog, bool save) {
    for (;;) {
        if (RunDialog(dialog) != GTK_RESPONSE_ACCEPT) {
            return {};
        }
        std::string answer = ChosenFile(dialog);
        if (!answer.empty() && (save || QueryFileType(answer) == regularFileType)) {
            return answer;
        }
        gtk_widget_error_bell(dialog);
    }
}

}  // namespace

std::string RequestOpenFile(const std::string& prompt, const std::string& filter, bool save, const std::string& initialPath) {
    EndProgramIfAsked();
    if (!StartGtk()) {
        FailWithoutDialogs("the open-file dialog");
    }
    ResetKeyStates();
    const InitialPath start = SplitInitialPath(initialPath);
    GtkWidget* dialog = NewFileChooser(prompt, filter, save, start);
    PresentInFront(dialog);
    if (!save) {
        PrefillOpenName(dialog, start.name);
    }
    const std::string answer = AskForFile(dialog, save);
    CloseFully(dialog);
    EndProgramIfAsked();
    GiveKeyboardBackToWindow();
    return answer;
}

void ShowErrorMessage(const std::string& title, const std::string& text) {
    EndProgramIfAsked();
    if (!StartGtk()) {
        // The reason is on standard error already; the message box was its second telling.
        FailWithoutDialogs("the message box");
    }
    ResetKeyStates();
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", ValidUtf8(text).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), ValidUtf8(title).c_str());
    PresentInFront(dialog);
    RunDialog(dialog);
    CloseFully(dialog);
    EndProgramIfAsked();
    GiveKeyboardBackToWindow();
}
