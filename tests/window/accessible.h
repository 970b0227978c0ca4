// A window's controls as a person using a screen reader meets them: found
// by role and name on the accessibility bus (AT-SPI, through libatspi),
// pressed, given text and read, whether they are the page's (WebKit
// exposes the page's roles and names) or GTK's own (print, file and script
// dialogs). Every wait is a condition polled until a deadline: the tree a
// program exposes is built lazily and changes as the page renders.
//
// libatspi caches what it has read and keeps the cache true by events; the
// tests never run a main loop, so no events are taken (their match rules
// are removed, which also keeps libatspi from answering an event with a
// call of its own in the middle of another call, where libdbus can wait
// on itself) and the cache of every node is cleared before it is read.
// Used from the test thread only.
#pragma once

#include <atspi/atspi.h>
#include <dbus/dbus.h>
#include <sys/types.h>

#include <array>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "desktop_process.h"
#include "eventually.h"

namespace orvex::testing {

// Joins this process to the accessibility bus once.
inline bool accessibility_ready() {
  static const bool ready = [] {
    if (!XSession::get().accessible() || atspi_init() > 1) return false;
    // A program whose main thread is busy (a sanitizer build hashing a
    // password) answers late; a search simply asks again after a failure.
    atspi_set_timeout(5000, 30000);
    if (DBusConnection* bus = atspi_get_a11y_bus()) {
      for (const char* rule :
           {"type='signal',interface='org.a11y.atspi.Cache',member='AddAccessible'",
            "type='signal',interface='org.a11y.atspi.Cache',member='RemoveAccessible'",
            "type='signal',interface='org.a11y.atspi.Event.Object',member='ChildrenChanged'",
            "type='signal',interface='org.a11y.atspi.Event.Object',member='PropertyChange'",
            "type='signal',interface='org.a11y.atspi.Event.Object',member='StateChanged'"})
        dbus_bus_remove_match(bus, rule, nullptr);
    }
    return true;
  }();
  return ready;
}

// What a search looks for: a role as AT-SPI names it ("push button",
// "entry", "toggle button", "dialog"; empty for any) and an exact name, or
// with `prefix` a name that begins with it and goes on after a space (a
// field is named by its label followed by its value or placeholder). Only
// controls a person could see are found, unless `hidden` is set.
// With `text`, its text must be that too (a paragraph has no name).
struct Control {
  std::string role;
  std::string name;
  bool prefix = false;
  bool hidden = false;
  std::string text;
};

inline std::string describe(const Control& control) { return control.role + " '" + control.name + "'"; }

// One node of the accessibility tree; empty when nothing was found. Every
// read asks the program again.
class Accessible {
 public:
  Accessible() = default;
  explicit Accessible(AtspiAccessible* owned) : node_(owned) {}
  Accessible(const Accessible& other) : node_(other.node_ ? static_cast<AtspiAccessible*>(g_object_ref(other.node_)) : nullptr) {}
  Accessible(Accessible&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}
  Accessible& operator=(Accessible other) noexcept {
    std::swap(node_, other.node_);
    return *this;
  }
  ~Accessible() {
    if (node_) g_object_unref(node_);
  }
  explicit operator bool() const { return node_ != nullptr; }

  std::string role() const { return take(node_ ? atspi_accessible_get_role_name(fresh(), nullptr) : nullptr); }
  std::string name() const { return take(node_ ? atspi_accessible_get_name(fresh(), nullptr) : nullptr); }
  // What it says of itself beside its name (a button's title, in a page).
  std::string description() const {
    return take(node_ ? atspi_accessible_get_description(fresh(), nullptr) : nullptr);
  }
  pid_t pid() const { return node_ ? static_cast<pid_t>(atspi_accessible_get_process_id(fresh(), nullptr)) : -1; }

  // Its text (a field's value, a paragraph's words), without the marks
  // that stand for embedded children.
  std::string text() const {
    if (!node_) return {};
    AtspiText* text = atspi_accessible_get_text_iface(fresh());
    if (!text) return {};
    std::string out = take(atspi_text_get_text(text, 0, -1, nullptr));
    g_object_unref(text);
    for (size_t at; (at = out.find("\xEF\xBF\xBC")) != std::string::npos;) out.erase(at, 3);
    return out;
  }

  bool has_state(AtspiStateType state) const {
    if (!node_) return false;
    AtspiStateSet* states = atspi_accessible_get_state_set(fresh());
    if (!states) return false;
    const bool has = atspi_state_set_contains(states, state);
    g_object_unref(states);
    return has;
  }

  // Its first action: "press" for the page's buttons, "click" for GTK's.
  bool press() const {
    if (!node_) return false;
    AtspiAction* action = atspi_accessible_get_action_iface(fresh());
    if (!action) return false;
    GError* error = nullptr;
    const bool done = atspi_action_do_action(action, 0, &error);
    g_clear_error(&error);
    g_object_unref(action);
    return done;
  }

  // Replaces an editable field's text.
  bool set_text(const std::string& value) const {
    if (!node_) return false;
    AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(fresh());
    if (!editable) return false;
    GError* error = nullptr;
    const bool done = atspi_editable_text_set_text_contents(editable, value.c_str(), &error);
    g_clear_error(&error);
    g_object_unref(editable);
    return done;
  }

  // Gives it the keyboard focus, for keys that must arrive as key events.
  bool focus() const {
    if (!node_) return false;
    AtspiComponent* component = atspi_accessible_get_component_iface(fresh());
    if (!component) return false;
    GError* error = nullptr;
    const bool done = atspi_component_grab_focus(component, &error);
    g_clear_error(&error);
    g_object_unref(component);
    return done;
  }

  // Where it is drawn within its window: x, y, width, height.
  std::array<int, 4> extents() const { return extents_in(ATSPI_COORD_TYPE_WINDOW); }

  // Where it is drawn on the screen: x, y, width, height.
  std::array<int, 4> screen_extents() const { return extents_in(ATSPI_COORD_TYPE_SCREEN); }

  // Its child at `index` alone (a long list's row, without reading the
  // thousands of others); empty when there is none.
  Accessible child(int index) const {
    if (!node_) return {};
    GError* error = nullptr;
    AtspiAccessible* found = atspi_accessible_get_child_at_index(fresh(), index, &error);
    g_clear_error(&error);
    return Accessible(found);
  }

  // The control a label names (GTK's dialogs name their fields so).
  Accessible labelled() const {
    if (!node_) return {};
    GArray* relations = atspi_accessible_get_relation_set(fresh(), nullptr);
    if (!relations) return {};
    Accessible target;
    for (guint i = 0; i < relations->len; ++i) {
      AtspiRelation* relation = g_array_index(relations, AtspiRelation*, i);
      if (!target && atspi_relation_get_relation_type(relation) == ATSPI_RELATION_LABEL_FOR &&
          atspi_relation_get_n_targets(relation) > 0)
        target = Accessible(atspi_relation_get_target(relation, 0));
      g_object_unref(relation);
    }
    g_array_free(relations, TRUE);
    return target;
  }

  std::vector<Accessible> children() const {
    std::vector<Accessible> out;
    if (!node_) return out;
    GError* error = nullptr;
    const int count = atspi_accessible_get_child_count(fresh(), &error);
    if (error) {
      g_error_free(error);
      return out;
    }
    for (int i = 0; i < count; ++i) {
      AtspiAccessible* child = atspi_accessible_get_child_at_index(node_, i, &error);
      g_clear_error(&error);
      if (child) out.emplace_back(child);
    }
    return out;
  }

  bool matches(const Control& control) const {
    if (!control.role.empty() && role() != control.role) return false;
    if (const std::string own = name();
        own != control.name && !(control.prefix && own.starts_with(control.name + " ")))
      return false;
    if (!control.text.empty() && text() != control.text) return false;
    return control.hidden || has_state(ATSPI_STATE_VISIBLE);
  }

  // The first node below this one (itself included, depth first) that
  // matches `control`; with `within`, only nodes of that process's
  // connection are searched.
  Accessible find(const Control& control, const AtspiApplication* within = nullptr) const {
    if (!node_ || (within && owner() != within)) return {};
    if (matches(control)) return *this;
    for (const Accessible& child : children())
      if (Accessible found = child.find(control, within)) return found;
    return {};
  }

  // The connection it belongs to: the program's own, or its web process's.
  const AtspiApplication* owner() const { return node_ ? node_->parent.app : nullptr; }

  // The tree below this one, a line a node, for failure messages.
  std::string outline(int depth = 0) const {
    if (!node_ || depth > 60) return {};
    std::string out = std::string(static_cast<size_t>(depth) * 2, ' ') + role() + " '" + name() + "'";
    if (const std::string t = text(); !t.empty() && t != name()) out += " text='" + t.substr(0, 80) + "'";
    out += '\n';
    for (const Accessible& child : children()) out += child.outline(depth + 1);
    return out;
  }

 private:
  // Where it is drawn, in `coordinates`: x, y, width, height.
  std::array<int, 4> extents_in(AtspiCoordType coordinates) const {
    if (!node_) return {};
    AtspiComponent* component = atspi_accessible_get_component_iface(fresh());
    if (!component) return {};
    AtspiRect* box = atspi_component_get_extents(component, coordinates, nullptr);
    g_object_unref(component);
    if (!box) return {};
    const std::array<int, 4> out = {box->x, box->y, box->width, box->height};
    g_free(box);
    return out;
  }

  // The node with nothing remembered, so that the next read asks again.
  AtspiAccessible* fresh() const {
    atspi_accessible_clear_cache(node_);
    return node_;
  }
  static std::string take(gchar* text) {
    std::string out = text ? text : "";
    g_free(text);
    return out;
  }

  AtspiAccessible* node_ = nullptr;
};

// The accessible application of process `pid`, once it has joined the bus.
inline Accessible application_of(pid_t pid) {
  if (!accessibility_ready()) return {};
  Accessible desktop(atspi_get_desktop(0));
  for (const Accessible& app : desktop.children())
    if (app.pid() == pid) return app;
  return {};
}

// Where a search looks: the whole program, or only its own GTK widgets
// (its dialogs), never asking the page. A page that waits on a print or
// script dialog does not answer until the dialog has closed.
enum class Reach { everything, native };

// A running program's controls, searched from its application (its windows,
// GTK's dialogs and the page in its web view) and waited for.
class Controls {
 public:
  explicit Controls(pid_t pid, Reach reach = Reach::everything) : pid_(pid), reach_(reach) {}

  // The control now, or empty.
  Accessible find(const Control& control) const {
    const Accessible app = application_of(pid_);
    return app.find(control, reach_ == Reach::native ? app.owner() : nullptr);
  }
  // The control once it is there, within `timeout`; empty after it.
  Accessible wait(const Control& control, std::chrono::milliseconds timeout = std::chrono::seconds(60)) const {
    Accessible found;
    eventually([&] { return static_cast<bool>(found = find(control)); }, timeout);
    return found;
  }
  // Whether the control is gone within `timeout`.
  bool gone(const Control& control, std::chrono::milliseconds timeout = std::chrono::seconds(60)) const {
    return eventually([&] { return application_of(pid_) && !find(control); }, timeout);
  }
  // The control once it is there and enabled (a button the page disables
  // while it works), within `timeout`; empty after it.
  Accessible wait_enabled(const Control& control, std::chrono::milliseconds timeout = std::chrono::seconds(60)) const {
    Accessible found;
    eventually([&] { return (found = find(control)) && found.has_state(ATSPI_STATE_ENABLED); }, timeout);
    return found.has_state(ATSPI_STATE_ENABLED) ? found : Accessible{};
  }
  // Waits for the control and presses it; whether it was pressed.
  bool press(const Control& control, std::chrono::milliseconds timeout = std::chrono::seconds(60)) const {
    return wait(control, timeout).press();
  }
  // The field that the label `label` names, once it is there.
  Accessible field_labelled(const std::string& label,
                            std::chrono::milliseconds timeout = std::chrono::seconds(60)) const {
    Accessible found;
    eventually([&] { return static_cast<bool>(found = find({"label", label}).labelled()); }, timeout);
    return found;
  }
  // Everything the program shows, for failure messages.
  std::string outline() const { return application_of(pid_).outline(); }

 private:
  pid_t pid_;
  Reach reach_;
};

}  // namespace orvex::testing
