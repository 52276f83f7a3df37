// The threads of a transfer's worker pool, started and stopped in one way for the import's
// prefetcher and the export's writer.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WorkerThreads {
public:
    WorkerThreads() = default;
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;
    // The owner stops the threads (Stop) while what they use is still there; this only joins.
    ~WorkerThreads() { Join(); }

    // Starts `count` threads (at least 1), each running `work` once. A thread the system
    // refuses is left out: the ones started do the job, and none started is IsEmpty.
    void Start(unsigned count, const std::function<void()>& work);
    bool IsEmpty() const { return m_threads.empty(); }
    // Runs `tellToStop` under `mutex` (it sets what the workers wait on to end), wakes every
    // worker through `wake` and waits for them to end.
    void Stop(std::mutex& mutex, std::condition_variable& wake, const std::function<void()>& tellToStop);

private:
    void Join();

    std::vector<std::thread> m_threads;
};
