/*
 * Arms one wait for readability on a private duplicate of the descriptor; the handler shares only
 * the pointer slot, so it can run after the object is gone.
 */
#include "api/http/stop_signal.h"

#include "utility/file_io.h"

#include <fcntl.h>
#include <unistd.h>

namespace api
{
    stop_signal::stop_signal(boost::asio::io_context& io, int descriptor)
        : descriptor_(io), current_(std::make_shared<boost::beast::tcp_stream*>(nullptr))
    {
        utility::unique_fd copy(descriptor >= 0 ? ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0) : -1);
        // Without a duplicate no wait starts, and watch() merely stores its pointer.
        if (!copy)
            return;
        boost::system::error_code error;
        descriptor_.assign(copy.get(), error);
        if (error)
            return;
        copy.release();  // the watched descriptor owns it now
        // Never renewed: it closes whichever stream is current when the handler runs.
        descriptor_.async_wait(boost::asio::posix::descriptor_base::wait_read,
                               [current = current_](const boost::system::error_code& waited) {
                                   // cancel() and the destructor end the wait with an error, which
                                   // must leave the connection open.
                                   if (!waited && *current)
                                       (*current)->close();
                               });
    }

    stop_signal::~stop_signal()
    {
        *current_ = nullptr;  // the cancelled wait may still run; it must find nothing to close
        boost::system::error_code ignored;
        descriptor_.close(ignored);
    }

    void stop_signal::cancel()
    {
        boost::system::error_code ignored;
        descriptor_.cancel(ignored);
    }
}
