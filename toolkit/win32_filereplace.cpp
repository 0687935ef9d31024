/*
 * Checks files and replaces their text through the Windows ANSI file calls. ReplaceFileText writes
 * the new text to a fresh temporary file beside the target, flushes and closes it, then moves it
 * over the target. It returns an empty string on success, or otherwise a message from
 * SystemMessage. FileExists and PlainFileUpTo only read attributes.
 */
#include "toolkit/FileReplace.h"

#include <atomic>
#include <algorithm>
#include <string>

#include "platform/winapi.h"

namespace toolkit {

namespace {

// Gets the system's text for an error code and trims trailing line breaks and spaces; when there
// is no text, it gives "system error" and the decimal code, as in "system error 5".
std::string SystemMessage(DWORD error) {
  char buffer[256] = {0};
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, buffer,
                           sizeof buffer, nullptr);
  while (n > 0 && (buffer[n - 1] == '\r' || buffer[n - 1] == '\n' || buffer[n - 1] == ' ')) buffer[--n] = '\0';
  if (n == 0) return "system error " + std::to_string(static_cast<unsigned long>(error));
  return buffer;
}

}  // namespace

bool FileExists(const std::string& fileName) {
  return GetFileAttributesA(fileName.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool PlainFileUpTo(const std::string& fileName, uint64_t maxSize) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  // A path whose attributes cannot be read, such as a missing file, counts as acceptable; only a
  // directory or a file over maxSize gives false.
  if (!GetFileAttributesExA(fileName.c_str(), GetFileExInfoStandard, &data)) return true;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  const uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return size <= maxSize;
}

std::string ReplaceFileText(const std::string& fileName, const std::string& text) {
  const DWORD attributes = GetFileAttributesA(fileName.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "not a regular file";
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return SystemMessage(ERROR_ACCESS_DENIED);
  }

  // The process id and the shared counter keep temporary names apart across processes and calls.
  // CREATE_NEW fails rather than reuse a file that already has that name.
  static std::atomic<unsigned> counter{0};
  const std::string temp = fileName + ".~" + std::to_string(static_cast<unsigned long>(GetCurrentProcessId())) + "-" +
                           std::to_string(counter.fetch_add(1));
  HANDLE file = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return SystemMessage(GetLastError());
  DWORD failure = ERROR_SUCCESS;
  size_t done = 0;
  while (failure == ERROR_SUCCESS && done < text.size()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - done, 1u << 20));
    if (!WriteFile(file, text.data() + done, chunk, &written, nullptr) || written == 0) {
      failure = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_WRITE_FAULT;
    }
    done += written;
  }
  if (failure == ERROR_SUCCESS && !FlushFileBuffers(file)) failure = GetLastError();
  if (!CloseHandle(file) && failure == ERROR_SUCCESS) failure = GetLastError();
  if (failure == ERROR_SUCCESS &&
      !MoveFileExA(temp.c_str(), fileName.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    failure = GetLastError();
  }
  if (failure != ERROR_SUCCESS) {
    DeleteFileA(temp.c_str());
    return SystemMessage(failure);
  }
  return std::string();
}

}  // namespace toolkit
