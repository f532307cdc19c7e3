#include "api/http/sign_in.h"

#include "api/http/http.h"

#include "utility/failure.h"
#include "utility/file_io.h"
#include "utility/file_writing.h"
#include "utility/folders.h"
#include "utility/layout.h"
#include "utility/logger.h"
#include "utility/secret_library.h"
#include "utility/wipe.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace utility
{
    namespace
    {
        namespace fs = std::filesystem;

        constexpr const char item_attribute[] = "name";
        constexpr const char item_name[] = "session-key";
        constexpr const char item_label[] = "Norla Launcher sign-in key";
        constexpr const char save_error[] =
            "Norla installed, but your sign-in could not be saved. You can sign in when you open Norla.";

        constexpr std::size_t key_bytes = 32;
        constexpr std::size_t key_hex_digits = 2 * key_bytes;
        constexpr std::size_t nonce_bytes = 12;  // the GCM default IV length
        constexpr std::size_t tag_bytes = 16;
        constexpr unsigned char file_version = 0x01;
        constexpr std::size_t file_overhead = 1 + nonce_bytes + tag_bytes;  // 29 bytes around the ciphertext

        // The launcher looks the key up by this schema, so none of it may change.
        const SecretSchema* key_schema()
        {
            static const SecretSchema schema = {
                "lol.farwhist.launcher",
                SECRET_SCHEMA_NONE,
                {{item_attribute, SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
            return &schema;
        }

        // The AES-256 file key; wiped whenever it goes out of scope, whatever the path.
        struct file_key
        {
            unsigned char bytes[key_bytes] = {};
            file_key() = default;
            file_key(const file_key&) = delete;
            file_key& operator=(const file_key&) = delete;
            ~file_key() { wipe(bytes, sizeof bytes); }
        };

        int hex_value(char digit)
        {
            if (digit >= '0' && digit <= '9')
                return digit - '0';
            if (digit >= 'a' && digit <= 'f')
                return digit - 'a' + 10;
            if (digit >= 'A' && digit <= 'F')
                return digit - 'A' + 10;
            return -1;
        }

        // A stored key is usable only as exactly 64 hex digits (either case). Every character is checked
        // to be a digit: a scanf "%2hhx" reading would take " 1", "+1", "-1", "0x" or "1g" as a byte and
        // use a key the item never spelled.
        bool read_key(const char* text, file_key& key)
        {
            if (std::strlen(text) != key_hex_digits)
                return false;
            for (std::size_t i = 0; i < key_bytes; ++i)
            {
                const int high = hex_value(text[2 * i]), low = hex_value(text[2 * i + 1]);
                if (high < 0 || low < 0)
                    return false;
                key.bytes[i] = static_cast<unsigned char>(high << 4 | low);
            }
            return true;
        }

        // Draws a fresh key and stores it as a new item in the default collection.
        bool make_key(file_key& key)
        {
            if (RAND_bytes(key.bytes, sizeof key.bytes) != 1)
                return false;
            char hex[key_hex_digits + 1] = {};
            for (std::size_t i = 0; i < key_bytes; ++i)
                std::snprintf(hex + 2 * i, 3, "%02x", key.bytes[i]);
            const secret_functions& secret = secret_library();
            GError* error = nullptr;
            const gboolean stored = secret.secret_password_store_sync(key_schema(), SECRET_COLLECTION_DEFAULT,
                                                                      item_label, hex, nullptr, &error,
                                                                      item_attribute, item_name, nullptr);
            wipe(hex, sizeof hex);
            if (error)
                secret.g_error_free(error);
            return stored && !error;
        }

        void log_keyring_unavailable(const char* reason)
        {
            global_logger->write(3, "The system keyring (Secret Service) is unavailable: %s", reason);
        }

        // The key from the keyring, or a new one stored there. False leaves the user signed out; an
        // item of the wrong form is left as it is, never replaced.
        bool obtain_key(file_key& key)
        {
            // Without libsecret on the machine there is no keyring to reach, as when its service is gone.
            const secret_functions& secret = secret_library();
            if (!secret.failure.empty())
            {
                log_keyring_unavailable(secret.failure.c_str());
                return false;
            }
            GError* error = nullptr;
            gchar* stored = secret.secret_password_lookup_sync(key_schema(), nullptr, &error, item_attribute,
                                                               item_name, nullptr);
            if (error)
            {
                log_keyring_unavailable(error->message);
                secret.g_error_free(error);
                if (stored)
                    secret.secret_password_free(stored);
                return false;
            }
            if (!stored)
                return make_key(key);
            const bool usable = read_key(stored, key);
            secret.secret_password_free(stored);
            return usable;
        }

        struct cipher_context_free
        {
            void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
        };

        // version byte, nonce, AES-256-GCM ciphertext, tag; nothing when any step fails.
        std::optional<std::vector<unsigned char>> seal(const std::string& text, const file_key& key)
        {
            if (text.size() > static_cast<std::size_t>(INT_MAX) - file_overhead)
                return std::nullopt;  // the cipher counts in int
            std::vector<unsigned char> sealed(text.size() + file_overhead, 0);
            sealed[0] = file_version;
            unsigned char* const nonce = sealed.data() + 1;
            unsigned char* const body = nonce + nonce_bytes;
            unsigned char* const tag = body + text.size();
            const std::unique_ptr<EVP_CIPHER_CTX, cipher_context_free> context(EVP_CIPHER_CTX_new());
            int produced = 0, finished = 0;
            const bool sealed_well =
                context && RAND_bytes(nonce, static_cast<int>(nonce_bytes)) == 1 &&
                EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.bytes, nonce) == 1 &&
                EVP_EncryptUpdate(context.get(), body, &produced, reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size())) == 1 &&
                EVP_EncryptFinal_ex(context.get(), body + produced, &finished) == 1 &&
                EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_GET_TAG, static_cast<int>(tag_bytes), tag) == 1;
            if (!sealed_well)
                return std::nullopt;
            return sealed;
        }

        // The temporary file is synced before the rename, so sessions.dat is either the old file or
        // the whole new one, even after a crash.
        bool put_in_place(const fs::path& temporary, const fs::path& target, const std::vector<unsigned char>& sealed)
        {
            unique_fd descriptor(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (!descriptor)
                return false;  // nothing of ours to remove: O_EXCL never opens a file it did not create
            // The umask may have taken bits away from 0600; the launcher needs exactly that mode.
            bool good = ::fchmod(descriptor.get(), 0600) == 0 && write_all(descriptor.get(), sealed.data(), sealed.size()) &&
                        ::fsync(descriptor.get()) == 0;
            good = descriptor.close() && good;
            good = good && std::rename(temporary.c_str(), target.c_str()) == 0;
            if (!good)
                ::unlink(temporary.c_str());
            return good;
        }

        void write_sessions_file(const std::vector<unsigned char>& sealed)
        {
            // Checked before it is created (nothing is made through a link) and after (nothing raced in).
            const fs::path folder = checked_path(data_home() / "Norla");
            create_folders(folder);
            reject_links(folder);
            const fs::path target = checked_path(folder / "sessions.dat");
            // Not link-checked: it is opened with O_NOFOLLOW and O_EXCL.
            const fs::path temporary = folder / (".session-" + random_token() + ".tmp");
            ensure(put_in_place(temporary, target, sealed), save_error);
        }
    }

    bool save_sign_in_text(std::string& sign_in)
    {
        if (sign_in.empty())
            return false;
        std::optional<std::vector<unsigned char>> sealed;
        {
            // Key and text are wiped when this block ends, on every path, before any file work.
            const wipe_on_exit wipe_text(sign_in);
            file_key key;
            if (!obtain_key(key))
                return false;
            sealed = seal(sign_in, key);
            if (!sealed)
                return false;
        }
        write_sessions_file(*sealed);
        return true;
    }

    bool transport::save_sign_in() { return save_sign_in_text(sign_in); }
}
