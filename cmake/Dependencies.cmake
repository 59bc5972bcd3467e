# Every library comes from Debian's packages (tools/install-deps); nothing is downloaded.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

# With QUENMARTA_STATIC_ROUTE, a target whose property QUENMARTA_STATIC_LINK
# is true (the route binary) links SQLite, PCRE2 and libcrypto from the
# static archives of the -dev packages; every other target keeps the shared
# libraries. The choice is made per linking target by the generator
# expression below, which reads the property of the target being linked.
set(QUENMARTA_LINK_STATIC "$<BOOL:$<TARGET_PROPERTY:QUENMARTA_STATIC_LINK>>")
set(QUENMARTA_LINK_SHARED "$<NOT:${QUENMARTA_LINK_STATIC}>")
if(QUENMARTA_STATIC_ROUTE)
  find_library(QUENMARTA_SQLITE3_ARCHIVE NAMES libsqlite3.a REQUIRED)
  find_library(QUENMARTA_PCRE2_ARCHIVE NAMES libpcre2-8.a REQUIRED)
  find_library(QUENMARTA_CRYPTO_ARCHIVE NAMES libcrypto.a REQUIRED)
  find_library(QUENMARTA_CRYPTO_SHARED NAMES crypto REQUIRED)
  find_path(QUENMARTA_OPENSSL_INCLUDE_DIR openssl/evp.h REQUIRED)
  # OpenSSL::Crypto is defined here, before FindOpenSSL (which leaves an
  # existing target alone), because its own target names one library file.
  add_library(OpenSSL::Crypto INTERFACE IMPORTED)
  set_target_properties(OpenSSL::Crypto PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${QUENMARTA_OPENSSL_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES
      "$<${QUENMARTA_LINK_SHARED}:${QUENMARTA_CRYPTO_SHARED}>;$<${QUENMARTA_LINK_STATIC}:${QUENMARTA_CRYPTO_ARCHIVE}>;${CMAKE_DL_LIBS};Threads::Threads")
endif()

pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(SQLiteCpp REQUIRED)

if(QUENMARTA_STATIC_ROUTE)
  set_target_properties(PkgConfig::PCRE2 PROPERTIES INTERFACE_LINK_LIBRARIES
    "$<${QUENMARTA_LINK_SHARED}:${pkgcfg_lib_PCRE2_pcre2-8}>;$<${QUENMARTA_LINK_STATIC}:${QUENMARTA_PCRE2_ARCHIVE}>")
  # SQLiteCpp itself is only shipped as an archive; its SQLite follows the
  # linking target's choice.
  set_target_properties(SQLiteCpp PROPERTIES INTERFACE_LINK_LIBRARIES
    "$<${QUENMARTA_LINK_SHARED}:SQLite::SQLite3>;$<${QUENMARTA_LINK_STATIC}:${QUENMARTA_SQLITE3_ARCHIVE}>;m;Threads::Threads;${CMAKE_DL_LIBS}")
endif()

# Standalone Asio is header-only and ships no CMake package.
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(quenmarta_asio INTERFACE)
target_include_directories(quenmarta_asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
target_compile_definitions(quenmarta_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(quenmarta_asio INTERFACE Threads::Threads)

if(QUENMARTA_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(QUENMARTA_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
