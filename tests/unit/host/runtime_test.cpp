#include "host/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "host/locked.h"
#include "host/state_registry.h"

namespace vocaria::host {
namespace {

using namespace std::chrono_literals;

TEST(Channel, DeliversInOrderAndDrainsAfterClose) {
    auto [tx, rx] = channel<int>(64);
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(tx.send(i));
    tx.close();
    for (int i = 0; i < 10; ++i) EXPECT_EQ(rx.receive(), i);
    EXPECT_EQ(rx.receive(), std::nullopt);
}

TEST(Channel, SendBlocksWhileFullUntilTheReceiverTakesOne) {
    auto [tx, rx] = channel<int>(2);
    ASSERT_TRUE(tx.send(1));
    ASSERT_TRUE(tx.send(2));
    std::atomic<bool> third_sent{false};
    std::thread sender([&, tx = std::move(tx)]() mutable {
        tx.send(3);
        third_sent = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(third_sent.load());
    EXPECT_EQ(rx.receive(), 1);
    sender.join();
    EXPECT_TRUE(third_sent.load());
    EXPECT_EQ(rx.receive(), 2);
    EXPECT_EQ(rx.receive(), 3);
    EXPECT_EQ(rx.receive(), std::nullopt);  // the sender is gone
}

TEST(Channel, ReceiveWaitsWhileEmpty) {
    auto [tx, rx] = channel<int>(4);
    auto got = std::async(std::launch::async, [&rx = rx] { return rx.receive(); });
    EXPECT_EQ(got.wait_for(50ms), std::future_status::timeout);
    tx.send(7);
    EXPECT_EQ(got.get(), 7);
}

TEST(Channel, SendFailsOnceTheReceiverIsGoneEvenWhileBlocked) {
    auto pair = channel<int>(1);
    auto tx = std::move(pair.first);
    auto rx = std::make_unique<Receiver<int>>(std::move(pair.second));
    ASSERT_TRUE(tx.send(1));
    auto blocked = std::async(std::launch::async, [&] { return tx.send(2); });
    EXPECT_EQ(blocked.wait_for(50ms), std::future_status::timeout);
    rx.reset();
    EXPECT_FALSE(blocked.get());
    EXPECT_FALSE(tx.send(3));
    EXPECT_FALSE(tx.receiver_alive());
}

TEST(Channel, TheEndComesOnlyWhenEveryCopyOfTheSenderIsClosed) {
    auto [tx, rx] = channel<int>(4);
    {
        Sender<int> copy = tx;
        copy.send(1);
    }
    tx.send(2);
    tx.close();
    EXPECT_EQ(rx.receive(), 1);
    EXPECT_EQ(rx.receive(), 2);
    EXPECT_EQ(rx.receive(), std::nullopt);
}

TEST(Runtime, RunsDetachedTasksAndGrowsWhenEveryWorkerIsBlocked) {
    Runtime runtime(1, 4);
    auto [tx, rx] = channel<int>(1);
    std::atomic<int> received{0};
    // The first task blocks on a full channel until the second one drains it: with a single fixed
    // worker this would never finish.
    runtime.spawn([tx = std::move(tx)]() mutable {
        for (int i = 0; i < 5; ++i) tx.send(i);
    });
    runtime.spawn([&, rx = std::make_shared<Receiver<int>>(std::move(rx))] {
        while (rx->receive()) ++received;
    });
    runtime.wait_idle();
    EXPECT_EQ(received.load(), 5);
}

struct Managed {
    static constexpr std::string_view kStateTypeName = "vocaria_desktop::Managed";
    int value = 0;
};

TEST(StateRegistryDeathTest, FindsTheValueByTypeAndASecondRegistrationIsFatal) {
    StateRegistry registry;
    EXPECT_EQ(registry.try_get<Managed>(), nullptr);
    registry.manage(std::make_shared<Managed>(Managed{4}));
    EXPECT_EQ(registry.try_get<Managed>()->value, 4);
    EXPECT_DEATH(registry.manage(std::make_shared<Managed>()),
                 "state for type 'vocaria_desktop::Managed' is already being managed");
}

TEST(LockedDeathTest, AHolderThatThrowsEndsTheProcess) {
    Locked<int> value(1);
    EXPECT_DEATH(
        {
            try {
                auto guard = value.lock();
                *guard = 2;
                throw std::runtime_error("failed while holding the lock");
            } catch (const std::runtime_error&) {
            }
        },
        "poisoned");
    EXPECT_EQ(value.get(), 1);  // the death happened in a child process
}

}  // namespace
}  // namespace vocaria::host
