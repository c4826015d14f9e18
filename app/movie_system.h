#pragma once
// What the movies need of the system beyond OutputFile: folders, reading
// and removing files, and a program run with its standard input from us,
// by UTF-8 path. On Windows there is no encoder to run: findProgram finds
// none there, and the keyframes stay for `zeltrix-movie assemble`.

#include <cstddef>
#include <string>
#include <vector>

// Makes the folder when it is missing (its parent must exist); false with
// the system's reason.
bool makeFolder(const std::string& path, std::string& reason);
// Reads the whole file; false with the system's reason ("missing" when there is none).
bool readWholeFile(const std::string& path, std::string& bytes, std::string& reason, std::size_t limit);
bool fileExists(const std::string& path);
// Removes a file, or an empty folder; nothing when it is not there.
void removeFile(const std::string& path);
void removeFolder(const std::string& path);

// The absolute path of a program on PATH, empty when there is none.
std::string findProgram(const std::string& name);
// The folder the running program lies in (absolute, no trailing slash),
// empty when unknown.
std::string programFolder();

// A program run with an argv (never a shell), its standard input a pipe
// we write to; its output and errors go where ours go, or nowhere.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool start(const std::vector<std::string>& argv, bool quiet, std::string& reason);
    // False when the program went away (its input closed).
    bool write(const void* bytes, std::size_t size);
    // Closes its input and waits; the exit code, or -1 when it died.
    int finish();
    // Kills it (when still running) and waits.
    void kill();

private:
    long pid_ = -1;
    int input_ = -1;
};
