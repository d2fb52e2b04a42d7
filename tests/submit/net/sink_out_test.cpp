// vyrprint -out FILE as the user starts it: the job pack goes to the file
// named and nowhere else.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "link_cases.h"
#include "run_program.h"
#include "test_fs.h"

namespace {

class SinkOutTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteText(m_work.File("printers.ini"), "");
        WriteText(m_work.File("data.plt"), "DATA");
        WriteText(m_work.File("job.txt"), "&&VyrJob-1.0\n[Job=j]\n[File1=data.plt]\n");
        // No printers, no scheduler: only the file.
        const std::pair<const char*, std::string> env[] = {{"VYR_PRINTERS", m_work.File("printers.ini")},
                                                           {"VYR_REGISTRY", m_work.File("registry.ini")},
                                                           {"CUPS_SERVER", m_work.File("no-cups.sock")},
                                                           {"VYR_SYSTEM_LANGID", "409"}};
        for (const auto& [name, value] : env) m_env.push_back(std::make_unique<ScopedEnv>(name, value.c_str()));
    }
    ProgramResult Out(const std::string& path) {
        return RunProgram({BuildProgram("vyrprint"), "-out", path, "-f", "job.txt", "data.plt"}, m_work.path());
    }
    TempDir m_work;
    std::vector<std::unique_ptr<ScopedEnv>> m_env;
};

TEST_F(SinkOutTest, OutWritesOnlyTheNamedFile) {
    link_cases::ExpectOnlyTheNamedFileChanges([&](const std::string& path) {
        const ProgramResult r = Out(path);
        if (r.status == 0) return ReadText(path).rfind("##JobPack2\n", 0) == 0;
        // The refusal names the path.
        EXPECT_EQ(r.status, 11) << r.err;
        EXPECT_NE(r.err.find(path), std::string::npos) << r.err;
        return false;
    });
}

TEST_F(SinkOutTest, RefusalsSayWhy) {
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {{"/dev/null", "not a regular file"}, {m_work.path(), "is a folder"}};
    for (const auto& c : cases) {
        const ProgramResult r = Out(c.path);
        EXPECT_EQ(r.status, 11);
        EXPECT_NE(r.err.find(c.path + ": " + c.reason), std::string::npos) << r.err;
    }
}

}  // namespace
