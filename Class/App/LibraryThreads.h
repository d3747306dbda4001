#pragma once
// No thread of ours runs once main returns: the exit handlers destroy what such a thread could
// still be reading. Every program that runs the application ends its libraries' threads with this
// after UIApplicationMain returns.

// The threads end in order: the analytics client's (its uploads cancelled, its queues waited for),
// the HTTP library's network thread, the streams' name look-ups, the threads of their own that
// finish a task (the photo browser's picture loads, the progress panel's tasks), the movie
// players' decoding threads, the thread that hands delayed calls to the queues, and last the
// operation queues' workers, once the work handed to them has run.
void endLibraryThreads();
