/*
 * Opens the file at a path, lets readParamsFrom pull its bytes through a callback, and turns a
 * failure into an error text naming the path.
 */
#include "tools/params_path.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

bool readParamsAt(const std::string& path, ParamsRecord& record, ParamsProblem& problem, std::string& error)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    int reason = 0;
    const ReadBytes read = [&](char* buffer, std::size_t size) -> std::ptrdiff_t {
        errno = 0;
        const std::size_t got = std::fread(buffer, 1, size, file);
        // A short count alone is just the end of the file, returned as it is, 0 included.
        if (got < size && std::ferror(file) != 0) {
            // Kept now, since the fclose before the message is built may change errno.
            reason = errno != 0 ? errno : EIO;
            return -1;
        }
        return static_cast<std::ptrdiff_t>(got);
    };
    const ParamsRead outcome = readParamsFrom(read, record, problem);
    std::fclose(file);
    if (outcome == ParamsRead::ReadFailed) error = "cannot read " + path + ": " + std::strerror(reason);
    if (outcome == ParamsRead::Refused) error = path + ": " + problem.english;
    return outcome == ParamsRead::Read;
}
