/*
 * Runs a blocking getaddrinfo call on a detached thread and lets a coroutine or a plain thread
 * wait for it through an eventfd. The constructor creates the shared state and starts the thread,
 * which stores the answer and then makes the eventfd readable; callers wait for that signal before
 * they copy the answer out. await_lookup waits through an asio descriptor and throws on failure,
 * while resolve_within waits in poll and turns a failure, a timeout or a stop into an empty list.
 */
#include "api/http/name_lookup.h"

#include "utility/file_io.h"

#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace api
{
    using tcp = boost::asio::ip::tcp;

    struct pending_lookup
    {
        // Guards `answer` alone: `done_fd` is set before the thread starts and not changed
        // afterwards, so both sides read it without the lock.
        std::mutex mutex;
        lookup_answer answer;  // written by the lookup thread under `mutex`, before `done_fd` turns readable
        utility::unique_fd done_fd;  // eventfd the lookup thread makes readable when it is done
    };

    namespace
    {
        // The codes the I/O library's own resolver reports for the same failures.
        boost::system::error_code lookup_error(int code, int saved_errno)
        {
            namespace error = boost::asio::error;
            switch (code)
            {
            case EAI_AGAIN:
                return error::host_not_found_try_again;
            case EAI_FAIL:
                return error::no_recovery;
            case EAI_FAMILY:
                return error::address_family_not_supported;
            case EAI_MEMORY:
                return error::no_memory;
            case EAI_NONAME:
            case EAI_ADDRFAMILY:
            case EAI_NODATA:
                return error::host_not_found;
            case EAI_SERVICE:
                return error::service_not_found;
            case EAI_SOCKTYPE:
                return error::socket_type_not_supported;
            // Here getaddrinfo leaves the real cause in errno, so a failure with EMFILE comes out
            // as the system error EMFILE and not as a resolver code.
            case EAI_SYSTEM:
                return {saved_errno, boost::system::system_category()};
            default:
                return error::invalid_argument;
            }
        }

        lookup_answer look_up(const std::string& host, const std::string& port)
        {
            addrinfo hints{};
            // Asks for IPv4 and IPv6 alike; fixing the socket type and protocol keeps getaddrinfo
            // from listing each address once per socket type.
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            hints.ai_protocol = IPPROTO_TCP;
            addrinfo* found = nullptr;
            lookup_answer answer;
            const int code = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
            if (code != 0)
            {
                // errno is read straight after the call, before anything else can overwrite it;
                // lookup_error uses it for EAI_SYSTEM only.
                answer.error = lookup_error(code, errno);
                return answer;
            }
            for (const addrinfo* entry = found; entry; entry = entry->ai_next)
                if (entry->ai_family == AF_INET || entry->ai_family == AF_INET6)
                {
                    tcp::endpoint endpoint;
                    // The endpoint's own storage has room for a sockaddr_in or a sockaddr_in6,
                    // which is why the family is checked before this raw copy. Address and port
                    // both come with it.
                    std::memcpy(endpoint.data(), entry->ai_addr, entry->ai_addrlen);
                    answer.endpoints.push_back(endpoint);
                }
            ::freeaddrinfo(found);
            return answer;
        }

        // Runs on the detached thread; `state` keeps everything it touches alive.
        void run_lookup(const std::shared_ptr<pending_lookup>& state, const std::string& host, const std::string& port)
        {
            // The slow part runs without the lock, so answer() is not held up for the length of a
            // lookup.
            lookup_answer answer = look_up(host, port);
            std::lock_guard lock(state->mutex);
            state->answer = std::move(answer);
            const std::uint64_t one = 1;
            // An eventfd takes exactly an 8-byte integer. The counter goes from 0 to 1 and, as
            // nobody reads it, the descriptor stays readable for every later wait.
            [[maybe_unused]] auto written = ::write(state->done_fd.get(), &one, sizeof one);
        }
    }

    name_lookup::name_lookup(const std::string& host, const std::string& port)
        : state_(std::make_shared<pending_lookup>())
    {
        state_->done_fd.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!state_->done_fd)
            throw std::system_error(errno, std::generic_category(), "eventfd");
        // std::thread copies its arguments, so the references run_lookup receives point to the
        // thread's own strings and its own share of the state, not to the caller's.
        std::thread(run_lookup, state_, host, port).detach();
    }

    int name_lookup::descriptor() const { return state_->done_fd.get(); }

    lookup_answer name_lookup::answer() const
    {
        // Returns a copy made under the lock. Before the thread is done this is an empty list
        // without an error, which looks like success, so wait for the descriptor first.
        std::lock_guard lock(state_->mutex);
        return state_->answer;
    }

    boost::asio::awaitable<std::vector<tcp::endpoint>> await_lookup(boost::asio::posix::stream_descriptor& waiter,
                                                                    const std::string& host, const std::string& port)
    {
        const name_lookup lookup(host, port);
        // The waiter gets a duplicate: closing it must not close the descriptor the thread will write.
        utility::unique_fd copy(::fcntl(lookup.descriptor(), F_DUPFD_CLOEXEC, 0));
        if (!copy)
            throw boost::system::system_error(errno, boost::system::system_category());
        boost::system::error_code refused;
        waiter.assign(copy.get(), refused);
        if (refused)
            throw boost::system::system_error(refused);
        // Ownership passes to the waiter only once assign has succeeded. Released earlier, a
        // refused descriptor would leak; not released at all, it would be closed twice.
        copy.release();
        co_await waiter.async_wait(boost::asio::posix::descriptor_base::wait_read, boost::asio::use_awaitable);
        boost::system::error_code ignored;
        // Closes the duplicate only. assign refuses a descriptor object that is already open, so
        // the waiter must be closed before it can serve another lookup.
        waiter.close(ignored);
        lookup_answer answer = lookup.answer();
        if (answer.error)
            throw boost::system::system_error(answer.error);
        co_return std::move(answer.endpoints);
    }

    std::vector<tcp::endpoint> resolve_within(const std::string& host, const std::string& port,
                                              std::chrono::steady_clock::time_point deadline, int stop_descriptor)
    {
        // The optional lets construction happen inside the try block while the lookup lives on for
        // the loop below.
        std::optional<name_lookup> lookup;
        try
        {
            lookup.emplace(host, port);
        }
        catch (const std::system_error&)
        {
            return {};
        }
        for (;;)
        {
            // Rounded up, so 0.3 ms left waits 1 ms instead of counting as expired. It is computed
            // anew on each pass, so interrupted polls don't extend the deadline.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return {};
            pollfd watched[2] = {{lookup->descriptor(), POLLIN, 0}, {stop_descriptor, POLLIN, 0}};
            const int ready = ::poll(watched, stop_descriptor >= 0 ? 2 : 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR)
                continue;
            // The stop is looked at before the answer, so it wins when both turn readable in one
            // poll.
            if (ready < 0 || (stop_descriptor >= 0 && (watched[1].revents & POLLIN)))
                return {};
            // A failed lookup has no endpoints and so gives the empty list too. After a timeout
            // neither test holds, and the next pass ends at the deadline check.
            if (watched[0].revents & POLLIN)
                return lookup->answer().endpoints;
        }
    }
}
