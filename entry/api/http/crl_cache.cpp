// The two caches of revocation lists: a process-wide memory map of at most 8 lists, and one file a
// distribution point under <data>/Norla/cache/crl that later runs reuse.
#include "api/http/revocation.h"

#include "utility/failure.h"
#include "utility/layout.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <ctime>

namespace api
{
    namespace
    {
        using crl_ptr = std::shared_ptr<X509_CRL>;
        constexpr std::size_t crl_cache_capacity = 8;
    }

    // Guards the map returned by crl_cache(), which does no locking itself, so hold this while
    // using the map. remember_crl takes it on its own and must not be called with it held, as the
    // mutex is not recursive.
    std::mutex crl_cache_mutex;

    std::map<std::string, crl_cache_entry>& crl_cache()
    {
        static auto* cache = new std::map<std::string, crl_cache_entry>;  // pool threads may still run at exit
        return *cache;
    }

    // Tries DER first, then PEM. Bytes that are neither give an empty pointer, as empty input
    // does.
    crl_ptr load_crl(const std::string& bytes)
    {
        if (bytes.empty())
            return {};
        // The decoder advances the pointer it is given, so it gets this separate one and the PEM
        // attempt starts again from bytes.data().
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        X509_CRL* crl = d2i_X509_CRL(nullptr, &data, static_cast<long>(bytes.size()));
        if (!crl)
        {
            BIO* memory = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
            if (memory)
            {
                crl = PEM_read_bio_X509_CRL(memory, nullptr, nullptr, nullptr);
                BIO_free(memory);
            }
        }
        ERR_clear_error();  // a failed decode must not colour a later TLS error text
        return crl ? crl_ptr(crl, X509_CRL_free) : crl_ptr();
    }

    bool crl_signed_by(X509_CRL* crl, X509* issuer)
    {
        if (!crl || !issuer)
            return false;
        EVP_PKEY* key = X509_get0_pubkey(issuer);
        if (!key || X509_NAME_cmp(X509_CRL_get_issuer(crl), X509_get_subject_name(issuer)) != 0)
            return false;
        // A delta list holds only the changes since a base list, so a certificate absent from it
        // could still be revoked.
        if (X509_CRL_get_ext_by_NID(crl, NID_delta_crl, -1) >= 0)
            return false;
        const bool verified = X509_CRL_verify(crl, key) == 1;
        ERR_clear_error();
        return verified;
    }

    // Returns the Unix time until which the list may be reused, or 0 when it must not be kept.
    std::int64_t crl_cache_until(X509_CRL* crl)
    {
        constexpr std::int64_t clock_skew_seconds = 300;
        constexpr std::int64_t without_next_update_seconds = 86'400;
        const std::int64_t now = std::time(nullptr);
        std::time_t latest_issue = static_cast<std::time_t>(now + clock_skew_seconds);
        // X509_cmp_time gives -1 for a time not after the limit and 0 on error, so an unreadable
        // issue time is refused too. A list issued 200 s ahead of this clock passes, one 400 s
        // ahead does not.
        if (X509_cmp_time(X509_CRL_get0_lastUpdate(crl), &latest_issue) != -1)
            return 0;
        const ASN1_TIME* next_update = X509_CRL_get0_nextUpdate(crl);
        if (!next_update)
            return now + without_next_update_seconds;
        std::tm calendar{};
        // The calendar time is in UTC, hence timegm; mktime would shift it by the local zone.
        const std::int64_t until = ASN1_TIME_to_tm(next_update, &calendar) == 1 ? timegm(&calendar) : 0;
        return until > now ? until : 0;
    }

    void remember_crl(const std::string& url, X509* issuer, crl_ptr crl, std::int64_t until)
    {
        // The shared pointer below gives back one reference, so one is taken here and the caller
        // keeps its own. The issuer must not be null.
        X509_up_ref(issuer);
        std::shared_ptr<X509> held(issuer, X509_free);
        std::lock_guard lock(crl_cache_mutex);
        auto& cache = crl_cache();
        // Replacing a known URL does not grow the map, so only a new URL in a full map evicts the
        // entry that expires first.
        if (cache.size() >= crl_cache_capacity && !cache.contains(url))
        {
            // The ordered map visits URLs in sort order, so the first smallest `until` wins ties.
            auto oldest = cache.begin();
            for (auto it = cache.begin(); it != cache.end(); ++it)
                if (it->second.until < oldest->second.until)
                    oldest = it;
            cache.erase(oldest);
        }
        cache[url] = crl_cache_entry{std::move(crl), std::move(held), until};
    }
}

namespace utility
{
    // Hashing gives any URL, whatever its length or slashes, a fixed name of 64 hex digits; a byte
    // 0xA7 becomes "a7".
    std::filesystem::path crl_cache_path(const std::string& url)
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        ensure(EVP_Digest(url.data(), url.size(), digest, &length, EVP_sha256(), nullptr) == 1,
               "Setup could not check the server certificate.");
        static constexpr char hex[] = "0123456789abcdef";
        std::string name;
        for (unsigned int i = 0; i < length; ++i)
        {
            name += hex[digest[i] >> 4];
            name += hex[digest[i] & 0x0F];
        }
        return data_home() / "Norla" / "cache" / "crl" / (name + ".crl");
    }
}
