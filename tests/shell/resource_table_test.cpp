// The resource table's rule of ownership: what a page adds only that page finds or closes, it goes when
// the page goes, and a page that has gone keeps nothing.
#include <gtest/gtest.h>

#include "shell/core/resource_table.hpp"

namespace zorbel::shell {
namespace {

TEST(ResourceTableTest, APagesResourcesAreItsOwnAndGoWithIt) {
    auto table = std::make_shared<ResourceTable>();
    auto page = std::make_shared<PageScope>();
    auto other = std::make_shared<PageScope>();
    auto mine = std::make_shared<int>(7);
    auto theirs = std::make_shared<int>(8);
    const std::weak_ptr<int> mine_kept = mine, theirs_kept = theirs;
    const ResourceId rid = table->add(std::move(mine), *page);
    const ResourceId their_rid = table->add(std::move(theirs), *other);

    EXPECT_EQ(**table->get<int>(rid, *page), 7);
    const std::string unknown = "resource id " + std::to_string(rid) + " not found";
    EXPECT_EQ(table->get<int>(rid, *other).error(), unknown);
    EXPECT_EQ(table->get<long>(rid, *page).error(), unknown);
    EXPECT_FALSE(table->close(rid, *other));
    EXPECT_FALSE(mine_kept.expired());

    page->end();
    EXPECT_TRUE(mine_kept.expired());
    EXPECT_FALSE(table->get<int>(rid, *page));
    EXPECT_EQ(**table->get<int>(their_rid, *other), 8);

    // A page that has gone gets an id no lookup finds, and what it added is let go of at once.
    auto late = std::make_shared<int>(9);
    const std::weak_ptr<int> late_kept = late;
    const ResourceId late_rid = table->add(std::move(late), *page);
    EXPECT_TRUE(late_kept.expired());
    EXPECT_FALSE(table->get<int>(late_rid, *page));
    EXPECT_GT(late_rid, their_rid);

    EXPECT_TRUE(table->close(their_rid, *other));
    EXPECT_TRUE(theirs_kept.expired());
    EXPECT_FALSE(table->close(their_rid, *other));
}

}  // namespace
}  // namespace zorbel::shell
