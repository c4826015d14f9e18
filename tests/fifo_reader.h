#pragma once
// A FIFO's reading end for the tests of direct outputs. Should the writer
// block where it must not (in open or in write, with nobody reading), a
// watchdog opens and drains the FIFO after a few seconds, so that the test
// fails instead of hanging.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

// readerFirst: the reading end is open before the writer comes (without
// it, a writer that needs a reader is refused).
class FifoReader {
public:
    FifoReader(const std::filesystem::path& fifo, bool readerFirst, int pipeBytes = 0) : fifo_(fifo)
    {
        if (readerFirst) descriptor_ = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        // A small pipe, so that a writer of more must wait for the reader.
        if (descriptor_ >= 0 && pipeBytes > 0) ::fcntl(descriptor_, F_SETPIPE_SZ, pipeBytes);
        watchdog_ = std::thread([this] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!finished_.load() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (finished_.load()) return;
            rescued_ = true;  // the writer waits in open or in write: let it go
            const int rescue = ::open(fifo_.c_str(), O_RDONLY);
            char piece[4096];
            while (rescue >= 0 && ::read(rescue, piece, sizeof piece) > 0) {
            }
            if (rescue >= 0) ::close(rescue);
        });
    }
    ~FifoReader()
    {
        stopWatchdog();
        if (descriptor_ >= 0) ::close(descriptor_);
    }

    // Everything written, once the writer has closed its end.
    std::string readAll()
    {
        stopWatchdog();
        std::string bytes;
        if (descriptor_ < 0) return bytes;
        ::fcntl(descriptor_, F_SETFL, ::fcntl(descriptor_, F_GETFL) & ~O_NONBLOCK);
        char piece[4096];
        for (ssize_t got; (got = ::read(descriptor_, piece, sizeof piece)) > 0;)
            bytes.append(piece, static_cast<std::size_t>(got));
        return bytes;
    }

    bool rescued() const { return rescued_; }

    // Bytes written and not yet read.
    int waiting() const
    {
        int bytes = 0;
        return descriptor_ >= 0 && ::ioctl(descriptor_, FIONREAD, &bytes) == 0 ? bytes : 0;
    }

private:
    void stopWatchdog()
    {
        finished_.store(true);
        if (watchdog_.joinable()) watchdog_.join();
    }

    std::filesystem::path fifo_;
    int descriptor_ = -1;
    std::atomic<bool> finished_{false};
    bool rescued_ = false;
    std::thread watchdog_;
};
