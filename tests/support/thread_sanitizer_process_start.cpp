// Linked into the test programs of a ThreadSanitizer build only (cmake/ReelVaneHelpers.cmake).
//
// QProcess starts a child with clone(CLONE_VM | CLONE_VFORK): the child shares the parent's
// memory, thread-local storage included, until it calls exec. The sanitizer's own clone wrapper
// treats every clone as a fork and, in the child, marks its state "forked from a multi-threaded
// process" and turns off checks for the calling thread. With shared memory that state is the
// parent's: the next thread the test program starts ends it at once with the sanitizer's status
// 66 ("starting new threads after multi-threaded fork"), and with die_after_fork=0 the main
// thread stays unchecked for the rest of the run. A child that shares memory is not a fork, so
// it goes to the C library's clone unwrapped; every other clone still goes through the sanitizer.
#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

namespace {

using CloneFunction = int (*)(int (*)(void*), void*, int, void*, ...);

CloneFunction sanitizerClone() {
    static const auto found = reinterpret_cast<CloneFunction>(dlsym(RTLD_NEXT, "clone"));
    return found;
}

CloneFunction libraryClone() {
    static const auto found = [] {
        void* library = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
        return reinterpret_cast<CloneFunction>(library != nullptr ? dlsym(library, "clone")
                                                                  : nullptr);
    }();
    return found;
}

}  // namespace

extern "C" int clone(int (*function)(void*), void* stack, int flags, void* argument, ...) noexcept {
    // The optional arguments are passed on as they came; clone reads only those its flags name.
    va_list rest;
    va_start(rest, argument);
    auto* parentThreadId = va_arg(rest, pid_t*);
    void* threadStorage = va_arg(rest, void*);
    auto* childThreadId = va_arg(rest, pid_t*);
    va_end(rest);
    CloneFunction chosen = sanitizerClone();
    if ((flags & CLONE_VM) != 0 && libraryClone() != nullptr) chosen = libraryClone();
    return chosen(function, stack, flags, argument, parentThreadId, threadStorage, childThreadId);
}
