// Message boxes: button sets, icons and default buttons, the headless
// presenter's answers and text, and a replaced presenter.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "win_test_support.h"

namespace {

// The presenter, the scripted answers, the list of shown boxes and the echo switch outlive a test,
// so they are reset both before and after each one.
class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The setter returns the old value, which TearDown puts back.
        m_previousEcho = SetHeadlessMessageBoxEcho(false);
        ScriptMessageBoxAnswers({});
        TakeShownMessageBoxes();
    }
    void TearDown() override {
        // Null brings the headless presenter back. It comes first so that no pointer to a
        // presenter local to a test stays installed.
        SetMessageBoxPresenter(nullptr);
        ScriptMessageBoxAnswers({});
        TakeShownMessageBoxes();
        SetHeadlessMessageBoxEcho(m_previousEcho);
    }

    // What the headless presenter writes for one box.
    static std::string Echo(const char* text, const char* caption, UINT type) {
        // The headless presenter writes to stderr, so the echo is on just for this box and the
        // stream is captured around it. The call still counts as a shown box and uses up a
        // scripted answer if there is one.
        SetHeadlessMessageBoxEcho(true);
        testing::internal::CaptureStderr();
        MessageBox(nullptr, text, caption, type);
        std::string out = testing::internal::GetCapturedStderr();
        SetHeadlessMessageBoxEcho(false);
        return out;
    }

private:
    bool m_previousEcho = true;
};

TEST_F(MessageBoxTest, ButtonSetsAndDefaultButtons) {
    struct Case {
        UINT type;
        std::vector<int> buttons;
        const char* words;  // with the first button as default
    };
    const Case cases[] = {
        {MB_OK, {IDOK}, "[OK]"},
        {MB_OKCANCEL, {IDOK, IDCANCEL}, "[OK] Cancel"},
        {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}, "[Abort] Retry Ignore"},
        {MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}, "[Yes] No Cancel"},
        {MB_YESNO, {IDYES, IDNO}, "[Yes] No"},
        {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}, "[Retry] Cancel"},
    };
    const UINT defaults[] = {MB_DEFBUTTON1, MB_DEFBUTTON2, MB_DEFBUTTON3};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        // Including the arrow in the search proves that no button follows: "[Yes] No -> " would
        // not be found in the line of a Yes, No, Cancel box.
        EXPECT_NE(Echo("t", "c", c.type).find(std::string(c.words) + " -> "), std::string::npos);
        for (std::size_t d = 0; d < std::size(defaults); ++d) {
            const UINT type = c.type | defaults[d] | MB_ICONQUESTION;
            // A default beyond the last button falls back to the first: MB_OKCANCEL with
            // MB_DEFBUTTON3 has d = 2 and two buttons, so IDOK is expected.
            const int expected = d < c.buttons.size() ? c.buttons[d] : c.buttons[0];
            EXPECT_EQ(ButtonsOf(type), c.buttons);
            EXPECT_EQ(DefaultButtonOf(type), expected) << "MB_DEFBUTTON" << d + 1;
            // With no script set, the headless presenter answers with the default button.
            EXPECT_EQ(MessageBox(nullptr, "text", "caption", type), expected) << "MB_DEFBUTTON" << d + 1;
        }
    }
    const auto shown = TakeShownMessageBoxes();
    // Each of the six sets is shown once by Echo and once per default button, 6 * (1 + 3) = 24
    // boxes.
    ASSERT_EQ(shown.size(), std::size(cases) * (1 + std::size(defaults)));
    EXPECT_EQ(shown.back().request.type, MB_RETRYCANCEL | MB_DEFBUTTON3 | MB_ICONQUESTION);
    EXPECT_EQ(shown.back().result, IDRETRY) << "no third button: the first is the default";
}

TEST_F(MessageBoxTest, IconsAndTheirAliases) {
    struct Case {
        UINT icon;
        MessageBoxIcon expected;
        const char* word;
    };
    // Three names stand for the stop icon and two each for exclamation and information; a null
    // word means that no icon may be written.
    const Case cases[] = {
        {0, MessageBoxIcon::None, nullptr},
        {MB_ICONHAND, MessageBoxIcon::Stop, "(stop)"},
        {MB_ICONSTOP, MessageBoxIcon::Stop, "(stop)"},
        {MB_ICONERROR, MessageBoxIcon::Stop, "(stop)"},
        {MB_ICONQUESTION, MessageBoxIcon::Question, "(question)"},
        {MB_ICONEXCLAMATION, MessageBoxIcon::Exclamation, "(exclamation)"},
        {MB_ICONWARNING, MessageBoxIcon::Exclamation, "(exclamation)"},
        {MB_ICONASTERISK, MessageBoxIcon::Information, "(information)"},
        {MB_ICONINFORMATION, MessageBoxIcon::Information, "(information)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.icon);
        // The button, default and topmost flags are mixed in to show that only the icon bits are
        // looked at.
        EXPECT_EQ(IconOf(c.icon | MB_YESNOCANCEL | MB_DEFBUTTON2 | MB_TOPMOST), c.expected);
        // Text, caption and button contain no parenthesis and no answer is scripted, so one in the
        // output can only come from the icon.
        const std::string out = Echo("t", "c", c.icon | MB_OK);
        if (c.word != nullptr)
            EXPECT_NE(out.find(c.word), std::string::npos) << out;
        else
            EXPECT_EQ(out.find('('), std::string::npos) << out;
    }
}

TEST_F(MessageBoxTest, TheHeadlessTextNamesCaptionTextIconButtonsAndAnswer) {
    // Pins the exact layout: caption in brackets and text on the first line, then icon, buttons
    // with the default in brackets, and the answer. Nothing is scripted, so the second button, No,
    // is the answer.
    EXPECT_EQ(Echo("Not enough memory.", "VyrTwain", MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2),
              "[VyrTwain] Not enough memory.\n    (question) Yes [No] Cancel -> No\n");
    ScriptMessageBoxAnswers({IDRETRY});
    EXPECT_EQ(Echo("Paper jam.", "Scanner", MB_RETRYCANCEL | MB_ICONSTOP),
              "[Scanner] Paper jam.\n    (stop) [Retry] Cancel -> Retry\n");
    // IDYES is 6 and not a button of an MB_OK box, so the default is returned and the line says
    // so. The null caption becomes "Error" and the null text an empty string.
    ScriptMessageBoxAnswers({IDYES});
    EXPECT_EQ(Echo(nullptr, nullptr, MB_OK),
              "[Error] \n    [OK] -> OK (scripted answer 6 is not a button of this box)\n");

    testing::internal::CaptureStderr();
    MessageBox(nullptr, "quiet", "box", MB_OK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "echo is off";
    // Three boxes through Echo and the quiet one make four; recording does not depend on the echo.
    EXPECT_EQ(TakeShownMessageBoxes().size(), 4u) << "recorded all the same";
}

TEST_F(MessageBoxTest, ScriptedAnswersAreUsedInOrderAndWrongOnesAreNoted) {
    // Box 1 takes IDNO. Box 2 takes the first IDCANCEL, which a Yes/No box lacks, so its default
    // No is returned and the answer is used up all the same. Box 3 takes the second IDCANCEL, and
    // box 4 finds nothing left.
    ScriptMessageBoxAnswers({IDNO, IDCANCEL, IDCANCEL});
    EXPECT_EQ(MessageBox(nullptr, "1", "c", MB_YESNO), IDNO);
    EXPECT_EQ(MessageBox(nullptr, "2", "c", MB_YESNO | MB_DEFBUTTON2), IDNO) << "IDCANCEL is no button here";
    EXPECT_EQ(MessageBox(nullptr, "3", "c", MB_YESNOCANCEL), IDCANCEL);
    EXPECT_EQ(MessageBox(nullptr, "4", "c", MB_YESNO), IDYES) << "the script has run out";

    ScriptMessageBoxAnswers({IDRETRY, IDRETRY});
    ScriptMessageBoxAnswers({IDCANCEL});  // replaces what was left
    // Had the second script been added to the first, this box would have got IDRETRY; box 6 gets
    // it only as the default button.
    EXPECT_EQ(MessageBox(nullptr, "5", "c", MB_RETRYCANCEL), IDCANCEL);
    EXPECT_EQ(MessageBox(nullptr, "6", "c", MB_RETRYCANCEL), IDRETRY);

    const auto shown = TakeShownMessageBoxes();
    ASSERT_EQ(shown.size(), 6u);
    // Result and ignored answer for each box; only box 2 was given an answer it could not use.
    const std::vector<std::pair<int, std::optional<int>>> expected = {
        {IDNO, std::nullopt},     {IDNO, IDCANCEL},        {IDCANCEL, std::nullopt},
        {IDYES, std::nullopt},    {IDCANCEL, std::nullopt}, {IDRETRY, std::nullopt},
    };
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].request.text, std::to_string(i + 1));
        EXPECT_EQ(shown[i].result, expected[i].first) << i;
        EXPECT_EQ(shown[i].ignoredAnswer, expected[i].second) << i;
    }
    // Taking the list also empties it.
    EXPECT_TRUE(TakeShownMessageBoxes().empty());
}

// Keeps a copy of each request and gives the same answer to every box, whatever its buttons are.
class FixedPresenter : public MessageBoxPresenter {
public:
    int Present(const MessageBoxRequest& request) override {
        requests.push_back(request);
        return IDRETRY;
    }
    std::vector<MessageBoxRequest> requests;
};

TEST_F(MessageBoxTest, AnInstalledPresenterGetsTheWholeRequest) {
    ScopedClass cls;
    Recorder rec;
    HWND owner = cls.Create(rec);
    HWND stale = cls.Create(rec);
    // Destroyed on purpose, to have a handle that was once valid to pass as owner.
    DestroyWindow(stale);

    FixedPresenter presenter;
    EXPECT_EQ(SetMessageBoxPresenter(&presenter), nullptr) << "the headless one was current";
    // Scripted while the other presenter is installed; neither of the next two boxes may use it
    // up.
    ScriptMessageBoxAnswers({IDCANCEL});
    const UINT type = MB_RETRYCANCEL | MB_ICONWARNING | MB_DEFBUTTON2 | MB_SYSTEMMODAL | MB_TOPMOST | MB_SETFOREGROUND;
    // The echo is switched on so that the empty stderr below shows the headless presenter was not
    // called, and not merely that it was quiet.
    SetHeadlessMessageBoxEcho(true);
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBox(owner, nullptr, nullptr, type), IDRETRY);
    // IDRETRY is no button of an MB_OK box, so MessageBox hands on the presenter's answer without
    // checking it against the buttons.
    EXPECT_EQ(MessageBox(stale, "text", "caption", MB_OK | MB_TASKMODAL), IDRETRY);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the headless presenter is not involved";
    SetHeadlessMessageBoxEcho(false);
    ASSERT_EQ(presenter.requests.size(), 2u);
    EXPECT_EQ(presenter.requests[0].owner, owner);
    EXPECT_EQ(presenter.requests[0].text, "");
    EXPECT_EQ(presenter.requests[0].caption, "Error");
    EXPECT_EQ(presenter.requests[0].type, type) << "every flag is carried through";
    EXPECT_EQ(presenter.requests[1].owner, nullptr) << "a dead owner is passed on as none";
    // Both boxes are in the list although the headless presenter showed neither, so recording is
    // independent of the presenter.
    EXPECT_EQ(TakeShownMessageBoxes().size(), 2u);

    // Must happen before the local presenter goes out of scope; the setter returns the one it
    // replaces.
    EXPECT_EQ(SetMessageBoxPresenter(nullptr), &presenter);
    // The default here is IDOK, so IDCANCEL can only come from the script set earlier.
    EXPECT_EQ(MessageBox(nullptr, "t", "c", MB_OKCANCEL), IDCANCEL) << "the script waited for the headless one";
    EXPECT_TRUE(MessageBeep(MB_ICONSTOP));
    DestroyWindow(owner);
}

// Each thread puts its number in the caption and a running count in the text, which lets the
// records be sorted out afterwards.
TEST_F(MessageBoxTest, BoxesFromManyThreadsAreAllRecorded) {
    constexpr int kThreads = 4, kBoxes = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int k = 0; k < kBoxes; ++k)
                EXPECT_EQ(MessageBox(nullptr, std::to_string(k).c_str(), std::to_string(t).c_str(), MB_OK), IDOK);
        });
    // All threads must have finished before the list is taken, or later boxes would be missing
    // from it.
    for (auto& th : threads) th.join();
    const auto shown = TakeShownMessageBoxes();
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(kThreads * kBoxes));
    // The next count expected from each thread. Records of different threads may be mixed in any
    // way, but those of one thread must run 0, 1, 2 up to 49.
    std::vector<int> next(kThreads, 0);
    for (const auto& r : shown) {
        const int t = std::stoi(r.request.caption);
        EXPECT_EQ(std::stoi(r.request.text), next[t]++) << "each thread's boxes in its order";
    }
}

}  // namespace
