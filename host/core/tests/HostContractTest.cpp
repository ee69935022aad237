// The host core holds a driver to the output contract: a reply appends its 4-byte
// header and its bytes, never more than it reserved, and at most the maximum write.
#include <gtest/gtest.h>

#include <vector>

#include "host/core/HostCore.h"

namespace {

TEST(HostContract, AReplyNeverAppendsMoreThanItReserved) {
    qv::host::HostCore host;  // not loaded: its output functions work all the same
    const std::vector<uint8_t> bytes(65535, 0x5a);
    struct Case {
        uint16_t reserved;
        uint16_t length;
        bool fits;
    };
    const Case cases[] = {{10, 6, true}, {10, 7, false}, {2, 65534, false}, {2052, 2048, true}, {4, 0, true}};
    for (const Case& c : cases) {
        ASSERT_EQ(host.reserve(c.reserved), 0) << c.reserved;
        const int header = host.appendHeader(host.channel(), c.length);
        const int body = header == 0 ? host.appendBytes(bytes.data(), c.length) : header;
        EXPECT_EQ(body == 0, c.fits) << c.reserved << " " << c.length;
        if (body == 0)
            EXPECT_EQ(host.commit(), 0);
        else
            host.commit();  // ends the reply all the same
    }
    EXPECT_NE(host.reserve(2048 + 5), 0) << "beyond the maximum write and its header";
}

}  // namespace
