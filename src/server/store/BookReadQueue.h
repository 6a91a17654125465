#pragma once

#include "BookEntries.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace collab::store {

// The thread a backend reads large books on while they are walked: reads
// run one at a time, in the order asked for, each handed to `read`, which
// publishes into the BookEntries it is given and puts any failure there
// (it must not throw). The destructor ends the read under way (`read` sees
// stopping() and gives up at its next chunk or row), waits for the thread
// and fails the reads never started, so that no walk waits for ever.
//
// A backend's reader holds it as its last member, so that the thread ends
// before the connection it reads on goes.
class BookReadQueue {
public:
    using Read = std::function<void(std::int64_t bookId, BookEntries &into)>;

    explicit BookReadQueue(Read read) : read_(std::move(read)) {}
    ~BookReadQueue();
    BookReadQueue(const BookReadQueue &) = delete;
    BookReadQueue &operator=(const BookReadQueue &) = delete;

    // Queues the read of the book into `into` (made with the chunk size
    // wanted); the thread starts at the first.
    void read(std::int64_t bookId, std::shared_ptr<BookEntries> into);
    // Starts the thread now, which runs `setUp` (it must not throw) before
    // any read: what the first read needs is made while the caller does
    // other work. Called at most once, before the first read.
    void start(std::function<void()> setUp);
    // Whether the queue is going: a read under way gives up.
    bool stopping() const noexcept { return stopping_.load(); }

private:
    struct Request {
        std::int64_t bookId;
        std::shared_ptr<BookEntries> into;
    };

    void run();

    const Read read_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Request> queue_; // under mutex_
    std::atomic<bool> stopping_{false};
    std::thread thread_; // started at the first read
};

} // namespace collab::store
