#pragma once
// The process's one network thread. It owns a single libcurl multi handle that
// every transfer (HttpClient requests, FileDownloader batches) runs on, so
// connections are cached and reused across them. The thread starts with the
// first transfer and stops in Shutdown() (also run at process exit).

namespace engine::net {

class NetworkService {
public:
    // Aborts every running transfer (their callbacks still arrive on the main
    // thread, as failures naming the shutdown), stops and joins the thread.
    // Safe to call at any time and more than once; a later transfer starts the
    // thread again.
    static void Shutdown();
    static bool IsRunning();
    // Downloaded files reach stable storage in the background within a few
    // seconds of landing, and before Shutdown() returns. This starts that sync
    // now; it returns at once. For a moment when the disk is otherwise quiet,
    // such as right after the game has started.
    static void SyncDownloads();
};

} // namespace engine::net
