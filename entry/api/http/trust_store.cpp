#include "api/http/trust_store.h"

#include "resources.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <future>
#include <memory>
#include <mutex>

namespace api
{
    namespace
    {
        using store_ptr = std::shared_ptr<X509_STORE>;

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

        // Both sources always go in; the store counts as built when either of them loaded.
        store_ptr build_store()
        {
            store_ptr store(X509_STORE_new(), X509_STORE_free);
            if (!store)
                return nullptr;
            const bool system_loaded = X509_STORE_set_default_paths(store.get()) == 1;
            const bool bundle_loaded = add_built_in_bundle(store.get());
            // The bundle's end leaves "no start line" queued on this thread; nothing may read it later.
            ERR_clear_error();
            return system_loaded || bundle_loaded ? store : nullptr;
        }

        struct shared_trust
        {
            std::mutex mutex;                   // guards `build`
            std::shared_future<store_ptr> build;  // invalid until the first build starts
        };

        shared_trust& shared()
        {
            // The TLS library cleans up at exit after this object's destructor, which waits for a
            // build still running and frees the store: so the library is initialised first.
            [[maybe_unused]] static const int initialised = OPENSSL_init_ssl(0, nullptr);
            static shared_trust trust;
            return trust;
        }

        std::shared_future<store_ptr> started(bool again)
        {
            shared_trust& trust = shared();
            std::lock_guard lock(trust.mutex);
            if (again || !trust.build.valid())
                trust.build = std::async(std::launch::async, build_store).share();
            return trust.build;
        }
    }

    void prepare_trust_store() noexcept
    {
        try
        {
            started(false);
        }
        catch (...)
        {
        }
    }

    std::shared_ptr<X509_STORE> trust_store() { return started(false).get(); }

    namespace seams
    {
        void rebuild_trust_store() { started(true).wait(); }
    }
}
