# The termios port reaches the CP210x's GPIO latch through libusb-1.0 on Linux.
include_guard(GLOBAL)
if(NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LIBUSB REQUIRED IMPORTED_TARGET GLOBAL libusb-1.0)
  target_link_libraries(upd_link PUBLIC PkgConfig::LIBUSB)
endif()
