# Build-time half of flash_configure_from_profile (cmake/profile.cmake), run
# with cmake -P: fills TEMPLATE into OUTPUT from the profile file PROFILE
# (key=value lines from flash-profile-query-<v>): key "title" becomes
# FLASH_PROFILE_TITLE, "letter" FLASH_PROFILE_LETTER; the -D values given stay.
file(STRINGS ${PROFILE} _lines)
foreach(_line IN LISTS _lines)
  string(FIND "${_line}" "=" _at)
  if(_at LESS 1)
    message(FATAL_ERROR "${PROFILE}: not a key=value line: '${_line}'")
  endif()
  string(SUBSTRING "${_line}" 0 ${_at} _key)
  math(EXPR _at "${_at} + 1")
  string(SUBSTRING "${_line}" ${_at} -1 _value)
  string(TOUPPER "${_key}" _key)
  set(FLASH_PROFILE_${_key} "${_value}")
endforeach()
if(NOT FLASH_PROFILE_TITLE OR NOT FLASH_PROFILE_LETTER)
  message(FATAL_ERROR "${PROFILE} names no title or no letter")
endif()
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
