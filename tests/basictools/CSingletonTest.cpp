/*
 * Checks that eight threads asking CSingleton for its object at the same moment get one shared
 * object, built once, and that destroy lets the next instance call build a second one.
 */
#include "basictools/CSingleton.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
struct Counted
{
    static inline std::atomic<int> constructed{0};
    Counted() { ++constructed; }
};
} // namespace

TEST(CSingleton, CreatedOnceUnderConcurrentFirstUseAndAgainAfterDestroy)
{
    std::vector<std::thread> threads;
    std::vector<Counted*> seen(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&seen, i] { seen[i] = &Veloran::CSingleton<Counted>::instance(); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(Counted::constructed.load(), 1);
    for (auto* p : seen)
        EXPECT_EQ(p, seen[0]);

    Veloran::CSingleton<Counted>::destroy();
    EXPECT_FALSE(Veloran::CSingleton<Counted>::isCreated());
    Veloran::CSingleton<Counted>::instance();
    // The counter is static and never reset, so 2 means exactly one new construction after
    // destroy.
    EXPECT_EQ(Counted::constructed.load(), 2);
}
