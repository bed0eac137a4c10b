// The check for programs obtained from the Internet, and starting one once it passed.
#pragma once

#include "platform/types.h"

// There is no signature for downloaded programs here, so every one counts as unsigned and the
// user is asked ("Security Warning", owned by the application's main window, No the default).
// Refused without a question: anything but a regular file directly inside the private temporary
// directory, and a name that cannot be shown as the text it is.
//
// What starts is what was asked about. The file is opened (never through a link) before the
// question and kept open while it is asked; after Yes it must still be the same file, under the
// same name, of the same size and modification time. Only then is it made executable for its
// owner, through that descriptor, and started by exactly the bytes of `path`. TRUE when the
// program was started.
BOOL RunDownloadedProgram(const char* path);
