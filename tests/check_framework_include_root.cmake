# The framework library compiles with an include root that holds only its own folders, so a framework or
# backend source that includes an application header does not compile. This compiles a probe with the
# framework library's own include folders: a framework header must be found, and every application
# folder's header must not.
# Run as: cmake -DCXX=<compiler> -DINCLUDES=<dir|dir> -DWORK_DIR=<folder> -P check_framework_include_root.cmake

foreach(variable CXX INCLUDES WORK_DIR)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

set(flags -std=c++20 -fsyntax-only)
string(REPLACE "|" ";" INCLUDES "${INCLUDES}")
foreach(dir ${INCLUDES})
  list(APPEND flags "-I${dir}")
endforeach()
file(MAKE_DIRECTORY "${WORK_DIR}")

function(compile_probe header out_result out_output)
  string(MAKE_C_IDENTIFIER "${header}" name)
  set(probe "${WORK_DIR}/${name}.cpp")
  file(WRITE "${probe}" "#include \"${header}\"\nint main() { return 0; }\n")
  execute_process(COMMAND ${CXX} ${flags} "${probe}" RESULT_VARIABLE result OUTPUT_VARIABLE output
                  ERROR_VARIABLE output)
  set(${out_result} ${result} PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

# The control: the framework's own headers are reachable, so a failure below means what it says.
foreach(header host/result.h host/app_context.h platform/platform.h)
  compile_probe(${header} result output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the framework cannot include its own ${header}:\n${output}")
  endif()
endforeach()

set(reached "")
foreach(header config/context.h config/log_targets.h main/app_state.h tray/tray.h audio/recorder.h
               transcribe/http.h)
  compile_probe(${header} result output)
  if(result EQUAL 0)
    list(APPEND reached ${header})
  elseif(NOT output MATCHES "No such file")
    message(FATAL_ERROR "the probe of ${header} failed for another reason than a missing header:\n${output}")
  endif()
endforeach()
if(reached)
  list(JOIN reached "\n  " listed)
  message(FATAL_ERROR "the framework's include folders reach application headers:\n  ${listed}")
endif()
message(STATUS "the framework's include folders reach its own headers and no application header")
