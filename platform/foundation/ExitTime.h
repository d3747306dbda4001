// What the process destroys when it exits. Statics that another thread may read are made once and
// never destroyed (`static T& x = *new T(...)`): exit handlers destroy function-local and
// namespace-scope objects in the reverse order of their making, whatever thread still uses them.
// They stay reachable, so the leak check does not count what they hold. The platform, HTTP and
// analytics libraries build with clang's -Wexit-time-destructors as an error, so no new one
// creeps in.
//
// A thread-local object is destroyed when its own thread ends, by that thread: it is declared
// between these two markers, which tell the warning so.
#pragma once

#if defined(__clang__)
#define LANYU_THREAD_LOCALS_BEGIN \
    _Pragma("clang diagnostic push") _Pragma("clang diagnostic ignored \"-Wexit-time-destructors\"")
#define LANYU_THREAD_LOCALS_END _Pragma("clang diagnostic pop")
#else
#define LANYU_THREAD_LOCALS_BEGIN
#define LANYU_THREAD_LOCALS_END
#endif
