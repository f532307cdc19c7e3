// Building and closing the engine: the wake-up eventfd, the one-thread pool and the TLS policy.
#include "api/http/http.h"

#include "resources.h"
#include "utility/file_io.h"
#include "utility/logger.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace api
{
    namespace
    {
        // Groups offered for the key exchange, strongest common curves first.
        constexpr const char* key_exchange_groups = "X25519:secp256r1:X448:secp384r1";

        // Adds every certificate of the built-in PEM bundle to the store; true when one went in.
        bool add_built_in_bundle(X509_STORE* store)
        {
            BIO* bio = BIO_new_mem_buf(resources::ca_bundle, static_cast<int>(resources::ca_bundle_size));
            if (!bio)
                return false;
            bool added = false;
            while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr))
            {
                added = X509_STORE_add_cert(store, certificate) == 1 || added;
                X509_free(certificate);
            }
            BIO_free(bio);
            return added;
        }

        // The TLS policy: verified peers only, TLS 1.2 or newer, our groups, and trust from both the
        // system locations (SSL_CERT_FILE and SSL_CERT_DIR override them) and the built-in bundle.
        bool apply_tls_policy(boost::asio::ssl::context& context)
        {
            SSL_CTX* native = context.native_handle();
            context.set_verify_mode(boost::asio::ssl::verify_peer);
            // An unsupported list leaves the library's defaults, which are still safe.
            SSL_CTX_set1_groups_list(native, key_exchange_groups);
            if (SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) != 1)
                return false;
            X509_STORE* store = SSL_CTX_get_cert_store(native);
            const bool system_loaded = X509_STORE_set_default_paths(store) == 1;
            const bool bundle_loaded = add_built_in_bundle(store);
            // The bundle's end leaves "no start line" queued; it must not show up in a later handshake error.
            ERR_clear_error();
            return system_loaded || bundle_loaded;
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
