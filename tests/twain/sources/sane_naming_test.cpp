// The product names SANE devices get as TWAIN sources: unique per device,
// readable, and never longer than the identity's 32 characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "twain/sources/sane/sane_device.h"

namespace {

TEST(SaneProductName, VendorModelAndDevice) {
    struct Case {
        vyrsane::DeviceInfo device;
        std::string name;
    };
    const std::vector<Case> cases = {
        {{"test:0", "Noname", "frontend-tester", "virtual device"}, "Noname frontend-tester (test:0)"},
        {{"test:1", "Noname", "frontend-tester", "virtual device"}, "Noname frontend-tester (test:1)"},
        {{"epson2:libusb:001:004", "Epson", "GT-S650", "flatbed scanner"}, "Epson GT (epson2:libusb:001:004)"},
        {{"v4l:/dev/video0", "", "", ""}, "(v4l:/dev/video0)"},
        {{"net:192.168.100.200:genesys:libusb:001:002", "Canon", "LiDE 210", ""}, "8.100.200:genesys:libusb:001:002"},
    };
    for (const Case& c : cases) {
        const std::string got = vyrsane::ProductNameOf(c.device);
        EXPECT_LE(got.size(), 32u) << got;
        EXPECT_EQ(got, c.name) << c.device.name;
    }
}

}  // namespace
