// The process's one trust store: with no system certificate at all it trusts each certificate of the
// built-in bundle exactly as a store holding the whole bundle decoded would, although it decodes
// them only as chains ask for them.
#include "api/http/trust_store.h"

#include "resources.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <vector>

namespace
{
    std::vector<X509*> bundle_certificates()
    {
        std::vector<X509*> certificates;
        BIO* bio = BIO_new_mem_buf(resources::ca_bundle, static_cast<int>(resources::ca_bundle_size));
        while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr))
            certificates.push_back(certificate);
        BIO_free(bio);
        return certificates;
    }

    // A self-signed root verifies only when the store finds it among the trusted certificates.
    int verify(X509_STORE* store, X509* certificate)
    {
        X509_STORE_CTX* context = X509_STORE_CTX_new();
        X509_STORE_CTX_init(context, store, certificate, nullptr);
        // Some roots of the bundle may have run out; trust is what this checks, not their dates.
        X509_STORE_CTX_set_flags(context, X509_V_FLAG_NO_CHECK_TIME);
        const int verified = X509_verify_cert(context);
        const int error = X509_STORE_CTX_get_error(context);
        X509_STORE_CTX_free(context);
        return verified == 1 ? X509_V_OK : error;
    }

    TEST(trust_store, trusts_the_built_in_bundle_as_a_store_that_holds_all_of_it)
    {
        setenv("SSL_CERT_FILE", "/nonexistent/ca.pem", 1);
        setenv("SSL_CERT_DIR", "/nonexistent", 1);
        api::seams::rebuild_trust_store();
        const std::shared_ptr<X509_STORE> store = api::trust_store();
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(api::trust_store(), store) << "one store for the whole process";

        const std::vector<X509*> certificates = bundle_certificates();
        ASSERT_GT(certificates.size(), 100u);
        X509_STORE* whole = X509_STORE_new();
        for (X509* certificate : certificates)
            X509_STORE_add_cert(whole, certificate);
        int trusted = 0;
        for (std::size_t i = 0; i < certificates.size(); ++i)
        {
            char subject[256];
            X509_NAME_oneline(X509_get_subject_name(certificates[i]), subject, sizeof subject);
            const int expected = verify(whole, certificates[i]);
            trusted += expected == X509_V_OK;
            EXPECT_EQ(verify(store.get(), certificates[i]), expected) << "case " << i << ": " << subject;
        }
        EXPECT_GT(trusted, 100) << "the bundle's roots verify as trusted";
        X509_STORE_free(whole);
        for (X509* certificate : certificates)
            X509_free(certificate);
    }

    TEST(trust_store, a_certificate_outside_the_bundle_is_not_trusted)
    {
        // A root the bundle does not hold: the bundle's first certificate with its subject renamed.
        std::vector<X509*> certificates = bundle_certificates();
        ASSERT_FALSE(certificates.empty());
        X509* stranger = X509_dup(certificates.front());
        X509_NAME* name = X509_NAME_new();
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Nobody's Root"),
                                   -1, -1, 0);
        X509_set_subject_name(stranger, name);
        X509_set_issuer_name(stranger, name);
        X509_NAME_free(name);
        EXPECT_NE(verify(api::trust_store().get(), stranger), X509_V_OK);
        X509_free(stranger);
        for (X509* certificate : certificates)
            X509_free(certificate);
    }
}
