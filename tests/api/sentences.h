// The sentences the installation road shows the user, spelled once for all the tests of this area.
#pragma once

namespace sentence
{
    // Shared by a set cancel flag and an expired session, so the text alone doesn't tell a test
    // which of the two ended the request.
    inline constexpr char canceled[] = "Installation canceled or timed out. You can try again.";
    // For a download answered with a status other than 200, redirects included; JSON requests use
    // the account sentence instead.
    inline constexpr char unavailable[] = "The download is unavailable. Check your beta access and try again.";
    // Belongs to status 429, whatever the body says.
    inline constexpr char limited[] = "The service is temporarily limiting requests. Please wait before trying again.";
    inline constexpr char app_key[] = "This Setup build has a missing or revoked app key. Download the current installer.";
    inline constexpr char account[] = "The account request failed. Reopen Setup and check your beta access.";
    // The reply had an accepted status, but its body is not a single JSON object.
    inline constexpr char invalid_reply[] = "The service sent invalid release information.";
    inline constexpr char no_connection[] = "Couldn't connect. Check your internet connection.";
    inline constexpr char file_not_created[] = "Could not create the download file.";
    inline constexpr char disk_full[] = "The download could not be saved. Check free disk space.";

    // The release is no JSON object at all, for example null. An empty object gets the next
    // sentence instead.
    inline constexpr char no_release[] = "No compatible release has been published yet.";
    // Covers both kind and state, missing or with another value.
    inline constexpr char bad_information[] = "Invalid release information.";
    inline constexpr char bad_version[] = "Invalid release version.";
    inline constexpr char other_platform[] = "The server offered a launcher for another platform.";
    // Also given for a malformed sha256, even when the url repeats that digest exactly.
    inline constexpr char bad_address[] = "Invalid release address.";
    // Covers a wrong JSON type as well as a number out of range.
    inline constexpr char bad_size[] = "Invalid release size.";

    inline constexpr char bad_start[] = "Invalid installer approval.";
    inline constexpr char bad_token[] = "Invalid installation approval.";
    inline constexpr char bad_sign_in[] = "The saved sign-in response was invalid.";
    inline constexpr char declined[] = "Installation was declined in your browser.";
    inline constexpr char expired[] = "Approval expired. Click Install Norla to start again.";
    inline constexpr char no_browser[] = "Setup could not open your browser.";

    inline constexpr char no_room[] = "Free at least 200 MB before installing Norla.";
    inline constexpr char not_placed[] = "Could not install Norla in your user folder.";
    inline constexpr char sign_in_not_saved[] =
        "Norla installed, but your sign-in could not be saved. You can sign in when you open Norla.";
}
