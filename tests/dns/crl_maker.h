// Keys, certificates with CRL distribution points, and revocation lists for the tests, made in
// memory with OpenSSL: P-256 keys, so a whole PKI costs milliseconds.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace dns_tests
{
    using key_ptr = std::shared_ptr<EVP_PKEY>;
    using cert_ptr = std::shared_ptr<X509>;
    using crl_ptr = std::shared_ptr<X509_CRL>;

    // OpenSSL reports failure through return values; this turns one into an exception such as
    // "test PKI: key", so a broken fixture is not mistaken for a failed expectation.
    inline void check(bool ok, const char* what)
    {
        if (!ok)
            throw std::runtime_error(std::string("test PKI: ") + what);
    }

    inline key_ptr make_key()
    {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        check(key != nullptr, "key");
        // The shared pointer takes over the key and releases it with OpenSSL's own function, as
        // plain delete would be wrong for it.
        return {key, EVP_PKEY_free};
    }

    // What is needed to issue: the key signs, and the certificate supplies the issuer name. Copies
    // share both objects.
    struct authority
    {
        key_ptr key;
        cert_ptr certificate;
    };

    namespace detail
    {
        inline void set_name(X509_NAME* name, const std::string& common_name)
        {
            // The first -1 has the length taken from the terminating zero, the second appends the
            // entry, and 0 starts a new name component.
            X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0);
        }

        // Builds an extension from OpenSSL's text syntax. The issuer and the certificate go into
        // the context because some values are computed from them.
        inline void add_extension(X509* certificate, X509* issuer, int nid, const char* value)
        {
            X509V3_CTX context;
            // The context is uninitialised stack memory; this marks it as having no configuration
            // database, so values cannot refer to configuration sections.
            X509V3_set_ctx_nodb(&context);
            X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
            X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
            check(extension != nullptr, "extension");
            X509_add_ext(certificate, extension, -1);
            // The certificate has received its own copy, so this one is still ours to free.
            X509_EXTENSION_free(extension);
        }

        // One distribution point whose full name lists the URIs in order, byte for byte, so a test
        // can put a space or another scheme in one of them.
        inline void add_distribution_point(X509* certificate, const std::vector<std::string>& uris)
        {
            GENERAL_NAMES* names = GENERAL_NAMES_new();
            for (const std::string& uri : uris)
            {
                ASN1_IA5STRING* text = ASN1_IA5STRING_new();
                // Copies by explicit length with no URI parsing, which is what lets odd bytes
                // through.
                ASN1_STRING_set(text, uri.data(), static_cast<int>(uri.size()));
                GENERAL_NAME* name = GENERAL_NAME_new();
                // Ownership moves up from here: the text belongs to the name, the name to the
                // list, the list to the point and the point to the stack.
                GENERAL_NAME_set0_value(name, GEN_URI, text);
                sk_GENERAL_NAME_push(names, name);
            }
            DIST_POINT* point = DIST_POINT_new();
            point->distpoint = DIST_POINT_NAME_new();
            // Type 0 selects the full name member of the union, which the next line fills.
            point->distpoint->type = 0;
            point->distpoint->name.fullname = names;
            CRL_DIST_POINTS* points = sk_DIST_POINT_new_null();
            sk_DIST_POINT_push(points, point);
            check(X509_add1_ext_i2d(certificate, NID_crl_distribution_points, points, 0, 0) == 1, "CRL DP");
            // The certificate holds an encoded copy, so freeing the stack releases the whole tree
            // beneath it, down to the texts.
            CRL_DIST_POINTS_free(points);
        }

        // Makes an unsigned certificate with no issuer yet. Callers set the issuer, add extensions
        // and sign last.
        inline cert_ptr new_certificate(const std::string& common_name, long serial, EVP_PKEY* key)
        {
            X509* certificate = X509_new();
            // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
            X509_set_version(certificate, 2);
            ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
            // Valid from an hour ago until 30 days ahead (86400 * 30 = 2592000 seconds).
            X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
            X509_gmtime_adj(X509_getm_notAfter(certificate), 86400L * 30);
            // The certificate keeps its own hold on the public key; the caller's reference is not
            // taken over.
            X509_set_pubkey(certificate, key);
            set_name(X509_get_subject_name(certificate), common_name);
            return {certificate, X509_free};
        }
    }

    inline authority make_authority(const std::string& common_name)
    {
        authority made{make_key(), nullptr};
        made.certificate = detail::new_certificate(common_name, 1, made.key.get());
        X509* certificate = made.certificate.get();
        // Issuer equals subject, which together with signing by its own key makes this a
        // self-signed root.
        X509_set_issuer_name(certificate, X509_get_subject_name(certificate));
        detail::add_extension(certificate, certificate, NID_basic_constraints, "critical,CA:TRUE");
        // cRLSign is there because the same key also signs the lists from make_crl.
        detail::add_extension(certificate, certificate, NID_key_usage, "critical,keyCertSign,cRLSign");
        // "hash" is computed from the certificate's public key, so the key must already be set.
        detail::add_extension(certificate, certificate, NID_subject_key_identifier, "hash");
        // Signing comes last, as the signature covers the names and extensions; a change
        // afterwards would invalidate it.
        check(X509_sign(certificate, made.key.get(), EVP_sha256()) > 0, "sign CA");
        return made;
    }

    // A server certificate for `dns_name`, issued by `issuer`, naming `crl_uris` as its one
    // distribution point (none when empty).
    inline cert_ptr make_server_certificate(const authority& issuer, const std::string& dns_name, long serial,
                                            const std::vector<std::string>& crl_uris, EVP_PKEY* key)
    {
        // `key` is the server's own key; the signature below is made with the issuer's.
        cert_ptr made = detail::new_certificate(dns_name, serial, key);
        X509* certificate = made.get();
        X509_set_issuer_name(certificate, X509_get_subject_name(issuer.certificate.get()));
        // The text is parsed as a comma-separated list, so a comma in `dns_name` would start
        // another entry.
        const std::string alt_name = "DNS:" + dns_name;
        detail::add_extension(certificate, issuer.certificate.get(), NID_subject_alt_name, alt_name.c_str());
        detail::add_extension(certificate, issuer.certificate.get(), NID_basic_constraints, "critical,CA:FALSE");
        detail::add_extension(certificate, issuer.certificate.get(), NID_ext_key_usage, "serverAuth");
        if (!crl_uris.empty())
            detail::add_distribution_point(certificate, crl_uris);
        check(X509_sign(certificate, issuer.key.get(), EVP_sha256()) > 0, "sign server");
        return made;
    }

    // The defaults describe a current, complete list that revokes nothing. Offsets of -7200 and
    // -3600 would instead give one that expired an hour ago.
    struct crl_options
    {
        std::vector<long> revoked;                       // serial numbers listed
        long last_update_offset = -60;                   // seconds from now
        std::optional<long> next_update_offset = 86400;  // none: the list has no next update
        bool delta = false;                              // mark it a delta CRL
    };

    inline crl_ptr make_crl(const authority& issuer, const crl_options& options)
    {
        X509_CRL* crl = X509_CRL_new();
        // Counts from zero as well: 1 means a v2 list, which extensions such as the delta mark
        // require.
        X509_CRL_set_version(crl, 1);
        X509_CRL_set_issuer_name(crl, X509_get_subject_name(issuer.certificate.get()));
        // Read once, so the offsets in one list are all measured from the same moment.
        const std::time_t now = std::time(nullptr);
        ASN1_TIME* last = ASN1_TIME_adj(nullptr, now, 0, options.last_update_offset);
        X509_CRL_set1_lastUpdate(crl, last);
        ASN1_TIME_free(last);
        // Tests whether an offset is present, not its value: 0 still writes a next update, equal
        // to now.
        if (options.next_update_offset)
        {
            ASN1_TIME* next = ASN1_TIME_adj(nullptr, now, 0, *options.next_update_offset);
            X509_CRL_set1_nextUpdate(crl, next);
            ASN1_TIME_free(next);
        }
        for (long serial : options.revoked)
        {
            X509_REVOKED* entry = X509_REVOKED_new();
            ASN1_INTEGER* number = ASN1_INTEGER_new();
            ASN1_INTEGER_set(number, serial);
            X509_REVOKED_set_serialNumber(entry, number);
            ASN1_INTEGER_free(number);
            // Two minutes ago, which is before the default last update of one minute ago.
            ASN1_TIME* when = ASN1_TIME_adj(nullptr, now, 0, -120);
            X509_REVOKED_set_revocationDate(entry, when);
            ASN1_TIME_free(when);
            // The list now owns the entry, so it is not freed here, unlike the number and date
            // that were copied into it.
            X509_CRL_add0_revoked(crl, entry);
        }
        if (options.delta)
        {
            ASN1_INTEGER* base = ASN1_INTEGER_new();
            ASN1_INTEGER_set(base, 1);
            // Marked critical, so a reader that does not understand delta lists has to reject it
            // instead of taking it for a complete one.
            X509_CRL_add1_ext_i2d(crl, NID_delta_crl, base, 1, 0);
            ASN1_INTEGER_free(base);
        }
        // Orders the entries by serial number. It must precede signing, because the order is part
        // of the signed bytes.
        X509_CRL_sort(crl);
        check(X509_CRL_sign(crl, issuer.key.get(), EVP_sha256()) > 0, "sign CRL");
        return {crl, X509_CRL_free};
    }

    inline std::string der(X509_CRL* crl)
    {
        unsigned char* bytes = nullptr;
        // With a null pointer passed in, OpenSSL allocates the buffer itself, hence the
        // OPENSSL_free below.
        const int length = i2d_X509_CRL(crl, &bytes);
        check(length > 0, "DER");
        // Built with an explicit length, as DER may contain zero bytes.
        std::string text(reinterpret_cast<char*>(bytes), static_cast<std::size_t>(length));
        OPENSSL_free(bytes);
        return text;
    }

    // What one of the TLS library's PEM writers puts into a memory buffer.
    template <class Written, class Object>
    std::string pem_text(int (*write)(BIO*, Written*), Object* object)
    {
        BIO* memory = BIO_new(BIO_s_mem());
        // Written and Object are deduced separately, since a writer may take a pointer to const
        // while the caller's is not.
        write(memory, object);
        char* data = nullptr;
        const long length = BIO_get_mem_data(memory, &data);
        // `data` points into the buffer's own memory, so the text is copied before BIO_free.
        std::string text(data, static_cast<std::size_t>(length));
        BIO_free(memory);
        return text;
    }

    inline std::string pem(X509_CRL* crl) { return pem_text(PEM_write_bio_X509_CRL, crl); }
    inline std::string pem(X509* certificate) { return pem_text(PEM_write_bio_X509, certificate); }

    // A verified chain as the TLS library hands it over: server certificate first, then issuers.
    class chain
    {
    public:
        // The loop reads held_, since the parameter has been moved from. The given order is kept
        // and not checked.
        explicit chain(std::vector<cert_ptr> certificates) : held_(std::move(certificates)), stack_(sk_X509_new_null())
        {
            for (const cert_ptr& certificate : held_)
                sk_X509_push(stack_, certificate.get());
        }
        // Frees the stack alone. Releasing its certificates too would free them a second time when
        // held_ goes.
        ~chain() { sk_X509_free(stack_); }
        // A copy would free the same stack twice.
        chain(const chain&) = delete;
        chain& operator=(const chain&) = delete;
        // Still owned by this object: the pointer is valid only while the chain lives.
        STACK_OF(X509)* get() const { return stack_; }

    private:
        std::vector<cert_ptr> held_;
        STACK_OF(X509)* stack_;
    };
}
