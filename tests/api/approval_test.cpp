// The browser approval against the fake service: the proof key, every way a start or poll reply can
// end the approval, and what an approval leaves on the transport.
#include "api/approval.h"

#include "api/failure_text.h"

#include <gtest/gtest.h>

using testing_support::failure_text;

TEST(approval, challenge_is_the_s256_transformation)
{
    // The worked example of the proof-key standard.
    EXPECT_EQ(api::challenge_of("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    const api::proof_key one = api::make_proof_key(), two = api::make_proof_key();
    EXPECT_EQ(one.verifier.size(), 43u);
    EXPECT_EQ(one.challenge.size(), 43u);
    EXPECT_EQ(api::challenge_of(one.verifier), one.challenge);
    EXPECT_NE(one.verifier, two.verifier);
}
