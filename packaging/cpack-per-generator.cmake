# Read by cpack once per generator. The tarball and the ZIP strip their programs as
# they are installed; the .deb must get them unstripped, to split their debug symbols
# off into the -dbgsym .ddeb (which strips them in the .deb).
if(CPACK_GENERATOR STREQUAL "TGZ" OR CPACK_GENERATOR STREQUAL "ZIP")
  set(CPACK_STRIP_FILES ON)
endif()
