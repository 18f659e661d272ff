/*
 * Checks two pieces of the runtime: a set of enum values stored as bits indexed by each value's
 * ordinal, with union, difference, intersection and subset operators, and the class name and
 * ancestry reported through a TObject reference.
 */
#include <gtest/gtest.h>

#include "platform/runtime/System.h"

using namespace plat;

namespace {
enum class TColorKind { ckRed, ckGreen, ckBlue, ckLast = 63 };
class TSample : public TObject {};
} // namespace

TEST(SetTemplate, membershipAndAlgebraFollowOrdinals) {
    using S = Set<TColorKind>;
    S a{TColorKind::ckRed, TColorKind::ckBlue};
    // ckLast's ordinal is 63, so the set has to keep bit 63 as well as the low ordinals.
    S b{TColorKind::ckBlue, TColorKind::ckLast};
    EXPECT_TRUE(a.Contains(TColorKind::ckRed));
    EXPECT_FALSE(a.Contains(TColorKind::ckGreen));
    EXPECT_EQ(a + b, (S{TColorKind::ckRed, TColorKind::ckBlue, TColorKind::ckLast}));
    EXPECT_EQ(a - b, S{TColorKind::ckRed});
    EXPECT_EQ(a * b, S{TColorKind::ckBlue});
    EXPECT_TRUE(S{TColorKind::ckBlue} <= a);
    EXPECT_FALSE(b <= a);
    // ckRed has ordinal 0 and ckBlue ordinal 2, so bits 0 and 2 are set: 0b101.
    EXPECT_EQ(a.Bits(), 0b101u);
    EXPECT_EQ(S::FromBits(0b101), a);
}

TEST(TObjectClassName, isTheUnqualifiedClassName) {
    TSample s;
    const TObject& o = s;
    EXPECT_EQ(o.ClassName(), "TSample");
    EXPECT_TRUE(o.InheritsFrom<TObject>());
}
