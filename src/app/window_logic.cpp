/*
 * Pure decisions of the window: how to start, which update status lines to show, where a restored
 * window goes and which running program is the dictionary program.
 */
#include "app/window_logic.h"

#include "config/settings.h"
#include "platform/files.h"
#include "platform/textcodec.h"

#include <algorithm>
#include <cstdlib>

namespace zeph::app {

int wholeDaysBetween(const dt::Date& a, const dt::Date& b) { return std::abs(dt::daysBetween(a, b)); }

// An empty or unparseable date is never due. With a period of 30, a check 30 days ago is due; the
// absolute difference makes a future date count as well.
bool reminderDue(const StartupFacts& f)
{
    auto last = ParseCheckDate(f.lastChecked);
    if (!last) return false;
    return wholeDaysBetween(f.today, *last) >= f.checkPeriod;
}

// The order matters: an empty list, a due reminder or the update switch each show the window even
// when it would go to the tray. StartHidden needs both the setting and a tray icon that was added.
StartMode decideStart(const StartupFacts& f)
{
    if (f.listEmpty) return StartMode::ShowWithInitTimer;
    if (f.reminderOn && reminderDue(f)) return StartMode::ShowWithInitTimer;
    if (f.runUpdateSwitch) return StartMode::ShowWithInitTimer;
    if (f.minimizeToTray && f.trayAdded) return StartMode::StartHidden;
    return StartMode::Show;
}

// A line holding any hidden phrase is dropped whole, even with status code 4. Code 4 otherwise
// overrides every rewrite above it.
std::optional<std::string> filterStatus(const std::string& text, int statusCode)
{
    auto has = [&](const char* s) { return text.find(s) != std::string::npos; };
    for (const char* hidden : {"Compiler :", "Installed IDEs :", "IE version :", "Start NetUpdate process with version :",
                               "Version based update found", "Closed Internet connection"})
        if (has(hidden)) return std::nullopt;
    std::string line = text;
    if (has("OS version :") && has("(Vista)")) {
        // Every "(Vista)" is removed, but only from OS version lines.
        for (size_t p; (p = line.find("(Vista)")) != std::string::npos;) line.erase(p, 7);
    }
    if (has("Start update : Threaded update")) line = "Kontrola aktualizace aplikace:";
    if (has("Threaded update execution done")) line = "Konec aktualizace aplikace.";
    if (statusCode == 4) line = "Žádná nová aktualizace není momentálně k dispozici.";
    return line;
}

namespace {
// long long keeps the product of two ints from overflowing; rectangles that do not intersect give
// 0.
long long overlap(const ScreenRect& a, const ScreenRect& b)
{
    long long w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    long long h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
}

// Along one axis: inside [from, from + room), the start first when the window is larger.
int within(int pos, int size, int from, int room) { return std::max(from, std::min(pos, from + room - size)); }
}  // namespace

// The first screen with the most overlap wins ties. Example for within: x 1900, width 400 on a
// screen from 0 with room 1920 gives 1520; a 2000-wide window gives 0, its left edge visible.
ScreenRect placeOnScreen(const ScreenRect& window, const std::vector<ScreenRect>& available, size_t primary)
{
    if (available.empty()) return window;
    const ScreenRect* best = nullptr;
    long long most = 0;
    for (auto& s : available)
        if (long long o = overlap(window, s); o > most) most = o, best = &s;
    ScreenRect out = window;
    if (!best) {
        // With no overlap the primary index is clamped to the last screen, so an out-of-range
        // index still picks one.
        const ScreenRect& s = available[std::min(primary, available.size() - 1)];
        out.x = within(s.x + (s.width - window.width) / 2, window.width, s.x, s.width);
        out.y = within(s.y + (s.height - window.height) / 2, window.height, s.y, s.height);
        return out;
    }
    out.x = within(window.x, window.width, best->x, best->width);
    out.y = within(window.y, window.height, best->y, best->height);
    return out;
}

bool isDictionaryProgram(const std::string& exePath)
{
    // Matches a file name of ZEPH8 or ZEPH8.EXE in any case, or a bare path that is ZEPH8.EXE.
    std::string name = text::toUpper(fs::fileName(exePath));
    return name == "ZEPH8" || name == "ZEPH8.EXE" || text::toUpper(exePath) == "ZEPH8.EXE";
}

}  // namespace zeph::app
