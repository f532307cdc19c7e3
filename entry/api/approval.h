// The browser approval: the user approves this installation on the service's account page while the
// setup polls the service for the verdict.
#pragma once

#include "utility/progress.h"

#include <chrono>
#include <functional>
#include <string>

namespace utility
{
    class transport;
}

namespace api
{
    // Opens an https address in the browser; true when it could be handed on.
    using browser_opener = std::function<bool(const std::string& address)>;

    // How the wait is paced: a poll after every `sleeps_per_poll` sleeps of `sleep`, the cancel
    // flag checked before each sleep, and at most `max_polls` polls.
    struct approval_pacing
    {
        std::chrono::milliseconds sleep{100};
        int sleeps_per_poll = 30;
        int max_polls = 100;
    };

    // The proof-key pair: a fresh random verifier and the base64url SHA-256 challenge of it.
    struct proof_key
    {
        std::string verifier;
        std::string challenge;
    };
    proof_key make_proof_key();
    std::string challenge_of(const std::string& verifier);

    // Returns only when the installation was approved: the download token is then the transport's
    // bearer token and the sign-in, when the approval carried one, its sign-in text. Without an
    // opener the page goes to the desktop's default browser (utility::open_in_browser).
    void approve_install(utility::transport& session, const utility::progress_fn& progress,
                         const browser_opener& open_browser = {}, const approval_pacing& pacing = {});
}
