// The service API layer: every exchange of the workflow with the service goes through these methods.
#include "api/http/http.h"

#include "api/reply.h"
#include "api/status.h"
#include "config/build_settings.h"
#include "utility/failure.h"
#include "utility/file_writing.h"
#include "utility/text.h"

#include <nlohmann/json.hpp>

#include <cstring>

namespace utility
{
    namespace
    {
        constexpr char stopped_sentence[] = "Installation canceled or timed out. You can try again.";
        constexpr char download_unavailable[] = "The download is unavailable. Check your beta access and try again.";
        constexpr std::uint16_t https_port = 443;

        std::wstring service_host_wide()
        {
            const std::string_view host = config::build::service_host;
            return {host.begin(), host.end()};
        }

        // Overwrites a buffer that may hold a token over its whole length when it goes out of scope.
        template <class Buffer>
        struct wipe_on_exit
        {
            Buffer& buffer;
            // An empty vector may have no storage at all, and explicit_bzero takes no null pointer.
            ~wipe_on_exit()
            {
                if (!buffer.empty())
                    explicit_bzero(buffer.data(), buffer.size());
            }
        };

        // Accept, Content-Type for a body, and the bearer token once the approval produced one. The
        // block is sized up front so that appending the token never leaves a copy in a freed buffer.
        std::string header_block(const std::wstring& bearer_token, bool has_body)
        {
            std::string token = bearer_token.empty() ? std::string() : to_utf8(bearer_token);
            wipe_on_exit<std::string> wipe_token{token};
            std::string block;
            block.reserve(128 + token.size());
            block += "Accept: application/json\r\n";
            if (has_body)
                block += "Content-Type: application/json\r\n";
            if (!token.empty())
            {
                block += "Authorization: Bearer ";
                block += token;
                block += "\r\n";
            }
            return block;
        }

        // Clears the download fields whatever the download did: the byte callback refers to locals of
        // the request that set it.
        struct download_fields
        {
            api::c_http& engine;
            ~download_fields()
            {
                engine.download_path.clear();
                engine.expected_size = 0;
                engine.on_bytes = nullptr;
            }
        };
    }

    void transport::ensure_active()
    {
        ensure(!cancel.load() && std::chrono::steady_clock::now() < deadline, stopped_sentence);
    }

    api::response transport::request(const std::wstring& host, const std::wstring& target, const nlohmann::json* body,
                                     const std::filesystem::path& file, unsigned long size, const progress_fn& progress)
    {
        ensure_active();
        ensure(host == service_host_wide(), "Unsupported download host.");
        const std::string host_text = config::build::service_host;
        const std::string target_text = to_utf8(target);

        std::string headers = header_block(bearer_token, body != nullptr);
        bool sent = false;
        std::string out;
        wipe_on_exit<std::string> wipe_out{out};
        {
            wipe_on_exit<std::string> wipe_headers{headers};
            if (!file.empty())
            {
                reject_links(file);
                int last_percent = -2;  // no report has this value, so the first byte count reports
                const std::uint64_t expected = size;
                download_fields clear_afterwards{*this};
                download_path = file;
                expected_size = size;
                on_bytes = [&](unsigned long written) {
                    const int percent = expected != 0 ? static_cast<int>(std::uint64_t{written} * 100 / expected) : -1;
                    if (!progress || percent == last_percent)
                        return;
                    progress(api::status_downloading, percent);
                    last_percent = percent;
                };
                std::string discarded;
                sent = send_with_fallbacks(host_text.c_str(), target_text.c_str(), "GET", {}, headers, discarded,
                                           https_port, true);
            }
            else
            {
                const std::string body_text = body != nullptr ? body->dump() : std::string();
                sent = send_with_fallbacks(host_text.c_str(), target_text.c_str(), body != nullptr ? "POST" : "GET",
                                           body_text, headers, out, https_port, true);
            }
        }

        // A cancel or expiry during the request is what the user asked about, not the aborted exchange.
        ensure_active();
        if (!sent)
            throw failure(error_text.empty() ? "Could not complete the secure download." : error_text.c_str());
        // Only a 200 puts the body into the file; anything else, a redirect included, leaves no file and
        // would otherwise surface later as an unreadable download.
        ensure(file.empty() || status == 200, download_unavailable);

        api::response result;
        result.status = status;
        result.location = to_wide(location);
        result.body.assign(out.begin(), out.end());
        return result;
    }

    nlohmann::json transport::request_json(const std::wstring& target, const nlohmann::json* body)
    {
        api::response reply = request(service_host_wide(), target, body, {}, 0, {});
        // The approval's replies carry the download token and the sign-in.
        wipe_on_exit<std::vector<char>> wipe_body{reply.body};
        ensure(reply.status != 429, "The service is temporarily limiting requests. Please wait before trying again.");

        nlohmann::json parsed = nlohmann::json::parse(reply.body.begin(), reply.body.end(), nullptr, false, false);
        if (parsed.is_object() && api::string_member(parsed, "code") == "app_key_required")
            throw failure("This Setup build has a missing or revoked app key. Download the current installer.");
        if (reply.status < 200 || reply.status > 299)
        {
            api::wipe_json(parsed);
            throw failure("The account request failed. Reopen Setup and check your beta access.");
        }
        ensure(parsed.is_object(), "The service sent invalid release information.");
        return parsed;
    }
}
