#pragma once
// Whole files for the "Datei" menu, by UTF-8 path on both platforms.

#include <cstddef>
#include <functional>
#include <string>

#include "app/params_file.h"

// Writes bytes through the one writer of app/output_file.h: a temporary
// file beside path renamed into place, so that path holds either its old
// content or all of bytes (a link followed, the mode kept; a device or a
// FIFO with a reader written directly). False with why (the system's text)
// when that fails; no temporary file is left then.
bool writeFileReplacing(const std::string& path, const std::string& bytes, std::string& why);

// Reads at most limit bytes of the file (one more than a reader accepts
// shows that it is too long). False with why when it cannot be read.
bool readFileStart(const std::string& path, std::size_t limit, std::string& bytes, std::string& why);

// Opens the file and lets use read it front to back through read, a piece at
// a time. False with why when it cannot be opened or a read failed.
bool readFileThrough(const std::string& path, const std::function<void(const ReadBytes& read)>& use, std::string& why);
