# norla_split_debug_info(<target>)
# Moves a program's debug information into <program>.debug beside it, linked by name and checksum so
# gdb still finds it, and strips the program. An installation copies the running setup program as
# its maintenance tool, so what users get (and what each install copies) is the small program, not
# the 80 MB that the debug information of an optimised build adds.
function(norla_split_debug_info target)
  if(NOT CMAKE_OBJCOPY)
    return()
  endif()
  set(program $<TARGET_FILE:${target}>)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug ${program} ${program}.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${program}.debug ${program}
    COMMENT "Splitting the debug information of ${target}" VERBATIM)
endfunction()
