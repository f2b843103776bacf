// Pieces of the termios port that tests reach directly.
#pragma once
#include <string>

// "COM<n>" with n from 1 names /dev/ttyUSB<n-1>; any other name gives "".
std::string ComDevicePath(const char* name);
// The entry of exactly that name in the working directory when there is one
// (normally a link to a tty), otherwise ComDevicePath(name).
std::string ResolvePortPath(const char* name);
// Written on standard error when the device may not be opened.
std::string SerialPermissionHint(const char* path);
// The Unix-domain socket of a stand-in bridge beside the port: "<name>.bridge".
std::string SidecarPath(const char* name);
