#include "base/threads.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>

namespace {

// The Windows workers ask for 2 KiB and get a page; here the sanitizers and
// the C library need more, so the stack is rounded up to this.
constexpr std::size_t minimumStack = 256 * 1024;

// Below normal: a few nice steps under the UI thread, which keeps the
// default priority.
constexpr int niceSteps = 4;

struct Start {
    void (*fn)(void*);
    void* arg;
};

void* threadMain(void* raw)
{
    const Start start = *static_cast<Start*>(raw);
    delete static_cast<Start*>(raw);
#ifdef __linux__
    // Linux keeps a nice value per thread.
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, tid);
    if (errno == 0) (void)setpriority(PRIO_PROCESS, tid, current + niceSteps);
#endif
    start.fn(start.arg);
    return nullptr;
}

}  // namespace

WorkerThread startWorkerThread(void (*fn)(void*), void* arg, std::size_t stackBytes)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    std::size_t stack = stackBytes < minimumStack ? minimumStack : stackBytes;
    pthread_attr_setstacksize(&attributes, stack);
    auto* start = new Start{fn, arg};
    auto* thread = new pthread_t;
    if (pthread_create(thread, &attributes, threadMain, start) != 0) std::abort();
    pthread_attr_destroy(&attributes);
    return WorkerThread{thread};
}

void joinWorkerThread(WorkerThread& thread)
{
    if (thread.handle == nullptr) return;
    auto* handle = static_cast<pthread_t*>(thread.handle);
    pthread_join(*handle, nullptr);
    delete handle;
    thread.handle = nullptr;
}
