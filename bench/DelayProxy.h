#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

// A network link's delay between a client and a server on unix sockets, in
// the process that measures: a thread that listens on a socket of its own and
// forwards each connection it accepts to the server's socket, holding every
// chunk of bytes it reads, in either direction, for half the round trip it
// is given before writing it on. A chunk is written at its arrival time plus
// that delay, whatever else is still on its way, so requests sent one after
// another without waiting arrive as far apart as they were sent: it adds
// latency, not a limit on bandwidth. Bytes keep their order in each
// direction, and an end of stream (one side shutting down its writing, or
// closing) reaches the other side as late as the bytes before it. Making a
// connection costs no delay of its own.
//
// A PostgreSQL client reaches a server through it by naming the proxy's
// folder as its host: the socket is `<folder>/<socketName>`, and a cluster's
// is named ".s.PGSQL.<port>".
//
//   DelayProxy link(clusterFolder / ".s.PGSQL.5432", ".s.PGSQL.5432", 1ms);
//   ... "postgresql://...@/db?host=" + link.folder().string() + "&port=5432"
namespace benchbooks {

class DelayProxy {
public:
    using Clock = std::chrono::steady_clock;

    // Listens on <a fresh private folder under the temporary folder>/socketName,
    // forwarding to the unix socket at target; a connection that cannot
    // reach target is closed at once. Throws std::system_error when the
    // folder or the socket cannot be made.
    DelayProxy(std::filesystem::path target, const std::string &socketName,
               Clock::duration roundTrip = std::chrono::milliseconds(1));
    // Stops the thread, closes every connection still open (each client sees
    // its stream end) and removes the folder.
    ~DelayProxy();
    DelayProxy(const DelayProxy &) = delete;
    DelayProxy &operator=(const DelayProxy &) = delete;

    // The folder that holds the socket; the socket itself.
    const std::filesystem::path &folder() const { return folder_; }
    std::filesystem::path socket() const { return folder_ / socketName_; }
    // The round trip the link adds: half of it each way.
    Clock::duration roundTrip() const { return roundTrip_; }

private:
    void run() noexcept;

    std::filesystem::path target_;
    std::filesystem::path folder_;
    std::string socketName_;
    Clock::duration roundTrip_;
    int listener_ = -1;
    int wake_ = -1; // an eventfd that tells the thread to stop
    std::thread thread_;
};

} // namespace benchbooks
