// Preloaded into a run, lets the first THREAD_LIMIT threads start and fails every later
// pthread_create as a process without room for another stack does.
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <pthread.h>

namespace {

std::atomic<long> started{0};

using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

} // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) noexcept {
    static const long allowed = [] {
        const char* limit = std::getenv("THREAD_LIMIT");
        return limit ? std::atol(limit) : -1;
    }();
    if (allowed >= 0 && started++ >= allowed)
        return EAGAIN;
    static const auto real = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    return real(thread, attr, start, arg);
}
