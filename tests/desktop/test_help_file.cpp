// The help file as the build makes it: zeph8.chm compiled by chmcmd from data/help, read by our
// reader. Every context number the window asks for must reach a topic or a pop-up text that is
// there, every link inside the file must lead somewhere, and the index must answer the bridge's
// keyword commands.
#include "app/help_contexts.h"
#include "desktop/chm_file.h"
#include "platform/textcodec.h"
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <regex>
#include <set>

using namespace zeph;
using namespace zeph::desk;

namespace {

std::string helpFile() { return test::binDir() + "/zeph8.chm"; }

std::unique_ptr<ChmFile> openHelp()
{
    auto chm = ChmFile::open(helpFile());
    EXPECT_TRUE(chm) << helpFile() << " does not open";
    return chm;
}

bool isPage(const std::string& path)
{
    std::string l = text::lowerAscii(path);
    return l.ends_with(".htm") || l.ends_with(".html");
}

// The anchors a page offers: name="x" and id="x".
std::set<std::string> anchorsOf(const std::string& html)
{
    std::set<std::string> found;
    static const std::regex kAnchor(R"re(\b(?:name|id)\s*=\s*"([^"]+)")re", std::regex::icase);
    for (auto it = std::sregex_iterator(html.begin(), html.end(), kAnchor); it != std::sregex_iterator(); ++it)
        found.insert((*it)[1]);
    return found;
}

// "" when the target (a topic path with an optional #anchor) is in the file, else what is missing.
std::string missingTarget(const ChmFile& chm, const std::string& target)
{
    std::string page = target.substr(0, target.find('#'));
    auto html = chm.read(page);
    if (!html) return "no object " + page;
    if (size_t hash = target.find('#'); hash != std::string::npos && !anchorsOf(*html).contains(target.substr(hash + 1)))
        return "no anchor in " + target;
    return "";
}

HelpData number(int64_t n) { return HelpData{n, {}, {}}; }

}  // namespace

TEST(HelpFile, EveryContextOfTheWindowOpensItsTopicOrPopup)
{
    auto chm = openHelp();
    ASSERT_TRUE(chm);
    EXPECT_FALSE(chm->title().empty());
    EXPECT_EQ(chm->defaultTopic(), "/start.htm");

    struct Page {
        int context;
        std::string topic, heading;
    } pages[] = {
        {IDH_DictPage, "/slovniky.htm", "Stránka Slovníky"},
        {IDH_UpdatePage, "/aktualizace.htm", "Stránka Aktualizace"},
        {IDH_SettingsPage, "/nastaveni.htm", "Stránka Nastavení"},
    };
    ASSERT_EQ(std::size(pages), std::size(app::kPageHelpContexts));
    for (const Page& p : pages) {
        SCOPED_TRACE(p.context);
        HelpPage page = resolveHelpPage(helpFile(), HH_HELP_CONTEXT, number(p.context), nullptr);
        EXPECT_EQ(page.error, "");
        EXPECT_EQ(page.topic, p.topic);
        auto html = chm->read(p.topic);
        ASSERT_TRUE(html);
        EXPECT_NE(html->find(p.heading), std::string::npos);
    }

    std::set<uint32_t> pageContexts, all;
    for (int c : app::kPageHelpContexts) pageContexts.insert(uint32_t(c));
    all = pageContexts;
    for (const app::HelpContext& c : app::kPopupHelpContexts) {
        SCOPED_TRACE(std::string(c.control));
        EXPECT_TRUE(all.insert(uint32_t(c.context)).second) << "context " << c.context << " given twice";
        HHPopup popup;
        popup.idString = uint32_t(c.context);
        popup.pt = {100, 200};
        HelpPage page = resolveHelpPage(helpFile() + "::/CSHelp.txt", HH_DISPLAY_TEXT_POPUP, number(c.context), &popup);
        EXPECT_EQ(page.error, "");
        EXPECT_GT(page.popupText.size(), 10u) << "no pop-up text";
        EXPECT_EQ(page.popupText.find(".topic"), std::string::npos);
        EXPECT_EQ(page.popupAt, (HelpPoint{100, 200}));
    }
    // The compiled map holds the page topics (chmcmd gives a file one alias only, so the
    // pop-ups are found by their text alone).
    auto mapped = chm->contexts();
    EXPECT_EQ(std::set<uint32_t>(mapped.begin(), mapped.end()), pageContexts);
}

TEST(HelpFile, EveryLinkInsideTheFileResolves)
{
    auto chm = openHelp();
    ASSERT_TRUE(chm);
    static const std::regex kLink(R"re(\b(?:href|src)\s*=\s*"([^"]*)")re", std::regex::icase);
    size_t pages = 0, links = 0, pictures = 0;
    for (const std::string& object : chm->objects()) {
        if (!isPage(object)) continue;
        ++pages;
        auto html = chm->read(object);
        ASSERT_TRUE(html) << object;
        EXPECT_TRUE(text::isValidUtf8(*html)) << object;
        EXPECT_NE(html->find("styl.css"), std::string::npos) << object << " without the style sheet";
        for (auto it = std::sregex_iterator(html->begin(), html->end(), kLink); it != std::sregex_iterator(); ++it) {
            std::string ref = (*it)[1];
            ASSERT_FALSE(ref.empty()) << object;
            if (ref.find(':') != std::string::npos) continue;  // outside the file (none today)
            std::string target = ref[0] == '#' ? object + ref : resolveInside(object, ref);
            EXPECT_EQ(missingTarget(*chm, target), "") << object << " -> " << ref;
            ++links;
            if (ref.ends_with(".png")) ++pictures;
        }
    }
    EXPECT_GE(pages, 4u);
    EXPECT_GE(links, 20u);
    EXPECT_GE(pictures, pages);  // the icon on every page
    auto png = chm->read("/images/zeph8.png");
    ASSERT_TRUE(png);
    EXPECT_EQ(png->substr(1, 3), "PNG");

    for (const auto& entries : {chm->contents(), chm->index()})
        for (const SitemapEntry& e : entries) EXPECT_EQ(missingTarget(*chm, e.local), "") << e.name;
}

TEST(HelpFile, ContentsAndKeywordIndex)
{
    auto chm = openHelp();
    ASSERT_TRUE(chm);
    auto contents = chm->contents();
    ASSERT_GE(contents.size(), 4u);
    EXPECT_EQ(contents[0].local, "/start.htm");
    EXPECT_EQ(contents[0].level, 0);
    std::set<std::string> chapters;
    for (const SitemapEntry& e : contents)
        if (e.level == 1) chapters.insert(e.local);
    EXPECT_EQ(chapters, (std::set<std::string>{"/slovniky.htm", "/aktualizace.htm", "/nastaveni.htm"}));

    EXPECT_GE(chm->index().size(), 20u);
    // The bridge's keyword commands reach the viewer as HH_DISPLAY_INDEX with the keyword.
    struct Case {
        std::string keyword, topic;
    } cases[] = {
        {"Obnovit zálohu", "/slovniky.htm#zaloha"},
        {"OBNOVIT ZÁLOHU", "/slovniky.htm#zaloha"},  // case does not matter, Czech letters included
        {"Obnovit", "/slovniky.htm#obnovit"},         // a whole keyword before one it begins
        {"hesl", "/aktualizace.htm#heslo"},           // a partial keyword
        {"písmo", "/nastaveni.htm#pismo"},
        {"UpdatePublicKey", "/aktualizace.htm#podpis"},
        {"nic takového", "/start.htm"},               // unknown: the start page
    };
    for (const Case& c : cases) {
        HelpPage page = resolveHelpPage(helpFile(), HH_DISPLAY_INDEX, HelpData{0, c.keyword, {}}, nullptr);
        EXPECT_EQ(page.error, "") << c.keyword;
        EXPECT_EQ(page.topic, c.topic) << c.keyword;
    }
}
