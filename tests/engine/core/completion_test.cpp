// The completion list behind tasks, asset operations and load handles: once,
// in order (listeners before what waits), at once after the fact, and safe
// against callbacks that add, remove or destroy the owner.
#include "engine/core/Completion.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Task.h"

namespace {

using engine::core::Completion;

TEST(Completion, RunsOnceInOrderListenersBeforeWhatWaits) {
    std::vector<std::string> ran;
    Completion done;
    EXPECT_FALSE(done.IsDone());
    done.AddLast([&] { ran.push_back("waiter"); });
    done.Add([&] { ran.push_back("first"); });
    auto removed = done.Add([&] { ran.push_back("removed"); });
    done.Add([&] { ran.push_back("second"); });
    done.Add(nullptr); // ignored
    done.Remove(removed);
    done.Remove(9999); // unknown: ignored
    EXPECT_EQ(done.Pending(), 3u);
    done.Complete();
    EXPECT_TRUE(done.IsDone());
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "waiter"}));
    EXPECT_EQ(done.Pending(), 0u) << "the callbacks were kept after running";
    done.Complete(); // a second completion runs nothing again
    EXPECT_EQ(ran.size(), 3u);

    // Added after the fact: at once, inside the call, whichever kind.
    done.Add([&] { ran.push_back("late"); });
    EXPECT_EQ(ran.back(), "late");
    done.AddLast([&] { ran.push_back("late waiter"); });
    EXPECT_EQ(ran.back(), "late waiter");
    EXPECT_EQ(done.Pending(), 0u);
}

TEST(Completion, CallbacksThatAddRemoveOrDestroyTheOwnerAreSafe) {
    struct Owner {
        Completion done;
    };
    // Case 1: a callback adds another (it runs at once, within the first) and
    // removes one not yet run (it still runs: the list was taken out).
    {
        std::vector<std::string> ran;
        auto owner = std::make_unique<Owner>();
        Completion::Id later = 0;
        owner->done.Add([&] {
            ran.push_back("adder");
            owner->done.Add([&] { ran.push_back("added"); });
            owner->done.Remove(later);
        });
        later = owner->done.Add([&] { ran.push_back("later"); });
        owner->done.Complete();
        EXPECT_EQ(ran, (std::vector<std::string>{"adder", "added", "later"}));
    }
    // Case 2: a listener destroys the owner of the list; the rest still run and
    // nothing touches the freed object (the sanitize preset sees it if it does).
    {
        std::vector<std::string> ran;
        auto owner = std::make_unique<Owner>();
        auto keep = std::make_shared<int>(7);
        std::weak_ptr<int> watch = keep;
        owner->done.Add([&] {
            ran.push_back("destroyer");
            owner.reset();
        });
        owner->done.Add([&, keep] { ran.push_back("after " + std::to_string(*keep)); });
        owner->done.AddLast([&] { ran.push_back("waiter"); });
        keep.reset();
        Owner* raw = owner.get();
        raw->done.Complete();
        EXPECT_EQ(owner, nullptr);
        EXPECT_EQ(ran, (std::vector<std::string>{"destroyer", "after 7", "waiter"}));
        EXPECT_TRUE(watch.expired()) << "what the callbacks held outlived the completion";
    }
}

TEST(Completion, TaskContinuationsGoThroughIt) {
    // A continuation added while the task completes (by another continuation) runs at once.
    engine::core::TaskSource<int> source;
    auto task = source.GetTask();
    std::vector<int> seen;
    task.OnCompleted([&] {
        seen.push_back(task.Result());
        task.OnCompleted([&] { seen.push_back(task.Result() + 1); });
    });
    EXPECT_TRUE(seen.empty());
    source.SetResult(41);
    EXPECT_EQ(seen, (std::vector<int>{41, 42}));
    task.OnCompleted([&] { seen.push_back(0); });
    EXPECT_EQ(seen.back(), 0);
    EXPECT_THROW(source.SetResult(1), std::logic_error);
    EXPECT_TRUE(engine::core::Task<int>::FromResult(3).IsDone());
}

} // namespace
