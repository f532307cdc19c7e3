// Building and closing the engine: the wake-up eventfd (and whether it has signalled the stop), the
// one-thread pool and the TLS policy.
#include "api/http/dns_fallback.h"
#include "api/http/http.h"
#include "api/http/trust_store.h"

#include "utility/file_io.h"
#include "utility/logger.h"

#include <openssl/ssl.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace api
{
    namespace
    {
        // Groups offered for the key exchange, strongest common curves first.
        constexpr const char* key_exchange_groups = "X25519:secp256r1:X448:secp384r1";

        // The TLS policy: verified peers only, TLS 1.2 or newer, our groups, and the process's one
        // trust store (the system locations and the built-in bundle, see trust_store.h).
        bool apply_tls_policy(boost::asio::ssl::context& context)
        {
            SSL_CTX* native = context.native_handle();
            context.set_verify_mode(boost::asio::ssl::verify_peer);
            // An unsupported list leaves the library's defaults, which are still safe.
            SSL_CTX_set1_groups_list(native, key_exchange_groups);
            if (SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) != 1)
                return false;
            const std::shared_ptr<X509_STORE> store = trust_store();
            if (!store)
                return false;
            SSL_CTX_set1_cert_store(native, store.get());
            return true;
        }
    }

    c_http::c_http() : wakeup(io) {}

    c_http::~c_http() { close(); }

    bool c_http::setup()
    {
        if (tls_context && wakeup.is_open())
            return true;
        if (!wakeup.is_open())
        {
            utility::unique_fd descriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
            if (!descriptor)
                return false;
            boost::system::error_code error;
            wakeup.assign(descriptor.get(), error);
            if (error)
                return false;
            descriptor.release();  // the wake-up object owns it now
        }
        try
        {
            if (pool)
            {
                pool->stop();
                pool->join();
            }
            pool.emplace(1);
            tls_context.emplace(boost::asio::ssl::context::tls_client);
            if (apply_tls_policy(*tls_context))
                return true;
        }
        catch (...)
        {
            utility::report_exception(*utility::global_logger);
        }
        close();
        return false;
    }

    bool c_http::stopped() { return !wakeup.is_open() || wait_readable(wakeup.native_handle(), 0); }

    int c_http::wakeup_descriptor() { return wakeup.is_open() ? wakeup.native_handle() : -1; }

    void c_http::close()
    {
        boost::system::error_code ignored;
        wakeup.close(ignored);
        if (pool)
        {
            pool->stop();
            pool->join();
            pool.reset();
        }
        tls_context.reset();
    }
}
