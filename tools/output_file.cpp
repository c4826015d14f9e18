#include "tools/output_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <sys/stat.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#endif

namespace fs = std::filesystem;

namespace {

std::string cannotWrite(const std::string& path, const std::string& reason)
{
    return "cannot write " + path + ": " + reason;
}

std::string folderOf(const std::string& path)
{
    const std::string folder = fs::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

// A name that does not exist yet is compared by its absolute form, with the
// links of the part that exists resolved and "." and ".." taken out.
std::string normalisedPath(const std::string& path)
{
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) absolute = path;
    const fs::path canonical = fs::weakly_canonical(absolute, error);
    return (error ? absolute : canonical).lexically_normal().string();
}

// The temporary files not yet renamed or removed, for the signal handlers.
constexpr int slotCount = 4;
std::atomic<const char*> temporaryFiles[slotCount];
static_assert(std::atomic<const char*>::is_always_lock_free, "the signal handlers read these");

void unpublish(int slot)
{
    if (slot >= 0) temporaryFiles[slot].store(nullptr);
}

}  // namespace

#ifdef _WIN32

namespace {

std::string windowsReason(DWORD code)
{
    char text[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                  sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == '.')) --length;
    return length > 0 ? std::string(text, length) : "error " + std::to_string(code);
}

}  // namespace

void prepareOutputFiles() {}

SignalsHeld::SignalsHeld() {}
SignalsHeld::~SignalsHeld() {}

bool OutputFile::inspect(const std::string& path, std::string& error)
{
    path_ = target_ = path;
    struct _stat64 status;
    if (_stat64(path.c_str(), &status) == 0) {
        if ((status.st_mode & _S_IFMT) == _S_IFDIR) {
            error = cannotWrite(path, std::strerror(EISDIR));
            return false;
        }
        direct_ = (status.st_mode & _S_IFMT) != _S_IFREG;  // NUL, CON
        exists_ = true;
    }
    identity_ = normalisedPath(path);
    for (char& c : identity_) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return true;
}

bool OutputFile::openTemporary(std::string& error)
{
    char name[MAX_PATH + 1];
    if (GetTempFileNameA(folderOf(target_).c_str(), "zr", 0, name) == 0) {
        error = cannotWrite(path_, windowsReason(GetLastError()));
        return false;
    }
    temporary_ = name;
    file_ = std::fopen(temporary_.c_str(), "wb");
    if (file_ == nullptr) {
        error = cannotWrite(path_, std::strerror(errno));
        discard();
        return false;
    }
    return true;
}

bool OutputFile::commit(std::string& error)
{
    if (temporary_.empty()) return true;
    if (!MoveFileExA(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = cannotWrite(path_, windowsReason(GetLastError()));
        discard();
        return false;
    }
    temporary_.clear();
    return true;
}

#else

namespace {

mode_t newFileMode = 0666;

int publish(const char* temporary)
{
    for (int slot = 0; slot < slotCount; ++slot) {
        const char* none = nullptr;
        if (temporaryFiles[slot].compare_exchange_strong(none, temporary)) return slot;
    }
    return -1;
}

// Signals that end the program; their default action is kept for the end.
constexpr int terminationSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGXCPU};

void terminationSignalSet(sigset_t& set)
{
    sigemptyset(&set);
    for (const int signal : terminationSignals) sigaddset(&set, signal);
}

extern "C" void onTerminationSignal(int signal)
{
    for (auto& slot : temporaryFiles)
        if (const char* temporary = slot.load()) ::unlink(temporary);
    // Raised again with the default action, and let through at once rather
    // than when this handler returns: the parent sees the signal, however
    // the signal's delivery is deferred (ThreadSanitizer defers it).
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);  // not reached: the default action ends the program
}

// The file as the system identifies it.
std::string identityOf(const struct stat& status)
{
    return "inode " + std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

// /dev/stdout and /dev/fd/N lead into /proc, to a file the process has open:
// that is written directly, as the shell opened it.
bool inProc(const std::string& path)
{
    char* real = ::realpath(folderOf(path).c_str(), nullptr);
    if (real == nullptr) return false;
    const bool proc = std::strncmp(real, "/proc/", 6) == 0;
    std::free(real);
    return proc;
}

bool readLink(const std::string& path, std::string& target)
{
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (length < 0) return false;
        if (static_cast<std::size_t>(length) < buffer.size()) {
            target.assign(buffer.data(), static_cast<std::size_t>(length));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

void prepareOutputFiles()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    newFileMode = 0666 & ~mask;

    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    terminationSignalSet(action.sa_mask);
    for (const int signal : terminationSignals) {
        struct sigaction previous {};
        // A signal ignored on entry (nohup's SIGHUP) stays ignored.
        if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
    // A file beyond the size limit then fails with EFBIG, which is reported,
    // instead of ending the program.
    ::signal(SIGXFSZ, SIG_IGN);
}

SignalsHeld::SignalsHeld()
{
    sigset_t set;
    terminationSignalSet(set);
    pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

SignalsHeld::~SignalsHeld()
{
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

bool OutputFile::inspect(const std::string& path, std::string& error)
{
    path_ = target_ = path;
    if (path.back() == '/') {
        error = cannotWrite(path, std::strerror(EISDIR));
        return false;
    }
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        if (S_ISDIR(status.st_mode)) {
            error = cannotWrite(path, std::strerror(EISDIR));
            return false;
        }
        direct_ = exists_ = true;
        identity_ = identityOf(status);
        return true;
    }
    // Links are followed by hand, so that a link to a name that does not exist
    // yet leads to that name too.
    std::string current = path;
    for (int hop = 0;; ++hop) {
        if (hop > 40) {
            error = cannotWrite(path, std::strerror(ELOOP));
            return false;
        }
        if (::lstat(current.c_str(), &status) != 0) {
            if (errno != ENOENT) {
                error = cannotWrite(path, std::strerror(errno));
                return false;
            }
            break;
        }
        if (!S_ISLNK(status.st_mode)) {
            exists_ = true;
            break;
        }
        if (inProc(current)) {
            direct_ = exists_ = true;
            if (::stat(path.c_str(), &status) == 0) identity_ = identityOf(status);
            return true;
        }
        std::string link;
        if (!readLink(current, link)) {
            error = cannotWrite(path, std::strerror(errno));
            return false;
        }
        current = !link.empty() && link.front() == '/' ? link : folderOf(current) + "/" + link;
    }
    if (exists_ && !S_ISREG(status.st_mode)) {
        // It changed under us; nothing of it is replaced.
        error = cannotWrite(path, "not a regular file");
        return false;
    }
    target_ = current;
    if (exists_) {
        if (::access(current.c_str(), W_OK) != 0) {
            error = cannotWrite(path, std::strerror(errno));
            return false;
        }
        mode_ = status.st_mode & 0777;
        owner_ = static_cast<long>(status.st_uid);
        group_ = static_cast<long>(status.st_gid);
        identity_ = identityOf(status);
    } else {
        mode_ = newFileMode;
        identity_ = "path " + normalisedPath(current);
    }
    return true;
}

bool OutputFile::openTemporary(std::string& error)
{
    // Beside the target, so that the rename stays on its file system; the
    // name is cut so that the dot and suffix still fit NAME_MAX.
    std::string name = fs::path(target_).filename().string();
    if (name.size() > 200) name.resize(200);
    std::string pattern = folderOf(target_) + "/." + name + ".XXXXXX";
    int descriptor = -1;
    {
        // Created and made known to the handlers in one step.
        const SignalsHeld held;
        descriptor = ::mkstemp(pattern.data());
        if (descriptor < 0) {
            error = cannotWrite(path_, std::strerror(errno));
            return false;
        }
        temporary_ = pattern;
        slot_ = publish(temporary_.c_str());
    }
    // mkstemp makes 0600; the result gets the earlier file's bits, or those
    // of a new file under the umask.
    if (::fchmod(descriptor, static_cast<mode_t>(mode_)) != 0) {
        error = cannotWrite(path_, std::strerror(errno));
        ::close(descriptor);
        discard();
        return false;
    }
    // The earlier file's owner too, where we may (root may); otherwise the
    // replacement is ours, as a new file would be.
    if (owner_ >= 0 && (static_cast<uid_t>(owner_) != ::geteuid() || static_cast<gid_t>(group_) != ::getegid())) {
        [[maybe_unused]] const int refused =
            ::fchown(descriptor, static_cast<uid_t>(owner_), static_cast<gid_t>(group_));
    }
    file_ = ::fdopen(descriptor, "wb");
    if (file_ == nullptr) {
        error = cannotWrite(path_, std::strerror(errno));
        ::close(descriptor);
        discard();
        return false;
    }
    return true;
}

bool OutputFile::commit(std::string& error)
{
    if (temporary_.empty()) return true;
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        error = cannotWrite(path_, std::strerror(errno));
        discard();
        return false;
    }
    unpublish(slot_);
    slot_ = -1;
    temporary_.clear();
    return true;
}

#endif

bool OutputFile::open(std::string& error)
{
    if (!direct_) return openTemporary(error);
    file_ = std::fopen(path_.c_str(), "wb");
    if (file_ == nullptr) error = cannotWrite(path_, std::strerror(errno));
    return file_ != nullptr;
}

bool OutputFile::sameFileAs(const OutputFile& other) const
{
    return !identity_.empty() && identity_ == other.identity_;
}

bool OutputFile::close(const std::string& writeFailure, std::string& error)
{
    std::string reason = writeFailure;
    errno = 0;
    if (reason.empty() && std::fflush(file_) != 0) reason = std::strerror(errno != 0 ? errno : EIO);
#ifndef _WIN32
    // On disk before it replaces the earlier file.
    if (reason.empty() && !direct_ && ::fsync(fileno(file_)) != 0) reason = std::strerror(errno);
#endif
    errno = 0;
    if (std::fclose(file_) != 0 && reason.empty()) reason = std::strerror(errno != 0 ? errno : EIO);
    file_ = nullptr;
    if (reason.empty()) return true;
    error = cannotWrite(path_, reason);
    return false;
}

void OutputFile::discard()
{
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (temporary_.empty()) return;
    std::remove(temporary_.c_str());
    unpublish(slot_);
    slot_ = -1;
    temporary_.clear();
}
