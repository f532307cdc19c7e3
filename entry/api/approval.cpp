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

#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <regex>

namespace api
{
    namespace
    {
        const std::regex handle_form("[A-Za-z0-9_-]{43}");
        const std::regex user_code_form("[A-F0-9]{8}");
        const std::regex download_token_form("norla_install_[A-Za-z0-9_-]{43}");
        const std::regex uuid_form("[a-f0-9]{32}");
        const std::regex name_form("[A-Za-z0-9_]{1,16}");
        const std::regex refresh_token_form("norla1_[A-Za-z0-9_-]{43}");

        constexpr char bad_sign_in[] = "The saved sign-in response was invalid.";

        void wipe(std::string& text) noexcept
        {
            explicit_bzero(text.data(), text.size());
            text.clear();
        }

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
            utility::ensure(std::regex_match(handles.id, handle_form) &&
                                std::regex_match(handles.poll_token, handle_form) &&
                                std::regex_match(code, user_code_form),
                            "Invalid installer approval.");
            progress(std::wstring(status_approve) + status_match_code + utility::to_wide(code), -1);
            return handles;
        }

        // Polls until the service decides; returns the approved reply, which the caller wipes.
        nlohmann::json wait_for_verdict(utility::transport& session, const nlohmann::json& body,
                                        const approval_pacing& pacing)
        {
            for (int poll = 1;; ++poll)
            {
                for (int sleep = 0; sleep < pacing.sleeps_per_poll; ++sleep)
                {
                    session.ensure_active();
                    utility::sleep_fully(pacing.sleep);
                }
                nlohmann::json reply = session.request_json(L"/api/install/session/poll", &body);
                const std::string status = string_member(reply, "status");
                if (status == "approved")
                    return reply;
                wipe_json(reply);
                utility::ensure(status != "denied", "Installation was declined in your browser.");
                utility::ensure(poll < pacing.max_polls, "Approval expired. Click Install Norla to start again.");
            }
        }

        void store_download_token(utility::transport& session, const nlohmann::json& reply)
        {
            std::string token = string_member(reply, "downloadToken");
            const bool valid = std::regex_match(token, download_token_form);
            if (valid)
                session.bearer_token = utility::to_wide(token);
            wipe(token);
            utility::ensure(valid, "Invalid installation approval.");
        }

        void store_sign_in(utility::transport& session, const nlohmann::json& reply)
        {
            const std::string uuid = string_member(reply, "uuid");
            if (uuid.empty())
                return;
            const std::string name = string_member(reply, "name");
            std::string refresh = string_member(reply, "refreshToken");
            const bool valid = std::regex_match(uuid, uuid_form) && std::regex_match(name, name_form) &&
                               std::regex_match(refresh, refresh_token_form);
            if (!valid)
            {
                wipe(refresh);
                throw utility::failure(bad_sign_in);
            }
            nlohmann::json sign_in = {{"name", name}, {"token", refresh}, {"uuid", uuid}};
            wipe(refresh);
            session.sign_in = sign_in.dump();
            wipe_json(sign_in);
        }
    }

    std::string challenge_of(const std::string& verifier)
    {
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
        const proof_key key = make_proof_key();
        const session_handles handles = start_session(session, key.challenge, progress);
        const std::string page = utility::approval_page_address(handles.id);
        utility::ensure(open_browser ? open_browser(page) : utility::open_in_browser(page),
                        "Setup could not open your browser.");

        const nlohmann::json body = {{"id", handles.id}, {"pollToken", handles.poll_token}, {"verifier", key.verifier}};
        nlohmann::json reply = wait_for_verdict(session, body, pacing);
        try
        {
            store_download_token(session, reply);
            store_sign_in(session, reply);
        }
        catch (...)
        {
            wipe_json(reply);
            throw;
        }
        wipe_json(reply);
    }
}
