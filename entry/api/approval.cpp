/*
 * Ties an installation to a decision made in the browser: a hash of a fresh random verifier goes
 * out with the start request, and the verifier itself follows only in the poll body.
 * approve_install sets the order: start the session, open its page, poll until there is a verdict,
 * then move the results from the approved reply into the transport. Handles, tokens and sign-in
 * values must match fixed forms before they are used or stored. Every failure leaves as an
 * exception, so the scope guards, not the callers, wipe the replies and tokens.
 */
#include "api/approval.h"

#include "api/http/http.h"
#include "api/reply.h"
#include "api/status.h"
#include "utility/browser.h"
#include "utility/failure.h"
#include "utility/file_writing.h"
#include "utility/sleep.h"
#include "utility/text.h"
#include "utility/verify.h"
#include "utility/wipe.h"

#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <ctime>
#include <regex>

namespace api
{
    namespace
    {
        // These forms are used with regex_match, which must cover the whole string, so they need
        // no anchors and an empty string fails each of them.
        const std::regex handle_form("[A-Za-z0-9_-]{43}");
        const std::regex user_code_form("[A-F0-9]{8}");
        const std::regex download_token_form("norla_install_[A-Za-z0-9_-]{43}");
        const std::regex uuid_form("[a-f0-9]{32}");
        const std::regex name_form("[A-Za-z0-9_]{1,16}");
        const std::regex refresh_token_form("norla1_[A-Za-z0-9_-]{43}");

        constexpr char bad_sign_in[] = "The saved sign-in response was invalid.";

        struct session_handles
        {
            std::string id;
            std::string poll_token;
        };

        session_handles start_session(utility::transport& session, const std::string& challenge,
                                      const utility::progress_fn& progress)
        {
            const nlohmann::json body = {{"challenge", challenge}, {"purpose", "install"}};
            const nlohmann::json reply = session.request_json(L"/api/install/session/start", &body);
            session_handles handles{string_member(reply, "id"), string_member(reply, "pollToken")};
            const std::string code = string_member(reply, "userCode");
            // Checked before anything is shown or sent on, because the id becomes part of the page
            // address and the poll token goes into each poll.
            utility::ensure(std::regex_match(handles.id, handle_form) &&
                                std::regex_match(handles.poll_token, handle_form) &&
                                std::regex_match(code, user_code_form),
                            "Invalid installer approval.");
            progress(std::wstring(status_approve) + status_match_code + utility::to_wide(code), -1);
            return handles;
        }

        // Polls until the service decides; returns the approved reply, which the caller wipes. Every
        // other reply is wiped here, also when a member of the wrong type makes the read throw.
        nlohmann::json wait_for_verdict(utility::transport& session, const nlohmann::json& body,
                                        const approval_pacing& pacing)
        {
            for (int poll = 1;; ++poll)
            {
                // The sleeps come before the poll. With the default pacing 30 sleeps of 100 ms put
                // 3 s before each poll, while a cancel is still noticed after about 100 ms.
                for (int sleep = 0; sleep < pacing.sleeps_per_poll; ++sleep)
                {
                    session.ensure_active();
                    utility::sleep_fully(pacing.sleep);
                }
                nlohmann::json reply = session.request_json(L"/api/install/session/poll", &body);
                // Set up before the status is read, so a throw from that read still wipes the
                // reply.
                utility::wipe_on_exit wipe_reply(reply, wipe_json);
                const std::string status = string_member(reply, "status");
                if (status == "approved")
                {
                    // Must come before the return: the guard's destructor runs after the return
                    // value is set up and could otherwise wipe the very object being handed back.
                    wipe_reply.keep();
                    return reply;
                }
                utility::ensure(status != "denied", "Installation was declined in your browser.");
                // Any status other than approved or denied counts as undecided. With max_polls at
                // 100, the hundredth undecided reply ends the wait here, about five minutes in
                // plus the time of the requests.
                utility::ensure(poll < pacing.max_polls, "Approval expired. Click Install Norla to start again.");
            }
        }

        void store_download_token(utility::transport& session, const nlohmann::json& reply)
        {
            std::string token = string_member(reply, "downloadToken");
            // Placed ahead of the check, so a token of the wrong form is wiped as well.
            const utility::wipe_on_exit wipe_token(token);
            utility::ensure(std::regex_match(token, download_token_form), "Invalid installation approval.");
            session.bearer_token = utility::to_wide(token);
        }

        // The compact JSON {"name","token","uuid"} as the JSON library writes it. Every value has
        // passed a form without quotes, backslashes or control characters, so none needs escaping;
        // written by hand, the refresh token is not copied through the serialiser's own buffer.
        std::string sign_in_text(const std::string& name, const std::string& refresh, const std::string& uuid)
        {
            constexpr std::string_view name_key = R"({"name":")", token_key = R"(","token":")",
                                       uuid_key = R"(","uuid":")", end = R"("})";
            std::string text;
            // The exact final size is reserved up front, so no append reallocates and leaves a
            // copy of the refresh token in freed memory.
            text.reserve(name_key.size() + name.size() + token_key.size() + refresh.size() + uuid_key.size() +
                         uuid.size() + end.size());
            text.append(name_key).append(name).append(token_key).append(refresh);
            text.append(uuid_key).append(uuid).append(end);
            return text;
        }

        void store_sign_in(utility::transport& session, const nlohmann::json& reply)
        {
            const std::string uuid = string_member(reply, "uuid");
            // An empty uuid means an approval without a sign-in: not an error, and session.sign_in
            // stays as it was.
            if (uuid.empty())
                return;
            const std::string name = string_member(reply, "name");
            std::string refresh = string_member(reply, "refreshToken");
            const utility::wipe_on_exit wipe_refresh(refresh);
            // sign_in_text escapes nothing and relies on this check, so a form widened to allow
            // quotes or backslashes would break its JSON.
            utility::ensure(std::regex_match(uuid, uuid_form) && std::regex_match(name, name_form) &&
                                std::regex_match(refresh, refresh_token_form),
                            bad_sign_in);
            session.sign_in = sign_in_text(name, refresh, uuid);
        }
    }

    std::string challenge_of(const std::string& verifier)
    {
        // Hashes the verifier's characters as they stand, not any bytes they may encode.
        const auto context = utility::new_sha256();
        std::array<unsigned char, 32> digest{};
        unsigned int length = 0;
        utility::ensure(EVP_DigestUpdate(context.get(), verifier.data(), verifier.size()) == 1 &&
                            EVP_DigestFinal_ex(context.get(), digest.data(), &length) == 1 && length == digest.size(),
                        "Hashing failed.");
        return utility::base64url(digest.data(), static_cast<std::uint32_t>(digest.size()));
    }

    proof_key make_proof_key()
    {
        proof_key key{utility::random_token(), {}};
        key.challenge = challenge_of(key.verifier);
        return key;
    }

    void approve_install(utility::transport& session, const utility::progress_fn& progress,
                         const browser_opener& open_browser, const approval_pacing& pacing)
    {
        // First, so that it runs last: the replies' bytes pass through the registers and the stack of
        // the calls below, also when a member of the wrong type throws.
        const utility::wipe_traces_on_exit wipe_traces;
        const proof_key key = make_proof_key();
        const session_handles handles = start_session(session, key.challenge, progress);
        const std::string page = utility::approval_page_address(handles.id);
        // A caller's opener replaces the default one entirely; a false from either ends the
        // installation before the first poll.
        utility::ensure(open_browser ? open_browser(page) : utility::open_in_browser(page),
                        "Setup could not open your browser.");

        // Built once and sent unchanged with every poll.
        const nlohmann::json body = {{"id", handles.id}, {"pollToken", handles.poll_token}, {"verifier", key.verifier}};
        nlohmann::json reply = wait_for_verdict(session, body, pacing);
        // Takes over from the guard that wait_for_verdict released, and covers both store calls
        // below if they throw.
        const utility::wipe_on_exit wipe_reply(reply, wipe_json);
        store_download_token(session, reply);
        store_sign_in(session, reply);
    }
}
