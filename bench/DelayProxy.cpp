#include "DelayProxy.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace benchbooks {

namespace {

using Clock = DelayProxy::Clock;

// The most one read takes in: one chunk.
constexpr std::size_t ReadSize = 64 * 1024;
// A way stops reading while this much waits in it, so that a reader that
// does not keep up holds its writer back, as a full socket buffer would,
// rather than the proxy's memory growing.
constexpr std::size_t HeldLimit = 4 * 1024 * 1024;

std::system_error lastError(const std::string &what)
{
    return std::system_error(errno, std::generic_category(), what);
}

sockaddr_un addressOf(const std::filesystem::path &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof address.sun_path)
        throw std::system_error(std::make_error_code(std::errc::filename_too_long), text);
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// A file descriptor, closed on destruction.
class Fd {
public:
    explicit Fd(int fd = -1) noexcept : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(Fd &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd &operator=(Fd &&) = delete;
    int get() const noexcept { return fd_; }

private:
    int fd_;
};

// Bytes read at one moment, written on when `due` comes; no bytes stand for
// the end of the stream.
struct Chunk {
    Clock::time_point due;
    std::string bytes;
    std::size_t written = 0;
};

// One way of a connection: what was read from `from` and is held for `to`.
struct Way {
    Way(int from, int to) : from(from), to(to) {}

    int from;
    int to;
    std::deque<Chunk> held;
    std::size_t heldBytes = 0;
    bool ended = false;   // `from` ended its stream
    bool shut = false;    // and that end was passed on: `to` is shut for writing
    bool blocked = false; // `to` takes no more for now: wait until it is writable

    bool reading() const { return !ended && heldBytes < HeldLimit; }
};

// A client's connection and the one made for it to the target.
struct Link {
    Link(Fd clientFd, Fd serverFd)
        : client(std::move(clientFd)), server(std::move(serverFd)), up(client.get(), server.get()),
          down(server.get(), client.get())
    {
    }

    Fd client;
    Fd server;
    Way up;   // client to server
    Way down; // server to client
    bool broken = false;

    bool finished() const { return broken || (up.shut && down.shut); }
};

// Takes in one chunk from way.from, due `delay` after `arrival`.
void readChunk(Link &link, Way &way, Clock::time_point arrival, Clock::duration delay, std::vector<char> &buffer)
{
    const ssize_t n = ::recv(way.from, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (n > 0) {
        way.held.push_back({arrival + delay, std::string(buffer.data(), std::size_t(n))});
        way.heldBytes += std::size_t(n);
    } else if (n == 0) {
        way.ended = true;
        way.held.push_back({arrival + delay, {}});
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        link.broken = true;
    }
}

// Writes on every chunk of the way that is due by `now`, in order, as far as
// way.to takes them.
void passOn(Link &link, Way &way, Clock::time_point now)
{
    way.blocked = false;
    while (!way.held.empty() && way.held.front().due <= now) {
        Chunk &chunk = way.held.front();
        if (chunk.bytes.empty()) {
            // The reader may be gone already; its side then ends anyway.
            ::shutdown(way.to, SHUT_WR);
            way.shut = true;
            way.held.pop_front();
            continue;
        }
        const ssize_t n = ::send(way.to, chunk.bytes.data() + chunk.written, chunk.bytes.size() - chunk.written,
                                 MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                way.blocked = true;
            else
                link.broken = true;
            return;
        }
        chunk.written += std::size_t(n);
        way.heldBytes -= std::size_t(n);
        if (chunk.written == chunk.bytes.size())
            way.held.pop_front();
    }
}

// A new connection to the target for each client; a client whose
// connection fails is closed at once.
void acceptAll(int listener, const sockaddr_un &target, std::vector<std::unique_ptr<Link>> &links)
{
    for (;;) {
        Fd client(::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (client.get() < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return; // EAGAIN: none left; anything else: try again on the next wake
        }
        Fd server(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (server.get() < 0)
            continue;
        // A unix socket connects at once or fails at once (no handshake on
        // the wire), so a blocking connect holds nothing up.
        if (::connect(server.get(), reinterpret_cast<const sockaddr *>(&target), sizeof target) != 0)
            continue;
        const int flags = ::fcntl(server.get(), F_GETFL);
        if (flags < 0 || ::fcntl(server.get(), F_SETFL, flags | O_NONBLOCK) != 0)
            continue;
        links.push_back(std::make_unique<Link>(std::move(client), std::move(server)));
    }
}

timespec timeoutUntil(Clock::time_point due)
{
    const auto left = std::chrono::ceil<std::chrono::nanoseconds>(std::max(due - Clock::now(), Clock::duration::zero()));
    const std::int64_t ns = left.count();
    return timespec{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
}

} // namespace

DelayProxy::DelayProxy(std::filesystem::path target, const std::string &socketName, Clock::duration roundTrip)
    : target_(std::move(target)), socketName_(socketName), roundTrip_(roundTrip)
{
    addressOf(target_); // a path too long for a socket fails here, before anything is made
    std::string pattern = (std::filesystem::temp_directory_path() / "addresspelgar-link-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw lastError("cannot make a folder for the delay proxy's socket");
    folder_ = pattern;
    try {
        const sockaddr_un address = addressOf(socket());
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (listener_ < 0)
            throw lastError("cannot make the delay proxy's socket");
        if (::bind(listener_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
            throw lastError("cannot bind the delay proxy's socket " + socket().string());
        if (::listen(listener_, SOMAXCONN) != 0)
            throw lastError("cannot listen on the delay proxy's socket");
        wake_ = ::eventfd(0, EFD_CLOEXEC);
        if (wake_ < 0)
            throw lastError("cannot make the delay proxy's wake-up");
        thread_ = std::thread([this] { run(); });
    } catch (...) {
        if (wake_ >= 0)
            ::close(wake_);
        if (listener_ >= 0)
            ::close(listener_);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        throw;
    }
}

DelayProxy::~DelayProxy()
{
    const std::uint64_t stop = 1;
    while (::write(wake_, &stop, sizeof stop) < 0 && errno == EINTR) {
    }
    thread_.join();
    ::close(wake_);
    ::close(listener_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

void DelayProxy::run() noexcept
{
    const sockaddr_un target = addressOf(target_);
    // The timer's default slack (50 us) is a tenth of the delay of a 1 ms
    // round trip: wake when asked.
    ::prctl(PR_SET_TIMERSLACK, 1UL);
    const Clock::duration delay = roundTrip_ / 2;
    std::vector<std::unique_ptr<Link>> links;
    std::vector<pollfd> polled;
    std::vector<char> buffer(ReadSize);
    for (;;) {
        const Clock::time_point now = Clock::now();
        std::optional<Clock::time_point> next;
        for (const auto &link : links) {
            for (Way *way : {&link->up, &link->down}) {
                if (!link->broken)
                    passOn(*link, *way, now);
                if (!way->held.empty() && !way->blocked)
                    next = std::min(next.value_or(Clock::time_point::max()), way->held.front().due);
            }
        }
        std::erase_if(links, [](const auto &link) { return link->finished(); });

        polled.clear();
        polled.push_back({wake_, POLLIN, 0});
        polled.push_back({listener_, POLLIN, 0});
        for (const auto &link : links) {
            const short client = short((link->up.reading() ? POLLIN : 0) | (link->down.blocked ? POLLOUT : 0));
            const short server = short((link->down.reading() ? POLLIN : 0) | (link->up.blocked ? POLLOUT : 0));
            // A socket that nothing is asked of is left out: its hang-up
            // would otherwise wake the loop over and over.
            polled.push_back({client ? link->client.get() : -1, client, 0});
            polled.push_back({server ? link->server.get() : -1, server, 0});
        }
        timespec timeout{};
        if (next)
            timeout = timeoutUntil(*next);
        if (::ppoll(polled.data(), polled.size(), next ? &timeout : nullptr, nullptr) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (polled[0].revents != 0)
            return;
        const Clock::time_point arrival = Clock::now();
        for (std::size_t i = 0; i < links.size(); ++i) {
            Link &link = *links[i];
            const pollfd &client = polled[2 + 2 * i];
            const pollfd &server = polled[3 + 2 * i];
            // A hang-up or an error shows in the read (0 or a failure).
            if ((client.events & POLLIN) && client.revents != 0)
                readChunk(link, link.up, arrival, delay, buffer);
            if ((server.events & POLLIN) && server.revents != 0 && !link.broken)
                readChunk(link, link.down, arrival, delay, buffer);
        }
        if (polled[1].revents != 0)
            acceptAll(listener_, target, links);
    }
}

} // namespace benchbooks
