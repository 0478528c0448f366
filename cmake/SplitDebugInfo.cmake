# Moves a program's debug information into <program>.debug beside it and
# leaves a link to that file in the program (gdb and perf follow it).
#
# For programs started once per job: this machine class keeps little page
# cache and reads a whole program file back at a cold start, so megabytes of
# debug information cost CPU at every such start (about 1 ms for qorxfer,
# whose debug information is twice its code and data).
function(qor_split_debug_info target)
  if(NOT CMAKE_OBJCOPY)
    return()
  endif()
  set(program "$<TARGET_FILE:${target}>")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_OBJCOPY}" --only-keep-debug "${program}" "${program}.debug"
    COMMAND "${CMAKE_OBJCOPY}" --strip-debug "--add-gnu-debuglink=${program}.debug" "${program}"
    VERBATIM)
endfunction()
