# A Windows package is one folder to unpack anywhere: the tool, and beside it
# the manual page rendered as HTML from the same mdoc source (the packaging
# adds the README and the licence).
find_program(MANDOC mandoc REQUIRED)
set(manual_page ${PROJECT_BINARY_DIR}/man/mervanto.1)
set(manual_html ${PROJECT_BINARY_DIR}/mervanto.html)
add_custom_command(
  OUTPUT ${manual_html}
  COMMAND ${CMAKE_COMMAND} -DMANDOC=${MANDOC} -DSOURCE=${manual_page} -DOUTPUT=${manual_html} -P
          ${CMAKE_CURRENT_SOURCE_DIR}/cmake/render-man-page.cmake
  DEPENDS ${manual_page} cmake/render-man-page.cmake
  COMMENT "Rendering the manual page as HTML"
  VERBATIM)
add_custom_target(manual_html ALL DEPENDS ${manual_html})

install(TARGETS mervanto RUNTIME DESTINATION .)
install(FILES ${manual_html} DESTINATION .)
set(CPACK_GENERATOR ZIP)
