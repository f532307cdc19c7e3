// The soft certificate revocation check that every HTTPS exchange runs after its handshake: the
// server certificate is looked up in the CRL it names, kept in a small memory cache and in files
// under <data>/Norla/cache/crl, and CRLs are fetched over plain HTTP.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace api
{
    // 0 lets the request go on, 23 (X509_V_ERR_CERT_REVOKED) blocks it, 1 means no verified chain,
    // any other value is the TLS library's own verification result. Runs on the session's pool.
    // `stop_descriptor` is the session's wake-up eventfd (-1: none): once it is readable a download
    // in progress ends at once instead of running out its 5 seconds.
    boost::asio::awaitable<int> check_revocation(SSL* ssl, int stop_descriptor = -1);

    // 0 or 23; `detail` is left empty or names why revocation could not be checked (log only).
    // A stop seen after a failed download leaves `detail` empty and remembers nothing: the exchange
    // is ending anyway and the CRL was not at fault.
    int check_crl(STACK_OF(X509)* chain, std::string& detail, int stop_descriptor = -1);

    std::shared_ptr<X509_CRL> load_crl(const std::string& bytes);  // DER, else the first PEM block
    bool crl_signed_by(X509_CRL* crl, X509* issuer);
    std::int64_t crl_cache_until(X509_CRL* crl);  // seconds since the epoch; 0 = not usable

    struct crl_cache_entry
    {
        std::shared_ptr<X509_CRL> crl;  // empty in an entry that remembers a failure
        std::shared_ptr<X509> issuer;   // the certificate the CRL was checked against
        std::int64_t until = 0;         // valid while later than now (seconds since the epoch)
    };
    std::map<std::string, crl_cache_entry>& crl_cache();  // guarded by crl_cache_mutex
    extern std::mutex crl_cache_mutex;
    void remember_crl(const std::string& url, X509* issuer, std::shared_ptr<X509_CRL> crl, std::int64_t until);

    std::set<std::string>& unchecked_revocation_hosts();  // guarded by unchecked_revocation_mutex
    extern std::mutex unchecked_revocation_mutex;
    void note_unchecked_revocation(SSL* ssl, const std::string& detail);

    // The body of a 200 answer from an http:// URL (two redirects at most, 5 seconds including the
    // name lookup), else empty. A readable stop descriptor ends it at once.
    std::string fetch_crl(std::string url, int stop_descriptor = -1);
    // The largest CRL taken from the network or from a cache file.
    inline constexpr std::size_t crl_body_limit_bytes = 10'485'760;
}

namespace utility
{
    std::filesystem::path crl_cache_path(const std::string& url);  // <data>/Norla/cache/crl/<sha256>.crl
}
