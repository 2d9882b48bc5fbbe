/*
 * Checks value wrappers that remember whether what they hold still has to be written to the
 * hardware. Assigning a value marks the wrapper dirty only if it differs from the one held,
 * markAsValid records that it was written, and markAsDirty forces another write. A container
 * combines the flags of its members and passes both marks on to them.
 */
#include "shared/CachedValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using OXV_API::CachedValue;
using OXV_API::CachedValueBase;
using OXV_API::CachedValueContainer;

TEST(CachedValue, DirtyAfterConstructionAndClearedByMarkAsValid) {
    CachedValue<double> value(1.0);
    EXPECT_TRUE(value.isDirty());
    value.markAsValid();
    EXPECT_FALSE(value.isDirty());
    value.markAsDirty();
    EXPECT_TRUE(value.isDirty());
}

TEST(CachedValue, SameValueTwiceMarksDirtyOnce) {
    CachedValue<double> value(0.0);
    value.markAsValid();
    value = 1.0;
    EXPECT_TRUE(value.isDirty());
    EXPECT_EQ(static_cast<double>(value), 1.0);
    value.markAsValid();  // written to the hardware
    value = 1.0;
    EXPECT_FALSE(value.isDirty()) << "an unchanged value must not cause a second write";
}

TEST(CachedValue, NaNAlwaysCountsAsChanged) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    CachedValue<double> value(nan);
    value.markAsValid();
    value = nan;
    EXPECT_TRUE(value.isDirty()) << "NaN compared with NaN is unordered";
    EXPECT_TRUE(std::isnan(value.Get()));

    value.markAsValid();
    value = 2.0;  // from NaN to a number
    EXPECT_TRUE(value.isDirty());
    value.markAsValid();
    value = nan;  // from a number to NaN
    EXPECT_TRUE(value.isDirty());
}

TEST(CachedValue, SignedZeroIsTheSameValue) {
    CachedValue<double> value(0.0);
    value.markAsValid();
    // The two zeros compare equal, so a change of sign alone causes no write.
    value = -0.0;
    EXPECT_FALSE(value.isDirty());
}

TEST(CachedValue, LongValues) {
    CachedValue<long> value(0);
    value.markAsValid();
    value.Set(0);
    EXPECT_FALSE(value.isDirty());
    value.Set(1024);
    EXPECT_TRUE(value.isDirty());
    EXPECT_EQ(static_cast<long>(value), 1024);
}

namespace {
// Counts how often it was asked, to show the container asks every member.
class CountingValue : public CachedValueBase {
public:
    // The counter is mutable because isDirty is const; the answer itself still comes from the base
    // class.
    bool isDirty() const override {
        ++asked;
        return CachedValueBase::isDirty();
    }
    mutable int asked = 0;
};
}  // namespace

TEST(CachedValueContainer, OrOfMembersAskingEveryMemberAndPassingMarks) {
    CountingValue a;
    CountingValue b;
    CachedValueContainer container;
    // The container works on the member itself, so the member must outlive it; here the members
    // are declared first and destroyed last.
    container.Add(&a);
    container.Add(&b);

    EXPECT_TRUE(container.isDirty());
    EXPECT_EQ(a.asked, 1);
    // Member a is already dirty, so a short-circuit OR would leave this count at 0.
    EXPECT_EQ(b.asked, 1) << "no early stop";

    container.markAsValid();
    // The qualified call skips the counting override.
    EXPECT_FALSE(a.CachedValueBase::isDirty());
    EXPECT_FALSE(b.CachedValueBase::isDirty());
    EXPECT_FALSE(container.isDirty());

    b.markAsDirty();
    EXPECT_TRUE(container.isDirty());
    container.markAsDirty();
    EXPECT_TRUE(a.CachedValueBase::isDirty());
}
