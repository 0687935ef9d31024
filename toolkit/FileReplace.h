// Whole-file replacement for the initialisation file, one implementation per
// host system (posix_filereplace.cpp, win32_filereplace.cpp).
#pragma once

#include <cstdint>
#include <string>

namespace toolkit {

// Whether anything exists at `fileName`.
bool FileExists(const std::string& fileName);

// False when something exists at `fileName` that is no regular file (a
// folder; a FIFO, which would block the reader) or is larger than `maxSize`
// bytes; true otherwise, also when nothing is there.
bool PlainFileUpTo(const std::string& fileName, uint64_t maxSize);

// Replaces the file at `fileName` with `text`: the text goes to a new file in
// the same folder, is flushed to disk and then moved over the old one, so a
// crash never leaves a half-written file. Returns an explanation on failure,
// "" on success.
std::string ReplaceFileText(const std::string& fileName, const std::string& text);

}  // namespace toolkit
