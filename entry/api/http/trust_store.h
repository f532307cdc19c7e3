// The certificates that every TLS context of the process trusts, built once per process: the TLS
// library's default locations (SSL_CERT_FILE and SSL_CERT_DIR override them) and the built-in bundle.
// Parsing them costs tens of milliseconds, so the window starts the build on a thread of its own and
// the first session waits for it only when it is not ready yet; the bundle's certificates are decoded
// only when a chain asks for their subject.
#pragma once

#include <openssl/x509_vfy.h>

#include <memory>

namespace api
{
    // Starts building the store in the background; does nothing once a build has started. Never
    // throws: when no thread can be started, the first session builds it instead.
    void prepare_trust_store() noexcept;

    // The shared store, waiting for its build (started here when nobody started it); null when
    // neither source loaded a certificate. Hand it to a context with SSL_CTX_set1_cert_store, which
    // takes a reference of its own. Only its own look-ups of bundle certificates add to it: what it
    // holds is trusted by every session, so nothing else may.
    // Throws std::system_error when the build's thread cannot be started.
    std::shared_ptr<X509_STORE> trust_store();

    namespace seams
    {
        // Builds the store again from the environment as it is now, for tests that point
        // SSL_CERT_FILE and SSL_CERT_DIR elsewhere; sessions set up afterwards use the new one.
        void rebuild_trust_store();
    }
}
