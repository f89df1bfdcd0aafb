/*
 * The constructor binds a loopback listener on a port the kernel picks, then starts one thread.
 * That thread, serve, accepts one connection per reply in order, reads the request through its
 * body, writes the reply's steps and closes the connection. Requests are stored under a mutex, so
 * the test thread can copy them while the server thread appends. The destructor shuts the listener
 * so that a waiting accept fails and serve returns, then joins the thread.
 */
#pragma once
// A one-thread HTTP/1.1 server on 127.0.0.1 for tests of the client: it serves the given replies to the
// connections in order, each a list of steps (bytes to write, pauses), and keeps the requests it read.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace vocaria::transcribe_testing {

// A wait between two writes of a reply, letting a test make the server fall silent for a set time.
struct Pause {
    std::chrono::milliseconds duration;
};
using Step = std::variant<std::string, Pause>;
using Reply = std::vector<Step>;

class LocalServer {
  public:
    explicit LocalServer(std::vector<Reply> replies) : replies_(std::move(replies)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 asks the kernel for any free port; getsockname below reads back the one it chose
        // so base() can name it.
        address.sin_port = 0;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 8);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // The thread starts only after port_ is set.
        thread_ = std::thread([this] { serve(); });
    }
    // Shutting down the listener makes a pending accept return an error, which ends serve before
    // the join.
    ~LocalServer() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Returns a copy taken under the lock, so it holds whole requests even while the server thread
    // is still adding.
    std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    // A chunked reply head with the given status.
    static std::string chunked_head(int status = 200) {
        // The reason phrase is always "X". The head declares chunked framing, so the body must
        // follow as chunk() pieces ended by last_chunk().
        return "HTTP/1.1 " + std::to_string(status) +
               " X\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n";
    }
    static std::string chunk(const std::string& data) {
        char size[32];
        // The size is lower-case hex without leading zeros: 26 bytes give "1a\r\n", then the data
        // and a closing CRLF.
        std::snprintf(size, sizeof size, "%zx\r\n", data.size());
        return size + data + "\r\n";
    }
    // A zero-size chunk and an empty trailer end the chunked body.
    static std::string last_chunk() { return "0\r\n\r\n"; }

  private:
    void serve() {
        // Each reply is used for one accepted connection, in vector order; a failed accept stops
        // serving before the remaining replies.
        for (const Reply& reply : replies_) {
            const int connection = ::accept(listener_, nullptr, nullptr);
            if (connection < 0) return;
            read_request(connection);
            for (const Step& step : reply) {
                if (const auto* bytes = std::get_if<std::string>(&step)) {
                    // MSG_NOSIGNAL keeps a peer that already closed from raising SIGPIPE. A failed
                    // send drops the rest of that reply, pauses included.
                    if (::send(connection, bytes->data(), bytes->size(), MSG_NOSIGNAL) < 0) break;
                } else {
                    std::this_thread::sleep_for(std::get<Pause>(step).duration);
                }
            }
            ::close(connection);
        }
    }

    // Reads until the blank line ending the head, then until Content-Length body bytes follow it,
    // or until the peer closes or fails.
    void read_request(int connection) {
        std::string request;
        char buffer[4096];
        std::size_t body_needed = std::string::npos;
        for (;;) {
            const std::size_t head_end = request.find("\r\n\r\n");
            // body_needed is set once to the total request length. A head whose blank line starts
            // at offset 100 with "Content-Length: 1" gives 100 + 4 + 1 = 105 bytes. The header
            // match is case sensitive and must lie inside the head.
            if (head_end != std::string::npos && body_needed == std::string::npos) {
                body_needed = 0;
                const std::size_t at = request.find("Content-Length: ");
                if (at != std::string::npos && at < head_end)
                    body_needed = std::stoul(request.substr(at + 16));
                body_needed += head_end + 4;
            }
            if (body_needed != std::string::npos && request.size() >= body_needed) break;
            const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            // On a closed or failed connection, whatever arrived so far is still stored.
            if (got <= 0) break;
            request.append(buffer, static_cast<std::size_t>(got));
        }
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
    }

    std::vector<Reply> replies_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    // Mutable so that the const requests() can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
};

}  // namespace vocaria::transcribe_testing
