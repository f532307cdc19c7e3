// The service API layer: every exchange of the workflow with the service goes through these methods.
#include "api/http/http.h"

#include "api/reply.h"
#include "api/service_host.h"
#include "api/status.h"
#include "config/build_settings.h"
#include "utility/failure.h"
#include "utility/file_writing.h"
#include "utility/temporary_file.h"
#include "utility/text.h"
#include "utility/wipe.h"

#include <nlohmann/json.hpp>


namespace utility
{
    namespace
    {
        constexpr char stopped_sentence[] = "Installation canceled or timed out. You can try again.";
        constexpr char download_unavailable[] = "The download is unavailable. Check your beta access and try again.";
        constexpr std::uint16_t https_port = 443;


        // Accept, Content-Type for a body, and the bearer token once the approval produced one. The
        // block is sized up front so that appending the token never leaves a copy in a freed buffer.
        std::string header_block(const std::wstring& bearer_token, bool has_body)
        {
            std::string token = bearer_token.empty() ? std::string() : to_utf8(bearer_token);
            const wipe_on_exit wipe_token(token);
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
    }

    void transport::ensure_active()
    {
        ensure(!cancel.load() && std::chrono::steady_clock::now() < deadline, stopped_sentence);
    }

    api::response transport::request(const std::wstring& host, const std::wstring& target, const nlohmann::json* body,
                                     const std::filesystem::path& file, unsigned long size, const progress_fn& progress)
    {
        if (file.empty())
            return ask_service(host, target, body, nullptr, 0, progress);
        // By path: the file's descriptor closes with the request, and its caller removes what is left.
        struct close_file
        {
            unique_fd& file;
            ~close_file() { file.reset(); }
        } close_afterwards{download_file};
        const download_target into{AT_FDCWD, file, file};
        return ask_service(host, target, nullptr, &into, size, progress);
    }

    api::response transport::request(const std::wstring& host, const std::wstring& target, temporary_file& file,
                                     unsigned long size, const progress_fn& progress)
    {
        // Whatever the request did, the file it made is the temporary file's to verify or remove.
        struct hand_over
        {
            unique_fd& made;
            temporary_file& file;
            ~hand_over()
            {
                if (made)
                    file.adopt(std::move(made));
            }
        } hand_over_afterwards{download_file, file};
        const std::filesystem::path name = file.name();
        const download_target into{file.folder(), name, file.path()};
        return ask_service(host, target, nullptr, &into, size, progress);
    }

    api::response transport::ask_service(const std::wstring& host, const std::wstring& target,
                                         const nlohmann::json* body, const download_target* into, unsigned long size,
                                         const progress_fn& progress)
    {
        ensure_active();
        ensure(host == api::service_host_wide(), "Unsupported download host.");
        const std::string host_text = config::build::service_host;
        const std::string target_text = to_utf8(target);

        std::string headers = header_block(bearer_token, body != nullptr);
        bool sent = false;
        std::string out;
        const wipe_on_exit wipe_out(out);
        {
            const wipe_on_exit wipe_headers(headers);
            if (into != nullptr)
            {
                reject_links(into->path);
                int last_percent = -2;  // no report has this value, so the first byte count reports
                const std::uint64_t expected = size;
                // Cleared whatever the download did: the byte callback refers to locals of this call.
                struct download_fields
                {
                    transport& session;
                    ~download_fields()
                    {
                        session.download_path.clear();
                        session.download_folder = AT_FDCWD;
                        session.expected_size = 0;
                        session.on_bytes = nullptr;
                    }
                } clear_afterwards{*this};
                download_path = into->name;
                download_folder = into->folder;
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
        ensure(into == nullptr || status == 200, download_unavailable);

        api::response result;
        result.status = status;
        result.location = to_wide(location);
        result.body.assign(out.begin(), out.end());
        return result;
    }

    nlohmann::json transport::request_json(const std::wstring& target, const nlohmann::json* body)
    {
        api::response reply = request(api::service_host_wide(), target, body, {}, 0, {});
        // The approval's replies carry the download token and the sign-in: whatever way this ends,
        // a reply that is not handed on is wiped, a member of the wrong type included.
        const wipe_on_exit wipe_body(reply.body);
        ensure(reply.status != 429, "The service is temporarily limiting requests. Please wait before trying again.");

        nlohmann::json parsed = nlohmann::json::parse(reply.body.begin(), reply.body.end(), nullptr, false, false);
        wipe_on_exit wipe_parsed(parsed, api::wipe_json);
        if (parsed.is_object() && api::string_member(parsed, "code") == "app_key_required")
            throw failure("This Setup build has a missing or revoked app key. Download the current installer.");
        ensure(reply.status >= 200 && reply.status <= 299,
               "The account request failed. Reopen Setup and check your beta access.");
        ensure(parsed.is_object(), "The service sent invalid release information.");
        wipe_parsed.keep();
        return parsed;
    }
}
