# Finds the core FLTK 1.3 library and its headers, and nothing else of FLTK.
#
# FLTK's own CMake package and CMake's FindFLTK both want more than the
# programs use: the package imports the `fluid` tool (only a recommended
# package on Debian) and FindFLTK asks for the OpenGL headers, so either fails
# on a minimal system that has `libfltk1.3-dev` and nothing more. The programs
# link the core library only (no OpenGL, forms, images or cairo parts).
#
# Result: the imported target FltkCore::fltk and FltkCore_FOUND.
find_path(FltkCore_INCLUDE_DIR NAMES FL/Fl.H)
find_library(FltkCore_LIBRARY NAMES fltk)
find_package(X11 QUIET)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(FltkCore REQUIRED_VARS FltkCore_LIBRARY FltkCore_INCLUDE_DIR)

if(FltkCore_FOUND AND NOT TARGET FltkCore::fltk)
  add_library(FltkCore::fltk UNKNOWN IMPORTED)
  set_target_properties(FltkCore::fltk PROPERTIES
    IMPORTED_LOCATION "${FltkCore_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${FltkCore_INCLUDE_DIR}")
  if(X11_FOUND)
    # FL/x.H includes the X11 headers; the backend uses the display directly.
    set_property(TARGET FltkCore::fltk APPEND PROPERTY INTERFACE_LINK_LIBRARIES X11::X11)
  endif()
endif()
mark_as_advanced(FltkCore_INCLUDE_DIR FltkCore_LIBRARY)
