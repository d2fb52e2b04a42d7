#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/spool/registry.h"
#include "test_fs.h"

using namespace std::string_literals;

namespace {

class RegistryTest : public ::testing::Test {
protected:
    void Use(const std::string& text) {
        WriteText(m_dir.File("reg.ini"), text);
        m_env = std::make_unique<ScopedEnv>("VYR_REGISTRY", m_dir.File("reg.ini").c_str());
    }
    // Returns "<no key>" when the open fails, so that a missing key differs from a key without
    // subkeys. Any enumeration error ends the list.
    std::vector<std::string> Subkeys(const char* path) {
        std::vector<std::string> names;
        HKEY key = nullptr;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return {"<no key>"};
        for (DWORD i = 0;; ++i) {
            char name[256];
            // Set again on each round, because the call takes the buffer's capacity here and may
            // overwrite it with the length of the name.
            DWORD size = sizeof name;
            if (RegEnumKeyEx(key, i, name, &size) != ERROR_SUCCESS) break;
            names.emplace_back(name);
        }
        RegCloseKey(key);
        return names;
    }
    TempDir m_dir;
    std::unique_ptr<ScopedEnv> m_env;
};

TEST_F(RegistryTest, KeysAreImpliedByDeeperSectionsAndListedInFileOrder) {
    // The first and third sections are one key despite the doubled and trailing backslashes, so P2
    // is listed once, and ahead of P1. The second shows that the short root name and another
    // letter case lead to the same parent.
    Use("[HKEY_LOCAL_MACHINE\\A\\Ports\\P2]\nx=1\n[hklm\\a\\PORTS\\P1]\n[HKEY_LOCAL_MACHINE\\\\A\\Ports\\P2\\]\ny=2\n");
    EXPECT_EQ(Subkeys("A\\Ports"), (std::vector<std::string>{"P2", "P1"}));
    EXPECT_EQ(Subkeys("a"), (std::vector<std::string>{"Ports"}));
    EXPECT_EQ(Subkeys("A\\Nope"), (std::vector<std::string>{"<no key>"}));
}

TEST_F(RegistryTest, ValuesKeepTheirTypeAndRefuseSmallBuffers) {
    Use("[HKEY_LOCAL_MACHINE\\K]\n\"IPAddress\"=10.1.2.3\nPort=dword:0000238C\nBad=dword:xyz\n");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "k", 0, KEY_READ, &key), ERROR_SUCCESS);
    BYTE data[32] = {};
    DWORD size = sizeof data, type = 0;
    ASSERT_EQ(RegQueryValueEx(key, "ipaddress", &type, data, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    // Eight characters and the terminator.
    EXPECT_EQ(size, 9u);
    EXPECT_STREQ(reinterpret_cast<char*>(data), "10.1.2.3");

    size = 8;  // one byte short of the terminator
    EXPECT_EQ(RegQueryValueEx(key, "IPAddress", &type, data, &size), static_cast<LONG>(ERROR_MORE_DATA));
    EXPECT_EQ(size, 9u);

    size = sizeof data;
    ASSERT_EQ(RegQueryValueEx(key, "Port", &type, data, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(size, 4u);
    // The number is stored low byte first: 0x8C | (0x23 << 8) gives 0x238C.
    EXPECT_EQ(data[0] | (data[1] << 8), 0x238C);

    size = sizeof data;
    // Text after dword: that is no hexadecimal number leaves the value a string.
    ASSERT_EQ(RegQueryValueEx(key, "Bad", &type, data, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(RegQueryValueEx(key, "Missing", &type, data, &size), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    RegCloseKey(key);
}

TEST_F(RegistryTest, NamesThatDoNotFitAreRefused) {
    Use("[HKEY_LOCAL_MACHINE\\K\\" + std::string(300, 'n') + "]\n");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "K", 0, KEY_READ, &key), ERROR_SUCCESS);
    char name[256];
    DWORD size = sizeof name;
    EXPECT_EQ(RegEnumKeyEx(key, 0, name, &size), static_cast<LONG>(ERROR_MORE_DATA));
    // Index 1 is past the only subkey, which is a different answer from a name too long for the
    // buffer.
    EXPECT_EQ(RegEnumKeyEx(key, 1, name, &size), static_cast<LONG>(ERROR_NO_MORE_ITEMS));
    RegCloseKey(key);
}

TEST_F(RegistryTest, NoFileJunkAndUnreadableFiles) {
    {
        ScopedEnv none("VYR_REGISTRY", nullptr);
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SYSTEM", 0, KEY_READ, &key), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    }
    Use("\0\xff[\x01\n=]\n[\n[]]\n\\\\\\\n"s);
    EXPECT_EQ(Subkeys("x"), (std::vector<std::string>{"<no key>"}));
    {
        ScopedEnv dir("VYR_REGISTRY", m_dir.path().c_str());  // a folder cannot be read as a file
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SYSTEM", 0, KEY_READ, &key),
                  static_cast<LONG>(ERROR_ACCESS_DENIED));
    }
    // Devices hold no keys: an empty registry, not one that cannot be read.
    for (const char* device : {"/dev/null", "/dev/zero"}) {
        ScopedEnv env("VYR_REGISTRY", device);
        HKEY key = nullptr;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SYSTEM", 0, KEY_READ, &key),
                  static_cast<LONG>(ERROR_FILE_NOT_FOUND))
            << device;
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.empty(), std::string(device) == "/dev/null") << err;
    }
}

}  // namespace
