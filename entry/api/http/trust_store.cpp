#include "api/http/trust_store.h"

#include "resources.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace api
{
    namespace
    {
        using store_ptr = std::shared_ptr<X509_STORE>;

        // A bundle, indexed by the hash of each certificate's subject name. Decoding a
        // certificate (its public key above all) is what costs: doing it for the whole bundle took
        // most of a short download's time, so a certificate is decoded only when a chain asks for
        // its subject, the way the TLS library's own certificate folder (SSL_CERT_DIR) works.
        struct bundle_entry
        {
            unsigned long subject_hash;  // X509_NAME_hash_ex of the subject: canonical, case-folded
            std::string der;             // the certificate as it is, decoded only when asked for
        };
        using bundle = std::vector<bundle_entry>;

        // Walks the certificate's outer structure to its subject, without decoding anything else.
        bool subject_hash_of(const std::string& der, unsigned long& hash)
        {
            const auto* p = reinterpret_cast<const unsigned char*>(der.data());
            const unsigned char* const end = p + der.size();
            long length = 0;
            int tag = 0, type_class = 0;
            const auto header = [&] { return (ASN1_get_object(&p, &length, &tag, &type_class, end - p) & 0x80) == 0; };
            if (!header() || !header())  // Certificate, then tbsCertificate
                return false;
            const unsigned char* field = p;
            if (!header())
                return false;
            if (type_class == V_ASN1_CONTEXT_SPECIFIC && tag == 0)  // the optional version
            {
                p += length;
                field = p;
                if (!header())
                    return false;
            }
            for (int skipped = 0; skipped < 4; ++skipped)  // serial, signature, issuer, validity
            {
                p += length;
                field = p;
                if (p >= end || !header())
                    return false;
            }
            const unsigned char* name_der = field;
            X509_NAME* subject = d2i_X509_NAME(nullptr, &name_der, p + length - field);
            if (!subject)
                return false;
            int ok = 0;
            hash = X509_NAME_hash_ex(subject, nullptr, nullptr, &ok);
            X509_NAME_free(subject);
            return ok == 1;
        }

        // Every CERTIFICATE block of PEM text whose subject can be read, in order.
        bundle index_bundle(std::string_view pem)
        {
            bundle entries;
            BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
            char* name = nullptr;
            char* header = nullptr;
            unsigned char* data = nullptr;
            long length = 0;
            while (bio && PEM_read_bio(bio, &name, &header, &data, &length) == 1)
            {
                bundle_entry entry{0, std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length))};
                if (std::string_view(name) == PEM_STRING_X509 && subject_hash_of(entry.der, entry.subject_hash))
                    entries.push_back(std::move(entry));
                OPENSSL_free(name);
                OPENSSL_free(header);
                OPENSSL_free(data);
            }
            BIO_free(bio);
            return entries;
        }

        std::shared_ptr<const bundle> built_in_bundle()
        {
            // Never freed: a store may still be in use while the process exits.
            static const auto* entries = new std::shared_ptr<const bundle>(
                std::make_shared<const bundle>(index_bundle(resources::view(resources::ca_bundle, resources::ca_bundle_size))));
            return *entries;
        }

        // What a store has taken from its bundle so far, kept with the store (freed with it).
        struct bundle_state
        {
            explicit bundle_state(std::shared_ptr<const bundle> from)
                : entries(std::move(from)), added(entries->size(), false)
            {
            }
            std::shared_ptr<const bundle> entries;
            std::mutex mutex;         // guards `added`: two sessions may ask for the same subject at once
            std::vector<bool> added;  // the entries already in the store, so each is decoded once
        };

        void free_bundle_state(void*, void* state, CRYPTO_EX_DATA*, int, long, void*)
        {
            delete static_cast<bundle_state*>(state);
        }

        int bundle_state_index()
        {
            static const int index = X509_STORE_get_ex_new_index(0, nullptr, nullptr, nullptr, free_bundle_state);
            return index;
        }

        // Puts every bundle certificate of the subject into the store, the first time it is asked for.
        void add_bundle_subject(X509_STORE* store, const X509_NAME* name)
        {
            auto* state = static_cast<bundle_state*>(X509_STORE_get_ex_data(store, bundle_state_index()));
            int ok = 0;
            const unsigned long hash = X509_NAME_hash_ex(name, nullptr, nullptr, &ok);
            if (!state || ok != 1)
                return;
            std::lock_guard lock(state->mutex);
            const bundle& entries = *state->entries;
            for (std::size_t i = 0; i < entries.size(); ++i)
            {
                if (state->added[i] || entries[i].subject_hash != hash)
                    continue;
                const auto* der = reinterpret_cast<const unsigned char*>(entries[i].der.data());
                X509* certificate = d2i_X509(nullptr, &der, static_cast<long>(entries[i].der.size()));
                // Another subject that shares the hash is added when it is asked for itself.
                if (!certificate || X509_NAME_cmp(X509_get_subject_name(certificate), name) == 0)
                    state->added[i] = !certificate || X509_STORE_add_cert(store, certificate) == 1;
                X509_free(certificate);
            }
        }

        // The chain builder's search among the trusted certificates. The library answers from the
        // store's cache alone once it holds any certificate of the subject, and asks the system
        // folder only when it holds none, so the bundle's certificates of the subject join the
        // cache first: the library then picks among all of them (a valid one whose key matches
        // before an expired one), exactly as with the whole bundle decoded beside the system's.
        int get_issuer(X509** issuer, X509_STORE_CTX* context, X509* certificate)
        {
            add_bundle_subject(X509_STORE_CTX_get0_store(context), X509_get_issuer_name(certificate));
            return X509_STORE_CTX_get1_issuer(issuer, context, certificate);
        }

        // The same for the library's other search, of every trusted certificate with a subject.
        STACK_OF(X509)* lookup_certs(X509_STORE_CTX* context, const X509_NAME* name)
        {
            add_bundle_subject(X509_STORE_CTX_get0_store(context), name);
            return X509_STORE_CTX_get1_certs(context, name);
        }

        // The bundle's searches on a store; false when its state cannot be kept there.
        bool attach_bundle(X509_STORE* store, std::shared_ptr<const bundle> entries)
        {
            if (entries->empty() || bundle_state_index() < 0)
                return false;
            auto state = std::make_unique<bundle_state>(std::move(entries));
            if (X509_STORE_set_ex_data(store, bundle_state_index(), state.get()) != 1)
                return false;
            state.release();  // the store frees it
            X509_STORE_set_get_issuer(store, get_issuer);
            X509_STORE_set_lookup_certs(store, lookup_certs);
            return true;
        }

        // Both sources always go in; the store counts as built when either of them loaded.
        store_ptr build_store(std::shared_ptr<const bundle> entries)
        {
            store_ptr store(X509_STORE_new(), X509_STORE_free);
            if (!store)
                return nullptr;
            const bool system_loaded = X509_STORE_set_default_paths(store.get()) == 1;
            const bool bundle_loaded = attach_bundle(store.get(), std::move(entries));
            // The bundle's end leaves "no start line" queued on this thread; nothing may read it later.
            ERR_clear_error();
            return system_loaded || bundle_loaded ? store : nullptr;
        }

        struct shared_trust
        {
            std::mutex mutex;  // guards `store`: the first sessions of the run may start together
            store_ptr store;   // null until built
        };

        shared_trust& shared()
        {
            // The TLS library cleans up at exit after this object's destructor, which frees the
            // store: so the library is initialised first.
            [[maybe_unused]] static const int initialised = OPENSSL_init_ssl(0, nullptr);
            static shared_trust trust;
            return trust;
        }

        void rebuild_from(std::shared_ptr<const bundle> entries)
        {
            shared_trust& trust = shared();
            std::lock_guard lock(trust.mutex);
            trust.store = build_store(std::move(entries));
        }
    }

    std::shared_ptr<X509_STORE> trust_store()
    {
        shared_trust& trust = shared();
        std::lock_guard lock(trust.mutex);
        if (!trust.store)
            trust.store = build_store(built_in_bundle());
        return trust.store;
    }

    namespace seams
    {
        void rebuild_trust_store() { rebuild_from(built_in_bundle()); }

        void rebuild_trust_store(std::string_view pem) { rebuild_from(std::make_shared<const bundle>(index_bundle(pem))); }
    }
}
