/*
 * Reads and writes files for the shell, reporting failure as false plus a text in why. Both
 * readers use a binary stream and turn errno into that text; writing is left to writeWholeFile.
 */
#include "shell/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

#include "app/output_file.h"

namespace {

// On Windows the wide path, so that any name opens.
std::filesystem::path nativePath(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// A stream can fail without setting errno, so 0 gets a general text.
std::string errnoText(int error)
{
    return error != 0 ? std::strerror(error) : "Ein-/Ausgabefehler";
}

}  // namespace

bool writeFileReplacing(const std::string& path, const std::string& bytes, std::string& why)
{
    return writeWholeFile(path, bytes, why, OutputFile::NeedsAReader);
}

bool readFileStart(const std::string& path, std::size_t limit, std::string& bytes, std::string& why)
{
    // Cleared first, since a success need not reset errno and an older error would be reported.
    errno = 0;
    std::ifstream in(nativePath(path), std::ios::binary);
    if (!in) {
        why = errnoText(errno);
        return false;
    }
    // In pieces, so that a short file costs no buffer of limit bytes.
    std::string read;
    char piece[16384];
    while (read.size() < limit && in) {
        // The last piece is cut to the rest: a limit of 20000 reads 16384, then at most 3616
        // bytes.
        in.read(piece, static_cast<std::streamsize>(std::min(sizeof piece, limit - read.size())));
        read.append(piece, static_cast<std::size_t>(in.gcount()));
    }
    // Reaching the end sets eofbit and failbit but not badbit, so a short file succeeds. On
    // failure bytes keeps its old content.
    if (in.bad()) {
        why = errnoText(errno);
        return false;
    }
    bytes = std::move(read);
    return true;
}

bool readFileThrough(const std::string& path, const std::function<void(const ReadBytes& read)>& use, std::string& why)
{
    errno = 0;
    std::ifstream in(nativePath(path), std::ios::binary);
    if (!in) {
        why = errnoText(errno);
        return false;
    }
    // Not 0, because a failed read may leave errno at 0 and must still count as a failure.
    int error = -1;  // none yet
    const ReadBytes read = [&](char* buffer, std::size_t size) -> std::ptrdiff_t {
        errno = 0;
        in.read(buffer, static_cast<std::streamsize>(size));
        if (in.bad()) {
            error = errno;
            return -1;
        }
        // 0 tells use that the file has ended; -1 above, that the read failed.
        return static_cast<std::ptrdiff_t>(in.gcount());
    };
    use(read);
    if (error >= 0) {
        why = errnoText(error);
        return false;
    }
    return true;
}
