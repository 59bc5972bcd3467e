# Warning flags shared by every target of the project (never by third-party code).
add_library(quenmarta_warnings INTERFACE)
target_compile_options(quenmarta_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
  -Wcast-align -Wformat=2 -Wimplicit-fallthrough -Wmissing-declarations
  $<$<BOOL:${QUENMARTA_WERROR}>:-Werror>)
