// The connection-limit pieces alone: address groups (IPv4, IPv4 mapped into IPv6, IPv6
// prefixes, garbage), the per-group counts in their fixed table, the idle list that
// closes the connection idle longest first, and the body deadline at the minimum rate.
#include "clock.h"
#include "conn_limits.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace {

// 1 when the peer of fd has seen its end of the pair shut (recv gives 0 at once).
int PeerShut(int peer) {
    char c;
    return recv(peer, &c, 1, MSG_DONTWAIT) == 0;
}

// n connected socket pairs: the server's ends in mine, the clients' in peer.
int Pairs(int n, int* mine, int* peer) {
    for (int i = 0; i < n; i++) {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 0;
        mine[i] = sv[0];
        peer[i] = sv[1];
    }
    return 1;
}

void ClosePairs(int n, const int* mine, const int* peer) {
    for (int i = 0; i < n; i++) {
        close(mine[i]);
        close(peer[i]);
    }
}

} // namespace

TEST(ConnLimits, AddressGroupsFromText) {
    struct Case {
        const char* address;
        int prefix;
        const char* group; // "" when refused
    } cases[] = {
        {"192.0.2.7", 64, "192.0.2.7"},
        {"192.0.2.7", 48, "192.0.2.7"}, // The prefix is for IPv6 only
        {"::ffff:192.0.2.7", 64, "192.0.2.7"},
        {"::ffff:c000:0207", 48, "192.0.2.7"},
        {"2001:db8:1:2:3:4:5:6", 64, "2001:db8:1:2::/64"},
        {"2001:db8:1:2:ffff:ffff:ffff:ffff", 64, "2001:db8:1:2::/64"},
        {"2001:db8:1:2:3:4:5:6", 48, "2001:db8:1::/48"},
        {"2001:db8:1:ff:3:4:5:6", 56, "2001:db8:1::/56"},
        {"2001:db8:1:1ff:3:4:5:6", 56, "2001:db8:1:100::/56"},
        {"2001:db8:1:2:3:4:5:6", 128, "2001:db8:1:2:3:4:5:6"},
        {"2001:db8:1:2:3:4:5:6", 1, "::/1"},
        {"::1", 64, "::/64"},
        {"2001:db8::1", 0, ""},   // Prefix out of range
        {"2001:db8::1", 129, ""}, // Prefix out of range
        {"", 64, ""},
        {"192.0.2", 64, ""},
        {"192.0.2.256", 64, ""},
        {"2001:db8::1::2", 64, ""},
        {"2001:db8::1/64", 64, ""},
        {"localhost", 64, ""},
        {"1.2.3.4 ", 64, ""},
        {"0123456789012345678901234567890123456789012345678901234567890", 64, ""},
    };
    for (const Case& c : cases) {
        char out[ADDRESS_CHARS] = "junk";
        int ok = AddressGroupText(c.address, c.prefix, out);
        EXPECT_EQ(ok, c.group[0] != 0) << c.address << " /" << c.prefix;
        EXPECT_STREQ(out, c.group) << c.address << " /" << c.prefix;
    }
    char out[ADDRESS_CHARS] = "junk";
    EXPECT_EQ(AddressGroupText(nullptr, 64, out), 0);
    EXPECT_STREQ(out, "");
}

TEST(ConnLimits, AddressGroupsFromSocketAddresses) {
    sockaddr_in v4 = {};
    v4.sin_family = AF_INET;
    inet_pton(AF_INET, "203.0.113.9", &v4.sin_addr);
    sockaddr_in6 v6 = {}, mapped = {};
    v6.sin6_family = mapped.sin6_family = AF_INET6;
    inet_pton(AF_INET6, "2001:db8:aa:bb:1:2:3:4", &v6.sin6_addr);
    inet_pton(AF_INET6, "::ffff:203.0.113.9", &mapped.sin6_addr);
    sockaddr unix_ = {};
    unix_.sa_family = AF_UNIX;
    struct Case {
        const sockaddr* a;
        int prefix;
        const char* group;
    } cases[] = {
        {(const sockaddr*)&v4, 64, "203.0.113.9"},
        {(const sockaddr*)&mapped, 64, "203.0.113.9"},
        {(const sockaddr*)&v6, 64, "2001:db8:aa:bb::/64"},
        {(const sockaddr*)&v6, 48, "2001:db8:aa::/48"},
        {(const sockaddr*)&v6, 128, "2001:db8:aa:bb:1:2:3:4"},
        {&unix_, 64, ""},
        {nullptr, 64, ""},
    };
    for (const Case& c : cases) {
        char out[ADDRESS_CHARS] = "junk";
        EXPECT_EQ(AddressGroup(c.a, c.prefix, out), c.group[0] != 0) << c.group;
        EXPECT_STREQ(out, c.group);
    }
}

// The cap per key, keys apart, slots freed at 0 and reused, and every key still found
// after many removals from shared probe runs.
TEST(ConnLimits, CountsPerGroup) {
    std::unique_ptr<AddressCounts> c(new AddressCounts);
    EXPECT_EQ(CountTake(*c, "192.0.2.1", 2), 1);
    EXPECT_EQ(CountTake(*c, "192.0.2.1", 2), 1);
    EXPECT_EQ(CountTake(*c, "192.0.2.1", 2), 0) << "over the cap";
    EXPECT_EQ(CountTake(*c, "192.0.2.2", 2), 1) << "another group is apart";
    EXPECT_EQ(CountOf(*c, "192.0.2.1"), 2);
    CountGive(*c, "192.0.2.1");
    EXPECT_EQ(CountTake(*c, "192.0.2.1", 2), 1) << "a freed place is taken again";
    EXPECT_EQ(CountTake(*c, "", 2), 0) << "no group, nothing counted";
    CountGive(*c, "203.0.113.1"); // Never counted: nothing changes
    EXPECT_EQ(c->used, 2);
    CountGive(*c, "192.0.2.1");
    CountGive(*c, "192.0.2.1");
    CountGive(*c, "192.0.2.2");
    EXPECT_EQ(c->used, 0);
    EXPECT_EQ(CountOf(*c, "192.0.2.1"), 0);

    const int KEYS = 20000;
    for (int i = 0; i < KEYS; i++) {
        std::string key = "10." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ".1";
        ASSERT_EQ(CountTake(*c, key.c_str(), 5), 1) << key;
    }
    for (int i = 0; i < KEYS; i += 2) {
        std::string key = "10." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ".1";
        CountGive(*c, key.c_str());
    }
    EXPECT_EQ(c->used, KEYS / 2);
    int wrong = 0;
    for (int i = 0; i < KEYS; i++) {
        std::string key = "10." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ".1";
        wrong += CountOf(*c, key.c_str()) != (i % 2);
    }
    EXPECT_EQ(wrong, 0) << "keys lost or left behind by removals";
}

// Idle sockets are closed oldest first; one back at work is not idle; closed ones leave.
TEST(ConnLimits, IdleClosedOldestFirst) {
    std::unique_ptr<HeadWatch> w(new HeadWatch);
    enum { N = 4 };
    int mine[N], peer[N];
    ASSERT_TRUE(Pairs(N, mine, peer));
    for (int i = 0; i < N; i++) WatchDue(*w, mine[i], 0);
    // Idle in the order 2, 0, 3, 1; then 3 starts its next request.
    for (int i : {2, 0, 3, 1}) WatchIdle(*w, mine[i], MonoMs() + 60000);
    WatchBusy(*w, mine[3]);
    EXPECT_EQ(WatchIdleCount(*w), 3);
    EXPECT_EQ(WatchDrainIdle(*w, 1), 1);
    EXPECT_TRUE(PeerShut(peer[2]));
    EXPECT_FALSE(PeerShut(peer[0]));
    WatchClosed(*w, mine[0]); // Closed by the library meanwhile: off the list
    EXPECT_EQ(WatchDrainIdle(*w, 5), 1);
    EXPECT_TRUE(PeerShut(peer[1]));
    EXPECT_FALSE(PeerShut(peer[0]));
    EXPECT_FALSE(PeerShut(peer[3])) << "a connection at work is never drained";
    EXPECT_EQ(WatchIdleCount(*w), 0);
    // Idle again after its request: listed anew, newest.
    WatchIdle(*w, mine[3], MonoMs() + 60000);
    EXPECT_EQ(WatchDrainIdle(*w, 5), 1);
    EXPECT_TRUE(PeerShut(peer[3]));
    ClosePairs(N, mine, peer);
}

// A body's deadline: the grace, then one millisecond per minRate/1000 bytes in.
TEST(ConnLimits, BodyDeadlineAtTheMinimumRate) {
    struct Case {
        long long start, grace, read;
        double rate;
        long long due;
    } cases[] = {
        {1000, 5000, 0, 2048, 6000},        {1000, 5000, 2048, 2048, 7000},
        {1000, 5000, 200000, 2048, 103656}, {0, 100, 1, 1000, 101},
        {0, 100, 1000, 0.5, 2000100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BodyDueMs(c.start, c.grace, c.read, c.rate), c.due)
            << c.read << " bytes at " << c.rate;
}

// The ticker shuts a socket past its deadline and leaves one without.
TEST(ConnLimits, DeadlinesShutSockets) {
    std::unique_ptr<HeadWatch> w(new HeadWatch);
    int a[2], b[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, a), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, b), 0);
    WatchStart(*w);
    WatchDue(*w, a[0], MonoMs() + 100000);
    WatchDue(*w, b[0], MonoMs() + 100000);
    WatchHeadDone(*w, a[0], MonoMs() + 200); // A body due soon
    WatchHeadDone(*w, b[0], 0);              // Read whole: no deadline
    long long until = MonoMs() + 5000;
    while (!PeerShut(a[1]) && MonoMs() < until) usleep(20000);
    WatchStop(*w);
    EXPECT_TRUE(PeerShut(a[1]));
    EXPECT_FALSE(PeerShut(b[1]));
    EXPECT_EQ(w->shut, 1);
    for (int fd : {a[0], a[1], b[0], b[1]}) close(fd);
}

// Connections waiting for their first head: the oldest is shut only once old enough; one
// whose head arrived, or one idle between requests, is not on that list.
TEST(ConnLimits, SlowHeadsMakeRoomOldestFirst) {
    std::unique_ptr<HeadWatch> w(new HeadWatch);
    enum { N = 3 };
    int mine[N], peer[N];
    ASSERT_TRUE(Pairs(N, mine, peer));
    WatchDue(*w, mine[1], 0);
    usleep(20000);
    WatchDue(*w, mine[0], 0);
    WatchDue(*w, mine[2], 0);
    WatchHeadDone(*w, mine[2], 0); // Its head came: being served
    EXPECT_EQ(WatchDrainSlowHead(*w, MonoMs() - 10000), 0) << "none waited that long";
    EXPECT_FALSE(PeerShut(peer[1]));
    EXPECT_EQ(WatchDrainSlowHead(*w, MonoMs() + 1), 1);
    EXPECT_TRUE(PeerShut(peer[1])) << "the oldest goes first";
    EXPECT_FALSE(PeerShut(peer[0]));
    EXPECT_EQ(WatchDrainSlowHead(*w, MonoMs() + 1), 1);
    EXPECT_TRUE(PeerShut(peer[0]));
    EXPECT_EQ(WatchDrainSlowHead(*w, MonoMs() + 1), 0);
    EXPECT_FALSE(PeerShut(peer[2])) << "a connection being served was shut";
    WatchIdle(*w, mine[2], 0);
    EXPECT_EQ(WatchDrainSlowHead(*w, MonoMs() + 1), 0) << "an idle one is not a slow head";
    EXPECT_EQ(WatchIdleCount(*w), 1);
    ClosePairs(N, mine, peer);
}
