// Compiled help files (.chm) as the help window reads them: every object, the system entries,
// the context map, text pop-ups and the keyword search, and each viewer command.
#include "desktop/chm_file.h"
#include "fuzz_support.h"

#include <string>

using namespace zeph;
using namespace zeph::desk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string dir = fuzz::freshFolder("chm");
    const std::string file = dir + "/help.chm";
    fuzz::writeBytes(file, data, size);
    // Context numbers the help file may hold: a few fixed ones and the input's last bytes.
    uint32_t tail = 0;
    for (size_t i = size >= 4 ? size - 4 : 0; i < size; ++i) tail = tail << 8 | data[i];

    if (auto chm = ChmFile::open(file)) {
        size_t n = 0;
        for (const std::string& object : chm->objects()) {
            if (++n > 64) break;
            if (auto content = chm->read(object)) FUZZ_CHECK(content->size() <= (32u << 20), object);
        }
        chm->defaultTopic();
        chm->title();
        for (uint32_t context : {0u, 1u, 1000u, tail}) {
            chm->topicOfContext(context);
            chm->popupText("/CSHelp.txt", context);
        }
        chm->topicOfKeyword("a");
        chm->contexts();
        for (const auto& entries : {chm->contents(), chm->index()})
            for (const SitemapEntry& e : entries) FUZZ_CHECK(e.level >= 0, e.name);
    }

    HelpData help;
    help.number = tail;
    help.keyword = "e";
    HHPopup popup;
    popup.idString = tail;
    for (unsigned command : {unsigned(HH_HELP_CONTEXT), unsigned(HH_DISPLAY_INDEX), unsigned(HH_DISPLAY_TOC)}) {
        HelpPage page = resolveHelpPage(file, command, help, nullptr);
        FUZZ_CHECK(page.topic.empty() != page.error.empty(), page.topic + " / " + page.error);
    }
    resolveHelpPage(file + "::/CSHelp.txt", HH_DISPLAY_TEXT_POPUP, help, &popup);
    return 0;
}
