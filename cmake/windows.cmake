# Pieces of the Windows cross build (cmake/toolchain-mingw64.cmake), included
# by the top-level CMakeLists.txt when building for Windows.

# GoogleTest has no mingw package: Debian's sources build with the cross
# compiler, without our warning options.
if(FLASH_BUILD_TESTS AND NOT TARGET GTest::gtest)
  set(FLASH_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (Debian package googletest)")
  if(NOT EXISTS ${FLASH_GTEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources not found in ${FLASH_GTEST_SOURCE} (install the Debian package googletest)")
  endif()
  get_directory_property(_flash_options COMPILE_OPTIONS)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(${FLASH_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "${_flash_options}")
  add_library(GTest::gtest ALIAS gtest)
  add_library(GTest::gtest_main ALIAS gtest_main)
endif()

# A release build ships stripped programs.
add_link_options($<$<CONFIG:Release>:-s>)

# Every program and test lands at the top of the build folder.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# The icon, drawn by a script of ours, one per variant.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/resources)
foreach(_v ${FLASH_VARIANTS})
  execute_process(COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/icon/make_icon.py
                          ${CMAKE_BINARY_DIR}/resources/flash-${_v}.ico ${_v}
                  RESULT_VARIABLE _icon_result)
  if(NOT _icon_result EQUAL 0)
    message(FATAL_ERROR "Drawing the icon of variant ${_v} failed")
  endif()
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/icon/make_icon.py)

# The product's name and version, from project() in the top CMakeLists.txt,
# for the installer and the zip (scripts/package-windows.sh) and the version
# resources below.
file(WRITE ${CMAKE_BINARY_DIR}/package.txt "name=${PROJECT_NAME}\nversion=${PROJECT_VERSION}\n")
string(REPLACE "." "," _flash_version_commas "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")

# flash_windows_resource(<target> <variant>): the icon and a version resource
# naming the product title of the variant, read from its profile
# (cmake/profile.cmake).
function(flash_windows_resource target variant)
  get_target_property(_type ${target} WIN32_EXECUTABLE)
  if(_type)
    set(kind "")
  else()
    set(kind " (console)")
  endif()
  set(icon ${CMAKE_BINARY_DIR}/resources/flash-${variant}.ico)
  set(rc ${CMAKE_BINARY_DIR}/resources/${target}.rc)
  flash_configure_from_profile(${variant} ${CMAKE_SOURCE_DIR}/cmake/flash.rc.in ${rc}
                               FLASH_RC_FILE=${target} FLASH_RC_ICON=${icon} "FLASH_RC_KIND=${kind}"
                               FLASH_RC_VERSION=${PROJECT_VERSION}.0 FLASH_RC_VERSION_COMMAS=${_flash_version_commas})
  set_source_files_properties(${rc} PROPERTIES GENERATED TRUE OBJECT_DEPENDS ${icon})
  target_sources(${target} PRIVATE ${rc})
endfunction()
