// The process's one trust store: with no system certificate at all it trusts each certificate of the
// built-in bundle exactly as a store holding the whole bundle decoded would, although it decodes
// them only as chains ask for them; and a real handshake judges a chain against the system's
// certificates and the bundle's together, whatever the system holds under a bundle root's name.
#include "http_fixture.h"

#include "api/http/trust_store.h"
#include "resources.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace
{
    using namespace http_test;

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

    class trust_store_handshake : public network_test
    {
    };

    std::string file_text(const std::filesystem::path& path)
    {
        std::ostringstream text;
        text << std::ifstream(path, std::ios::binary).rdbuf();
        return text.str();
    }

    // The server's chain ends at a root R ("ca" of the test kit) that the bundle holds. Machines the
    // bundle exists for keep an outdated or re-issued R in their system store; the handshake must
    // trust R's chain there as it does where the system holds nothing, and trust no more than the
    // two stores would hold together.
    TEST_F(trust_store_handshake, a_system_certificate_under_a_bundle_root_s_name_never_hides_the_root)
    {
        namespace fs = std::filesystem;
        using net::cert;
        const std::string certs_py = (net::kit_folder() / "certs.py").string();
        const std::string root = cert("ca") + ".pem";
        const std::string expired_root = cert("expired-ca.pem");  // R again: same name and key, expired
        net::certs("ca-copy", {expired_root, "--expired"});
        // R's name with another key: the root of a second test CA.
        net::run({"python3", certs_py, "init", cert("same-name-ca")});
        const std::string same_name_root = cert("same-name-ca") + "/ca.pem";
        const fs::path hashed_folder = cert("same-name-folder");
        fs::create_directories(hashed_folder);
        fs::copy_file(same_name_root, hashed_folder / "root.pem");
        net::run({"openssl", "rehash", hashed_folder.string()});
        const std::string empty_folder = cert("empty-folder");
        fs::create_directories(empty_folder);
        const std::string nowhere = "/nonexistent/ca.pem";

        const struct
        {
            const char* what;
            std::string bundle;  // the PEM file that stands in for the built-in bundle
            std::string system_file;
            std::string system_folder;
            const char* refusal;  // the library's reason, or null when the server is trusted
        } cases[] = {
            {"no system certificate", root, nowhere, empty_folder, nullptr},
            {"R itself in the system file", root, root, empty_folder, nullptr},
            {"another key under R's name in the system file", root, same_name_root, empty_folder, nullptr},
            {"another key under R's name in the system folder", root, nowhere, hashed_folder.string(), nullptr},
            {"an expired R with the same key in the system file", root, expired_root, empty_folder, nullptr},
            // Nothing more is trusted than either store trusts:
            {"only an impostor of R in the bundle", same_name_root, nowhere, empty_folder,
             "unable to get local issuer certificate"},
            {"an impostor in the bundle, an expired R in the system", same_name_root, expired_root, empty_folder,
             "certificate has expired"},
            {"only the server's own certificate in the bundle", cert("server") + ".pem", nowhere, empty_folder,
             "unable to get local issuer certificate"},
        };
        net::server server(net::tls_listener("198.18.0.1", {{"*", {{"body", "trusted"}}}}));
        for (std::size_t i = 0; i < std::size(cases); ++i)
        {
            const auto& c = cases[i];
            scoped_trust_locations trust(c.system_file.c_str(), c.system_folder.c_str(), file_text(c.bundle));
            api::engine_session session(cancel);
            const outcome result = get(session, "other.test");
            if (!c.refusal)
            {
                EXPECT_TRUE(result.ok) << "case " << i << ": " << c.what << ": " << result.error_text;
                EXPECT_EQ(result.body, "trusted") << "case " << i << ": " << c.what;
                continue;
            }
            EXPECT_FALSE(result.ok) << "case " << i << ": " << c.what;
            EXPECT_NE(result.error_text.find(std::string("(") + c.refusal + ";"), std::string::npos)
                << "case " << i << ": " << c.what << ": " << result.error_text;
        }
    }
}
