# norla_embed(<out-var> <symbol> <input-file> [CRLF])
# Turns a file into a C++ byte array `resources::<symbol>` with `resources::<symbol>_size`, regenerated
# whenever the input changes. CRLF rewrites LF line ends as CR LF first (the notices text).
set(NORLA_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_file.cmake)
function(norla_embed out_var symbol input)
  set(crlf OFF)
  if("CRLF" IN_LIST ARGN)
    set(crlf ON)
  endif()
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded_${symbol}.cpp)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DSYMBOL=${symbol} -DCRLF=${crlf}
            -P ${NORLA_EMBED_SCRIPT}
    DEPENDS ${input} ${NORLA_EMBED_SCRIPT}
    COMMENT "Embedding ${symbol}" VERBATIM)
  set(${out_var} ${${out_var}} ${output} PARENT_SCOPE)
endfunction()
