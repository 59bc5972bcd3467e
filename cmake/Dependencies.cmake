# Every library comes from Debian's packages (tools/install-deps); nothing is downloaded.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(SQLiteCpp REQUIRED)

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
