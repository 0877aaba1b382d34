// The value-or-problem type: a value or a problem comes back out as it went in, move-only values
// included, and every kind has a name of its own.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <set>
#include <string>

#include "base/result.h"

namespace {

Result<std::unique_ptr<int>> Halve(int value) {
    if (value % 2 != 0) return Problem{ProblemKind::badArgument, std::to_string(value) + " is odd"};
    return std::make_unique<int>(value / 2);
}

// Passes another function's problem on unchanged.
Result<void> HalveTwice(int value) {
    auto once = Halve(value);
    if (!once) return once.Error();
    auto twice = Halve(**once);
    if (!twice) return twice.Error();
    return {};
}

TEST(Result, CarriesTheValueOrTheProblem) {
    auto good = Halve(8);
    ASSERT_TRUE(good.HasValue());
    std::unique_ptr<int> taken = std::move(good).Value();
    EXPECT_EQ(*taken, 4);

    auto bad = Halve(3);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.Error().kind, ProblemKind::badArgument);
    EXPECT_EQ(bad.Error().phrase, "3 is odd");
    EXPECT_THROW((void)bad.Value(), std::bad_variant_access);

    EXPECT_TRUE(HalveTwice(8));
    Result<void> passedOn = HalveTwice(6);
    ASSERT_FALSE(passedOn);
    EXPECT_EQ(passedOn.Error().phrase, "3 is odd");
    EXPECT_THROW((void)Result<void>().Error(), std::bad_optional_access);
}

TEST(Result, EveryKindHasItsOwnName) {
    const ProblemKind kinds[] = {ProblemKind::notFound,    ProblemKind::noPermission,  ProblemKind::notRegularFile,
                                 ProblemKind::ioError,     ProblemKind::unknownFormat, ProblemKind::malformed,
                                 ProblemKind::unsupported, ProblemKind::overLimit,     ProblemKind::outOfMemory,
                                 ProblemKind::badArgument};
    std::set<std::string> names;
    for (ProblemKind kind : kinds)
        names.insert(ProblemKindName(kind));
    EXPECT_EQ(names.size(), std::size(kinds));
    EXPECT_EQ(names.count("unknown"), 0u);
}

// Callers act on the kind (a missing file is not a failing disk), so a system error's kind must follow
// its errno.
TEST(Result, ASystemErrorsKindFollowsItsErrno) {
    const std::pair<int, ProblemKind> cases[] = {
        {ENOENT, ProblemKind::notFound},    {ENOTDIR, ProblemKind::notFound},   {EACCES, ProblemKind::noPermission},
        {EPERM, ProblemKind::noPermission}, {EROFS, ProblemKind::noPermission}, {ENOSPC, ProblemKind::ioError},
        {EIO, ProblemKind::ioError},        {EISDIR, ProblemKind::ioError},
    };
    for (const auto& [error, kind] : cases) {
        EXPECT_EQ(KindOfSystemError(error), kind) << error;
    }
}

}  // namespace
