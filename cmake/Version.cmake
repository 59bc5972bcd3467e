# The informational version is the release number and the commit it was built
# from, "1.4.2+abc123"; the program shows the part before "+".
set(QUENMARTA_COMMIT "")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(
    COMMAND ${GIT_EXECUTABLE} rev-parse --short=12 HEAD
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE QUENMARTA_COMMIT
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET)
endif()
if(QUENMARTA_COMMIT)
  set(QUENMARTA_INFORMATIONAL_VERSION "${PROJECT_VERSION}+${QUENMARTA_COMMIT}")
else()
  set(QUENMARTA_INFORMATIONAL_VERSION "${PROJECT_VERSION}")
endif()
