#pragma once
// Files written whole, by UTF-8 path, for the renderer and the viewers. A
// regular file, or a name that does not exist yet, is written to a
// temporary file beside it (.NAME.XXXXXX) and renamed into place only when
// every output succeeded, so a failure or a signal leaves the earlier file
// as it was. The replacement keeps the earlier file's permission bits (and
// owner, where we may); a new file gets those of the umask. A symbolic link
// is followed and its target replaced; the link stays. Anything else (a
// device, a FIFO, /dev/stdout) is written directly and never removed.
// On Windows the paths go to the system as wide strings and the rename
// keeps the earlier file's attributes; there are no signals to handle.

#include <atomic>
#include <cstdio>
#include <string>
#include <string_view>

#ifndef _WIN32
#include <signal.h>
#endif

class OutputFile {
public:
    // How a FIFO without a reader is opened: the renderer waits for one, a
    // viewer (which must not freeze) refuses it.
    enum Reader { WaitsForAReader, NeedsAReader };

    explicit OutputFile(Reader reader = WaitsForAReader) : reader_(reader) {}
    ~OutputFile() { discard(); }
    // The signal handlers hold the temporary file's name: it must not move.
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Looks at path (nothing is created); false with "cannot write PATH:
    // reason" when it cannot be an output at all.
    bool inspect(const std::string& path, std::string& error);

    // Whether this and other end in the same file: the same device and inode
    // where it exists, the same normalised path where it does not.
    bool sameFileAs(const OutputFile& other) const;

    // Creates the temporary file, or opens a direct output.
    bool open(std::string& error);
    std::FILE* stream() const { return file_; }

    // Flushes, syncs and closes. writeFailure is why writing the bytes
    // failed, empty when it did not; error then says "cannot write PATH:
    // reason" for the first thing that failed.
    bool close(const std::string& writeFailure, std::string& error);

    // Renames the temporary file into place (nothing for a direct output).
    bool commit(std::string& error);

    // Removes the temporary file if there is one; never a direct output.
    void discard();

    const std::string& path() const { return path_; }
    // The temporary file open() made, for a program that writes it by name;
    // empty for a direct output.
    const std::string& temporaryPath() const { return temporary_; }
    // The system's reason alone of the last failure, for messages of their own.
    const std::string& reason() const { return reason_; }

private:
    bool failed(const std::string& reason, std::string& error);
    // open for a regular file: the temporary file beside the target.
    bool openTemporary(std::string& error);
    bool openDirect(std::string& error);

    Reader reader_;
    std::string path_;    // as given, for messages
    std::string target_;  // the file the path ends in, links followed
    std::string temporary_;
    std::string identity_;  // device and inode, or the normalised path
    std::string reason_;
    bool direct_ = false;
    bool exists_ = false;
    unsigned mode_ = 0;  // the earlier file's permission bits, when it exists
    long owner_ = -1, group_ = -1;
    int slot_ = -1;  // where the signal handlers find temporary_
    std::FILE* file_ = nullptr;
};

// Writes bytes to path through an OutputFile, with the termination signals
// held while it is renamed into place. False with the system's reason alone.
// A FIFO whose reader is slow is waited for until stop (when given) is true.
bool writeWholeFile(const std::string& path, std::string_view bytes, std::string& reason,
                    OutputFile::Reader reader = OutputFile::NeedsAReader, const std::atomic<bool>* stop = nullptr);

// Installs the handlers that remove the temporary files on SIGINT, SIGTERM,
// SIGHUP and the like and then end the program by that signal. Call once,
// first. The renderer ends by SIGPIPE as well; a viewer ignores it, so that
// a FIFO whose reader went away is a failed save and no lost window.
enum class BrokenPipe { Ends, Fails };
void prepareOutputFiles(BrokenPipe brokenPipe = BrokenPipe::Ends);

// Holds the termination signals off in this thread while it lives (the
// workers started meanwhile inherit that, so the handlers run in the main
// thread), and while the files are renamed.
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
#ifndef _WIN32
    sigset_t saved_;
#endif
};
