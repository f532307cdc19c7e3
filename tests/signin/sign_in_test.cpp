// The sign-in saver against a real Secret Service: run through keyring_session.sh, which starts an
// unlocked gnome-keyring in a D-Bus session of its own (or, for the no_secret_service cases, none).
#include "api/http/http.h"
#include "api/http/sign_in.h"
#include "utility/failure.h"
#include "utility/logger.h"

#include "support/scratch_home.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <openssl/evp.h>

#include <csignal>
#include <linux/capability.h>
#include <optional>
#include <regex>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
    constexpr const char save_error[] =
        "Norla installed, but your sign-in could not be saved. You can sign in when you open Norla.";
    constexpr const char link_error[] = "The installation path contains a link. Use a normal folder in your home directory.";
    const std::string sample_sign_in =
        R"({"name":"Steve_1","token":"norla1_AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_AbCdEfG","uuid":"0123456789abcdef0123456789abcdef"})";
    const std::string lower_key(64, 'a');

    // The item as the launcher looks it up; written out here on its own so a change in the saver's
    // schema shows up as a failure instead of being copied along.
    const SecretSchema* launcher_schema()
    {
        static const SecretSchema schema = {
            "lol.farwhist.launcher",
            SECRET_SCHEMA_NONE,
            {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
            0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
        return &schema;
    }

    std::string take_error(GError* error)
    {
        std::string text = error ? error->message : "";
        if (error)
            g_error_free(error);
        return text;
    }

    std::optional<std::string> stored_secret()
    {
        GError* error = nullptr;
        gchar* secret = secret_password_lookup_sync(launcher_schema(), nullptr, &error, "name", "session-key", nullptr);
        EXPECT_EQ(take_error(error), "");
        if (!secret)
            return std::nullopt;
        std::string text = secret;
        secret_password_free(secret);
        return text;
    }

    void store_secret(const std::string& secret)
    {
        GError* error = nullptr;
        const gboolean stored = secret_password_store_sync(launcher_schema(), SECRET_COLLECTION_DEFAULT, "planted",
                                                           secret.c_str(), nullptr, &error, "name", "session-key",
                                                           nullptr);
        ASSERT_EQ(take_error(error), "");
        ASSERT_TRUE(stored);
    }

    void clear_item()
    {
        GError* error = nullptr;
        secret_password_clear_sync(launcher_schema(), nullptr, &error, "name", "session-key", nullptr);
        ASSERT_EQ(take_error(error), "");
    }

    // Label and collection path of every item with the attribute.
    std::vector<std::pair<std::string, std::string>> items()
    {
        GError* error = nullptr;
        GHashTable* attributes = secret_attributes_build(launcher_schema(), "name", "session-key", nullptr);
        GList* found = secret_service_search_sync(nullptr, launcher_schema(), attributes, SECRET_SEARCH_ALL, nullptr,
                                                  &error);
        g_hash_table_unref(attributes);
        EXPECT_EQ(take_error(error), "");
        std::vector<std::pair<std::string, std::string>> result;
        for (GList* at = found; at; at = at->next)
        {
            SecretItem* item = SECRET_ITEM(at->data);
            gchar* label = secret_item_get_label(item);
            const std::string path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
            result.emplace_back(label ? label : "", path.substr(0, path.rfind('/')));
            g_free(label);
        }
        g_list_free_full(found, g_object_unref);
        return result;
    }

    std::string default_collection_path()
    {
        GError* error = nullptr;
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
        EXPECT_EQ(take_error(error), "");
        if (!service)
            return "";
        SecretCollection* collection =
            secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
        g_object_unref(service);
        EXPECT_EQ(take_error(error), "");
        if (!collection)
            return "";
        std::string path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection));
        g_object_unref(collection);
        return path;
    }

    std::vector<unsigned char> bytes_of_hex(const std::string& hex)
    {
        std::vector<unsigned char> bytes;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        return bytes;
    }

    // The launcher's side: version byte, nonce as the IV, ciphertext, tag last, no additional data.
    std::optional<std::string> open_sealed(const std::string& file, const std::vector<unsigned char>& key)
    {
        if (file.size() < 29 || file[0] != '\x01' || key.size() != 32)
            return std::nullopt;
        const auto* raw = reinterpret_cast<const unsigned char*>(file.data());
        const std::size_t n = file.size() - 29;
        std::string plain(n, '\0');
        EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
        int produced = 0, finished = 0;
        std::vector<unsigned char> tag(raw + 13 + n, raw + file.size());
        const bool opened =
            EVP_DecryptInit_ex(context, EVP_aes_256_gcm(), nullptr, key.data(), raw + 1) == 1 &&
            EVP_DecryptUpdate(context, reinterpret_cast<unsigned char*>(plain.data()), &produced, raw + 13,
                              static_cast<int>(n)) == 1 &&
            EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_SET_TAG, 16, tag.data()) == 1 &&
            EVP_DecryptFinal_ex(context, reinterpret_cast<unsigned char*>(plain.data()) + produced, &finished) == 1;
        EVP_CIPHER_CTX_free(context);
        if (!opened)
            return std::nullopt;
        return plain;
    }

    std::vector<std::string> session_temporaries(const fs::path& folder)
    {
        std::vector<std::string> found;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(folder, ignored))
            if (entry.path().filename().string().starts_with(".session-"))
                found.push_back(entry.path().filename().string());
        return found;
    }

    // A scratch home, the process log captured into a file, and no key item at the start.
    class saver : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            log_path_ = home_.root() / "setup.log";
            utility::global_logger->file = std::fopen(log_path_.c_str(), "w");
            ASSERT_NE(utility::global_logger->file, nullptr);
            utility::global_logger->enabled = true;
            clear_item();
        }
        void TearDown() override
        {
            utility::global_logger->enabled = false;
            std::fclose(utility::global_logger->file);
            utility::global_logger->file = nullptr;
            clear_item();
        }

        std::string log_text()
        {
            std::fflush(utility::global_logger->file);
            return testing_support::scratch_home::read(log_path_);
        }
        fs::path sessions() const { return home_.norla() / "sessions.dat"; }

        // What the save threw: its sentence, "" when it returned (the result goes to `saved`).
        std::string save(std::string& text, bool& saved)
        {
            saved = false;
            try
            {
                saved = utility::save_sign_in_text(text);
            }
            catch (const std::exception& error)
            {
                return error.what();
            }
            return "";
        }

        testing_support::scratch_home home_;
        fs::path log_path_;
    };
}

TEST_F(saver, an_empty_sign_in_touches_nothing)
{
    fs::remove_all(home_.norla());
    std::string text;
    bool saved = true;
    EXPECT_EQ(save(text, saved), "");
    EXPECT_FALSE(saved);
    EXPECT_FALSE(fs::exists(home_.norla()));
    EXPECT_EQ(stored_secret(), std::nullopt);
    EXPECT_EQ(log_text(), "");
}

TEST_F(saver, a_first_save_makes_the_key_item_and_a_file_that_opens_with_it)
{
    fs::remove_all(home_.norla());  // the folder is created when missing
    std::string text = sample_sign_in;
    bool saved = false;
    EXPECT_EQ(save(text, saved), "");
    EXPECT_TRUE(saved);
    EXPECT_TRUE(text.empty());

    const auto secret = stored_secret();
    ASSERT_TRUE(secret.has_value());
    EXPECT_TRUE(std::regex_match(*secret, std::regex("[0-9a-f]{64}"))) << *secret;
    const auto found = items();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].first, "Norla Launcher sign-in key");
    EXPECT_EQ(found[0].second, default_collection_path());

    const std::string file = testing_support::scratch_home::read(sessions());
    EXPECT_EQ(file.size(), sample_sign_in.size() + 29);
    EXPECT_EQ(open_sealed(file, bytes_of_hex(*secret)), sample_sign_in);
    struct stat info{};
    ASSERT_EQ(stat(sessions().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_TRUE(session_temporaries(home_.norla()).empty());
    EXPECT_EQ(log_text(), "");
}

TEST_F(saver, later_saves_reuse_the_key_with_a_fresh_nonce)
{
    std::string first = sample_sign_in, second = sample_sign_in;
    bool saved = false;
    const mode_t previous = umask(0277);  // a strict umask must not take the owner's access away
    ASSERT_EQ(save(first, saved), "");
    umask(previous);
    ASSERT_TRUE(saved);
    struct stat info{};
    ASSERT_EQ(stat(sessions().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    const auto key = stored_secret();
    const std::string first_file = testing_support::scratch_home::read(sessions());
    ASSERT_EQ(save(second, saved), "");
    ASSERT_TRUE(saved);
    const std::string second_file = testing_support::scratch_home::read(sessions());

    EXPECT_EQ(stored_secret(), key);
    EXPECT_EQ(items().size(), 1u);
    ASSERT_EQ(first_file.size(), second_file.size());
    EXPECT_NE(first_file.substr(1, 12), second_file.substr(1, 12));  // nonce
    EXPECT_NE(first_file.substr(13), second_file.substr(13));        // ciphertext and tag
    EXPECT_EQ(open_sealed(second_file, bytes_of_hex(*key)), sample_sign_in);

    std::string again = sample_sign_in;
    again.clear();  // a consumed text: nothing further happens
    EXPECT_EQ(save(again, saved), "");
    EXPECT_FALSE(saved);
    EXPECT_EQ(testing_support::scratch_home::read(sessions()), second_file);
}

// A well-formed item of either letter case is the key, and is left exactly as it was.
TEST_F(saver, an_existing_well_formed_item_is_used_and_never_rewritten)
{
    const std::string keys[] = {
        "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
        "FFEEDDCCBBAA99887766554433221100FFEEDDCCBBAA99887766554433221100",
        "aBcDeF0123456789AbCdEf0123456789aBcDeF0123456789AbCdEf0123456789",
    };
    for (const std::string& key : keys)
    {
        SCOPED_TRACE(key);
        clear_item();
        store_secret(key);
        std::string text = sample_sign_in;
        bool saved = false;
        EXPECT_EQ(save(text, saved), "");
        EXPECT_TRUE(saved);
        EXPECT_EQ(stored_secret(), key);
        ASSERT_EQ(items().size(), 1u);
        EXPECT_EQ(items()[0].first, "planted");
        EXPECT_EQ(open_sealed(testing_support::scratch_home::read(sessions()), bytes_of_hex(key)), sample_sign_in);
    }
}

// Any other secret leaves the user signed out, the item untouched and no file; the forms a scanf
// "%2hhx" reading would accept are among them.
TEST_F(saver, an_unusable_item_leaves_the_user_signed_out)
{
    const std::string tail62(62, '0');
    struct row
    {
        const char* what;
        std::string secret;
    };
    const row rows[] = {
        {"63 digits", std::string(63, 'a')},
        {"65 digits", std::string(65, 'a')},
        {"empty", ""},
        {"first character not a digit", "g" + std::string(63, '0')},
        {"last character not a digit", std::string(63, '0') + "g"},
        {"space then digit", " 1" + tail62},
        {"plus sign", "+1" + tail62},
        {"minus sign", "-1" + tail62},
        {"0x prefix", "0x" + tail62},
        {"digit then letter past f", "1g" + tail62},
        {"digits padded by a trailing space", std::string(62, '0') + "1 "},
        {"non-ASCII inside", std::string(60, '0') + "\xC3\xA9" + "00"},
    };
    for (const row& r : rows)
    {
        SCOPED_TRACE(r.what);
        clear_item();
        store_secret(r.secret);
        std::string text = sample_sign_in;
        bool saved = true;
        EXPECT_EQ(save(text, saved), "");
        EXPECT_FALSE(saved);
        EXPECT_TRUE(text.empty());
        EXPECT_EQ(stored_secret(), r.secret);
        EXPECT_EQ(items().size(), 1u);
        EXPECT_FALSE(fs::exists(sessions()));
    }
    EXPECT_EQ(log_text(), "");
}

// Once the text is encrypted the file must be written: each way it can't be throws the sentence,
// keeps an earlier file and leaves no temporary behind, while the new key stays for next time.
TEST_F(saver, a_sign_in_file_that_cannot_be_written_throws_the_sentence)
{
    struct row
    {
        const char* what;
        std::function<fs::path()> arrange;  // gives the setup folder in use
        std::function<void()> undo;
        bool earlier_file;
    };
    rlimit previous_limit{};
    void (*previous_handler)(int) = SIG_DFL;
    const row rows[] = {
        {"a folder in the way of sessions.dat",
         [&] {
             testing_support::scratch_home::write(sessions() / "inside", "kept");
             return home_.norla();
         },
         [] {}, false},
        {"a write cut short by the file size limit",
         [&] {
             testing_support::scratch_home::write(sessions(), "earlier");
             getrlimit(RLIMIT_FSIZE, &previous_limit);
             rlimit small = previous_limit;
             small.rlim_cur = 64;  // fewer bytes than the sealed sign-in
             previous_handler = std::signal(SIGXFSZ, SIG_IGN);
             setrlimit(RLIMIT_FSIZE, &small);
             return home_.norla();
         },
         [&] {
             setrlimit(RLIMIT_FSIZE, &previous_limit);
             std::signal(SIGXFSZ, previous_handler);
         },
         true},
        {"a temporary name past the path limit",
         [&] {
             // <data>/Norla/sessions.dat still fits in PATH_MAX, the longer temporary name does not.
             constexpr std::size_t data_length = 4054;  // <data>/Norla is then 4060 bytes long
             fs::path data = home_.root() / "long";
             while (data.string().size() + 2 * 201 < data_length)
                 data /= std::string(200, 'd');
             data /= std::string(data_length - data.string().size() - 1, 'e');
             setenv("XDG_DATA_HOME", data.c_str(), 1);
             testing_support::scratch_home::write(data / "Norla" / "sessions.dat", "earlier");
             return data / "Norla";
         },
         [] {}, true},
    };
    for (const row& r : rows)
    {
        SCOPED_TRACE(r.what);
        setenv("XDG_DATA_HOME", home_.data().c_str(), 1);
        fs::remove_all(sessions());
        const fs::path folder = r.arrange();
        std::string text = sample_sign_in;
        bool saved = true;
        const std::string sentence = save(text, saved);
        r.undo();
        EXPECT_EQ(sentence, save_error);
        EXPECT_FALSE(saved);
        EXPECT_TRUE(text.empty());
        if (r.earlier_file)
            EXPECT_EQ(testing_support::scratch_home::read(folder / "sessions.dat"), "earlier");
        else
            EXPECT_TRUE(fs::exists(folder / "sessions.dat" / "inside"));
        EXPECT_TRUE(session_temporaries(folder).empty());
        EXPECT_TRUE(stored_secret().has_value());
    }
    setenv("XDG_DATA_HOME", home_.data().c_str(), 1);
}

// Root writes into any folder, and the keyring's bus admits only its own user, so dropping to another
// user is no way out here: this thread gives up the right to bypass file permissions instead, for as
// long as the object lives. Capabilities belong to a thread, so the bus's own threads keep theirs.
class without_permission_bypass
{
public:
    without_permission_bypass()
    {
        if (syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        dropped_ = syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~without_permission_bypass()
    {
        if (dropped_)
            syscall(SYS_capset, &header_, saved_);
    }
    without_permission_bypass(const without_permission_bypass&) = delete;
    without_permission_bypass& operator=(const without_permission_bypass&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2] = {};
    bool dropped_ = false;
};

TEST_F(saver, an_unwritable_folder_throws_the_sentence)
{
    testing_support::scratch_home::write(sessions(), "earlier");
    fs::permissions(home_.norla(), fs::perms(0555));
    std::string text = sample_sign_in;
    bool saved = true;
    std::string sentence;
    {
        const without_permission_bypass as_a_user;
        sentence = save(text, saved);
    }
    fs::permissions(home_.norla(), fs::perms(0755));
    EXPECT_EQ(sentence, save_error);
    EXPECT_FALSE(saved);
    EXPECT_TRUE(text.empty());
    EXPECT_TRUE(session_temporaries(home_.norla()).empty());
    EXPECT_EQ(testing_support::scratch_home::read(sessions()), "earlier");
}

TEST_F(saver, links_on_the_way_to_the_file_are_refused)
{
    fs::create_directories(home_.root() / "elsewhere");
    struct row
    {
        const char* what;
        fs::path link, target;
        bool user_owned;
        std::string sentence;
    };
    const bool root = geteuid() == 0;
    const row rows[] = {
        {"user link at the setup folder", home_.norla(), home_.root() / "elsewhere", true, link_error},
        {"user link at sessions.dat", sessions(), home_.root() / "elsewhere" / "stolen", true, link_error},
        {"root-owned link at the setup folder", home_.norla(), home_.root() / "elsewhere", false, ""},
    };
    for (const row& r : rows)
    {
        SCOPED_TRACE(r.what);
        if (!r.user_owned && !root)
            continue;  // only root can make a link owned by user id 0
        fs::remove_all(home_.norla());
        fs::create_directories(home_.norla().parent_path());
        if (r.link == sessions())
            fs::create_directories(home_.norla());
        fs::create_symlink(r.target, r.link);
        if (r.user_owned && root)
        {
            ASSERT_EQ(lchown(r.link.c_str(), 65534, 65534), 0);
        }
        std::string text = sample_sign_in;
        bool saved = false;
        EXPECT_EQ(save(text, saved), r.sentence);
        EXPECT_EQ(saved, r.sentence.empty());
        EXPECT_TRUE(text.empty());
        EXPECT_EQ(fs::exists(home_.root() / "elsewhere" / "sessions.dat"), r.sentence.empty());
        EXPECT_FALSE(fs::exists(home_.root() / "elsewhere" / "stolen"));
        EXPECT_TRUE(session_temporaries(home_.root() / "elsewhere").empty());
        fs::remove(r.link);
        fs::remove(home_.root() / "elsewhere" / "sessions.dat");
    }
}

// The install driver's call: the transport's own sign-in text is consumed, the file written.
TEST_F(saver, the_transport_saves_its_own_sign_in)
{
    std::atomic<bool> cancel{false};
    utility::transport session(cancel);
    session.sign_in = sample_sign_in;
    EXPECT_TRUE(session.save_sign_in());
    EXPECT_TRUE(session.sign_in.empty());
    EXPECT_FALSE(session.save_sign_in());  // nothing left to save
    const auto key = stored_secret();
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(open_sealed(testing_support::scratch_home::read(sessions()), bytes_of_hex(*key)), sample_sign_in);
}

// Run by keyring_session.sh on a bus without a Secret Service, and with no bus at all.
TEST(no_secret_service, an_unreachable_keyring_leaves_the_user_signed_out_with_one_warning)
{
    testing_support::scratch_home home;
    const fs::path log_path = home.root() / "setup.log";
    utility::global_logger->file = std::fopen(log_path.c_str(), "w");
    ASSERT_NE(utility::global_logger->file, nullptr);
    utility::global_logger->enabled = true;

    std::string text = sample_sign_in;
    bool saved = true;
    EXPECT_NO_THROW(saved = utility::save_sign_in_text(text));
    EXPECT_FALSE(saved);
    EXPECT_TRUE(text.empty());
    EXPECT_FALSE(fs::exists(home.norla() / "sessions.dat"));

    utility::global_logger->enabled = false;
    std::fclose(utility::global_logger->file);
    utility::global_logger->file = nullptr;
    const std::string log = testing_support::scratch_home::read(log_path);
    EXPECT_TRUE(std::regex_match(log, std::regex(R"( \[ \d\d:\d\d:\d\d \] \[ tid:\d+ \] \[ warning \] )"
                                                 R"(The system keyring \(Secret Service\) is unavailable: [^\n]+\n)")))
        << log;
}
