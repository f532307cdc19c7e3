// The certificates that every TLS context of the process trusts, built once per process: the TLS
// library's default locations (SSL_CERT_FILE and SSL_CERT_DIR override them) and the built-in bundle.
// The first session builds it on its worker thread (never the window's), and the bundle's
// certificates are decoded only when a chain asks for their subject: decoding them all took most of a
// short download's time. A chain is still judged against both sources together, as if the store held
// the whole bundle: a system certificate under a bundle root's name (an outdated or re-issued copy)
// never hides the bundle's own.
#pragma once

#include <openssl/x509_vfy.h>

#include <memory>
#include <string_view>

namespace api
{
    // The shared store, built by the first call (later calls wait for it); null when neither source
    // loaded a certificate, and then built again by the next call. Hand it to a context with
    // SSL_CTX_set1_cert_store, which takes a reference of its own. Only its own look-ups of bundle
    // certificates add to it: what it holds is trusted by every session, so nothing else may.
    std::shared_ptr<X509_STORE> trust_store();

    namespace seams
    {
        // Builds the store again from the environment as it is now, for tests that point
        // SSL_CERT_FILE and SSL_CERT_DIR elsewhere; sessions set up afterwards use the new one.
        void rebuild_trust_store();

        // The same with the certificates of `pem` (a bundle's PEM text) in place of the built-in
        // bundle, for tests that need roots of their own there; the call above brings it back.
        void rebuild_trust_store(std::string_view pem);
    }
}
