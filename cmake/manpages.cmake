# The manual pages: flash-<v>(1) and flash-run-<v>(1) for every variant, and
# radio-sim(1). Each is written once, in Markdown, beside the program it
# describes (app/window/flash.md, app/console/flash-run.md,
# tools/radio-sim/radio-sim.md); the build fills in the variant from its
# profile, turns the text into roff with Debian's go-md2man and compresses
# it, as Debian keeps manual pages. Without go-md2man (scripts/install-deps.sh
# installs it) the programs build and install without their pages.
find_program(FLASH_GO_MD2MAN go-md2man)
if(NOT FLASH_GO_MD2MAN)
  message(STATUS "go-md2man not found: the manual pages are left out")
  return()
endif()

set(_man_dir ${CMAKE_BINARY_DIR}/man)
set(_man_pages)

# flash_man_page(<markdown> <name>): <name>.1.gz from <markdown>.
function(flash_man_page markdown name)
  add_custom_command(OUTPUT ${_man_dir}/${name}.1.gz
                     COMMAND ${FLASH_GO_MD2MAN} -in ${markdown} -out ${_man_dir}/${name}.1
                     COMMAND gzip -9nf ${_man_dir}/${name}.1
                     DEPENDS ${markdown}
                     VERBATIM)
  set(_man_pages ${_man_pages} ${_man_dir}/${name}.1.gz PARENT_SCOPE)
endfunction()

file(MAKE_DIRECTORY ${_man_dir})
foreach(v ${FLASH_VARIANTS})
  flash_configure_from_profile(${v} ${CMAKE_SOURCE_DIR}/app/console/flash-run.md ${_man_dir}/flash-run-${v}.md)
  flash_man_page(${_man_dir}/flash-run-${v}.md flash-run-${v})
  if(TARGET flash-${v})
    flash_configure_from_profile(${v} ${CMAKE_SOURCE_DIR}/app/window/flash.md ${_man_dir}/flash-${v}.md)
    flash_man_page(${_man_dir}/flash-${v}.md flash-${v})
  endif()
endforeach()
flash_man_page(${CMAKE_SOURCE_DIR}/tools/radio-sim/radio-sim.md radio-sim)
add_custom_target(flash-man-pages ALL DEPENDS ${_man_pages})
install(FILES ${_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
