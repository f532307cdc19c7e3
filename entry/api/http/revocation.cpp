// The soft revocation check of a server certificate: it blocks only on a current list, signed by
// the certificate's issuer, that names the certificate; anything less lets the connection go on and
// is logged once per server name.
#include "api/http/revocation.h"

#include "api/http/crl_file.h"
#include "api/http/dns_fallback.h"
#include "utility/logger.h"

#include <openssl/x509v3.h>

#include <ctime>
#include <optional>
#include <set>

namespace api
{
    // Hold this for every use of the set returned by unchecked_revocation_hosts.
    std::mutex unchecked_revocation_mutex;

    std::set<std::string>& unchecked_revocation_hosts()
    {
        // Allocated once and deliberately not destroyed, so a thread still running while the
        // process exits can't meet a destructed set.
        static auto* names = new std::set<std::string>;
        return *names;
    }

    namespace
    {
        using crl_ptr = std::shared_ptr<X509_CRL>;
        constexpr int revoked = X509_V_ERR_CERT_REVOKED;  // 23
        constexpr std::int64_t failure_memory_seconds = 3'600;
        constexpr std::size_t unchecked_name_limit = 256;

        constexpr const char no_distribution_point[] = "the certificate has no http CRL distribution point";
        constexpr const char no_issuer[] = "the CRL has no issuer to check against";
        constexpr const char not_downloaded[] = "the CRL couldn't be downloaded";
        constexpr const char not_verified[] = "the CRL couldn't be verified";
        constexpr const char out_of_date[] = "the CRL is out of date";

        bool usable_uri(const unsigned char* text, int length)
        {
            if (length < 7 || std::string_view(reinterpret_cast<const char*>(text), 7) != "http://")
                return false;
            for (int i = 0; i < length; ++i)
                if (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')
                    return false;
            return true;
        }

        // The first full-name http:// URI of the distribution points, exactly as written.
        std::string distribution_point_url(X509* certificate)
        {
            // Gives a structure the caller must free, or null when the extension is absent or
            // can't be decoded; the loop condition and the free below both accept null.
            auto* points = static_cast<CRL_DIST_POINTS*>(
                X509_get_ext_d2i(certificate, NID_crl_distribution_points, nullptr, nullptr));
            std::string url;
            for (int i = 0; points && url.empty() && i < sk_DIST_POINT_num(points); ++i)
            {
                const DIST_POINT* point = sk_DIST_POINT_value(points, i);
                // Type 0 marks the full-name form. The name is a union, so `fullname` may be read
                // only after this test.
                if (!point->distpoint || point->distpoint->type != 0)
                    continue;
                const GENERAL_NAMES* names = point->distpoint->name.fullname;
                for (int j = 0; url.empty() && j < sk_GENERAL_NAME_num(names); ++j)
                {
                    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, j);
                    if (name->type != GEN_URI)
                        continue;
                    const unsigned char* text = ASN1_STRING_get0_data(name->d.uniformResourceIdentifier);
                    const int length = ASN1_STRING_length(name->d.uniformResourceIdentifier);
                    if (usable_uri(text, length))
                        url.assign(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
                }
            }
            CRL_DIST_POINTS_free(points);
            return url;
        }

        // Looks up the serial number only; the signature and the dates are the caller's business.
        // OpenSSL returns 2 for an entry marked as removed from the list, so comparing with 1
        // leaves such a certificate unrevoked.
        bool lists(X509_CRL* crl, X509* certificate)
        {
            X509_REVOKED* entry = nullptr;
            return X509_CRL_get0_by_serial(crl, &entry, X509_get0_serialNumber(certificate)) == 1;
        }

        std::optional<crl_cache_entry> cached_entry(const std::string& url, std::int64_t now)
        {
            std::lock_guard lock(crl_cache_mutex);
            const auto found = crl_cache().find(url);
            // An entry whose `until` equals `now` has already expired. Having no entry differs
            // from an entry without a list, which is a remembered failure.
            if (found == crl_cache().end() || found->second.until <= now)
                return std::nullopt;
            // Returned as a copy, so the caller can go on using it after the lock is gone and the
            // cache has changed.
            return found->second;
        }

        // A list from the cache file, when it is still good for this issuer; the file is removed
        // when it held anything else.
        int check_cache_file(const std::filesystem::path& path, const std::string& url, X509* server, X509* issuer,
                             bool& answered)
        {
            bool oversize = false;
            const std::string bytes = read_crl_file(path, oversize);
            const crl_ptr crl = load_crl(bytes);
            // The signature is checked before the dates, so a list from another signer is not put
            // into the memory cache. A time of 0 from crl_cache_until means the list can't be
            // kept.
            if (crl && crl_signed_by(crl.get(), issuer))
                if (const std::int64_t until = crl_cache_until(crl.get()))
                {
                    remember_crl(url, issuer, crl, until);
                    // Needed because 0 is returned both for "not on the list" and for "no usable
                    // list"; only this flag tells them apart.
                    answered = true;
                    return lists(crl.get(), server) ? revoked : 0;
                }
            // No bytes and no oversize mean there was nothing to read, so nothing is removed.
            if (!bytes.empty() || oversize)
            {
                std::error_code ignored;
                std::filesystem::remove(path, ignored);
            }
            answered = false;
            return 0;
        }

        void store_on_disk(const std::filesystem::path& path, X509_CRL* crl)
        {
            unsigned char* der = nullptr;
            // With a null pointer passed in, OpenSSL allocates the buffer itself, hence
            // OPENSSL_free below. On failure the length isn't positive and nothing is written.
            const int length = i2d_X509_CRL(crl, &der);
            if (length > 0)
                write_crl_file(path, std::string(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length)));
            OPENSSL_free(der);
        }
    }

    // Returns `revoked` or 0, and fills `detail` when no usable list could be consulted. Sources
    // are tried from cheapest to dearest: memory, the cache file, then a download. The chain must
    // hold at least one certificate, which check_revocation makes sure of.
    int check_crl(STACK_OF(X509)* chain, std::string& detail, int stop_descriptor)
    {
        X509* server = sk_X509_value(chain, 0);
        const std::string url = distribution_point_url(server);
        if (url.empty())
        {
            detail = no_distribution_point;
            return 0;
        }
        if (sk_X509_num(chain) < 2)
        {
            detail = no_issuer;
            return 0;
        }
        // A verified chain runs from the server certificate at 0 towards the root, so the signer
        // of the server certificate is at 1.
        X509* issuer = sk_X509_value(chain, 1);
        const std::int64_t now = std::time(nullptr);

        if (const auto entry = cached_entry(url, now))
        {
            if (!entry->crl)
            {
                detail = not_downloaded;  // a remembered failure answers every issuer
                return 0;
            }
            // A list cached for the same URL but another issuer proves nothing here, so the check
            // goes on to the file and the download.
            if (X509_cmp(entry->issuer.get(), issuer) == 0)
                return lists(entry->crl.get(), server) ? revoked : 0;
        }

        const std::filesystem::path path = utility::crl_cache_path(url);
        bool answered = false;
        const int from_file = check_cache_file(path, url, server, issuer, answered);
        if (answered)
            return from_file;

        const std::string downloaded = fetch_crl(url, stop_descriptor);
        // A timeout of 0 only tests the descriptor. Without this exit, a download cut short by a
        // stop would be remembered as a failure for an hour.
        if (downloaded.empty() && stop_descriptor >= 0 && wait_readable(stop_descriptor, 0))
            return 0;  // the job is stopping; the list is not to blame and nothing is remembered
        const crl_ptr crl = load_crl(downloaded);
        if (!crl || !crl_signed_by(crl.get(), issuer))
        {
            detail = downloaded.empty() ? not_downloaded : not_verified;
            // The empty list marks a failure. Recorded at time 1000, it answers until 4599, and
            // from 4600 the sources are tried again.
            remember_crl(url, issuer, {}, now + failure_memory_seconds);
            return 0;
        }
        // A fresh list that names the certificate blocks even when outdated, and is never kept, so
        // the next exchange asks again.
        if (lists(crl.get(), server))
            return revoked;
        const std::int64_t until = crl_cache_until(crl.get());
        if (until == 0)
        {
            detail = out_of_date;
            remember_crl(url, issuer, {}, now + failure_memory_seconds);
            return 0;
        }
        // Only a list that is signed, current and doesn't name the certificate gets this far, so
        // later checks of this URL can start from the file or from memory.
        store_on_disk(path, crl.get());
        remember_crl(url, issuer, crl, until);
        return 0;
    }

    // Gives 0 to let the connection go on, otherwise an X509 verification code. The chain is
    // borrowed from the SSL object and must not be freed here.
    boost::asio::awaitable<int> check_revocation(SSL* ssl, int stop_descriptor)
    {
        STACK_OF(X509)* chain = SSL_get0_verified_chain(ssl);
        // Without a verified chain there is nothing to check, and the result must not be 0, which
        // would read as success.
        if (!chain || sk_X509_num(chain) == 0)
            co_return 1;
        const long verified = SSL_get_verify_result(ssl);
        // An ordinary verification error is passed on unchanged, before any list is looked for.
        if (verified != X509_V_OK)
            co_return static_cast<int>(verified);
        std::string detail;
        const int code = check_crl(chain, detail, stop_descriptor);
        if (!detail.empty())
            note_unchecked_revocation(ssl, detail);
        co_return code;
    }

    void note_unchecked_revocation(SSL* ssl, const std::string& detail)
    {
        const char* sent = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
        const std::string name = sent ? sent : "unknown host";
        bool first = false;
        {
            std::lock_guard lock(unchecked_revocation_mutex);
            auto& names = unchecked_revocation_hosts();
            // Once 256 names are held no more are added, so `first` stays false: memory stays
            // bounded and further names aren't logged.
            if (names.size() < unchecked_name_limit)
                first = names.insert(name).second;
        }
        // Logging happens after the lock is released, so a slow log write doesn't hold up other
        // connections.
        if (first)
            utility::global_logger->write(1, "%s: %s; revocation wasn't checked.", name.c_str(), detail.c_str());
    }
}
