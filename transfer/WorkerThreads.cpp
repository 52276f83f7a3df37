/*
 * Starts, wakes and joins a pool of threads that all run the same work.
 */
#include "transfer/WorkerThreads.h"

#include <system_error>

void WorkerThreads::Start(unsigned count, const std::function<void()>& work) {
    if (count == 0) count = 1;
    for (unsigned i = 0; i < count; ++i) {
        try {
            m_threads.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // the workers started so far do the job
        }
    }
}

void WorkerThreads::Stop(std::mutex& mutex, std::condition_variable& wake,
                         const std::function<void()>& tellToStop) {
    {
        // Under the lock, no worker can miss the wake between checking its condition and waiting.
        std::lock_guard<std::mutex> lock(mutex);
        tellToStop();
    }
    wake.notify_all();
    Join();
}

void WorkerThreads::Join() {
    for (std::thread& thread : m_threads) thread.join();
    // Lets the destructor join again after Stop: no joined thread is left.
    m_threads.clear();
}
