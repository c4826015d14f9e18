#include "app/output_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <poll.h>
#include <unistd.h>
#include <cstdlib>
#endif

namespace fs = std::filesystem;

namespace {

std::string cannotWrite(const std::string& path, const std::string& reason)
{
    return "cannot write " + path + ": " + reason;
}

// Paths are UTF-8 on every platform; on Windows std::filesystem would read
// a narrow string in the ANSI code page.
fs::path pathOf(const std::string& utf8)
{
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8Of(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string folderOf(const std::string& path)
{
    const std::string folder = utf8Of(pathOf(path).parent_path());
    return folder.empty() ? "." : folder;
}

// A name that does not exist yet is compared by its absolute form, with the
// links of the part that exists resolved and "." and ".." taken out.
std::string normalisedPath(const std::string& path)
{
    std::error_code error;
    fs::path absolute = fs::absolute(pathOf(path), error);
    if (error) absolute = pathOf(path);
    const fs::path canonical = fs::weakly_canonical(absolute, error);
    return utf8Of((error ? absolute : canonical).lexically_normal());
}

// The temporary files not yet renamed or removed, for the signal handlers.
constexpr int slotCount = 4;
std::atomic<const char*> temporaryFiles[slotCount];
static_assert(std::atomic<const char*>::is_always_lock_free, "the signal handlers read these");

int publish(const char* temporary)
{
    for (int slot = 0; slot < slotCount; ++slot) {
        const char* none = nullptr;
        if (temporaryFiles[slot].compare_exchange_strong(none, temporary)) return slot;
    }
    return -1;
}

void unpublish(int slot)
{
    if (slot >= 0) temporaryFiles[slot].store(nullptr);
}

// .NAME.XXXXXX beside the target, six letters or digits that differ from
// call to call and from process to process (the creation is exclusive, so
// a name taken is only a retry).
std::string temporaryName(const std::string& target)
{
    static std::atomic<uint64_t> calls{0};
    uint64_t x = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                 (calls.fetch_add(1) * 0x9E3779B97F4A7C15u);
#ifdef _WIN32
    x ^= static_cast<uint64_t>(GetCurrentProcessId()) << 40;
#else
    x ^= static_cast<uint64_t>(::getpid()) << 40;
#endif
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9u;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBu;
    x ^= x >> 31;
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string suffix(6, 'x');
    for (char& c : suffix) {
        c = letters[x % 62];
        x /= 62;
    }
    // Cut so that the dot and suffix still fit a name's 255 bytes.
    std::string name = utf8Of(pathOf(target).filename());
    if (name.size() > 200) name.resize(200);
    return folderOf(target) + "/." + name + "." + suffix;
}

}  // namespace

#ifdef _WIN32

namespace {

std::wstring wide(const std::string& utf8)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), length);
    return out;
}

std::string windowsReason(DWORD code)
{
    wchar_t text[512];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                  512, nullptr);
    while (length > 0 && (text[length - 1] == L'\n' || text[length - 1] == L'\r' || text[length - 1] == L'.')) --length;
    if (length == 0) return "error " + std::to_string(code);
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), bytes, nullptr, nullptr);
    return out;
}

}  // namespace

void prepareOutputFiles(BrokenPipe) {}

SignalsHeld::SignalsHeld() {}
SignalsHeld::~SignalsHeld() {}

bool OutputFile::inspect(const std::string& path, std::string& error)
{
    path_ = target_ = path;
    struct _stat64 status;
    if (_wstat64(wide(path).c_str(), &status) == 0) {
        if ((status.st_mode & _S_IFMT) == _S_IFDIR) return failed(std::strerror(EISDIR), error);
        direct_ = (status.st_mode & _S_IFMT) != _S_IFREG;  // NUL, CON
        exists_ = true;
    }
    identity_ = normalisedPath(path);
    for (char& c : identity_) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return true;
}

bool OutputFile::openTemporary(std::string& error)
{
    for (int attempt = 0;; ++attempt) {
        const std::string name = temporaryName(target_);
        const int descriptor =
            _wopen(wide(name).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (descriptor < 0) {
            if (errno == EEXIST && attempt < 100) continue;
            return failed(std::strerror(errno), error);
        }
        temporary_ = name;
        file_ = _fdopen(descriptor, "wb");
        if (file_ == nullptr) {
            const int why = errno;
            _close(descriptor);
            discard();
            return failed(std::strerror(why), error);
        }
        return true;
    }
}

bool OutputFile::openDirect(std::string& error)
{
    file_ = _wfopen(wide(path_).c_str(), L"wb");
    return file_ != nullptr || failed(std::strerror(errno), error);
}

bool OutputFile::commit(std::string& error)
{
    if (temporary_.empty()) return true;
    const std::wstring from = wide(temporary_), to = wide(target_);
    // ReplaceFileW keeps the earlier file's attributes and security; a new
    // name, or a replacement the system refuses, is a plain rename.
    bool done = exists_ &&
                ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0;
    if (!done) done = MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!done) {
        const std::string why = windowsReason(GetLastError());
        discard();
        return failed(why, error);
    }
    temporary_.clear();
    return true;
}

#else

namespace {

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

void prepareOutputFiles(BrokenPipe brokenPipe)
{
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    terminationSignalSet(action.sa_mask);
    for (const int signal : terminationSignals) {
        if (signal == SIGPIPE && brokenPipe == BrokenPipe::Fails) {
            ::signal(SIGPIPE, SIG_IGN);  // the write fails with EPIPE, which is reported
            continue;
        }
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
    if (path.empty()) return failed(std::strerror(ENOENT), error);
    if (path.back() == '/') return failed(std::strerror(EISDIR), error);
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        if (S_ISDIR(status.st_mode)) return failed(std::strerror(EISDIR), error);
        direct_ = exists_ = true;
        identity_ = identityOf(status);
        return true;
    }
    // Links are followed by hand, so that a link to a name that does not exist
    // yet leads to that name too.
    std::string current = path;
    for (int hop = 0;; ++hop) {
        if (hop > 40) return failed(std::strerror(ELOOP), error);
        if (::lstat(current.c_str(), &status) != 0) {
            if (errno != ENOENT) return failed(std::strerror(errno), error);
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
        if (!readLink(current, link)) return failed(std::strerror(errno), error);
        current = !link.empty() && link.front() == '/' ? link : folderOf(current) + "/" + link;
    }
    // It changed under us; nothing of it is replaced.
    if (exists_ && !S_ISREG(status.st_mode)) return failed("not a regular file", error);
    target_ = current;
    if (exists_) {
        if (::access(current.c_str(), W_OK) != 0) return failed(std::strerror(errno), error);
        mode_ = status.st_mode & 0777;
        owner_ = static_cast<long>(status.st_uid);
        group_ = static_cast<long>(status.st_gid);
        identity_ = identityOf(status);
    } else {
        identity_ = "path " + normalisedPath(current);
    }
    return true;
}

bool OutputFile::openTemporary(std::string& error)
{
    // Beside the target, so that the rename stays on its file system.
    // Created with 0666, so that a new file gets the umask's bits.
    int descriptor = -1;
    for (int attempt = 0;; ++attempt) {
        std::string name = temporaryName(target_);
        // Created and made known to the handlers in one step.
        const SignalsHeld held;
        descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0) {
            if (errno == EEXIST && attempt < 100) continue;
            return failed(std::strerror(errno), error);
        }
        temporary_ = std::move(name);
        slot_ = publish(temporary_.c_str());
        break;
    }
    const auto fail = [&](int why) {
        ::close(descriptor);
        discard();
        return failed(std::strerror(why), error);
    };
    if (exists_) {
        // The replacement gets the earlier file's bits, and its owner too
        // where we may (root may); otherwise it is ours, as a new file would be.
        if (::fchmod(descriptor, static_cast<mode_t>(mode_)) != 0) return fail(errno);
        if (owner_ >= 0 && (static_cast<uid_t>(owner_) != ::geteuid() || static_cast<gid_t>(group_) != ::getegid())) {
            [[maybe_unused]] const int refused =
                ::fchown(descriptor, static_cast<uid_t>(owner_), static_cast<gid_t>(group_));
        }
    }
    file_ = ::fdopen(descriptor, "wb");
    if (file_ == nullptr) return fail(errno);
    return true;
}

bool OutputFile::openDirect(std::string& error)
{
    // A FIFO without a reader: the renderer waits for one; a viewer is told
    // (ENXIO) rather than left frozen, and its writes stay non-blocking
    // (writeWholeFile waits for a slow reader, and can be stopped).
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (reader_ == NeedsAReader ? O_NONBLOCK : 0);
    const int descriptor = ::open(path_.c_str(), flags, 0666);
    if (descriptor < 0) return failed(std::strerror(errno), error);
    file_ = ::fdopen(descriptor, "wb");
    if (file_ != nullptr) return true;
    const int why = errno;
    ::close(descriptor);
    return failed(std::strerror(why), error);
}

bool OutputFile::commit(std::string& error)
{
    if (temporary_.empty()) return true;
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        const int why = errno;
        discard();
        return failed(std::strerror(why), error);
    }
    unpublish(slot_);
    slot_ = -1;
    temporary_.clear();
    return true;
}

#endif

bool OutputFile::failed(const std::string& reason, std::string& error)
{
    reason_ = reason;
    error = cannotWrite(path_, reason);
    return false;
}

bool OutputFile::open(std::string& error)
{
    return direct_ ? openDirect(error) : openTemporary(error);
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
        // On disk before it replaces the earlier file.
#ifdef _WIN32
    if (reason.empty() && !direct_ && _commit(_fileno(file_)) != 0) reason = std::strerror(errno);
#else
    if (reason.empty() && !direct_ && ::fsync(fileno(file_)) != 0) reason = std::strerror(errno);
#endif
    errno = 0;
    if (std::fclose(file_) != 0 && reason.empty()) reason = std::strerror(errno != 0 ? errno : EIO);
    file_ = nullptr;
    return reason.empty() || failed(reason, error);
}

void OutputFile::discard()
{
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (temporary_.empty()) return;
#ifdef _WIN32
    _wremove(wide(temporary_).c_str());
#else
    ::unlink(temporary_.c_str());
#endif
    unpublish(slot_);
    slot_ = -1;
    temporary_.clear();
}

namespace {

// The bytes written; the reason why not all, empty when they were.
std::string writeAll(std::FILE* stream, std::string_view bytes, const std::atomic<bool>* stop)
{
#ifdef _WIN32
    (void)stop;
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size())
        return std::strerror(errno != 0 ? errno : EIO);
    return {};
#else
    // Straight to the descriptor, which may be non-blocking (a viewer's
    // FIFO): a full pipe is waited for a tenth of a second at a time.
    const int descriptor = fileno(stream);
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (stop != nullptr && stop->load()) return std::strerror(ECANCELED);
            struct pollfd ready {
                descriptor, POLLOUT, 0
            };
            ::poll(&ready, 1, 100);
            continue;
        }
        return std::strerror(written < 0 && errno != 0 ? errno : EIO);
    }
    return {};
#endif
}

}  // namespace

bool writeWholeFile(const std::string& path, std::string_view bytes, std::string& reason, OutputFile::Reader reader,
                    const std::atomic<bool>* stop)
{
    OutputFile out(reader);
    std::string error;
    if (!out.inspect(path, error) || !out.open(error)) {
        reason = out.reason();
        return false;
    }
    bool written = out.close(writeAll(out.stream(), bytes, stop), error);
    if (written) {
        const SignalsHeld held;
        written = out.commit(error);
    }
    if (!written) reason = out.reason();
    return written;
}
