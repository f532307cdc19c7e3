// Writing the request and reading the response: into memory with tight limits, or a 200 body
// streamed into a new file through one reused buffer while the deadline moves with the data.
#include "api/http/connection.h"
#include "api/http/request_building.h"
#include "utility/file_io.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/system/system_error.hpp>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <unistd.h>

namespace api
{
    namespace http = boost::beast::http;
    using boost::asio::use_awaitable;

    namespace
    {
        constexpr std::uint32_t header_limit = 16'384;
        constexpr std::uint64_t memory_body_limit = 65'536;
        constexpr std::uint64_t download_body_limit = 67'108'864;  // the largest release there is
        constexpr int max_interim_responses = 7;
        constexpr std::size_t write_buffer_bytes = 65'536;  // reads fill it; the file gets it whole
        constexpr std::int64_t rearm_after_ms = 4'999;
        // Every this many bytes disk write-back is started and what is written so far is flushed on
        // the pool thread, so the closing fsync finds little left: a device flush costs in proportion
        // to what it carries, and this way most of it overlaps the network.
        constexpr unsigned long writeback_step = 4u << 20;
        // Whether the write or only the flush to the device failed, the file did not reach the disk.
        constexpr char not_saved[] = "The download could not be saved. Check free disk space.";

        // Flushes of the part already written, run on the session's pool thread while the read loop
        // goes on; at most one at a time. Each works on a duplicate descriptor of its own, so a failed
        // download closes its file at once without waiting for one. Their results are kept: a
        // write-back error that one of them reports is not reported again to the closing fsync. A
        // flush ends on this session's I/O context, so its result needs no lock.
        class flush_behind
        {
        public:
            explicit flush_behind(boost::asio::io_context& io) : state_(std::make_shared<state>(io)) {}

            void start(boost::asio::thread_pool& pool, int fd)
            {
                if (state_->running)
                    return;
                auto copy = std::make_shared<utility::unique_fd>(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
                if (!*copy)
                    return;
                state_->running = true;
                boost::asio::co_spawn(
                    pool, [copy]() -> boost::asio::awaitable<int> { co_return ::fdatasync(copy->get()); },
                    boost::asio::bind_executor(state_->finished.get_executor(),
                                               [shared = state_](std::exception_ptr, int result)
                                               {
                                                   shared->running = false;
                                                   shared->failed = shared->failed || result != 0;
                                                   shared->finished.cancel();
                                               }));
            }

            // Waits, without holding up the I/O context, for the flush still running; true when
            // none of them failed.
            boost::asio::awaitable<bool> succeeded()
            {
                while (state_->running)
                {
                    state_->finished.expires_at(boost::asio::steady_timer::time_point::max());
                    co_await state_->finished.async_wait(boost::asio::as_tuple(use_awaitable));
                }
                co_return !state_->failed;
            }

        private:
            // Shared with a flush's completion, which may come after a failed download is gone.
            struct state
            {
                explicit state(boost::asio::io_context& io) : finished(io) {}
                boost::asio::steady_timer finished;  // cancelled when a flush ends
                bool running = false;
                bool failed = false;
            };
            std::shared_ptr<state> state_;
        };

        using wiped_string_body =
            http::basic_string_body<char, std::char_traits<char>, utility::wiping_allocator<char>>;

        // The status and Location of the header just read, for the caller's last-request fields.
        template <class Parser>
        void note_header(const Parser& parser, int& status, std::string& location)
        {
            status = static_cast<int>(parser.get().result_int());
            const auto found = parser.get().find(http::field::location);
            location = found == parser.get().end() ? std::string() : std::string(found->value());
        }
    }

    template <class Stream>
    boost::asio::awaitable<void> c_http::read_response(connection& conn, Stream& stream, const http_request& req,
                                                       std::string& out)
    {
        {
            const utility::wiped_bytes wire = serialize_request(req);
            co_await boost::asio::async_write(stream, boost::asio::buffer(wire.data(), wire.size()), use_awaitable);
        }
        // Bytes after one header stay here for the next read. The replies carry the approval's
        // tokens, so whatever this buffer held is wiped when it grows or goes.
        boost::beast::basic_flat_buffer<utility::wiping_allocator<char>> buffer;

        if (download_path.empty())
        {
            for (int interim = 0;;)
            {
                // A body that arrives in chunks grows its string; the old storage is wiped as it goes.
                http::response_parser<wiped_string_body> parser;
                parser.header_limit(header_limit);
                parser.body_limit(memory_body_limit);
                if (req.method() == http::verb::head)
                    parser.skip(true);
                co_await http::async_read_header(stream, buffer, parser, use_awaitable);
                note_header(parser, status, location);
                if (status >= 100 && status <= 199 && status != 101)
                {
                    if (++interim > max_interim_responses)
                        throw boost::system::system_error(EMSGSIZE, boost::system::system_category());
                    continue;
                }
                co_await http::async_read(stream, buffer, parser, use_awaitable);
                out.assign(parser.get().body().data(), parser.get().body().size());
                co_return;
            }
        }

        http::response_parser<http::buffer_body> parser;
        parser.header_limit(header_limit);
        // With a known size the length must match exactly, which bounds the body; checking it here
        // rather than through the parser's limit gives the length sentence for any mismatch.
        if (expected_size == 0)
            parser.body_limit(download_body_limit);
        else
            parser.body_limit(boost::none);
        co_await http::async_read_header(stream, buffer, parser, use_awaitable);
        note_header(parser, status, location);
        if (status != 200)
            co_return;
        if (expected_size != 0)
        {
            const auto length = parser.content_length();
            if (!length || *length != expected_size)
                throw std::runtime_error("The download length does not match the published release.");
        }

        // The body is the published release, no secret: the TLS library need not wipe each record of it.
        if constexpr (std::is_same_v<Stream, tls_stream>)
            SSL_clear_options(stream.native_handle(), SSL_OP_CLEANSE_PLAINTEXT);

        // Readable too, so that the file is verified through the descriptor it was written through.
        download_file.reset(::openat(download_folder, download_path.c_str(),
                                     O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!download_file)
            throw download_file_failure("Could not create the download file.");
        const int file = download_file.get();
        const auto chunk = std::make_unique<char[]>(write_buffer_bytes);  // zeroed, reused for every block
        // The parser's reads are as large as the read buffer's free room (512 bytes at least), so a
        // read buffer left at the header's size would take the body in tiny steps.
        buffer.reserve(write_buffer_bytes);
        unsigned long total = 0;
        std::size_t filled = 0;  // bytes of the block read and not yet written
        flush_behind flushes(io);
        while (!parser.is_done())
        {
            parser.get().body().data = chunk.get() + filled;
            parser.get().body().size = write_buffer_bytes - filled;
            // One read at a time (a TLS record at most), so the deadline follows the data as it arrives.
            auto [error, ignored] =
                co_await http::async_read_some(stream, buffer, parser, boost::asio::as_tuple(use_awaitable));
            // A full block is a normal end of one read.
            if (error && error != http::error::need_buffer)
                throw boost::system::system_error(error);
            if (steady_ms() - conn.armed_ms > rearm_after_ms)
                arm_deadline(conn, download_deadline_s);
            filled = write_buffer_bytes - parser.get().body().size;
            // The file gets whole blocks, since one write per record would cost four times the system
            // calls; progress still follows every read.
            if (filled == write_buffer_bytes || parser.is_done())
            {
                if (!utility::write_all(file, chunk.get(), filled))
                    throw download_file_failure(not_saved);
                total += filled;
                if (total / writeback_step != (total - filled) / writeback_step)
                {
                    ::sync_file_range(file, 0, 0, SYNC_FILE_RANGE_WRITE);  // starts it, does not wait
                    if (pool)
                        flushes.start(*pool, file);
                }
                filled = 0;
            }
            if (on_bytes)
                on_bytes(total + filled);
        }
        // Quota, network and thin-provisioned file systems may take every write and report the error
        // only here.
        const bool flushed = co_await flushes.succeeded();
        if (!flushed || ::fsync(file) != 0)
            throw download_file_failure(not_saved);
        if (expected_size != 0 && total != expected_size)
            throw std::runtime_error("The download was incomplete.");
    }

    template boost::asio::awaitable<void> c_http::read_response<tls_stream>(connection&, tls_stream&,
                                                                            const http_request&, std::string&);
    template boost::asio::awaitable<void> c_http::read_response<boost::beast::tcp_stream>(connection&,
                                                                                        boost::beast::tcp_stream&,
                                                                                        const http_request&,
                                                                                        std::string&);
}
