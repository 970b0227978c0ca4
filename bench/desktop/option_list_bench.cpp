// The opening of a select's option list in the desktop program's web view:
// a bare window whose page holds one select of N options (10,000, the
// largest catalogue the program is measured on, and 2,000, a shop's), its
// list opened by a real press of the pointer (XTest) and closed with
// Escape, round after round, first with WebKitGTK's own list and then with
// the shell's (src/shell/window/option_list_gtk.h). Prints the median time
// from the press to the list's first draw of each, and of it the part from
// WebKit's request (show-option-menu) on, which is the list's own; the
// shell's as a share of WebKit's: the floor is WebKit's own list in the
// same run. Asserts nothing.
//
// Runs on $DISPLAY, an X server with a window manager and nothing else
// holding the pointer (Xvfb with openbox). Built with -DORVEX_BENCH=ON:
//   cmake --build build-bench --target option_list_bench
//   DISPLAY=:N build-bench/option_list_bench [rounds]
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/window/option_list_gtk.h"

namespace {

struct Run {
  int options = 0;
  bool shell = false;
  int rounds = 0;
  GtkWidget* window = nullptr;
  GtkWidget* view = nullptr;
  gint64 pressed = 0;
  gint64 asked = 0;           // WebKit's show-option-menu
  std::vector<double> times;  // ms, press to drawn
  std::vector<double> shows;  // ms, show-option-menu to drawn
};

Run* current = nullptr;

Display* x_display() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

void press_select() {
  // The select stands at (20, 20) in the page, 400 × 32.
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(current->view), &x, &y);
  Display* d = x_display();
  XTestFakeMotionEvent(d, -1, x + 120, y + 36, 0);
  XSync(d, False);
  current->pressed = g_get_monotonic_time();
  XTestFakeButtonEvent(d, 1, True, 0);
  XTestFakeButtonEvent(d, 1, False, 0);
  XFlush(d);
}

void press_escape() {
  Display* d = x_display();
  const KeyCode escape = XKeysymToKeycode(d, XK_Escape);
  XTestFakeKeyEvent(d, escape, True, 0);
  XTestFakeKeyEvent(d, escape, False, 0);
  XFlush(d);
}

bool list_shown() {
  GList* windows = gtk_window_list_toplevels();
  bool shown = false;
  for (GList* w = windows; w; w = w->next)
    if (gtk_window_get_window_type(GTK_WINDOW(w->data)) == GTK_WINDOW_POPUP && gtk_widget_get_mapped(GTK_WIDGET(w->data)))
      shown = true;
  g_list_free(windows);
  return shown;
}

gboolean next_round(gpointer);

// Once the list has gone, the next press.
gboolean await_closed(gpointer) {
  if (list_shown()) return G_SOURCE_CONTINUE;
  g_timeout_add(300, next_round, nullptr);
  return G_SOURCE_REMOVE;
}

gboolean close_list(gpointer) {
  press_escape();
  g_timeout_add(20, await_closed, nullptr);
  return G_SOURCE_REMOVE;
}

// The first draw of a popup window after the press ends the round.
gboolean on_popup_draw(GtkWidget*, cairo_t*, gpointer) {
  if (current && current->pressed) {
    const gint64 now = g_get_monotonic_time();
    current->times.push_back((now - current->pressed) / 1000.0);
    current->shows.push_back((now - current->asked) / 1000.0);
    current->pressed = 0;
    g_timeout_add(150, close_list, nullptr);
  }
  return FALSE;
}

// GTK draws a window without emitting "draw" when nothing listens to it:
// every popup window is listened to from its mapping on, which comes
// before its first draw.
gboolean on_map(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
  GObject* mapped = static_cast<GObject*>(g_value_get_object(&values[0]));
  if (GTK_IS_WINDOW(mapped) && gtk_window_get_window_type(GTK_WINDOW(mapped)) == GTK_WINDOW_POPUP &&
      !g_object_get_data(mapped, "option-list-bench"))
  {
    g_object_set_data(mapped, "option-list-bench", mapped);
    g_signal_connect_after(mapped, "draw", G_CALLBACK(on_popup_draw), nullptr);
  }
  return TRUE;
}

gboolean next_round(gpointer) {
  if (static_cast<int>(current->times.size()) >= current->rounds) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  press_select();
  return G_SOURCE_REMOVE;
}

gboolean on_show_option_menu(WebKitWebView*, WebKitOptionMenu*, GdkEvent*, GdkRectangle*, gpointer) {
  current->asked = g_get_monotonic_time();
  return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  // The page is laid out a while after it has loaded.
  if (event == WEBKIT_LOAD_FINISHED) g_timeout_add(1000, next_round, nullptr);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Figures {
  double press_to_drawn;
  double asked_to_drawn;
};

Figures measure(int options, bool shell, int rounds) {
  Run run{options, shell, rounds};
  current = &run;
  std::string page = "<html><body style='margin:0'><select style='position:absolute;left:20px;top:20px;"
                     "width:400px;height:32px'>";
  for (int i = 0; i < options; ++i) {
    char option[128];
    std::snprintf(option, sizeof option, "<option value=%d>Product %05d \xC2\xB7 SKU-%05d \xC2\xB7 %d on hand</option>", i,
                  i, i, i * 7 % 900);
    page += option;
  }
  page += "</select></body></html>";
  run.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(run.window), 900, 650);
  run.view = webkit_web_view_new();
  g_signal_connect(run.view, "show-option-menu", G_CALLBACK(on_show_option_menu), nullptr);
  if (shell) orvex::shell::show_option_lists(WEBKIT_WEB_VIEW(run.view));
  gtk_container_add(GTK_CONTAINER(run.window), run.view);
  g_signal_connect(run.view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(run.view), page.c_str(), nullptr);
  gtk_widget_show_all(run.window);
  gtk_main();
  gtk_widget_destroy(run.window);
  current = nullptr;
  return {median(run.times), median(run.shows)};
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "option_list_bench: no display\n");
    return 1;
  }
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(x_display(), &event_base, &error_base, &major, &minor)) {
    std::fprintf(stderr, "option_list_bench: the X server has no XTest\n");
    return 1;
  }
  // A widget's signals exist once its class does.
  g_type_class_ref(GTK_TYPE_WIDGET);
  g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, on_map, nullptr, nullptr);
  std::printf("press to the list drawn, median of %d openings\n", rounds);
  for (int options : {10000, 2000}) {
    const Figures webkit = measure(options, false, rounds);
    const Figures shell = measure(options, true, rounds);
    std::printf("%6d options: WebKit's list %7.1f ms, the shell's %6.1f ms, ratio %.3f\n", options,
                webkit.press_to_drawn, shell.press_to_drawn,
                webkit.press_to_drawn > 0 ? shell.press_to_drawn / webkit.press_to_drawn : 0.0);
    std::printf("%6s  of which from WebKit's request to the list drawn: %7.1f ms, %6.1f ms, ratio %.3f\n", "",
                webkit.asked_to_drawn, shell.asked_to_drawn,
                webkit.asked_to_drawn > 0 ? shell.asked_to_drawn / webkit.asked_to_drawn : 0.0);
  }
  return 0;
}
