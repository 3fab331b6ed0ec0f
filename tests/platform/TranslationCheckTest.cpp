#include "platform/TranslationCheck.h"

#include <gtest/gtest.h>

#include <cerrno>

using Veloran::Platform::translatedFromSetting;

namespace
{

TEST(TranslationCheckTest, OnlyAMissingSettingOrAValueOfZeroMeansNative)
{
    struct Case
    {
        bool succeeded;
        int error;
        std::int32_t value;
        bool translated;
    };
    const Case cases[] = {
        {true, 0, 0, false},       // native on Apple silicon
        {true, 0, 1, true},        // translated
        {true, 0, 2, true},        // any value above 0
        {true, 0, -1, false},
        {false, ENOENT, 0, false}, // Intel Macs and older systems have no such setting
        {false, EPERM, 0, true},   // any other failure: better to ask for the ARM build
        {false, ENOMEM, 0, true},
        {false, EINVAL, 1, true},
    };
    for (const Case& testCase : cases)
    {
        EXPECT_EQ(translatedFromSetting(testCase.succeeded, testCase.error, testCase.value), testCase.translated)
            << "succeeded " << testCase.succeeded << ", error " << testCase.error << ", value " << testCase.value;
    }
}

} // namespace
