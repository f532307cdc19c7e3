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

        // The built-in bundle, indexed by the hash of each certificate's subject name. Decoding a
        // certificate (its public key above all) is what costs: doing it for the whole bundle took
        // most of a short download's time, so a certificate is decoded only when a chain asks for
        // its subject, the way the TLS library's own certificate folder (SSL_CERT_DIR) works.
        struct bundle_entry
        {
            unsigned long subject_hash;  // X509_NAME_hash_ex of the subject: canonical, case-folded
            std::string der;             // the certificate as it is, decoded only when asked for
        };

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

        const std::vector<bundle_entry>& built_in_bundle()
        {
            static const auto* entries = []
            {
                auto* list = new std::vector<bundle_entry>;
                BIO* bio = BIO_new_mem_buf(resources::ca_bundle, static_cast<int>(resources::ca_bundle_size));
                char* name = nullptr;
                char* header = nullptr;
                unsigned char* data = nullptr;
                long length = 0;
                while (bio && PEM_read_bio(bio, &name, &header, &data, &length) == 1)
                {
                    bundle_entry entry{0, std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length))};
                    if (std::string_view(name) == PEM_STRING_X509 && subject_hash_of(entry.der, entry.subject_hash))
                        list->push_back(std::move(entry));
                    OPENSSL_free(name);
                    OPENSSL_free(header);
                    OPENSSL_free(data);
                }
                BIO_free(bio);
                return list;
            }();
            return *entries;
        }

        // The lookup the store consults for a subject it does not hold yet: every bundle certificate
        // of that subject goes into the store, which then answers for it.
        int find_in_bundle(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name, X509_OBJECT* found)
        {
            int ok = 0;
            const unsigned long hash = X509_NAME_hash_ex(name, nullptr, nullptr, &ok);
            if (type != X509_LU_X509 || ok != 1)
                return 0;
            X509_STORE* store = X509_LOOKUP_get_store(lookup);
            bool added = false;
            for (const bundle_entry& entry : built_in_bundle())
            {
                if (entry.subject_hash != hash)
                    continue;
                const auto* der = reinterpret_cast<const unsigned char*>(entry.der.data());
                X509* certificate = d2i_X509(nullptr, &der, static_cast<long>(entry.der.size()));
                if (certificate && X509_NAME_cmp(X509_get_subject_name(certificate), name) == 0)
                    added = X509_STORE_add_cert(store, certificate) == 1 || added;
                X509_free(certificate);
            }
            if (!added || !X509_STORE_lock(store))
                return 0;
            X509_OBJECT* held = X509_OBJECT_retrieve_by_subject(X509_STORE_get0_objects(store), X509_LU_X509, name);
            X509* certificate = held ? X509_OBJECT_get0_X509(held) : nullptr;
            // The caller takes its own reference from what it is handed and never releases `found`,
            // as with the library's folder lookup: `found` borrows the store's reference.
            if (certificate && X509_OBJECT_set1_X509(found, certificate) == 1)
                X509_free(certificate);
            else
                certificate = nullptr;
            X509_STORE_unlock(store);
            return certificate ? 1 : 0;
        }

        X509_LOOKUP_METHOD* bundle_lookup()
        {
            static X509_LOOKUP_METHOD* method = []
            {
                X509_LOOKUP_METHOD* made = X509_LOOKUP_meth_new("Norla built-in CA bundle");
                if (made)
                    X509_LOOKUP_meth_set_get_by_subject(made, find_in_bundle);
                return made;
            }();
            return method;
        }

        // Both sources always go in; the store counts as built when either of them loaded.
        store_ptr build_store()
        {
            store_ptr store(X509_STORE_new(), X509_STORE_free);
            if (!store)
                return nullptr;
            const bool system_loaded = X509_STORE_set_default_paths(store.get()) == 1;
            const bool bundle_loaded = !built_in_bundle().empty() && bundle_lookup() &&
                                       X509_STORE_add_lookup(store.get(), bundle_lookup()) != nullptr;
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
    }

    std::shared_ptr<X509_STORE> trust_store()
    {
        shared_trust& trust = shared();
        std::lock_guard lock(trust.mutex);
        if (!trust.store)
            trust.store = build_store();
        return trust.store;
    }

    namespace seams
    {
        void rebuild_trust_store()
        {
            shared_trust& trust = shared();
            std::lock_guard lock(trust.mutex);
            trust.store = build_store();
        }
    }
}
