// Reading a compiled HTML help file (.chm) with libmspack: its topics, the map from context
// numbers to topics, and the text pop-ups. What the help window of this platform shows.
#pragma once

#include "desktop/help_bridge.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zeph::desk {

// One entry of the contents (.hhc) or the keyword index (.hhk): its name, the topic it opens
// ("/topic.htm#part", "" for a heading without a page) and its depth (0 at the top).
struct SitemapEntry {
    std::string name;
    std::string local;
    int level = 0;
};

class ChmFile {
public:
    // nullptr when the file is missing or not a compiled help file.
    static std::unique_ptr<ChmFile> open(const std::string& path);
    ~ChmFile();
    ChmFile(const ChmFile&) = delete;
    ChmFile& operator=(const ChmFile&) = delete;

    // An object by its path inside the file ("/intro.htm"); nullopt when missing or too big.
    std::optional<std::string> read(const std::string& objectPath) const;
    std::vector<std::string> objects() const;
    // "/topic.htm" of a context number from the alias map; "" when it has none. An alias that
    // names the topic by the compiler's full source path is taken as the object it ends with.
    std::string topicOfContext(uint32_t context) const;
    // The context numbers of the alias map, in its order.
    std::vector<uint32_t> contexts() const;
    std::string defaultTopic() const;  // "" when the file names none
    std::string title() const;
    // The text of ".topic <context>" in a text pop-up file inside the help file.
    std::optional<std::string> popupText(const std::string& topicsObject, uint32_t context) const;
    // The topic of a keyword: the index entry of that name, else the first one it begins,
    // else the first page whose title contains it (all without regard to case); "" when none.
    std::string topicOfKeyword(const std::string& keyword) const;
    // The contents and the keyword index that the file names (empty when it has none).
    std::vector<SitemapEntry> contents() const;
    std::vector<SitemapEntry> index() const;

private:
    struct Archive;
    explicit ChmFile(std::unique_ptr<Archive> a);
    std::optional<std::string> systemEntry(uint16_t code) const;
    std::vector<SitemapEntry> sitemap(uint16_t systemCode) const;
    std::string objectEndingWith(const std::string& path) const;
    std::unique_ptr<Archive> a_;
};

// What the help window shows for a viewer command.
struct HelpPage {
    std::string chmPath;    // the help file on disk
    std::string topic;      // object path inside it, "" for a text pop-up
    std::string popupText;  // text of a pop-up
    HelpPoint popupAt;
    std::string error;      // a Czech message when nothing can be shown
    bool closeAll = false;
};

// Resolves a command of the HTML help viewer (file as the bridge hands it, possibly with
// "::/CSHelp.txt" appended) into a page of the help file.
// "/a/b.htm" + "../img/x.gif" -> "/img/x.gif"; a path from the root stays as it is.
std::string resolveInside(const std::string& base, const std::string& rel);

HelpPage resolveHelpPage(const std::string& file, unsigned command, const HelpData& data, const HHPopup* popup);

}  // namespace zeph::desk
