# What the build takes from a variant's profile instead of repeating it: the
# window title and the variant's letter. flash-profile-query-<v>
# (tools/profile-query), built from the profile, writes them into
# profile-<v>.txt in the build folder ("letter=K", "title=..." lines); the
# desktop entries, the Windows resources, the window tests and the scripts
# read that file. A cross build runs query programs built for the build
# machine, from the folder FLASH_PROFILE_QUERY_DIR (scripts/build-windows.sh),
# as it runs imggen; without it the cross-built ones go through the emulator.
#
#   flash_profile_file(<v>)   target flash-profile-<v> (built by ALL) makes the
#                             file
#   flash_configure_from_profile(<v> <template> <output> [NAME=VALUE...])
#                             a build-time configure_file(@ONLY) of the template
#                             with FLASH_PROFILE_NAME (<v>), FLASH_PROFILE_LETTER,
#                             FLASH_PROFILE_TITLE and the NAME=VALUE pairs;
#                             the caller depends on the output file
set(FLASH_PROFILE_QUERY_DIR "" CACHE PATH "Folder of flash-profile-query-<v> built for the build machine (cross builds)")

function(flash_profile_file v)
  set(out ${CMAKE_BINARY_DIR}/profile-${v}.txt)
  if(FLASH_PROFILE_QUERY_DIR)
    set(query ${FLASH_PROFILE_QUERY_DIR}/flash-profile-query-${v})
  else()
    set(query flash-profile-query-${v})
  endif()
  add_custom_command(OUTPUT ${out}
                     COMMAND ${query} ${out}
                     DEPENDS ${query}
                     COMMENT "Reading the title and letter of profile ${v}"
                     VERBATIM)
  add_custom_target(flash-profile-${v} ALL DEPENDS ${out})
endfunction()

function(flash_configure_from_profile v template output)
  set(profile ${CMAKE_BINARY_DIR}/profile-${v}.txt)
  set(defs)
  foreach(pair ${ARGN})
    list(APPEND defs "-D${pair}")
  endforeach()
  add_custom_command(OUTPUT ${output}
                     COMMAND ${CMAKE_COMMAND} -DPROFILE=${profile} -DFLASH_PROFILE_NAME=${v}
                             -DTEMPLATE=${template} -DOUTPUT=${output} ${defs}
                             -P ${CMAKE_SOURCE_DIR}/cmake/configure_from_profile.cmake
                     DEPENDS ${profile} flash-profile-${v} ${template}
                             ${CMAKE_SOURCE_DIR}/cmake/configure_from_profile.cmake
                     VERBATIM)
endfunction()
