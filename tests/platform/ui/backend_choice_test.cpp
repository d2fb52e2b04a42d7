// The program chooses its window system: the core falls back on none of
// its backends, and the test apparatus stays out of the libraries that
// users' programs load.
#include "outside_tool.h"
#include "run_program.h"
#include "ui_test_support.h"

namespace {

class BackendChoiceTest : public UiTest {
protected:
    void TearDown() override {
        if (m_before != nullptr) SetUiBackend(m_before);
        UiTest::TearDown();
    }
    UiBackend* m_before = nullptr;
};

INT_PTR OkDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
        EndDialog(dialog, 77);
        return TRUE;
    }
    return FALSE;
}

TEST_F(BackendChoiceTest, WithoutABackendNothingIsShownAndNobodyAnswers) {
    // Scripts of the headless backend, which is not the one in use.
    ScriptDialogs({PressButton(IDOK)});
    ScriptFileChoices({FileDialogChoice{"/tmp/page.tif", 1}});
    m_before = SetUiBackend(nullptr);
    ASSERT_NE(m_before, nullptr);
    EXPECT_NE(&CurrentUiBackend(), m_before);

    HWND hwnd = MakeWindow(300, 200);
    RECT client{};
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, 300);  // no frame, caption, menu or scroll bars
    EXPECT_EQ(client.bottom, 200);
    EXPECT_EQ(GetSystemMetrics(SM_CYMENU), 0);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 0);

    EXPECT_EQ(DialogBoxParam(Module(), MAKEINTRESOURCE(20), hwnd, OkDialogProc, 0), IDCANCEL);
    char file[260] = "keep";
    OPENFILENAME ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    EXPECT_FALSE(GetOpenFileName(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), 0u);  // a cancel
    EXPECT_STREQ(file, "keep");
    EXPECT_TRUE(TakeShownDialogs().empty());
    EXPECT_TRUE(TakeFileRequests().empty());
}

// Synthetic input, pictures and dialog scripts belong to the tests' support
// libraries, never to the window system's own.
TEST(ProductLibraries, HoldNoTestApparatus) {
    VYR_REQUIRE_TOOLS("nm");
    const char* apparatus[] = {"QtSendMouse(",          "QtSendKey(",          "QtTriggerMenuCommand(",
                               "QtGrabClient(",         "QtSaveWindowImage(",  "QtScriptDialogs(",
                               "QtDialogDriver",        "QtDriverFor(",        "QtProcessEvents(",
                               "ScriptDialogs(",        "ScriptFileChoices(",  "TakeShownDialogs(",
                               "TakeFileRequests(",     "PressButton(",        "TypeAndPress(",
                               "PumpHeadlessMessages(", "HeadlessDialogRecord"};
    const std::pair<const char*, const char*> libraries[] = {{VYR_UI_LIBRARY, "SetUiBackend("},
                                                             {VYR_UI_QT_LIBRARY, "StartQtBackend("}};
    for (const auto& [library, own] : libraries) {
        SCOPED_TRACE(library);
        const ProgramResult nm = RunProgram({"/usr/bin/env", "nm", "-DC", "--defined-only", library});
        ASSERT_EQ(nm.status, 0) << nm.err;
        EXPECT_NE(nm.out.find(own), std::string::npos);
        for (const char* name : apparatus) EXPECT_EQ(nm.out.find(name), std::string::npos) << name;
    }
}

}  // namespace
