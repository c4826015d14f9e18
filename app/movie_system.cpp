/*
 * Wraps the folder, file and process calls the movies need, in one set of functions for Windows
 * and one for POSIX, chosen when compiling. Functions that can explain a failure return false and
 * put a short text into reason. A ChildProcess is started, fed through a pipe by any number of
 * writes, then ended by finish, which gives the exit code, or by kill; its destructor kills what
 * still runs. On Windows the process part refuses to start and the program lookups give empty
 * strings.
 */
#include "app/movie_system.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; the child is given our environment through it.
extern char** environ;
#endif

#ifdef _WIN32

namespace {

// The first call asks for the length, the second converts. The length is passed explicitly, so no
// terminator is counted, and empty text gives an empty string.
std::wstring wide(const std::string& text)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// Gives the word "missing" for an absent path, as readWholeFile does, so that callers see one
// wording.
std::string systemReason(DWORD code)
{
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return "missing";
    return "system error " + std::to_string(code);
}

}  // namespace

bool makeFolder(const std::string& path, std::string& reason)
{
    if (CreateDirectoryW(wide(path).c_str(), nullptr) != 0) return true;
    const DWORD code = GetLastError();
    // Creating first and looking afterwards means that a folder made by another process in the
    // meantime still counts as success.
    if (code == ERROR_ALREADY_EXISTS) {
        const DWORD attributes = GetFileAttributesW(wide(path).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return true;
        reason = "not a folder";
        return false;
    }
    reason = systemReason(code);
    return false;
}

// The limit is inclusive: a file of exactly limit bytes is read. On "too large" or a read error
// bytes keeps the part read so far, so it is of use only after true.
bool readWholeFile(const std::string& path, std::string& bytes, std::string& reason, std::size_t limit)
{
    std::FILE* file = _wfopen(wide(path).c_str(), L"rb");
    if (file == nullptr) {
        reason = errno == ENOENT ? "missing" : std::strerror(errno);
        return false;
    }
    bytes.clear();
    char buffer[65536];
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
        bytes.append(buffer, got);
        if (bytes.size() > limit) {
            std::fclose(file);
            reason = "too large";
            return false;
        }
        // A short read means the end or an error; ferror below tells which.
        if (got < sizeof buffer) break;
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) reason = "read error";
    return !failed;
}

// True for folders too, and false whenever the attributes cannot be read, whatever the cause.
bool fileExists(const std::string& path)
{
    return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void removeFile(const std::string& path)
{
    DeleteFileW(wide(path).c_str());
}

void removeFolder(const std::string& path)
{
    RemoveDirectoryW(wide(path).c_str());
}

std::string findProgram(const std::string&)
{
    return {};
}

std::string programFolder()
{
    return {};
}

ChildProcess::~ChildProcess() = default;

// pid_ and input_ keep their -1, so no process is ever held here and the destructor has nothing to
// end.
bool ChildProcess::start(const std::vector<std::string>&, bool, std::string& reason)
{
    reason = "no programs are run on Windows";
    return false;
}

bool ChildProcess::write(const void*, std::size_t)
{
    return false;
}

int ChildProcess::finish()
{
    return -1;
}

void ChildProcess::kill() {}

#else

bool makeFolder(const std::string& path, std::string& reason)
{
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    // Saved at once because the stat below may overwrite errno.
    const int error = errno;
    struct stat info {};
    // stat follows links, so a link to a folder is accepted as the folder.
    if (error == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return true;
    reason = error == EEXIST ? "not a folder" : std::strerror(error);
    return false;
}

bool readWholeFile(const std::string& path, std::string& bytes, std::string& reason, std::size_t limit)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        reason = errno == ENOENT ? "missing" : std::strerror(errno);
        return false;
    }
    bytes.clear();
    char buffer[65536];
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
        bytes.append(buffer, got);
        // Checked after each block, so a file that is too large is given up at most one buffer
        // past the limit instead of being read to its end.
        if (bytes.size() > limit) {
            std::fclose(file);
            reason = "too large";
            return false;
        }
        if (got < sizeof buffer) break;
    }
    // errno is taken before fclose can change it; EIO stands in when the stream failed without
    // setting it, so that an error is not reported as success.
    const int error = std::ferror(file) != 0 ? (errno != 0 ? errno : EIO) : 0;
    std::fclose(file);
    if (error != 0) reason = std::strerror(error);
    return error == 0;
}

bool fileExists(const std::string& path)
{
    struct stat info {};
    // Follows links: a link whose target is gone counts as not there.
    return ::stat(path.c_str(), &info) == 0;
}

void removeFile(const std::string& path)
{
    ::unlink(path.c_str());
}

void removeFolder(const std::string& path)
{
    ::rmdir(path.c_str());
}

std::string findProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    if (path == nullptr) return {};
    const std::string all = path;
    std::size_t from = 0;
    for (;;) {
        const std::size_t colon = all.find(':', from);
        std::string folder = all.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        // An empty entry in PATH means the current folder: "/usr/bin::/opt" is searched as
        // "/usr/bin", "." and "/opt".
        if (folder.empty()) folder = ".";
        const std::string candidate = folder + "/" + name;
        struct stat info {};
        // Folders usually carry the execute permission as well, hence the test for a regular file.
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string::npos) return {};
        from = colon + 1;
    }
}

std::string programFolder()
{
    std::string buffer(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink cuts a long path without an error and adds no terminator, so a completely filled
    // buffer is taken as too long. Where /proc is absent the call fails and the folder is unknown.
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return {};
    buffer.resize(static_cast<std::size_t>(n));
    const std::size_t slash = buffer.rfind('/');
    if (slash == std::string::npos) return {};
    // A program directly in the root gives "/" rather than an empty string, which would mean
    // unknown.
    return slash == 0 ? std::string("/") : buffer.substr(0, slash);
}

ChildProcess::~ChildProcess()
{
    // Does nothing after finish; otherwise it keeps an abandoned child from running on or staying
    // behind as a zombie.
    kill();
}

// argv must hold at least the program's name. Call it only while no child is held, because success
// overwrites pid_ and input_.
bool ChildProcess::start(const std::vector<std::string>& argv, bool quiet, std::string& reason)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    // Our end is not inherited; a second child must not keep it open.
    ::fcntl(pipeEnds[1], F_SETFD, FD_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads the pipe as its standard input; the original descriptor is then surplus and
    // closed in it.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], 0);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    // The program starts with no signal held and the usual actions, whatever
    // this thread holds (the termination signals, while workers start) and
    // whatever a viewer ignores (SIGPIPE).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (const int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // The pointers borrow argv's strings, which outlive the call; the list has to end with a null
    // pointer.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // The error number is the return value, not errno. A name without a slash is looked up in
    // PATH.
    const int error = ::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    // Our copy of the read end is closed as well, whether or not the spawn worked: while it stayed
    // open, writing after the child's end would fill the pipe and block instead of failing.
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipeEnds[0]);
    if (error != 0) {
        ::close(pipeEnds[1]);
        reason = std::strerror(error);
        return false;
    }
    // Set only on success, so a failed start leaves nothing for finish or kill to act on.
    pid_ = pid;
    input_ = pipeEnds[1];
    return true;
}

bool ChildProcess::write(const void* bytes, std::size_t size)
{
    // A reader that went away must fail the write, not end us: SIGPIPE is
    // held in this thread meanwhile and a pending one taken back.
    sigset_t pipeSignal, saved;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &saved);
    const auto* p = static_cast<const char*>(bytes);
    bool written = true;
    // A pipe may take only part of the bytes, so the rest is offered again until all are gone; a
    // size of 0 succeeds without a write.
    while (size > 0) {
        const ssize_t n = ::write(input_, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            written = false;
            break;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    if (!written) {
        // The zero time makes this a poll that returns at once even if no SIGPIPE is pending. It
        // has to come before the mask is restored, or the held signal would be delivered then.
        const timespec none{0, 0};
        sigtimedwait(&pipeSignal, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    return written;
}

int ChildProcess::finish()
{
    // Closing comes before waiting: a program that reads to the end of its input would otherwise
    // not exit, and waitpid would block for good.
    if (input_ >= 0) ::close(input_);
    input_ = -1;
    if (pid_ < 0) return -1;
    int status = 0;
    // A signal handled in this thread can interrupt the wait, which is then taken up again.
    while (::waitpid(static_cast<pid_t>(pid_), &status, 0) < 0 && errno == EINTR) {
    }
    // Forgetting the process makes a second finish return -1 and stops kill from signalling a
    // number the system may have given to another process.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcess::kill()
{
    if (pid_ >= 0) ::kill(static_cast<pid_t>(pid_), SIGKILL);
    // Closes the pipe and collects the killed child; the exit code is of no interest here.
    finish();
}

#endif
