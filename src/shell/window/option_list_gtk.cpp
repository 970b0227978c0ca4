#include "shell/window/option_list_gtk.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>

namespace orvex::shell {
namespace {

// The list's rows: an option, or a group's label with its options below it.
enum Column : int {
  kLabel,
  kTooltip,     // markup: the option's title, escaped
  kChoosable,   // an option that is not disabled
  kSensitive,   // drawn in the normal colour (group labels and choosable options)
  kWeight,      // group labels are bold
  kPadding,     // the label's padding: more on a group's options, indented
  kColumnCount
};

// As WebKit's own list: a cell's padding, the indentation of a group's
// options, and the list at most a third of the screen's height.
constexpr int kCellPadding = 2;
constexpr int kGroupIndent = 12;
constexpr int kScreenShare = 3;
// Letters typed within this time of the previous one go on one search.
constexpr guint32 kTypeAheadPauseMs = 1000;
// The width of the list is that of its widest option when the select is
// narrower. Measuring every label is the cost this list avoids: the
// longest labels are measured, which are the widest in all but freak lists.
constexpr size_t kMeasuredLabels = 64;

struct OptionList {
  WebKitWebView* view = nullptr;
  WebKitOptionMenu* menu = nullptr;  // held while the list is shown
  GtkWidget* toplevel = nullptr;
  GtkWidget* popup = nullptr;
  GtkTreeView* tree = nullptr;
  GdkSeat* grabbed = nullptr;
  std::vector<std::string> folded;  // the labels case-folded, made at the first typed letter
  std::vector<std::pair<gpointer, gulong>> handlers;
  int toplevel_x = 0;
  int toplevel_y = 0;
  std::string typed;  // case-folded
  gunichar last_typed = 0;
  guint32 last_typed_at = 0;
};

OptionList* shown = nullptr;

void close_list(OptionList* list, bool tell_webkit);

// Whether the list's row at `path` may be chosen.
gboolean choosable_row(GtkTreeSelection*, GtkTreeModel* model, GtkTreePath* path, gboolean, gpointer) {
  GtkTreeIter iter;
  gboolean choosable = FALSE;
  if (gtk_tree_model_get_iter(model, &iter, path)) gtk_tree_model_get(model, &iter, kChoosable, &choosable, -1);
  return choosable;
}

// The menu's item at `path` (the row of the same index), when it may be
// chosen; -1 otherwise.
int choosable_item(OptionList* list, GtkTreePath* path) {
  GtkTreeModel* model = gtk_tree_view_get_model(list->tree);
  GtkTreeIter iter;
  if (!path || !gtk_tree_model_get_iter(model, &iter, path)) return -1;
  gboolean choosable = FALSE;
  gtk_tree_model_get(model, &iter, kChoosable, &choosable, -1);
  return choosable ? gtk_tree_path_get_indices(path)[0] : -1;
}

void choose(OptionList* list, int item) {
  webkit_option_menu_activate_item(list->menu, static_cast<guint>(item));
  close_list(list, true);
}

// The row under the keyboard's cursor, chosen; nothing when it may not be.
void choose_cursor(OptionList* list) {
  GtkTreePath* path = nullptr;
  gtk_tree_view_get_cursor(list->tree, &path, nullptr);
  const int item = choosable_item(list, path);
  if (path) gtk_tree_path_free(path);
  if (item >= 0) choose(list, item);
}

void on_row_activated(GtkTreeView*, GtkTreePath* path, GtkTreeViewColumn*, gpointer data) {
  auto* list = static_cast<OptionList*>(data);
  if (const int item = choosable_item(list, path); item >= 0) choose(list, item);
}

// The cursor's item, or -1.
int cursor_item(OptionList* list) {
  GtkTreePath* path = nullptr;
  gtk_tree_view_get_cursor(list->tree, &path, nullptr);
  if (!path) return -1;
  const int found = gtk_tree_path_get_indices(path)[0];
  gtk_tree_path_free(path);
  return found;
}

// Letters typed on the open list move it to the next option whose label
// begins with them, case aside. The same letter typed again and again
// steps through the options that begin with it.
void type_ahead(OptionList* list, gunichar typed, guint32 time) {
  if (time - list->last_typed_at > kTypeAheadPauseMs) list->typed.clear();
  list->last_typed_at = time;
  char utf8[8] = {};
  g_unichar_to_utf8(typed, utf8);
  gchar* folded = g_utf8_casefold(utf8, -1);
  const std::string letter = folded;
  g_free(folded);
  const bool repeated = list->typed.empty() ? true : typed == list->last_typed && [&] {
    for (size_t at = 0; at < list->typed.size(); at += letter.size())
      if (list->typed.compare(at, letter.size(), letter) != 0) return false;
    return list->typed.size() % letter.size() == 0;
  }();
  list->typed += letter;
  list->last_typed = typed;
  if (list->folded.empty()) {
    const guint count = webkit_option_menu_get_n_items(list->menu);
    list->folded.reserve(count);
    for (guint i = 0; i < count; ++i) {
      gchar* text = g_utf8_casefold(webkit_option_menu_item_get_label(webkit_option_menu_get_item(list->menu, i)), -1);
      list->folded.emplace_back(text);
      g_free(text);
    }
  }
  const std::string& wanted = repeated ? letter : list->typed;
  const int count = static_cast<int>(list->folded.size());
  const int current = cursor_item(list);
  // A longer search may still match the option it is on; a repeated
  // letter looks from the next one.
  const int start = current < 0 ? 0 : repeated ? current + 1 : current;
  for (int step = 0; step < count; ++step) {
    const int i = (start + step) % count;
    WebKitOptionMenuItem* item = webkit_option_menu_get_item(list->menu, i);
    if (webkit_option_menu_item_is_group_label(item) || !webkit_option_menu_item_is_enabled(item) ||
        !list->folded[i].starts_with(wanted))
      continue;
    GtkTreePath* path = gtk_tree_path_new_from_indices(i, -1);
    gtk_tree_view_set_cursor(list->tree, path, nullptr, FALSE);
    gtk_tree_path_free(path);
    return;
  }
}

bool is_navigation(guint key) {
  switch (key) {
    case GDK_KEY_Up: case GDK_KEY_KP_Up: case GDK_KEY_Down: case GDK_KEY_KP_Down:
    case GDK_KEY_Page_Up: case GDK_KEY_KP_Page_Up: case GDK_KEY_Page_Down: case GDK_KEY_KP_Page_Down:
    case GDK_KEY_Home: case GDK_KEY_KP_Home: case GDK_KEY_End: case GDK_KEY_KP_End:
      return true;
    default:
      return false;
  }
}

// Keys on the open list: the arrows and paging keys move it (the tree
// view's own), Return or Space chooses, Escape closes it as it was, and
// letters search. Other keys do nothing: the tree view would otherwise
// fold a group away or start its own search.
gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* list = static_cast<OptionList*>(data);
  const guint key = event->keyval;
  if (key == GDK_KEY_Escape) {
    close_list(list, true);
    return TRUE;
  }
  if (key == GDK_KEY_Return || key == GDK_KEY_KP_Enter || key == GDK_KEY_ISO_Enter) {
    choose_cursor(list);
    return TRUE;
  }
  const bool modified = event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK);
  if (is_navigation(key)) return modified;  // the tree view moves the cursor
  const gunichar typed = gdk_keyval_to_unicode(key);
  if (modified || typed == 0 || !g_unichar_isprint(typed)) return TRUE;
  // Space chooses, unless a search goes on.
  if (typed == ' ' && (list->typed.empty() || event->time - list->last_typed_at > kTypeAheadPauseMs)) {
    choose_cursor(list);
    return TRUE;
  }
  type_ahead(list, typed, event->time);
  return TRUE;
}

// A press anywhere but on the list closes it as it was. The grab sends the
// presses outside it (on the page or on another program) here.
gboolean on_button_press(GtkWidget* popup, GdkEventButton* event, gpointer data) {
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(popup), &x, &y);
  const int width = gtk_widget_get_allocated_width(popup);
  const int height = gtk_widget_get_allocated_height(popup);
  const bool inside = event->x_root >= x && event->x_root < x + width && event->y_root >= y && event->y_root < y + height;
  if (inside) return FALSE;
  close_list(static_cast<OptionList*>(data), true);
  return TRUE;
}

// Another program took the pointer or the keyboard.
gboolean on_grab_broken(GtkWidget*, GdkEvent*, gpointer data) {
  close_list(static_cast<OptionList*>(data), true);
  return FALSE;
}

// The window moved or was resized: the list no longer stands under its
// select. (Its focus is no sign: the list's own grab takes the keyboard
// from it.)
gboolean on_toplevel_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* list = static_cast<OptionList*>(data);
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(list->toplevel), &x, &y);
  if (x != list->toplevel_x || y != list->toplevel_y || event->width != gtk_widget_get_allocated_width(list->toplevel) ||
      event->height != gtk_widget_get_allocated_height(list->toplevel))
    close_list(list, true);
  return FALSE;
}

gboolean on_toplevel_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  if (event->changed_mask & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN | GDK_WINDOW_STATE_MAXIMIZED |
                             GDK_WINDOW_STATE_FULLSCREEN))
    close_list(static_cast<OptionList*>(data), true);
  return FALSE;
}

void on_view_gone(GtkWidget*, gpointer data) { close_list(static_cast<OptionList*>(data), true); }

void on_web_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  close_list(static_cast<OptionList*>(data), true);
}

// WebKit asks for the list to go: its select was removed, or the page left.
void on_menu_close(WebKitOptionMenu*, gpointer data) { close_list(static_cast<OptionList*>(data), false); }

template <class Handler>
void watch(OptionList* list, gpointer instance, const char* signal, Handler handler) {
  list->handlers.emplace_back(instance, g_signal_connect(instance, signal, G_CALLBACK(handler), list));
}

void close_list(OptionList* list, bool tell_webkit) {
  if (list != shown) return;
  shown = nullptr;
  for (auto [instance, id] : list->handlers) g_signal_handler_disconnect(instance, id);
  if (list->grabbed) gdk_seat_ungrab(list->grabbed);
  gtk_grab_remove(list->popup);
  gtk_widget_destroy(list->popup);
  // Closing reaches the page's select, which keeps its option unless one
  // was activated just before.
  if (tell_webkit) webkit_option_menu_close(list->menu);
  g_object_unref(list->menu);
  g_object_unref(list->toplevel);
  g_object_unref(list->view);
  delete list;
}

// The rows, one a menu item in the menu's order. A list rather than a
// tree of groups: a tree store finds a row's place by walking its
// siblings, which made filling it with 10,000 options take a third of a
// second; a group's options are indented by their padding instead.
GtkListStore* rows_of(WebKitOptionMenu* menu) {
  GtkListStore* store = gtk_list_store_new(kColumnCount, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_BOOLEAN, G_TYPE_BOOLEAN,
                                           G_TYPE_INT, G_TYPE_UINT);
  const guint count = webkit_option_menu_get_n_items(menu);
  bool in_group = false;
  for (guint i = 0; i < count; ++i) {
    WebKitOptionMenuItem* item = webkit_option_menu_get_item(menu, i);
    const bool label = webkit_option_menu_item_is_group_label(item);
    if (label) in_group = true;
    else if (!webkit_option_menu_item_is_group_child(item)) in_group = false;
    const bool choosable = !label && webkit_option_menu_item_is_enabled(item);
    const char* tooltip = webkit_option_menu_item_get_tooltip(item);
    gchar* markup = tooltip && *tooltip ? g_markup_escape_text(tooltip, -1) : nullptr;
    gtk_list_store_insert_with_values(store, nullptr, -1, kLabel, webkit_option_menu_item_get_label(item), kTooltip,
                                      markup, kChoosable, choosable, kSensitive, label || choosable, kWeight,
                                      label ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL, kPadding,
                                      kCellPadding + (!label && in_group ? kGroupIndent : 0), -1);
    g_free(markup);
  }
  return store;
}

// The width of the widest of the longest labels as the list draws them.
int widest_label(WebKitOptionMenu* menu, GtkWidget* tree) {
  const guint count = webkit_option_menu_get_n_items(menu);
  std::vector<std::pair<size_t, guint>> lengths;
  lengths.reserve(count);
  for (guint i = 0; i < count; ++i)
    lengths.emplace_back(std::char_traits<char>::length(webkit_option_menu_item_get_label(webkit_option_menu_get_item(menu, i))), i);
  const size_t measured = std::min(lengths.size(), kMeasuredLabels);
  std::partial_sort(lengths.begin(), lengths.begin() + static_cast<std::ptrdiff_t>(measured), lengths.end(),
                    [](const auto& a, const auto& b) { return a.first > b.first; });
  PangoLayout* layout = gtk_widget_create_pango_layout(tree, nullptr);
  PangoAttrList* bold = pango_attr_list_new();
  pango_attr_list_insert(bold, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
  int widest = 0;
  for (size_t k = 0; k < measured; ++k) {
    WebKitOptionMenuItem* item = webkit_option_menu_get_item(menu, lengths[k].second);
    const bool label = webkit_option_menu_item_is_group_label(item);
    pango_layout_set_attributes(layout, label ? bold : nullptr);
    pango_layout_set_text(layout, webkit_option_menu_item_get_label(item), -1);
    int width = 0;
    pango_layout_get_pixel_size(layout, &width, nullptr);
    // A group's option is padded by its indent on both sides.
    if (webkit_option_menu_item_is_group_child(item)) width += 2 * kGroupIndent;
    widest = std::max(widest, width);
  }
  pango_attr_list_unref(bold);
  g_object_unref(layout);
  return widest;
}

gboolean on_show_option_menu(WebKitWebView* view, WebKitOptionMenu* menu, GdkEvent* event, GdkRectangle* rect,
                             gpointer) {
  if (shown) close_list(shown, true);
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GdkWindow* view_window = gtk_widget_get_window(GTK_WIDGET(view));
  if (!gtk_widget_is_toplevel(toplevel) || !view_window) return FALSE;

  auto* list = new OptionList;
  list->view = WEBKIT_WEB_VIEW(g_object_ref(view));
  list->menu = WEBKIT_OPTION_MENU(g_object_ref(menu));
  list->toplevel = GTK_WIDGET(g_object_ref(toplevel));
  shown = list;

  GtkListStore* store = rows_of(menu);
  GtkWidget* tree = gtk_tree_view_new();
  list->tree = GTK_TREE_VIEW(tree);
  gtk_tree_view_set_headers_visible(list->tree, FALSE);
  gtk_tree_view_set_enable_search(list->tree, FALSE);
  gtk_tree_view_set_hover_selection(list->tree, TRUE);
  gtk_tree_view_set_activate_on_single_click(list->tree, TRUE);
  gtk_tree_view_set_tooltip_column(list->tree, kTooltip);
  GtkTreeSelection* selection = gtk_tree_view_get_selection(list->tree);
  gtk_tree_selection_set_mode(selection, GTK_SELECTION_SINGLE);
  gtk_tree_selection_set_select_function(selection, choosable_row, nullptr, nullptr);
  GtkCellRenderer* cell = gtk_cell_renderer_text_new();
  g_object_set(cell, "xpad", kCellPadding, "ypad", kCellPadding, nullptr);
  GtkTreeViewColumn* column = gtk_tree_view_column_new_with_attributes(
      "", cell, "text", kLabel, "sensitive", kSensitive, "weight", kWeight, "xpad", kPadding, nullptr);
  // One row height for all: only the rows in view are ever measured.
  gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
  gtk_tree_view_append_column(list->tree, column);
  gtk_tree_view_set_fixed_height_mode(list->tree, TRUE);

  // The height of a row and the width of the widest label, as drawn.
  gtk_cell_renderer_text_set_fixed_height_from_font(GTK_CELL_RENDERER_TEXT(cell), 1);
  int cell_height = 0, separator = 0, column_gap = 0;
  gtk_cell_renderer_get_preferred_height(cell, tree, nullptr, &cell_height);
  gtk_cell_renderer_text_set_fixed_height_from_font(GTK_CELL_RENDERER_TEXT(cell), -1);
  gtk_cell_renderer_set_fixed_size(cell, -1, -1);
  gtk_widget_style_get(tree, "vertical-separator", &separator, "horizontal-separator", &column_gap, nullptr);
  const int row_height = std::max(1, cell_height + separator);
  const int label_width = widest_label(menu, tree) + 2 * kCellPadding + column_gap;

  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled), GTK_SHADOW_ETCHED_IN);
  gtk_container_add(GTK_CONTAINER(scrolled), tree);

  list->popup = gtk_window_new(GTK_WINDOW_POPUP);
  GtkWindow* popup = GTK_WINDOW(list->popup);
  gtk_window_set_type_hint(popup, GDK_WINDOW_TYPE_HINT_COMBO);
  gtk_window_set_transient_for(popup, GTK_WINDOW(toplevel));
  gtk_window_set_attached_to(popup, GTK_WIDGET(view));
  gtk_window_set_screen(popup, gtk_widget_get_screen(GTK_WIDGET(view)));
  gtk_container_add(GTK_CONTAINER(popup), scrolled);

  // Where it opens: below the select, or above it when there is more room
  // there and too little below; at most a third of the screen high, and
  // on the screen.
  GdkRectangle area{};
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(GTK_WIDGET(view)), view_window);
  if (monitor) gdk_monitor_get_workarea(monitor, &area);
  int origin_x = 0, origin_y = 0;
  gdk_window_get_origin(view_window, &origin_x, &origin_y);
  GtkBorder frame{};
  GtkStyleContext* frame_style = gtk_widget_get_style_context(scrolled);
  gtk_style_context_get_border(frame_style, gtk_style_context_get_state(frame_style), &frame);
  const int frame_height = frame.top + frame.bottom;
  const int rows = gtk_tree_model_iter_n_children(GTK_TREE_MODEL(store), nullptr);
  const int most_rows = std::max(1, area.height > 0 ? area.height / kScreenShare / row_height : 10);
  int shown_rows = std::clamp(rows, 1, most_rows);
  const int select_top = origin_y + rect->y;
  const int select_bottom = select_top + rect->height;
  const int room_below = area.height > 0 ? area.y + area.height - select_bottom : G_MAXINT / 2;
  const int room_above = area.height > 0 ? select_top - area.y : 0;
  auto fits = [&](int room) { return shown_rows * row_height + frame_height <= room; };
  bool above = !fits(room_below) && room_above > room_below;
  if (!fits(above ? room_above : room_below))
    shown_rows = std::max(1, ((above ? room_above : room_below) - frame_height) / row_height);
  const int height = shown_rows * row_height + frame_height;
  const int width = std::max(rect->width, label_width + frame.left + frame.right);
  gtk_tree_view_column_set_fixed_width(column, width - frame.left - frame.right);
  gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scrolled), shown_rows * row_height);
  gtk_widget_set_size_request(list->popup, width, height);
  int x = origin_x + rect->x;
  if (area.width > 0) x = std::clamp(x, area.x, std::max(area.x, area.x + area.width - width));
  gtk_window_move(popup, x, above ? select_top - height : select_bottom);

  gtk_tree_view_set_model(list->tree, GTK_TREE_MODEL(store));
  g_object_unref(store);
  // The chosen option: highlighted and, when below the first rows, at the
  // top of the list.
  for (guint i = 0; i < webkit_option_menu_get_n_items(menu); ++i) {
    if (!webkit_option_menu_item_is_selected(webkit_option_menu_get_item(menu, i))) continue;
    GtkTreePath* path = gtk_tree_path_new_from_indices(i, -1);
    gtk_tree_view_set_cursor(list->tree, path, nullptr, FALSE);
    gtk_tree_view_scroll_to_cell(list->tree, path, nullptr, FALSE, 0, 0);
    gtk_tree_path_free(path);
    break;
  }

  gtk_window_get_position(GTK_WINDOW(toplevel), &list->toplevel_x, &list->toplevel_y);
  g_signal_connect(tree, "row-activated", G_CALLBACK(on_row_activated), list);
  g_signal_connect(list->popup, "key-press-event", G_CALLBACK(on_key_press), list);
  g_signal_connect(list->popup, "button-press-event", G_CALLBACK(on_button_press), list);
  g_signal_connect(list->popup, "grab-broken-event", G_CALLBACK(on_grab_broken), list);
  watch(list, menu, "close", on_menu_close);
  watch(list, toplevel, "configure-event", on_toplevel_configure);
  watch(list, toplevel, "window-state-event", on_toplevel_state);
  watch(list, view, "unmap", on_view_gone);
  watch(list, view, "web-process-terminated", on_web_process_gone);

  gtk_widget_grab_focus(tree);
  gtk_widget_show_all(list->popup);
  // The list takes the pointer and the keyboard: presses elsewhere close it.
  GdkSeat* seat = event ? gdk_event_get_seat(event) : nullptr;
  if (!seat) seat = gdk_display_get_default_seat(gtk_widget_get_display(list->popup));
  if (gdk_seat_grab(seat, gtk_widget_get_window(list->popup), GDK_SEAT_CAPABILITY_ALL, TRUE, nullptr, event, nullptr,
                    nullptr) == GDK_GRAB_SUCCESS)
    list->grabbed = seat;
  gtk_grab_add(list->popup);
  return TRUE;
}

}  // namespace

void show_option_lists(WebKitWebView* view) {
  g_signal_connect(view, "show-option-menu", G_CALLBACK(on_show_option_menu), nullptr);
}

}  // namespace orvex::shell
