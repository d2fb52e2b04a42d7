// pelorin-cli edit -o OUT: the page is saved where OUT names and nowhere else.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "link_cases.h"
#include "run_program.h"
#include "test_fs.h"
#include "tiff_test_support.h"

namespace {

class EditOutput : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(WriteBilevelTiff(m_in.File("p.tif"), DrawingBitmap(64, 48))); }
    ProgramResult Edit(const std::string& out) {
        return RunProgram({PELORIN_CLI, "edit", m_in.File("p.tif"), "-o", out, "--rotate-right"}, m_in.path());
    }
    TempDir m_in;
};

TEST_F(EditOutput, SavesOnlyTheNamedFile) {
    link_cases::ExpectOnlyTheNamedFileChanges([&](const std::string& path) {
        const ProgramResult r = Edit(path);
        if (r.status != 0) {
            EXPECT_NE(r.err, "") << path;
            return false;
        }
        return ReadText(path).substr(0, 2) == "II" || ReadText(path).substr(0, 2) == "MM";
    });
}

TEST_F(EditOutput, RefusesANameThatNamesNoFile) {
    for (const std::string& out : {std::string(), m_in.path() + "/"}) {
        const ProgramResult r = Edit(out);
        EXPECT_EQ(r.status, 2) << out;
        EXPECT_NE(r.err.find("-o takes a file name"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(m_in.File(".tif")));
}

// A refused target: the stored text of the failed save, then why.
TEST_F(EditOutput, ARefusedTargetSaysWhy) {
    const std::string fifo = m_in.File("pipe.tif");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    const ProgramResult r = Edit(fifo);
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find(fifo + ": not a regular file"), std::string::npos) << r.err;
}

// render FILE OUT.pgm writes the picture only where OUT names.
TEST_F(EditOutput, RenderWritesOnlyTheNamedFile) {
    link_cases::ExpectOnlyTheNamedFileChanges([&](const std::string& path) {
        const ProgramResult r = RunProgram({PELORIN_CLI, "render", m_in.File("p.tif"), path}, m_in.path());
        if (r.status != 0) {
            EXPECT_EQ(r.status, 3) << path;
            EXPECT_NE(r.err.find("pelorin-cli: cannot write " + path), std::string::npos) << r.err;
            return false;
        }
        return ReadText(path).rfind("P5\n", 0) == 0;
    });
}

}  // namespace
