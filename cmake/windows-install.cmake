# A Windows package is one folder to unpack anywhere: the tool, and beside it
# what to read, with the manual page rendered as HTML from the same mdoc source.
find_program(MANDOC mandoc REQUIRED)
set(manual_html ${CMAKE_CURRENT_BINARY_DIR}/mervanto.html)
add_custom_command(
  OUTPUT ${manual_html}
  COMMAND ${CMAKE_COMMAND} -DMANDOC=${MANDOC} -DSOURCE=${CMAKE_CURRENT_SOURCE_DIR}/man/mervanto.1
          -DOUTPUT=${manual_html} -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/render-man-page.cmake
  DEPENDS man/mervanto.1 cmake/render-man-page.cmake
  COMMENT "Rendering the manual page as HTML"
  VERBATIM)
add_custom_target(manual_html ALL DEPENDS ${manual_html})

install(TARGETS mervanto RUNTIME DESTINATION .)
install(FILES README.md LICENSE ${manual_html} DESTINATION .)
set(CPACK_GENERATOR ZIP)
