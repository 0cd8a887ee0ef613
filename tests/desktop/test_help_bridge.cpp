/*
 * Checks the help bridge that sits between HelpApplication's help calls and a HelpViewer. A
 * recording viewer captures each request the bridge forwards, so the tests can compare the engine
 * entry point, file, command, data and pop-up against what the application asked for. Each Fixture
 * builds a fresh application, viewer and bridge, fixes the cursor and selects the HTML engine.
 * Only one bridge may be alive at a time, so fixtures are made and destroyed one after another.
 * The last tests write a real compiled help file with a support script and check the topic, pop-up
 * and error answers of resolveHelpPage.
 */
#include "desktop/chm_file.h"
#include "desktop/help_bridge.h"
#include "support/server_process.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

using namespace zeph;
using namespace zeph::desk;

namespace {

// One recorded request. html tells which viewer entry point received it, and popup is filled only
// for HTML requests that came with a pop-up structure.
struct Call {
    bool html;
    std::string file;
    unsigned command;
    HelpData data;
    std::optional<HHPopup> popup;
};

// Records every request that reaches the viewer.
class RecordingViewer : public HelpViewer {
public:
    std::vector<Call> calls;
    // The answer both entry points give back; setting it false simulates a viewer that opens no
    // window.
    bool shows = true;
    bool htmlHelp(const std::string& file, unsigned command, const HelpData& data, const HHPopup* popup) override
    {
        // The pop-up is copied into the optional, so the record does not depend on the caller's
        // structure after the call returns.
        calls.push_back({true, file, command, data, popup ? std::optional<HHPopup>(*popup) : std::nullopt});
        return shows;
    }
    bool winHelp(const std::string& file, unsigned command, const HelpData& data) override
    {
        // Older engine requests carry no pop-up structure, so popup stays empty.
        calls.push_back({false, file, command, data, std::nullopt});
        return shows;
    }
};

struct Fixture {
    HelpApplication app;
    RecordingViewer viewer;
    HelpPoint cursor{123, 45};
    // The bridge is declared last, so it is destroyed first, before the app and viewer it was
    // built on.
    std::unique_ptr<THelpBridge> bridge;
    Fixture()
    {
        app.HelpFile = "zeph8.chm";
        // The lambda reads cursor at each call, so pop-ups land at {123, 45} unless a position was
        // stored.
        app.cursorPos = [this] { return cursor; };
        bridge = std::make_unique<THelpBridge>(app, viewer);
        // With the HTML engine every forwarded request goes through htmlHelp until a test switches
        // HelpType.
        bridge->HelpType = htHTMLhelp;
    }
};

// HelpData carrying only a context number, with an empty keyword and position.
HelpData number(int64_t n) { return HelpData{n, {}, {}}; }

}  // namespace

TEST(HelpBridge, PageTopicsReachTheViewer)
{
    Fixture f;
    for (int context : {50, 80, 60}) {
        // Cleared each round, so index 0 is always this round's single request.
        f.viewer.calls.clear();
        EXPECT_TRUE(f.app.HelpContext(context));
        ASSERT_EQ(f.viewer.calls.size(), 1u);
        EXPECT_TRUE(f.viewer.calls[0].html);
        EXPECT_EQ(f.viewer.calls[0].file, "zeph8.chm");
        EXPECT_EQ(f.viewer.calls[0].command, HH_HELP_CONTEXT);
        EXPECT_EQ(f.viewer.calls[0].data.number, context);
    }
    f.viewer.shows = false;  // no window: not shown
    // HelpContext passes the viewer's answer back, so a viewer without a window makes it false.
    EXPECT_FALSE(f.app.HelpContext(50));
}

// Maps the old-style commands onto HTML commands. HELP_COMMAND_INDEX with 1 opens the index, but
// with 0 it opens the contents. HELP_QUIT closes all with an empty file. Unknown commands 99 and 0
// reach no viewer and return false.
TEST(HelpBridge, CommandTable)
{
    struct Case {
        unsigned command;
        HelpData data;
        bool reaches;
        unsigned hh;
        std::string file;
    } cases[] = {
        {HELP_QUIT, {}, true, HH_CLOSE_ALL, ""},
        {HELP_INDEX, {}, true, HH_DISPLAY_TOC, "zeph8.chm"},
        {HELP_FINDER, {}, true, HH_DISPLAY_TOC, "zeph8.chm"},
        {HELP_COMMAND_INDEX, number(1), true, HH_DISPLAY_INDEX, "zeph8.chm"},
        {HELP_COMMAND_INDEX, number(0), true, HH_DISPLAY_TOC, "zeph8.chm"},
        {HELP_KEY, HelpData{0, "slovník", {}}, true, HH_DISPLAY_INDEX, "zeph8.chm"},
        {HELP_PARTIALKEY, HelpData{0, "slov", {}}, true, HH_DISPLAY_INDEX, "zeph8.chm"},
        {99, {}, false, 0, ""},
        {0, {}, false, 0, ""},
    };
    for (const auto& c : cases) {
        // A fresh fixture per case keeps the call list to this case alone. Its bridge is destroyed
        // at the end of each iteration, which is required because a second live bridge throws.
        Fixture f;
        bool shown = f.app.HelpCommand(c.command, c.data);
        ASSERT_EQ(f.viewer.calls.size(), c.reaches ? 1u : 0u) << c.command;
        EXPECT_EQ(shown, c.reaches) << c.command;
        if (!c.reaches) continue;
        EXPECT_EQ(f.viewer.calls[0].command, c.hh) << c.command;
        EXPECT_EQ(f.viewer.calls[0].file, c.file) << c.command;
        // Keywords pass through unchanged; for non-keyword commands both sides are empty.
        EXPECT_EQ(f.viewer.calls[0].data.keyword, c.data.keyword);
    }
}

TEST(HelpBridge, PopupAtTheCursorOrTheStoredPosition)
{
    Fixture f;
    f.viewer.shows = false;
    EXPECT_TRUE(f.app.HelpCommand(HELP_CONTEXTPOPUP, number(77)));  // true at once, window or not
    ASSERT_EQ(f.viewer.calls.size(), 1u);
    const Call& c = f.viewer.calls[0];
    EXPECT_EQ(c.command, HH_DISPLAY_TEXT_POPUP);
    // With no CHMPopupTopics the text is looked up in /CSHelp.txt inside the application's help
    // file, joined by '::'.
    EXPECT_EQ(c.file, "zeph8.chm::/CSHelp.txt");
    ASSERT_TRUE(c.popup);
    // idString carries the number from the data, and pt is the cursor, because no position was
    // stored.
    EXPECT_EQ(c.popup->idString, 77u);
    EXPECT_EQ(c.popup->pt, (HelpPoint{123, 45}));
    // The fixed fields of the pop-up structure are pinned exactly, so any change to the bridge's
    // defaults fails here.
    EXPECT_EQ(c.popup->cbStruct, 52u);
    EXPECT_EQ(c.popup->clrForeground, 0xFFFFFFFFu);
    EXPECT_EQ(c.popup->clrBackground, 0xFFFFFFFFu);
    // Only the sum of the four margins is checked, leaving their split free.
    EXPECT_EQ(c.popup->marginLeft + c.popup->marginTop + c.popup->marginRight + c.popup->marginBottom, -4);
    EXPECT_EQ(c.popup->font, "MS Sans Serif, 8");

    // Storing a position shows nothing and returns false; {5, 6} is kept for the next pop-up only.
    EXPECT_FALSE(f.app.HelpCommand(HELP_SETPOPUP_POS, HelpData{0, {}, {5, 6}}));
    f.app.HelpCommand(HELP_CONTEXTPOPUP, number(78));
    EXPECT_EQ(f.viewer.calls.back().popup->pt, (HelpPoint{5, 6}));
    f.app.HelpCommand(HELP_CONTEXTPOPUP, number(79));  // the stored position was used up
    EXPECT_EQ(f.viewer.calls.back().popup->pt, (HelpPoint{123, 45}));

    f.bridge->CHMPopupTopics = "/usr/share/help/popups.txt";  // with a folder: taken as it is
    f.app.HelpCommand(HELP_CONTEXTPOPUP, number(1));
    EXPECT_EQ(f.viewer.calls.back().file, "/usr/share/help/popups.txt");
    // An empty CHMPopupTopics falls back to the default path inside the help file.
    f.bridge->CHMPopupTopics = "";
    f.app.HelpCommand(HELP_CONTEXTPOPUP, number(1));
    EXPECT_EQ(f.viewer.calls.back().file, "zeph8.chm::/CSHelp.txt");
}

TEST(HelpBridge, ChoiceOfTheHelpFile)
{
    Fixture f;
    f.app.HelpFile = "help/zeph8.hlp";  // an old help file name is still opened as .chm
    f.app.HelpContext(50);
    EXPECT_EQ(f.viewer.calls.back().file, "help/zeph8.chm");
    // A name without an extension gets .chm appended; the dot in the folder name help.d is not
    // taken for an extension.
    f.app.HelpFile = "help.d/zeph8";
    f.app.HelpContext(50);
    EXPECT_EQ(f.viewer.calls.back().file, "help.d/zeph8.chm");
    // Once the active window names its own file, that file is used instead of the application's
    // HelpFile.
    f.app.activeWindowHelpFile = [] { return std::string("dialog.chm"); };
    f.app.HelpContext(50);
    EXPECT_EQ(f.viewer.calls.back().file, "dialog.chm");
    // The bridge's own Helpfile is used over both.
    f.bridge->Helpfile = "/opt/z/own.chm";
    f.app.HelpContext(50);
    EXPECT_EQ(f.viewer.calls.back().file, "/opt/z/own.chm");
}

TEST(HelpBridge, OneInstanceAndTheHookChain)
{
    HelpApplication app;
    RecordingViewer viewer;
    std::vector<unsigned> previousCalls;
    // This hook is installed before any bridge exists. The bridge must keep it and call it for
    // commands its own OnHelp does not take.
    app.OnHelp = [&](unsigned command, const HelpData&, bool&) {
        previousCalls.push_back(command);
        return false;
    };
    {
        THelpBridge first(app, viewer);
        EXPECT_EQ(THelpBridge::instance(), &first);
        try {
            // While first lives, a second bridge must throw runtime_error with this exact message
            // and leave instance() unchanged.
            THelpBridge second(app, viewer);
            ADD_FAILURE() << "a second bridge was allowed";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Multiple instances of THelpBridge are not allowed");
        }
        EXPECT_EQ(THelpBridge::instance(), &first);

        first.HelpType = htHTMLhelp;
        first.OnHelp = [](unsigned command, const HelpData&, bool& callHelp) {
            if (command == 1) callHelp = false;  // handled by the host
            return command == 1;
        };
        // HelpContext arrives as command 1. The bridge's hook takes it, so neither the viewer nor
        // the previous hook sees it, and the call still reports true.
        EXPECT_TRUE(app.HelpContext(50));
        EXPECT_TRUE(viewer.calls.empty());
        EXPECT_TRUE(previousCalls.empty());
        app.HelpCommand(HELP_FINDER, {});  // left to the previous hook, then to the viewer
        EXPECT_EQ(previousCalls, std::vector<unsigned>{HELP_FINDER});
        EXPECT_EQ(viewer.calls.size(), 1u);
    }
    // Leaving the scope destroyed first, which clears instance() and gives the application its
    // previous hook back.
    EXPECT_EQ(THelpBridge::instance(), nullptr);
    app.HelpContext(60);  // the previous hook is back
    // The previous hook now receives HelpContext itself, as command 1.
    EXPECT_EQ(previousCalls.back(), 1u);
    THelpBridge again(app, viewer);  // and a new bridge may be made
}

TEST(HelpBridge, OlderEngineModes)
{
    Fixture f;
    f.bridge->HelpType = htWinhelp;
    // Under the older engine command 0 returns true without a viewer call, while the HTML command
    // table expects false for it.
    EXPECT_TRUE(f.app.HelpCommand(0, {}));
    EXPECT_TRUE(f.viewer.calls.empty());
    f.app.HelpContext(50);
    EXPECT_FALSE(f.viewer.calls.back().html);
    // For the older engine the .chm name is switched to .hlp: zeph8.chm becomes zeph8.hlp.
    EXPECT_EQ(f.viewer.calls.back().file, "zeph8.hlp");

    f.app.HelpFile = "/opt/z/zeph8.chm";
    f.bridge->HelpType = htMixedMode;
    // In mixed mode a .HLP pop-up source without a folder is placed in the help file's folder,
    // giving /opt/z/popups.HLP through the older engine. Topics still go through HTML.
    f.bridge->CHMPopupTopics = "popups.HLP";
    f.app.HelpCommand(HELP_CONTEXTPOPUP, number(7));
    EXPECT_FALSE(f.viewer.calls.back().html);
    EXPECT_EQ(f.viewer.calls.back().file, "/opt/z/popups.HLP");
    f.app.HelpContext(50);
    EXPECT_TRUE(f.viewer.calls.back().html);
    EXPECT_EQ(f.viewer.calls.back().file, "/opt/z/zeph8.chm");

    f.bridge->HelpType = htHTMLhelp;
    f.bridge->ShowType = stMain;  // pop-ups become topics, positions nothing
    size_t before = f.viewer.calls.size();
    // The position command is dropped without any viewer call.
    EXPECT_FALSE(f.app.HelpCommand(HELP_SETPOPUP_POS, HelpData{0, {}, {1, 1}}));
    EXPECT_EQ(f.viewer.calls.size(), before);
    // The pop-up request becomes HH_HELP_CONTEXT with the same number, 60.
    f.app.HelpCommand(HELP_CONTEXTPOPUP, number(60));
    EXPECT_EQ(f.viewer.calls.back().command, HH_HELP_CONTEXT);
    EXPECT_EQ(f.viewer.calls.back().data.number, 60);
}

// A real help file, written by the test's own writer, read back by the reader.
class ChmHelp : public ::testing::Test {
protected:
    test::TempDir dir;
    // dir is declared first, so it exists when chm is built from it.
    std::string chm = dir / "zeph8.chm";
    void SetUp() override
    {
        test::writeFile(dir / "a.htm", "<html><head><title>Slovníky</title></head><body>Seznam slovníků</body></html>");
        test::writeFile(dir / "b.htm", "<html><head><title>Aktualizace</title></head><body>Update</body></html>");
        test::writeFile(dir / "start.htm", "<html><head><title>Úvod</title></head><body>Start</body></html>");
        // Pop-up source in which each .topic N line starts the text for number N; lines end in
        // CRLF.
        test::writeFile(dir / "cs.txt", ".topic 100\r\nKrátká nápověda\r\nk tlačítku.\r\n.topic 101\r\nJiná.\r\n");
        // path=source arguments become objects in the file, and @map entries give context numbers.
        // Context 60 is mapped to chybi.htm, which is never added.
        auto r = test::run({"python3", test::supportScript("desk_chm_writer.py"), chm,
                            "/slovniky.htm=" + dir / "a.htm", "/aktualizace.htm=" + dir / "b.htm",
                            "/start.htm=" + dir / "start.htm", "/CSHelp.txt=" + dir / "cs.txt", "@default=start.htm",
                            "@title=Zephlon 8", "@map=50:slovniky.htm", "@map=80:aktualizace.htm", "@map=60:chybi.htm"});
        // A writer failure stops the test and prints the script's error output.
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
};

TEST_F(ChmHelp, TopicsPopupsAndErrors)
{
    auto file = ChmFile::open(chm);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->title(), "Zephlon 8");
    EXPECT_EQ(file->topicOfContext(50), "/slovniky.htm");
    // An unmapped number gives an empty topic, not a failure.
    EXPECT_EQ(file->topicOfContext(51), "");
    EXPECT_NE(file->read("/slovniky.htm")->find("Seznam slovníků"), std::string::npos);

    struct Case {
        unsigned command;
        HelpData data;
        std::string topic;
    } cases[] = {
        {HH_HELP_CONTEXT, number(50), "/slovniky.htm"},
        {HH_HELP_CONTEXT, number(80), "/aktualizace.htm"},
        {HH_HELP_CONTEXT, number(60), "/start.htm"},  // mapped to a topic the file lacks
        {HH_HELP_CONTEXT, number(999), "/start.htm"},
        {HH_DISPLAY_TOC, {}, "/start.htm"},
        {HH_DISPLAY_INDEX, HelpData{0, "aktual", {}}, "/aktualizace.htm"},
    };
    // Numbers mapped to a missing topic or not mapped, and the contents command, fall back to the
    // default /start.htm. The partial keyword aktual leads to /aktualizace.htm. None of these sets
    // an error.
    for (const auto& c : cases) {
        HelpPage page = resolveHelpPage(chm, c.command, c.data, nullptr);
        EXPECT_EQ(page.topic, c.topic) << c.command << " " << c.data.number;
        EXPECT_EQ(page.error, "");
    }

    HHPopup popup;
    popup.idString = 100;
    popup.pt = {10, 20};
    // The ::/CSHelp.txt suffix is split off, so chmPath is the file alone. The text for 100 is the
    // lines after .topic 100 up to the next marker, joined by \n with the CRLFs gone.
    HelpPage p = resolveHelpPage(chm + "::/CSHelp.txt", HH_DISPLAY_TEXT_POPUP, number(100), &popup);
    EXPECT_EQ(p.popupText, "Krátká nápověda\nk tlačítku.");
    EXPECT_EQ(p.popupAt, (HelpPoint{10, 20}));
    EXPECT_EQ(p.chmPath, chm);
    popup.idString = 80;  // no text pop-up: the topic of the number
    EXPECT_EQ(resolveHelpPage(chm + "::/CSHelp.txt", HH_DISPLAY_TEXT_POPUP, number(80), &popup).topic, "/aktualizace.htm");

    // A missing file and a file with bad content after the ITSF marker give different errors, each
    // naming the path.
    EXPECT_EQ(resolveHelpPage(dir / "missing.chm", HH_HELP_CONTEXT, number(50), nullptr).error,
              "Soubor nápovědy " + dir / "missing.chm" + " nebyl nalezen.");
    test::writeFile(dir / "bad.chm", "ITSF" + std::string(200, '\x7f'));
    EXPECT_EQ(resolveHelpPage(dir / "bad.chm", HH_HELP_CONTEXT, number(50), nullptr).error,
              "Soubor nápovědy " + dir / "bad.chm" + " nelze otevřít.");
    // Closing all needs no file, so an empty path works.
    EXPECT_TRUE(resolveHelpPage("", HH_CLOSE_ALL, {}, nullptr).closeAll);
}
