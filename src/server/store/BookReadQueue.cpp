/*
 * Runs book reads on one worker thread, started by the first read or early by start, which takes
 * requests from a mutex-guarded deque in order and hands each to read_. The destructor raises
 * stopping_, joins the thread and fails whatever is still queued.
 */
#include "BookReadQueue.h"

#include <string>

namespace collab::store {

BookReadQueue::~BookReadQueue()
{
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so the worker's wait predicate cannot miss it between its check and
        // its wait.
        stopping_.store(true);
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
    for (Request &request : queue_)
        request.into->fail("Cannot read the entries: the store was closed");
}

void BookReadQueue::read(std::int64_t bookId, std::shared_ptr<BookEntries> into)
{
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(Request{bookId, std::move(into)});
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
}

void BookReadQueue::start(std::function<void()> setUp)
{
    std::lock_guard lock(mutex_);
    if (!thread_.joinable())
        thread_ = std::thread([this, setUp = std::move(setUp)] {
            if (!stopping_.load())
                setUp();
            run();
        });
}

void BookReadQueue::run()
{
    for (;;) {
        Request request;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_.load() || !queue_.empty(); });
            if (stopping_.load())
                return;
            request = std::move(queue_.front());
            queue_.pop_front();
        }
        read_(request.bookId, *request.into);
    }
}

} // namespace collab::store
