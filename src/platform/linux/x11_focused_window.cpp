#include "platform/linux/x11_focused_window.h"

#include <xcb/xcb.h>

#if !defined(QUENMARTA_XCB_LINKED)
#include <dlfcn.h>
#endif

#include <cstdlib>
#include <cstring>
#include <memory>

#include "domain/utf8.h"

namespace quenmarta {

namespace {

// The few libxcb functions needed: resolved at run time (decltype only
// reads the declarations), or, in a program that links libxcb itself, taken
// from it.
struct Xcb {
  decltype(&xcb_connect) connect = nullptr;
  decltype(&xcb_connection_has_error) connection_has_error = nullptr;
  decltype(&xcb_disconnect) disconnect = nullptr;
  decltype(&xcb_get_setup) get_setup = nullptr;
  decltype(&xcb_setup_roots_iterator) setup_roots_iterator = nullptr;
  decltype(&xcb_screen_next) screen_next = nullptr;
  decltype(&xcb_intern_atom) intern_atom = nullptr;
  decltype(&xcb_intern_atom_reply) intern_atom_reply = nullptr;
  decltype(&xcb_get_property) get_property = nullptr;
  decltype(&xcb_get_property_reply) get_property_reply = nullptr;
  decltype(&xcb_get_property_value) get_property_value = nullptr;
  decltype(&xcb_get_property_value_length) get_property_value_length = nullptr;

  bool complete() const {
    return connect && connection_has_error && disconnect && get_setup && setup_roots_iterator &&
           screen_next && intern_atom && intern_atom_reply && get_property && get_property_reply &&
           get_property_value && get_property_value_length;
  }
};

#if defined(QUENMARTA_XCB_LINKED)
// Linked into the program (the statically linked route binary, which can
// load no shared library: one loaded by dlopen would bring a second C
// library with a heap of its own).
const Xcb* LoadXcb() {
  static const Xcb functions{&xcb_connect,
                             &xcb_connection_has_error,
                             &xcb_disconnect,
                             &xcb_get_setup,
                             &xcb_setup_roots_iterator,
                             &xcb_screen_next,
                             &xcb_intern_atom,
                             &xcb_intern_atom_reply,
                             &xcb_get_property,
                             &xcb_get_property_reply,
                             &xcb_get_property_value,
                             &xcb_get_property_value_length};
  return &functions;
}
#else
template <typename F>
void Resolve(void* library, const char* name, F& function) {
  function = reinterpret_cast<F>(dlsym(library, name));
}

// Loaded once per process and kept: unloading a library that other threads
// may still be inside would be worse than the memory it holds.
const Xcb* LoadXcb() {
  static const Xcb* const xcb = []() -> const Xcb* {
    void* library = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    static Xcb functions;
    Resolve(library, "xcb_connect", functions.connect);
    Resolve(library, "xcb_connection_has_error", functions.connection_has_error);
    Resolve(library, "xcb_disconnect", functions.disconnect);
    Resolve(library, "xcb_get_setup", functions.get_setup);
    Resolve(library, "xcb_setup_roots_iterator", functions.setup_roots_iterator);
    Resolve(library, "xcb_screen_next", functions.screen_next);
    Resolve(library, "xcb_intern_atom", functions.intern_atom);
    Resolve(library, "xcb_intern_atom_reply", functions.intern_atom_reply);
    Resolve(library, "xcb_get_property", functions.get_property);
    Resolve(library, "xcb_get_property_reply", functions.get_property_reply);
    Resolve(library, "xcb_get_property_value", functions.get_property_value);
    Resolve(library, "xcb_get_property_value_length", functions.get_property_value_length);
    return functions.complete() ? &functions : nullptr;
  }();
  return xcb;
}
#endif

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// WM_CLASS is two NUL-terminated Latin-1 strings: instance, then class.
// Reads at most this many 32-bit units of it.
constexpr std::uint32_t kMaxClassUnits = 256;

std::string Latin1ToUtf8(std::string_view text) {
  std::string out;
  for (char c : text) AppendUtf8(out, static_cast<unsigned char>(c));
  return out;
}

}  // namespace

std::optional<std::string> X11FocusedWindowClass(const std::string& display) {
  if (display.empty()) return std::nullopt;
  const Xcb* xcb = LoadXcb();
  if (xcb == nullptr) return std::nullopt;
  int screen_number = 0;
  xcb_connection_t* connection = xcb->connect(display.c_str(), &screen_number);
  // xcb_connect never yields null; a failed connection is an error object
  // that must still be released.
  struct Disconnect {
    const Xcb* xcb;
    xcb_connection_t* connection;
    ~Disconnect() {
      if (connection != nullptr) xcb->disconnect(connection);
    }
  } disconnect{xcb, connection};
  if (connection == nullptr || xcb->connection_has_error(connection) != 0) return std::nullopt;

  xcb_screen_iterator_t screens = xcb->setup_roots_iterator(xcb->get_setup(connection));
  for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb->screen_next(&screens);
  if (screens.rem <= 0 || screens.data == nullptr) return std::nullopt;
  const xcb_window_t root = screens.data->root;

  static constexpr char kActiveWindow[] = "_NET_ACTIVE_WINDOW";
  Reply<xcb_intern_atom_reply_t> atom(xcb->intern_atom_reply(
      connection,
      xcb->intern_atom(connection, 1, static_cast<std::uint16_t>(std::strlen(kActiveWindow)),
                       kActiveWindow),
      nullptr));
  if (!atom || atom->atom == XCB_ATOM_NONE) return std::nullopt;

  Reply<xcb_get_property_reply_t> active(xcb->get_property_reply(
      connection, xcb->get_property(connection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1),
      nullptr));
  if (!active || active->format != 32 || xcb->get_property_value_length(active.get()) < 4) {
    return std::nullopt;
  }
  xcb_window_t window = 0;
  std::memcpy(&window, xcb->get_property_value(active.get()), sizeof window);
  if (window == XCB_WINDOW_NONE) return std::nullopt;

  Reply<xcb_get_property_reply_t> wm_class(
      xcb->get_property_reply(connection,
                              xcb->get_property(connection, 0, window, XCB_ATOM_WM_CLASS,
                                                XCB_ATOM_STRING, 0, kMaxClassUnits),
                              nullptr));
  if (!wm_class || wm_class->format != 8) return std::nullopt;
  const int length = xcb->get_property_value_length(wm_class.get());
  if (length <= 0) return std::nullopt;
  const std::string_view value(static_cast<const char*>(xcb->get_property_value(wm_class.get())),
                               static_cast<std::size_t>(length));
  const std::size_t end_of_instance = value.find('\0');
  std::string_view class_name;
  if (end_of_instance != std::string_view::npos) {
    class_name = value.substr(end_of_instance + 1);
    class_name = class_name.substr(0, class_name.find('\0'));
  }
  if (class_name.empty()) return std::nullopt;
  return Latin1ToUtf8(class_name);
}

}  // namespace quenmarta
