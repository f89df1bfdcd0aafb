# Keeps the arrows between the layers pointing one way: the host framework (src/host), the platform
# interfaces and backends (src/platform) and the desktop host (src/desktop) include nothing of the
# application's own code (config/, src/main, src/tray, src/audio, src/transcribe). The application builds
# on them, never the reverse. The desktop host builds on the framework and the platform, which in turn
# include nothing of it.
# Run as: cmake -DSOURCE_DIR=<repository> -P check_includes.cmake

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

set(layers src/host src/platform src/desktop)
set(forbidden config main tray audio transcribe)

set(violations "")
set(files_seen 0)
foreach(layer ${layers})
  set(forbidden_here ${forbidden})
  if(NOT layer STREQUAL "src/desktop")
    list(APPEND forbidden_here desktop)
  endif()
  list(JOIN forbidden_here "|" forbidden_alternatives)
  file(GLOB_RECURSE sources "${SOURCE_DIR}/${layer}/*.h" "${SOURCE_DIR}/${layer}/*.cpp")
  foreach(source ${sources})
    math(EXPR files_seen "${files_seen} + 1")
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](${forbidden_alternatives})/")
    foreach(line ${lines})
      file(RELATIVE_PATH relative "${SOURCE_DIR}" "${source}")
      string(STRIP "${line}" line)
      list(APPEND violations "${relative}: ${line}")
    endforeach()
  endforeach()
endforeach()

if(files_seen EQUAL 0)
  message(FATAL_ERROR "no sources found under ${SOURCE_DIR}/src/host, src/platform or src/desktop")
endif()
if(violations)
  list(JOIN violations "\n  " listed)
  message(FATAL_ERROR "a lower layer includes the application's code or the desktop host:\n  ${listed}")
endif()
message(STATUS "${files_seen} framework, platform and desktop host files include no code above them")
