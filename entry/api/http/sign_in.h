// Keeping the sign-in from the browser approval for the installed launcher: the text is encrypted
// into <data>/Norla/sessions.dat under a 32-byte file key that lives in the Secret Service keyring.
#pragma once

#include <string>

namespace utility
{
    // Consumes the sign-in text: once found non-empty it is wiped on every path, before any file work.
    // Returns true when sessions.dat was written, false when the user simply stays signed out (no
    // sign-in, keyring unreachable or holding an unusable key, encryption failed). Throws once the
    // text is encrypted and the file can't be put in place: failure with "Norla installed, but your
    // sign-in could not be saved. ..." (or the link / randomness sentence), or the file-system error
    // when <data>/Norla can't be created. The launcher files are in place by then, so the caller
    // fails the job with that text and leaves the installation as it is.
    // utility::transport::save_sign_in is this function on the transport's sign-in text.
    bool save_sign_in_text(std::string& sign_in);
}
