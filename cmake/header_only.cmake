# CLI11 and nlohmann-json are header-only Debian packages. Both builds reach them
# through a folder that holds links to just those two, never the whole
# /usr/include, whose glibc headers would break the MinGW build.
include_guard(GLOBAL)
set(UPD_HEADER_ONLY_DIR ${CMAKE_BINARY_DIR}/header-only)
file(MAKE_DIRECTORY ${UPD_HEADER_ONLY_DIR})
foreach(dir CLI nlohmann)
  if(NOT IS_DIRECTORY /usr/include/${dir})
    message(FATAL_ERROR "/usr/include/${dir} is missing: run scripts/install-deps")
  endif()
  file(REMOVE ${UPD_HEADER_ONLY_DIR}/${dir})
  file(CREATE_LINK /usr/include/${dir} ${UPD_HEADER_ONLY_DIR}/${dir} SYMBOLIC)
endforeach()
add_library(upd_header_only INTERFACE)
target_include_directories(upd_header_only SYSTEM INTERFACE ${UPD_HEADER_ONLY_DIR})
