/*
 * Answers prompts without a user. Each box is printed to out_ with its line breaks normalised; a
 * box offering a choice also shows the chosen answer in Czech. The answer comes from the kind of
 * buttons and the Answers flags. login is refused, showHtml and showBusy only print, and showText
 * returns goOn.
 */
#include "console_prompter.h"

namespace zephtool {

using namespace zeph;

namespace {

// Boxes break lines with CR LF, LF CR or a lone CR or LF; the terminal wants one LF each.
std::string consoleLines(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\r' && c != '\n') {
            out += c;
            continue;
        }
        out += '\n';
        // Two different break characters next to each other count as one: "a\r\nb" and "a\n\rb"
        // both give "a\nb", while "a\n\nb" keeps two breaks.
        if (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n') && text[i + 1] != c) ++i;
    }
    return out;
}

const char* answerText(Answer a)
{
    switch (a) {
    case Answer::Ok: return "OK";
    case Answer::Cancel: return "Storno";
    case Answer::Yes: return "Ano";
    case Answer::No: return "Ne";
    case Answer::Retry: return "Opakovat";
    case Answer::Abort: return "Přerušit";
    case Answer::Ignore: return "Ignorovat";
    }
    // Reached only for a value outside the listed enumerators.
    return "";
}

}  // namespace

Answer ConsolePrompter::message(const std::string&, const std::string& text, Icon, Buttons buttons)
{
    switch (buttons) {
    case Buttons::Ok: return box(text, buttons, Answer::Ok);
    // Only OK/Cancel and the Yes/No kinds follow goOn; Retry/Cancel always cancels and
    // Abort/Retry/Ignore always aborts.
    case Buttons::OkCancel: return box(text, buttons, answers_.goOn ? Answer::Ok : Answer::Cancel);
    case Buttons::YesNo:
    case Buttons::YesNoCancel: return box(text, buttons, answers_.goOn ? Answer::Yes : Answer::No);
    case Buttons::RetryCancel: return box(text, buttons, Answer::Cancel);
    case Buttons::AbortRetryIgnore: return box(text, buttons, Answer::Abort);
    }
    return Answer::Cancel;
}

Answer ConsolePrompter::stopQuestion(const std::string&, const std::string& text, Icon)
{
    return box(text, Buttons::YesNo, answers_.stop ? Answer::Yes : Answer::No);
}

void ConsolePrompter::showError(const std::string& text) { std::fprintf(stderr, "zephtool: %s\n", text.c_str()); }

bool ConsolePrompter::login(LoginRequest& r)
{
    print("<login> " + r.caption + ": no user name and password can be entered here");
    return false;
}

bool ConsolePrompter::showHtml(const std::string& url, const std::string&)
{
    print("<html> " + url);
    return true;
}

bool ConsolePrompter::showText(const TextDialogRequest& r)
{
    print(std::string(r.licence ? "<licence> " : "<whatsnew> ") + r.caption + "\n" + consoleLines(r.text));
    return answers_.goOn;
}

std::unique_ptr<BusyNotice> ConsolePrompter::showBusy(const std::string& caption, const std::string& message)
{
    print("<busy> " + caption + ": " + message);
    // Prints only; the caller receives a null notice.
    return nullptr;
}

Answer ConsolePrompter::box(const std::string& text, Buttons buttons, Answer answer)
{
    // Counted for every box, including those with empty text.
    ++shown_;
    std::string shownText = consoleLines(text);
    if (buttons != Buttons::Ok) shownText += std::string("\n(odpověď: ") + answerText(answer) + ")";
    print(shownText);
    return answer;
}

void ConsolePrompter::print(const std::string& text)
{
    std::fprintf(out_, "%s\n", text.c_str());
    // Flushed after each prompt so that it appears in order even when out_ is a pipe.
    std::fflush(out_);
}

}  // namespace zephtool
