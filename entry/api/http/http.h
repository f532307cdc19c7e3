// The HTTPS session of one job: the engine `api::c_http` (I/O context, TLS context, wake-up eventfd,
// one-thread pool and what the last request left behind) and `utility::transport` on top of it (the
// job's cancel flag, its 600-second deadline, the approval's secrets and the watchdog thread).
//
// Every request runs on the thread that calls `send`: it builds a fresh `api::connection`, runs the
// exchange coroutine on `io` until nothing is left, and reports true (a complete response, any status)
// or false with one sentence for the user in `error_text`. Nothing of a connection survives a call.
#pragma once

#include "utility/file_io.h"
#include "utility/progress.h"
#include "utility/wipe.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/system/error_code.hpp>
#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace api
{
    struct connection;

    // The header fields may carry the bearer token: their storage is wiped whenever it is freed.
    using http_request = boost::beast::http::request<boost::beast::http::string_body,
                                                     boost::beast::http::basic_fields<utility::wiping_allocator<char>>>;

    // Process-wide, shared by every session; set before a retry by `send_with_fallbacks` and cleared
    // only when that retry fails, so the way that worked is kept for the rest of the process.
    extern std::atomic<bool> use_www_name;         // SNI for the service host is "www." + the host
    extern std::atomic<bool> dns_fallback_active;  // the service host skips the system resolver

    // What `utility::transport::request` hands back for one request.
    struct response
    {
        int status = 0;            // final status (interim 1xx answers are skipped)
        std::wstring location;     // the Location header, empty when absent
        std::vector<char> body;    // the body; always empty after a download into a file
    };

    // The engine tests' and the engine benchmark's one door to the engine's parts: a transport that
    // lifts them into its public interface, defined in tests/support/engine_session.h. The program
    // itself has no such door.
    struct engine_session;

    // The engine exists as the base of `utility::transport`, which drives it; the program reaches it
    // only through the transport's own interface.
    class c_http
    {
    public:
        ~c_http();
        c_http(const c_http&) = delete;
        c_http& operator=(const c_http&) = delete;

    protected:
        c_http();

        // Creates whatever of the eventfd, the pool and the TLS context is missing; true when ready.
        // Never throws.
        bool setup();
        // Closes the eventfd, joins the pool and frees the TLS context. Safe to call twice.
        void close();
        // The wake-up eventfd's number, -1 once it is closed; the watchdog and the side connections
        // watch it.
        int wakeup_descriptor();

        // `send`, then for the service host a retry with the www. server name after a failed
        // handshake, and one through the DNS fallback when no verified connection was reached.
        bool send_with_fallbacks(const char* host, const char* target, const char* method,
                                 const std::string& body, const std::string& headers, std::string& out,
                                 std::uint16_t port, bool tls);

        // Set by the transport before a request that downloads, cleared by it afterwards.
        std::filesystem::path download_path;     // non-empty: stream a 200 body into this new file
        int download_folder = AT_FDCWD;          // the folder download_path is made in (openat)
        utility::unique_fd download_file;        // the file made, kept open for its owner to take
        unsigned long expected_size = 0;         // byte count the download must have, 0 when unknown
        std::function<void(unsigned long)> on_bytes;  // running total of body bytes written

        // What the last request left that the transport reads.
        int status = 0;                          // status of the last response header read
        std::string error_text;                  // sentence of the last failed request
        std::string location;                    // Location of the last response, UTF-8

    private:
        friend struct engine_session;

        // One HTTP/1.1 request on the calling thread, without the service host's retries. `headers`
        // is the extra header block: lines of "Name: value" separated by CR LF. `out` receives an
        // in-memory response body. True when a complete response was read (any status); false leaves
        // the user's sentence in `error_text`, except when the session was already stopped, which
        // leaves `error_text` untouched.
        bool send(const char* host, const char* target, const char* method, const std::string& body,
                  const std::string& headers, std::string& out, std::uint16_t port, bool tls);
        // True when the job was cancelled or timed out: the eventfd is closed or readable.
        bool stopped();
        // Addresses for a host under the service domain when the system resolver is not usable: a
        // one-hour cache, DNS over HTTPS, then the built-in addresses. Never empty. Runs on `io`.
        boost::asio::awaitable<std::vector<boost::asio::ip::address>> resolve_fallback(const std::string& host);

        // The per-request deadlines (an answer in memory must complete within 30 s; a download starts
        // with 60 s, moved forward while data keeps coming); only the engine tests shorten them.
        long request_deadline_s = 30;
        long download_deadline_s = 60;
        // Engine state, in order. All of it belongs to the owning worker thread.
        boost::asio::io_context io;                                // every request runs here, inside send
        boost::asio::posix::stream_descriptor wakeup;               // the eventfd the watchdog writes once
        std::optional<boost::asio::ssl::context> tls_context;       // engaged by setup
        std::optional<boost::asio::thread_pool> pool;               // one thread: the revocation check
        // What else the last request left.
        int verify_result = 0;                   // revocation result (X509_V_ERR_CERT_REVOKED: revoked)
        std::string tls_detail;                  // first record header of the handshake, or peer detail
        bool handshake_failed = false;           // the last handshake failed (not by an abort)
        bool secured = false;                    // the last request reached a verified, checked stream

        // The steps of one request, in the order they run (send.cpp, exchange.cpp, response_reading.cpp).
        // Server name and certificate check, the deadline, the stop wait and the exchange itself.
        void start_exchange(connection& conn, const http_request& req, const std::string& host,
                            std::uint16_t port, bool tls, std::string& out);
        boost::asio::awaitable<void> exchange(connection& conn, const http_request& req, const std::string& host,
                                              std::uint16_t port, bool tls, std::string& body);
        // The client handshake, keeping the first record header the server sends; a failure leaves
        // the peer detail text in `tls_detail` and marks the handshake failed unless it was cut short.
        boost::asio::awaitable<void> handshake(connection& conn, const boost::asio::ip::tcp::endpoint& connected);
        // Writes the request and reads the response, into `out` or, with `download_path` set, into a
        // new file. Instantiated for the TLS stream and for its plain TCP layer.
        template <class Stream>
        boost::asio::awaitable<void> read_response(connection& conn, Stream& stream, const http_request& req,
                                                   std::string& out);

        void arm_deadline(connection& conn, long seconds);
        void on_deadline(connection& conn, const boost::system::error_code& error);
        void on_stop_signal(connection& conn, const boost::system::error_code& error);
        // Records how the exchange ended and ends the deadline's and the stop signal's waits, so
        // `io` runs out of work.
        void on_exchange_done(connection& conn, std::exception_ptr failure);
    };
}

namespace utility
{
    class temporary_file;

    // One HTTPS session for one job. Built on the worker's stack, used only from that thread.
    class transport : public api::c_http
    {
    public:
        static constexpr std::chrono::seconds lifetime{600};

        // Throws failure("Setup could not start a secure connection.") when the engine cannot be set up.
        explicit transport(std::atomic<bool>& cancel);
        // The same with a shorter life than the usual 600 seconds, so tests can watch a session expire.
        transport(std::atomic<bool>& cancel, std::chrono::steady_clock::duration life);
        ~transport();

        // One request to the service host on port 443 (the service API layer); throws failure.
        api::response request(const std::wstring& host, const std::wstring& target, const nlohmann::json* body,
                              const std::filesystem::path& file, unsigned long size, const progress_fn& progress);
        // The same download into a temporary file made in its held folder; the file keeps the
        // descriptor it was written through, whatever the request did.
        api::response request(const std::wstring& host, const std::wstring& target, temporary_file& file,
                              unsigned long size, const progress_fn& progress);
        // The service's JSON API: always an object; the service's refusals become sentences.
        nlohmann::json request_json(const std::wstring& target, const nlohmann::json* body);
        // Throws failure("Installation canceled or timed out. You can try again.") once stopped.
        void ensure_active();
        // Stores the approval's sign-in in the keyring-protected sessions.dat; true when written.
        bool save_sign_in();

        std::wstring bearer_token;                       // the approval's download token; wiped on destruction
        std::string sign_in;                             // the approval's compact sign-in JSON; wiped too

    private:
        friend struct api::engine_session;               // the engine tests read the deadline

        // Where a download goes: made as `name` in the folder descriptor `folder`, link-checked as `path`.
        struct download_target
        {
            int folder;
            const std::filesystem::path& name;
            const std::filesystem::path& path;
        };
        // Both forms of request: the reply into memory (`into` null) or a download into a new file.
        api::response ask_service(const std::wstring& host, const std::wstring& target, const nlohmann::json* body,
                                  const download_target* into, unsigned long size, const progress_fn& progress);

        const std::chrono::steady_clock::time_point deadline;  // construction + lifetime; read by the watchdog
        std::atomic<bool>& cancel;                       // the job's cancel flag, set by the UI thread
        std::atomic<bool> stop{false};                   // set by the destructor to end the watchdog
        std::mutex stop_mutex;                           // with stop_changed: wakes the watchdog's wait
        std::condition_variable stop_changed;            // notified once `stop` is set
        std::thread watchdog;                            // polls cancel and deadline every 25 ms
    };
}
