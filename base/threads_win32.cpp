/*
 * Runs a function on a below-normal-priority Win32 thread, whose handle stays open until
 * joinWorkerThread has waited for its end.
 */
#include "base/threads.h"

#include <windows.h>

#include <cstdlib>

namespace {

struct Start {
    void (*fn)(void*);
    void* arg;
};

DWORD WINAPI threadMain(LPVOID raw)
{
    // Copied to this stack so that the heap block is freed before fn runs.
    const Start start = *static_cast<Start*>(raw);
    delete static_cast<Start*>(raw);
    start.fn(start.arg);
    return 0;
}

}  // namespace

WorkerThread startWorkerThread(void (*fn)(void*), void* arg, std::size_t stackBytes)
{
    auto* start = new Start{fn, arg};
    HANDLE handle = CreateThread(nullptr, stackBytes, threadMain, start, 0, nullptr);
    if (handle == nullptr) std::abort();
    SetThreadPriority(handle, THREAD_PRIORITY_BELOW_NORMAL);
    return WorkerThread{handle};
}

void joinWorkerThread(WorkerThread& thread)
{
    if (thread.handle == nullptr) return;
    WaitForSingleObject(static_cast<HANDLE>(thread.handle), INFINITE);
    CloseHandle(static_cast<HANDLE>(thread.handle));
    // A second join then returns at once instead of waiting on a closed handle.
    thread.handle = nullptr;
}
