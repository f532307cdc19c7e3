/*
 * Checks download verification on files in a scratch folder: hex text, SHA-256 contexts, streamed
 * file digests, and the full check of size, then digest, then header. The reference digest hashes
 * the same bytes in one call, so the streamed reads are compared with a second path through
 * OpenSSL. A sample executable is built in memory, changed and written out, and verify_outcome
 * turns the result into one string to compare. Published digest and size are worked out after the
 * file is changed, so a case that leaves them alone gets past those checks and is judged by its
 * header.
 */
#include "utility/verify.h"

#include "core/child_process.h"
#include "support/scratch_home.h"
#include "utility/failure.h"
#include "utility/file_io.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cctype>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace fs = std::filesystem;
using testing_support::scratch_home;

namespace
{
    // Digest of the bytes hashed in one piece, the reference for the streamed file digest.
    std::string one_piece_digest(const std::string& bytes)
    {
        // EVP_MAX_MD_SIZE is room for the largest digest EVP can write; the length check below
        // confirms that SHA-256 filled just the first 32 bytes.
        unsigned char digest[EVP_MAX_MD_SIZE] = {};
        unsigned int length = 0;
        EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr), 1);
        EXPECT_EQ(length, 32u);
        return utility::to_hex(digest);
    }

    // Bytes that vary with position, so a dropped or repeated block changes the digest.
    std::string patterned(std::size_t size)
    {
        std::string bytes(size, '\0');
        // 65536 * 131 is a multiple of 256, so without the second term every 64 KiB block would be
        // identical and a swapped or repeated one would go unnoticed. With it, offset 0 holds 0
        // and offset 65536 holds 1.
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 131 + i / 65536) & 0xFF);
        return bytes;
    }

    // A file that passes every check: a 64-bit little-endian x86-64 executable header and a body.
    std::string good_elf(std::size_t size = 200)
    {
        // The size must be at least 20: the header replaces the first 20 bytes in place, and a
        // shorter string would grow to 20 and no longer have the size asked for.
        std::string bytes = patterned(size);
        const unsigned char header[20] = {0x7F, 'E', 'L', 'F', 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 62, 0};
        bytes.replace(0, sizeof header, reinterpret_cast<const char*>(header), sizeof header);
        return bytes;
    }

    // Hex digits 0 to 9 stay as they are and only a to f change. The cast to unsigned char is
    // needed because std::toupper is undefined for negative values other than EOF.
    std::string upper(std::string text)
    {
        for (char& c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    }

    // The file opened as the download is: for reading and writing.
    utility::unique_fd descriptor_of(const fs::path& path)
    {
        utility::unique_fd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
        EXPECT_TRUE(fd) << path;
        return fd;
    }

    // The sentence the verification threw, or "passed"; by path or through a descriptor.
    template <class File>
    std::string verify_outcome(const File& path, const std::string& digest, std::uint64_t size)
    {
        // Only utility::failure becomes text; any other exception, such as the filesystem_error
        // for a missing path, goes on to the caller. That is why the missing-file test calls
        // verify_download itself.
        try
        {
            utility::verify_download(path, digest, size);
            return "passed";
        }
        catch (const utility::failure& error)
        {
            return error.what();
        }
    }

    // Compared as whole sentences, so rewording a message in the verification means changing it
    // here too.
    constexpr char incomplete[] = "The download was incomplete.";
    constexpr char mismatch[] = "The download did not pass verification. It was not installed.";
    constexpr char not_executable[] = "A 64-bit Linux executable is required.";
}

TEST(to_hex, writes_lower_case_high_nibble_first)
{
    // Byte i lands at characters 2i and 2i + 1: byte 5 at 10, byte 31 at 62. 0x01 must give "01",
    // since a dropped leading zero would shift all the text after it.
    unsigned char digest[32] = {};
    EXPECT_EQ(utility::to_hex(digest), std::string(64, '0'));
    digest[5] = 0xAB;
    digest[0] = 0x01;
    digest[31] = 0xF0;
    const std::string text = utility::to_hex(digest);
    EXPECT_EQ(text.substr(0, 2), "01");
    EXPECT_EQ(text.substr(10, 2), "ab");
    EXPECT_EQ(text.substr(62, 2), "f0");
    EXPECT_EQ(text.size(), 64u);
}

TEST(new_sha256, gives_a_context_ready_for_sha256)
{
    const utility::sha256_context context = utility::new_sha256();
    ASSERT_TRUE(context);
    // No init call comes first: the context must arrive already set up for SHA-256, or this update
    // fails.
    ASSERT_EQ(EVP_DigestUpdate(context.get(), "abc", 3), 1);
    unsigned char digest[32] = {};
    unsigned int length = 0;
    ASSERT_EQ(EVP_DigestFinal_ex(context.get(), digest, &length), 1);
    EXPECT_EQ(utility::to_hex(digest), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(sha256_file, equals_the_digest_of_the_bytes_in_one_piece)
{
    // Around the block size: the final short (or empty) read must add nothing and lose nothing.
    const std::size_t sizes[] = {0, 1, 3, 65535, 65536, 65537, 2 * 65536, 3 * 65536 + 17};
    scratch_home home;
    for (const std::size_t size : sizes)
    {
        SCOPED_TRACE(size);
        // The same path is written again for each size, so each round also relies on the write
        // replacing the earlier contents.
        const std::string bytes = patterned(size);
        const fs::path file = home.root() / "download";
        scratch_home::write(file, bytes);
        EXPECT_EQ(utility::sha256_file(file), one_piece_digest(bytes));
    }
    // Compared with a literal instead of one_piece_digest, so a mistake shared by both ways of
    // hashing cannot pass here.
    scratch_home::write(home.root() / "empty", "");
    EXPECT_EQ(utility::sha256_file(home.root() / "empty"),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(sha256_file, unreadable_files_give_their_sentences)
{
    scratch_home home;
    fs::create_directories(home.root() / "folder");
    struct case_row
    {
        const char* name;
        fs::path path;
        const char* sentence;
    };
    // The two sentences tell a file that cannot be opened from one that opens but cannot be read.
    const case_row cases[] = {
        {"missing", home.root() / "missing", "Could not verify the downloaded file."},
        // A folder opens for reading but every read fails.
        {"folder", home.root() / "folder", "The downloaded file could not be read."},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.name);
        try
        {
            utility::sha256_file(row.path);
            // Reached only when nothing was thrown; without it a call that returned a digest would
            // pass unnoticed.
            ADD_FAILURE() << "no exception";
        }
        catch (const utility::failure& error)
        {
            EXPECT_STREQ(error.what(), row.sentence);
        }
    }
}

TEST(verify_download, checks_size_then_digest_then_header)
{
    // One row changes the file, what is published about it, or both. Rows that break two things at
    // once pin the order of the checks, because the sentence shows which one spoke first.
    struct case_row
    {
        const char* name;
        std::function<void(std::string&)> change_file;  // applied to a good file
        std::function<void(std::string& digest, std::uint64_t& size)> change_published;
        const char* expected;
    };
    const auto set_byte = [](std::size_t at, unsigned char value) {
        // The inner lambda must capture by copy: it runs long after set_byte has returned and its
        // parameters are gone.
        return [=](std::string& bytes) { bytes[at] = static_cast<char>(value); };
    };
    const auto keep_file = [](std::string&) {};
    const auto keep_published = [](std::string&, std::uint64_t&) {};
    // The size check also sets a minimum: 64 bytes pass, while 63 are incomplete even when the
    // published size agrees. Rows that expect not_executable keep a matching size and digest,
    // since otherwise an earlier check would answer. For "wrong size wins", the file has 200 bytes
    // and 205 are published, so neither its digest nor its header is reached.
    const case_row cases[] = {
        {"executable", keep_file, keep_published, "passed"},
        {"position-independent executable", set_byte(16, 3), keep_published, "passed"},
        {"other header fields ignored",
         [](std::string& bytes) { bytes[6] = 9, bytes[7] = 3, bytes[24] = 0x55, bytes[63] = 0x7F; }, keep_published,
         "passed"},
        {"exactly 64 bytes", [](std::string& bytes) { bytes.resize(64); }, keep_published, "passed"},
        {"published size 63 with a matching 63-byte file", [](std::string& bytes) { bytes.resize(63); },
         keep_published, incomplete},
        {"file one byte longer than published", [](std::string& bytes) { bytes.push_back('x'); },
         [](std::string&, std::uint64_t& size) { size -= 1; }, incomplete},
        {"file one byte shorter than published", keep_file,
         [](std::string&, std::uint64_t& size) { size += 1; }, incomplete},
        {"published size zero", keep_file, [](std::string&, std::uint64_t& size) { size = 0; }, incomplete},
        {"wrong size wins over wrong digest and header", set_byte(4, 1),
         [](std::string& digest, std::uint64_t& size) { digest = "0", size += 5; }, incomplete},
        {"digest in upper case", keep_file, [](std::string& digest, std::uint64_t&) { digest = upper(digest); },
         mismatch},
        {"digest of other bytes", keep_file,
         [](std::string& digest, std::uint64_t&) { digest[0] = digest[0] == 'a' ? 'b' : 'a'; }, mismatch},
        {"digest cut short", keep_file, [](std::string& digest, std::uint64_t&) { digest.pop_back(); }, mismatch},
        {"digest with a trailing line feed", keep_file, [](std::string& digest, std::uint64_t&) { digest += '\n'; },
         mismatch},
        {"empty digest", keep_file, [](std::string& digest, std::uint64_t&) { digest.clear(); }, mismatch},
        {"wrong digest wins over wrong header", set_byte(18, 183),
         [](std::string& digest, std::uint64_t&) { digest = std::string(64, '0'); }, mismatch},
        {"bad magic", set_byte(1, 'e'), keep_published, not_executable},
        {"no magic at all", [](std::string& bytes) { bytes.replace(0, 4, "#!/b"); }, keep_published, not_executable},
        {"32-bit class", set_byte(4, 1), keep_published, not_executable},
        {"no class", set_byte(4, 0), keep_published, not_executable},
        {"big-endian", set_byte(5, 2), keep_published, not_executable},
        {"relocatable object", set_byte(16, 1), keep_published, not_executable},
        {"core dump", set_byte(16, 4), keep_published, not_executable},
        {"type with a high byte", set_byte(17, 1), keep_published, not_executable},
        {"64-bit ARM", set_byte(18, 183), keep_published, not_executable},
        {"32-bit x86 machine", set_byte(18, 3), keep_published, not_executable},
        {"machine written big-endian", [](std::string& bytes) { bytes[18] = 0, bytes[19] = 62; }, keep_published,
         not_executable},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        const case_row& row = cases[i];
        SCOPED_TRACE(testing::Message() << "case " << i << ": " << row.name);
        scratch_home home;
        std::string bytes = good_elf();
        row.change_file(bytes);
        // Taken after change_file and before change_published: the first makes the digest and size
        // fit the changed bytes, the second then spoils them on purpose.
        std::string digest = one_piece_digest(bytes);
        std::uint64_t size = bytes.size();
        row.change_published(digest, size);
        const fs::path file = home.root() / ".download-x.tmp";
        scratch_home::write(file, bytes);

        EXPECT_EQ(verify_outcome(file, digest, size), row.expected);
        // The temporary descriptor stays open until the whole call has finished, so the number
        // passed on is valid throughout.
        EXPECT_EQ(verify_outcome(descriptor_of(file).get(), digest, size), row.expected) << "through the descriptor";
        // The descriptor was opened for writing too, so the open mode would not have stopped a
        // change to the file.
        EXPECT_EQ(scratch_home::read(file), bytes) << "the file must never be changed";
    }
}

TEST(verify_download, a_missing_file_fails_with_the_library_error)
{
    scratch_home home;
    try
    {
        // The path form asks for the size before it opens anything, so a missing file ends in the
        // standard library's exception and never reaches the digest sentence. The digest and size
        // given here play no part.
        utility::verify_download(home.root() / "missing", std::string(64, '0'), 100);
        ADD_FAILURE() << "no exception";
    }
    catch (const fs::filesystem_error& error)
    {
        // This is libstdc++'s wording; another standard library may phrase it differently.
        EXPECT_NE(std::string(error.what()).find("cannot get file size"), std::string::npos) << error.what();
    }
}

TEST(verify_download, a_large_file_across_many_blocks_passes)
{
    scratch_home home;
    // 327803 bytes: five full 64 KiB blocks and a short last one of 123.
    const std::string bytes = good_elf(5 * 65536 + 123);
    const fs::path file = home.root() / "large";
    scratch_home::write(file, bytes);
    EXPECT_EQ(verify_outcome(file, one_piece_digest(bytes), bytes.size()), "passed");
}

TEST(verify_download, an_unreadable_file_cannot_be_verified)
{
    scratch_home home;
    const std::string bytes = good_elf();
    const fs::path file = home.root() / ".download-x.tmp";
    scratch_home::write(file, bytes);
    // Reading the size needs only search permission on the folders, so it still works with no
    // permissions on the file; opening it is what fails. The root must be opened up to 0755, or
    // the other user could not reach the file at all.
    fs::permissions(file, fs::perms::none);
    fs::permissions(home.root(), fs::perms(0755));  // the scratch root starts private to its owner
    // Root reads anything; the product runs as a normal user, so the check does too.
    const std::string outcome = testing_support::run_as_nobody([&]() -> std::string {
        // An empty string stands for the expected result, and anything else carries the sentence
        // that came instead, so the comparison below prints it on failure.
        const std::string result = verify_outcome(file, one_piece_digest(bytes), bytes.size());
        return result == "Could not verify the downloaded file." ? "" : "gave \"" + result + "\"";
    });
    EXPECT_EQ(outcome, "");
}

// The file written is the file checked: its folder's path may lead elsewhere by now, and the
// descriptor's position after the download's writes does not matter.
TEST(verify_download, the_descriptor_form_checks_the_open_file_wherever_its_path_leads)
{
    scratch_home home;
    const std::string bytes = good_elf(3 * 65536 + 5);
    const fs::path file = home.root() / "Norla" / ".download-x.tmp";
    fs::create_directories(file.parent_path());
    scratch_home::write(file, bytes);
    const utility::unique_fd fd = descriptor_of(file);
    // Leaves the position at the end, where a check that read on from there would find no bytes
    // and report a mismatch.
    ASSERT_EQ(::lseek(fd.get(), 0, SEEK_END), static_cast<off_t>(bytes.size()));
    // The descriptor follows the file into "moved", while the old path now leads to a new file
    // with other contents. A check that went back to the path would fail on its size.
    fs::rename(home.root() / "Norla", home.root() / "moved");
    fs::create_directories(file.parent_path());
    scratch_home::write(file, "something else under the old name");

    EXPECT_EQ(verify_outcome(fd.get(), one_piece_digest(bytes), bytes.size()), "passed");
    // The verification has just read through this same descriptor, so a second full digest shows
    // that earlier reads do not matter either.
    EXPECT_EQ(utility::sha256_file(fd.get()), one_piece_digest(bytes));
    // A bad descriptor gives the verification's own sentence, unlike a missing path, which gives a
    // filesystem_error.
    EXPECT_EQ(verify_outcome(-1, one_piece_digest(bytes), bytes.size()), "Could not verify the downloaded file.");
}
