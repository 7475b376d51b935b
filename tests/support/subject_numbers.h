// Two subject records compared number by number, each difference failing the calling test with
// the field's name. Compare with fx::SubjectInfo{} for the numbers of "no subject found".
#pragma once

#include "fx/frame.h"

#include <gtest/gtest.h>

namespace subjecttest {

inline void expectSameNumbers(const fx::SubjectInfo& a, const fx::SubjectInfo& b,
                              const char* what) {
    EXPECT_EQ(a.hasPerson, b.hasPerson) << what;
    EXPECT_EQ(a.hasFace, b.hasFace) << what;
    EXPECT_EQ(a.inputHasAlpha, b.inputHasAlpha) << what;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(a.box[i], b.box[i]) << what << " box " << i;
        EXPECT_EQ(a.face[i], b.face[i]) << what << " face " << i;
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(a.head[i], b.head[i]) << what << " head " << i;
        EXPECT_EQ(a.personLum[i], b.personLum[i]) << what << " personLum " << i;
        EXPECT_EQ(a.frameLum[i], b.frameLum[i]) << what << " frameLum " << i;
    }
}

} // namespace subjecttest
