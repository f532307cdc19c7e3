// The install screen's rules: the code's form and hints, the order in which Install refuses and
// the free-space thresholds, the footnote.
#include "draw/screens/install_rules.h"
#include "draw/window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
    // The rejected list pins the edges of the allowed ranges: '/' and ':' sit just outside the
    // digits, '@' and '[' just outside the capitals, '`' just after the underscore. The values
    // above 0x7F show that the filter has to judge the whole number: 0x0130 cut to one byte would
    // be 0x30, the digit '0', and would pass.
    TEST(code_filter, keeps_digits_capitals_and_underscore_only)
    {
        const std::string kept = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_";
        // The cast to unsigned char keeps a signed char from being sign-extended on its way to the
        // wider parameter.
        for (char c : kept)
            EXPECT_TRUE(draw::code_char_allowed(static_cast<unsigned char>(c))) << c;
        // Lower case arrives raised by the field; anything else is dropped, pasted or typed.
        for (unsigned c : {unsigned('a'), unsigned('z'), unsigned('-'), unsigned(' '), unsigned('\t'), unsigned('@'),
                           unsigned('['), unsigned('`'), unsigned('/'), unsigned(':'), 0xC5u, 0x0130u, 0xFF21u})
            EXPECT_FALSE(draw::code_char_allowed(c)) << c;
    }

    // One row of the code_state table: a code, its age since the last edit, and the state and hint
    // that must come out.
    struct code_case
    {
        const char* code;
        // Seconds since the last edit, added to the fixed edit time in the loop to make "now".
        double since_edit;
        draw::code_state expected;
        const char* hint;
        // Selects the expected colour as well as the expected flag.
        bool wrong;
    };

    // An empty code skips the delay and is empty even at 0.0 s. Other codes stay checking until
    // 0.65 s, whatever their length; then length decides. "ABCD" is checking at 0.64 and wrong at
    // 0.65, while "ABCDE" is checking at 0.1 and accepted at 1.0.
    TEST(code_state, follows_length_and_the_check_delay)
    {
        static const code_case cases[] = {
            {"", 0.0, draw::code_state::empty, "Leave it empty to start with Norla\u2019s recommended setup.", false},
            {"", 10.0, draw::code_state::empty, "Leave it empty to start with Norla\u2019s recommended setup.", false},
            {"ABCD", 0.0, draw::code_state::checking, "Checking the code\u2026", false},
            {"ABCD", 0.64, draw::code_state::checking, "Checking the code\u2026", false},
            {"ABCD", 0.65, draw::code_state::wrong, "No setup uses that code. Check it, or leave it empty.", true},
            {"A", 3.0, draw::code_state::wrong, "No setup uses that code. Check it, or leave it empty.", true},
            {"ABCDE", 0.1, draw::code_state::checking, "Checking the code\u2026", false},
            {"ABCDE", 1.0, draw::code_state::accepted,
             "Setup can\u2019t add codes yet. Add it in Norla once you\u2019re signed in.", false},
            {"ABCDEFGHIJKLMNOP", 1.0, draw::code_state::accepted,
             "Setup can\u2019t add codes yet. Add it in Norla once you\u2019re signed in.", false},
        };
        for (std::size_t i = 0; i < std::size(cases); ++i)
        {
            // judge_code takes two absolute times, so rounding of the sum matters to the row that
            // lies exactly on 0.65; another base can round it the other way.
            const double edited = 100.0;
            const draw::code_state state = draw::judge_code(cases[i].code, edited + cases[i].since_edit, edited);
            EXPECT_EQ(state, cases[i].expected) << "case " << i;
            // The hint comes from the judged state, not the expected one, so a wrong state usually
            // fails the hint checks of the same case too.
            const draw::code_hint hint = draw::hint_for(state);
            EXPECT_STREQ(hint.text, cases[i].hint) << "case " << i;
            EXPECT_EQ(hint.wrong, cases[i].wrong) << "case " << i;
            EXPECT_EQ(hint.colour, cases[i].wrong ? 0xffa09cffu : 0xff8f8080u) << "case " << i;
        }
    }

    struct install_case
    {
        bool terms;
        // Negative means the free space is unknown.
        std::int64_t free_mib;
        const char* code;
        draw::install_refusal expected;
    };

    // check_install takes no time, so a code of one to four characters is refused even while the
    // field still reads as checking. Rows with several faults fix the order: 199 MiB with "AB"
    // gives space, and 200 MiB with "AB" gives code.
    TEST(install_refusal, checks_terms_then_space_then_code)
    {
        using draw::install_refusal;
        static const install_case cases[] = {
            {false, 0, "AB", install_refusal::terms},     // everything wrong: the terms come first
            {false, -1, "", install_refusal::terms},
            {true, 199, "AB", install_refusal::space},    // then the space
            {true, 0, "", install_refusal::space},
            {true, 200, "AB", install_refusal::code},     // then a code too short
            {true, -1, "ABCD", install_refusal::code},
            {true, 200, "", install_refusal::none},
            {true, -1, "ABCDE", install_refusal::none},   // unknown space never blocks; 5 characters pass
            {true, 1 << 20, "ABCDEFGHIJKLMNOP", install_refusal::none},
        };
        for (std::size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(draw::check_install(cases[i].terms, cases[i].free_mib, cases[i].code), cases[i].expected)
                << "case " << i;

        EXPECT_STREQ(draw::refusal_toast(install_refusal::terms),
                     "Agree to the Terms of Service and Privacy Policy to install Norla.");
        EXPECT_STREQ(draw::refusal_toast(install_refusal::space), "Pick a drive with more free space.");
        EXPECT_STREQ(draw::refusal_toast(install_refusal::code), "That code doesn\u2019t work. Fix it or leave it empty.");
        // No refusal gives a null pointer, not an empty string, so callers must test it before
        // making a std::string of it.
        EXPECT_EQ(draw::refusal_toast(install_refusal::none), nullptr);
    }

    // An empty result means no problem line. The 200 MiB limit is itself enough, and negative
    // values down to INT64_MIN count as unknown and stay silent. With 5 MiB free and a folder
    // error, both apply and only the error is returned.
    TEST(folder_problem, warns_from_0_to_199_mib_and_prefers_the_folder_error)
    {
        struct problem_case
        {
            const char* error;
            std::int64_t free_mib;
            const char* expected;
        };
        static const problem_case cases[] = {
            {"", 0, "Only 0 MB free on this drive. Free at least 200 MB, or pick another drive."},
            {"", 199, "Only 199 MB free on this drive. Free at least 200 MB, or pick another drive."},
            {"", 200, ""},
            {"", -1, ""},
            {"", INT64_MIN, ""},
            {"Choose a folder, not a file.", 5, "Choose a folder, not a file."},
            {"Choose a folder, not a file.", -1, "Choose a folder, not a file."},
        };
        for (std::size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(draw::folder_problem(cases[i].error, cases[i].free_mib), cases[i].expected) << "case " << i;
    }

    // The state is a plain int, so a value without a name can arrive; the row with 7 requires no
    // footnote for it.
    TEST(footnote, follows_what_the_version_query_learned)
    {
        struct footnote_case
        {
            int ask_state;
            const char* expected;  // null: no footnote
        };
        static const footnote_case cases[] = {
            {draw::ask_unanswered, nullptr},
            {draw::ask_offered, "No account needed to install. You sign in when you first play."},
            {draw::ask_none, "Setup shows a code to type on the Norla website."},
            {draw::ask_failed, nullptr},
            {7, nullptr},
        };
        for (std::size_t i = 0; i < std::size(cases); ++i)
        {
            const char* text = draw::footnote_for(cases[i].ask_state);
            // The branch follows the expected value: if a text is due and null comes back,
            // EXPECT_STREQ reports a mismatch without reading through the pointer.
            if (cases[i].expected)
                EXPECT_STREQ(text, cases[i].expected) << "case " << i;
            else
                EXPECT_EQ(text, nullptr) << "case " << i;
        }
    }
}
