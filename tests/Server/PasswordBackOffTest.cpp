#include <Server/CPasswordBackOff.h>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

using namespace Zenthic3D;

namespace
{
using Clock = CPasswordBackOff::Clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr uint32_t ANN = 0x0100007F;
constexpr uint32_t BOB = 0x0200007F;

struct tStep
{
    const char* m_pszWhat;
    Clock::duration m_At;
    enum
    {
        CHECK,
        FAIL,
        PASS
    } m_Action;
    uint32_t m_Address;
    bool m_bBackingOff;
};

TEST(PasswordBackOff, EachFailureDoublesTheWaitUntilAMinuteAndASuccessEndsIt)
{
    const std::vector<tStep> steps = {
        {"nothing failed yet", seconds(0), tStep::CHECK, ANN, false},
        {"first failure", seconds(0), tStep::FAIL, ANN, true},
        {"one second less a moment", milliseconds(999), tStep::CHECK, ANN, true},
        {"other addresses are not held", milliseconds(999), tStep::CHECK, BOB, false},
        {"one second later", seconds(1), tStep::CHECK, ANN, false},
        {"second failure: two seconds", seconds(1), tStep::FAIL, ANN, true},
        {"still held", milliseconds(2999), tStep::CHECK, ANN, true},
        {"released", seconds(3), tStep::CHECK, ANN, false},
        {"third failure: four seconds", seconds(3), tStep::FAIL, ANN, true},
        {"released after four", seconds(7), tStep::CHECK, ANN, false},
        {"fourth: eight", seconds(7), tStep::FAIL, ANN, true},
        {"fifth: sixteen", seconds(15), tStep::FAIL, ANN, true},
        {"sixth: thirty-two", seconds(31), tStep::FAIL, ANN, true},
        {"seventh: capped at sixty", seconds(63), tStep::FAIL, ANN, true},
        {"still held before the minute", seconds(122), tStep::CHECK, ANN, true},
        {"released after the minute", seconds(123), tStep::CHECK, ANN, false},
        {"eighth: sixty again", seconds(123), tStep::FAIL, ANN, true},
        {"a success ends it", seconds(123), tStep::PASS, ANN, false},
        {"the count starts afresh", seconds(123), tStep::FAIL, ANN, true},
        {"one second", seconds(124), tStep::CHECK, ANN, false},
        {"second failure after it", seconds(124), tStep::FAIL, ANN, true},
        {"held two seconds", milliseconds(125999), tStep::CHECK, ANN, true},
        {"a quiet minute after the back-off forgets the count", seconds(186), tStep::FAIL, ANN, true},
        {"one second only", seconds(187), tStep::CHECK, ANN, false},
    };
    CPasswordBackOff backOff;
    const Clock::time_point start = Clock::now();
    for (const tStep& step : steps)
    {
        Clock::time_point now = start + step.m_At;
        if (step.m_Action == tStep::FAIL)
            backOff.RecordFailure(step.m_Address, now);
        else if (step.m_Action == tStep::PASS)
            backOff.RecordSuccess(step.m_Address);
        EXPECT_EQ(backOff.IsBackingOff(step.m_Address, now), step.m_bBackingOff) << step.m_pszWhat;
    }
}

TEST(PasswordBackOff, TheTableOfAddressesIsBounded)
{
    CPasswordBackOff backOff;
    const Clock::time_point start = Clock::now();
    const uint32_t count = static_cast<uint32_t>(CPasswordBackOff::MAX_ADDRESSES) + 100;
    // Address 0 fails twice, so its back-off ends last of all.
    backOff.RecordFailure(0, start);
    backOff.RecordFailure(0, start);
    for (uint32_t address = 1; address < count; ++address)
        backOff.RecordFailure(address, start + std::chrono::microseconds(address));
    EXPECT_EQ(backOff.GetAddressCount(), CPasswordBackOff::MAX_ADDRESSES);
    Clock::time_point now = start + std::chrono::microseconds(count);
    EXPECT_TRUE(backOff.IsBackingOff(0, now));
    EXPECT_FALSE(backOff.IsBackingOff(1, now)) << "the back-off that ends first makes room";
    EXPECT_TRUE(backOff.IsBackingOff(count - 1, now));
}
} // namespace
