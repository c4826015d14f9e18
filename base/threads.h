#pragma once
// Worker threads below normal priority with a small stack, through the
// platform's own thread services.

#include <cstddef>

struct WorkerThread {
    void* handle = nullptr;
};

// Starts fn(arg) on a new thread; the requested stack is rounded up to what
// the platform needs. An allocation failure ends the program.
WorkerThread startWorkerThread(void (*fn)(void*), void* arg, std::size_t stackBytes);
// Waits until the thread has ended and closes its handle.
void joinWorkerThread(WorkerThread& thread);
