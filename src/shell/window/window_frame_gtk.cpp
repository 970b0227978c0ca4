/*
 * Hit-tests pointer events on the content widget against a thin band along its edges and hands the
 * actual resizing or moving to the window system through GTK's drag calls. A press in the band
 * starts a resize and goes no further; other presses are recorded in last_press and passed on, so
 * that begin_window_move can start a drag from them later. The release and motion handlers keep
 * that record and the cursor current. This state is shared by all attached windows and has no
 * lock.
 */
#include "shell/window/window_frame_gtk.h"

namespace orvex::shell {
namespace {

constexpr double kBorder = 6;

struct Press {
  guint button = 0;
  gint x_root = 0;
  gint y_root = 0;
  guint32 time = 0;
  bool held = false;
};

Press last_press;

// Writes `edge` only when it returns true. With a width of 800, x below 6 is the left band and x
// from 794 up is the right one.
bool edge_at(GtkWidget* content, double x, double y, GdkWindowEdge& edge) {
  const double width = gtk_widget_get_allocated_width(content);
  const double height = gtk_widget_get_allocated_height(content);
  const bool left = x < kBorder, right = x >= width - kBorder;
  const bool top = y < kBorder, bottom = y >= height - kBorder;
  // Corners go first: (3, 2) is both top and left, and testing a single side earlier would make it
  // plain north.
  if (top && left) edge = GDK_WINDOW_EDGE_NORTH_WEST;
  else if (top && right) edge = GDK_WINDOW_EDGE_NORTH_EAST;
  else if (bottom && left) edge = GDK_WINDOW_EDGE_SOUTH_WEST;
  else if (bottom && right) edge = GDK_WINDOW_EDGE_SOUTH_EAST;
  else if (top) edge = GDK_WINDOW_EDGE_NORTH;
  else if (bottom) edge = GDK_WINDOW_EDGE_SOUTH;
  else if (left) edge = GDK_WINDOW_EDGE_WEST;
  else if (right) edge = GDK_WINDOW_EDGE_EAST;
  else return false;
  return true;
}

const char* cursor_name(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
    case GDK_WINDOW_EDGE_NORTH: return "n-resize";
    case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
    case GDK_WINDOW_EDGE_WEST: return "w-resize";
    default: return "e-resize";
  }
}

bool resizable_now(GtkWindow* window) {
  return gtk_window_get_resizable(window) && !gtk_window_is_maximized(window);
}

gboolean on_press(GtkWidget* content, GdkEventButton* event, gpointer data) {
  auto* window = GTK_WINDOW(data);
  // GTK also sends double and triple clicks through this signal, after the ordinary press events.
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  GdkWindowEdge edge;
  if (event->button == GDK_BUTTON_PRIMARY && resizable_now(window) && edge_at(content, event->x, event->y, edge)) {
    gtk_window_begin_resize_drag(window, edge, event->button, static_cast<gint>(event->x_root),
                                 static_cast<gint>(event->y_root), event->time);
    return TRUE;
  }
  last_press = {event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time, true};
  return FALSE;
}

gboolean on_release(GtkWidget*, GdkEventButton* event, gpointer) {
  if (event->button == last_press.button) last_press.held = false;
  return FALSE;
}

gboolean on_motion(GtkWidget* content, GdkEventMotion* event, gpointer data) {
  auto* window = GTK_WINDOW(data);
  GdkWindowEdge edge;
  GdkWindow* surface = gtk_widget_get_window(content);
  // Lets the cursor be reset once on leaving the band, so later motion inside doesn't override a
  // cursor set by the content.
  static bool on_edge = false;
  if (resizable_now(window) && edge_at(content, event->x, event->y, edge)) {
    GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(content), cursor_name(edge));
    gdk_window_set_cursor(surface, cursor);
    // The GDK window holds its own reference; the cursor is null when the theme lacks the name.
    if (cursor) g_object_unref(cursor);
    on_edge = true;
    return TRUE;
  }
  if (on_edge) gdk_window_set_cursor(surface, nullptr);
  on_edge = false;
  return FALSE;
}

}  // namespace

void attach_window_frame(GtkWindow* window, GtkWidget* content) {
  gtk_widget_add_events(content, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
  g_signal_connect(content, "button-press-event", G_CALLBACK(on_press), window);
  g_signal_connect(content, "button-release-event", G_CALLBACK(on_release), window);
  g_signal_connect(content, "motion-notify-event", G_CALLBACK(on_motion), window);
}

void begin_window_move(GtkWindow* window) {
  // The page asks after its own press handler ran; a click that is already
  // over must not leave the window following the pointer.
  if (!last_press.held || last_press.button != GDK_BUTTON_PRIMARY) return;
  gtk_window_begin_move_drag(window, last_press.button, last_press.x_root, last_press.y_root, last_press.time);
  // The press is spent, since the drag may swallow its release; a second call does nothing until
  // another press.
  last_press.held = false;
}

}  // namespace orvex::shell
