// The benchmarks' delay proxy against a server of the test's own on a unix
// socket: every byte passes in order both ways, each way is held back at
// least half the round trip, and the end of a stream passes, in either
// direction first, behind the bytes before it.
#include "DelayProxy.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace benchbooks {
namespace {

using namespace std::chrono_literals;
using Clock = DelayProxy::Clock;

constexpr const char *SocketName = ".s.PGSQL.5432";

// A socket, closed on destruction. Reads give up after a while, so that a
// proxy that loses bytes fails its test instead of hanging it.
class Socket {
public:
    explicit Socket(int fd) : fd_(fd)
    {
        const timeval patience{30, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    }
    ~Socket()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Socket(Socket &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Socket &operator=(Socket &&) = delete;

    static Socket connectTo(const std::filesystem::path &path)
    {
        Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::connect(socket.fd_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
            throw std::system_error(errno, std::generic_category(), "connect " + path.string());
        return socket;
    }

    void send(const std::string &bytes) const
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno != EINTR)
                throw std::system_error(errno, std::generic_category(), "send");
            done += n > 0 ? std::size_t(n) : 0;
        }
    }
    void endWriting() const { ::shutdown(fd_, SHUT_WR); }

    // Up to `size` bytes (fewer when the stream ends first).
    std::string receive(std::size_t size) const
    {
        std::string bytes;
        char buffer[65536];
        while (bytes.size() < size) {
            const ssize_t n = ::recv(fd_, buffer, std::min(sizeof buffer, size - bytes.size()), 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            bytes.append(buffer, std::size_t(n));
        }
        return bytes;
    }
    // What one read brings; empty when the stream ended.
    std::string receiveSome() const
    {
        char buffer[65536];
        ssize_t n;
        while ((n = ::recv(fd_, buffer, sizeof buffer, 0)) < 0 && errno == EINTR) {
        }
        return n > 0 ? std::string(buffer, std::size_t(n)) : std::string();
    }
    // Everything up to the end of the stream.
    std::string receiveToEnd() const { return receive(std::string::npos); }
    // Whether the stream ends (or fails) before another byte comes.
    bool ended() const
    {
        char byte;
        ssize_t n;
        while ((n = ::recv(fd_, &byte, 1, 0)) < 0 && errno == EINTR) {
        }
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }

private:
    int fd_;
};

// The server the proxy forwards to: listens in a temporary folder and hands
// each connection to `serve` on a thread of its own.
class Upstream {
public:
    explicit Upstream(std::function<void(const Socket &)> serve) : serve_(std::move(serve))
    {
        char pattern[] = "/tmp/addresspelgar-upstream-XXXXXX";
        if (!::mkdtemp(pattern))
            throw std::system_error(errno, std::generic_category(), "mkdtemp");
        folder_ = pattern;
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket().c_str(), sizeof address.sun_path - 1);
        if (::bind(listener_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0)
            throw std::system_error(errno, std::generic_category(), "listen");
        acceptor_ = std::thread([this] {
            for (;;) {
                const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) {
                    if (errno == EINTR)
                        continue;
                    return; // shut down by the destructor
                }
                const std::lock_guard lock(mutex_);
                served_.emplace_back([this, fd] {
                    const Socket connection(fd);
                    serve_(connection);
                });
            }
        });
    }
    ~Upstream()
    {
        ::shutdown(listener_, SHUT_RDWR); // wakes the accept
        acceptor_.join();
        for (std::thread &thread : served_)
            thread.join();
        ::close(listener_);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    std::filesystem::path socket() const { return folder_ / SocketName; }

private:
    std::function<void(const Socket &)> serve_;
    std::filesystem::path folder_;
    int listener_ = -1;
    std::mutex mutex_;
    std::vector<std::thread> served_;
    std::thread acceptor_;
};

// Sends back what comes until the stream ends, then ends its own.
void echo(const Socket &connection)
{
    for (std::string bytes = connection.receiveSome(); !bytes.empty(); bytes = connection.receiveSome())
        connection.send(bytes);
    connection.endWriting();
}

// Bytes that differ from place to place, so that a chunk out of place fails
// a comparison.
std::string pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    std::uint32_t state = 12345;
    for (char &byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = char(state >> 24);
    }
    return bytes;
}

struct RoundTripCase {
    const char *name;
    Clock::duration roundTrip;
    bool byDefault; // constructed without a round trip: 1 ms
};

void PrintTo(const RoundTripCase &row, std::ostream *out)
{
    *out << row.name;
}

class DelayProxyRoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(DelayProxyRoundTripTest, HoldsEachWayBackAtLeastHalfTheRoundTrip)
{
    // The server notes when the request reached it and when it answered.
    std::promise<std::pair<Clock::time_point, Clock::time_point>> served;
    Upstream upstream([&](const Socket &connection) {
        const std::string request = connection.receive(4);
        const Clock::time_point reached = Clock::now();
        // Noted before the answer goes: the link holds it from the moment
        // it has it, which may come before send() returns here.
        const Clock::time_point replying = Clock::now();
        connection.send(request + "-pong");
        served.set_value({reached, replying});
        connection.receiveToEnd();
    });
    const RoundTripCase &row = GetParam();
    const auto link = row.byDefault ? std::make_unique<DelayProxy>(upstream.socket(), SocketName)
                                    : std::make_unique<DelayProxy>(upstream.socket(), SocketName, row.roundTrip);
    ASSERT_EQ(link->roundTrip(), row.roundTrip);
    ASSERT_EQ(link->socket(), link->folder() / SocketName);

    const Socket client = Socket::connectTo(link->socket());
    const Clock::time_point sent = Clock::now();
    client.send("ping");
    const std::string answer = client.receive(9);
    const Clock::time_point answered = Clock::now();
    const auto [reached, replied] = served.get_future().get();

    EXPECT_EQ(answer, "ping-pong");
    EXPECT_GE(reached - sent, row.roundTrip / 2) << "client to server";
    EXPECT_GE(answered - replied, row.roundTrip / 2) << "server to client";
    EXPECT_GE(answered - sent, row.roundTrip);
}

INSTANTIATE_TEST_SUITE_P(Links, DelayProxyRoundTripTest,
                         ::testing::Values(RoundTripCase{"DefaultOneMillisecond", 1ms, true},
                                           RoundTripCase{"ThreeMilliseconds", 3ms, false},
                                           RoundTripCase{"FortyMilliseconds", 40ms, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(DelayProxyTest, PassesALargeStreamInOrderBothWaysAndItsEndAfterIt)
{
    Upstream upstream(echo);
    const DelayProxy link(upstream.socket(), SocketName);
    const Socket client = Socket::connectTo(link.socket());
    // More than the proxy holds in one way at once, written in uneven
    // pieces while the echo is read, so both ways fill and wait.
    const std::string sent = pattern(9 * 1024 * 1024 + 17);
    std::thread writer([&] {
        std::size_t done = 0;
        for (std::size_t piece = 1; done < sent.size(); piece = piece * 7 % 100003 + 1) {
            const std::size_t size = std::min(piece, sent.size() - done);
            client.send(sent.substr(done, size));
            done += size;
        }
        client.endWriting();
    });
    const std::string received = client.receiveToEnd();
    writer.join();

    ASSERT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent) << "the bytes came back out of order";
}

TEST(DelayProxyTest, AServerThatEndsItsStreamFirstStillHearsTheClient)
{
    constexpr auto RoundTrip = 20ms;
    std::promise<Clock::time_point> ended;
    std::promise<std::string> heard;
    Upstream upstream([&](const Socket &connection) {
        connection.send("last words");
        connection.endWriting();
        ended.set_value(Clock::now());
        heard.set_value(connection.receiveToEnd());
    });
    const DelayProxy link(upstream.socket(), SocketName, RoundTrip);
    const Socket client = Socket::connectTo(link.socket());

    EXPECT_EQ(client.receive(10), "last words");
    EXPECT_TRUE(client.ended());
    const Clock::time_point endSeen = Clock::now();
    EXPECT_GE(endSeen - ended.get_future().get(), RoundTrip / 2) << "the end came ahead of its delay";

    client.send("after the end");
    client.endWriting();
    EXPECT_EQ(heard.get_future().get(), "after the end");
}

TEST(DelayProxyTest, KeepsConnectionsApart)
{
    Upstream upstream(echo);
    const DelayProxy link(upstream.socket(), SocketName);
    std::vector<Socket> clients;
    for (int i = 0; i < 3; ++i)
        clients.push_back(Socket::connectTo(link.socket()));
    // Interleaved: each client sends a piece before any reads.
    for (int piece = 0; piece < 4; ++piece)
        for (std::size_t i = 0; i < clients.size(); ++i)
            clients[i].send("client " + std::to_string(i) + " piece " + std::to_string(piece) + ";");
    for (std::size_t i = 0; i < clients.size(); ++i) {
        clients[i].endWriting();
        std::string expected;
        for (int piece = 0; piece < 4; ++piece)
            expected += "client " + std::to_string(i) + " piece " + std::to_string(piece) + ";";
        EXPECT_EQ(clients[i].receiveToEnd(), expected) << "client " << i;
    }
}

TEST(DelayProxyTest, ClosesAClientWhoseTargetIsMissing)
{
    std::filesystem::path missing;
    {
        Upstream gone(echo);
        missing = gone.socket();
    }
    const DelayProxy link(missing, SocketName);
    const Socket client = Socket::connectTo(link.socket());
    EXPECT_TRUE(client.ended());
}

TEST(DelayProxyTest, DestructionEndsOpenConnectionsAndRemovesItsFolder)
{
    Upstream upstream(echo);
    std::filesystem::path folder;
    std::optional<Socket> client;
    {
        const DelayProxy link(upstream.socket(), SocketName);
        folder = link.folder();
        ASSERT_TRUE(std::filesystem::exists(link.socket()));
        client.emplace(Socket::connectTo(link.socket()));
        client->send("open");
        ASSERT_EQ(client->receive(4), "open"); // the connection is through
    }
    EXPECT_TRUE(client->ended());
    EXPECT_FALSE(std::filesystem::exists(folder));
}

} // namespace
} // namespace benchbooks
