/*
 * Connects the window's database update hook to dbu::UpdateDatabases. The caller's memo callback
 * receives each result line, the window's prompter answers the update's questions, and a pump runs
 * pending Qt events so the window keeps repainting during the update.
 */
#include "app/dbupdate_part.h"

#include "app/formcontrol.h"
#include "dbupdate/dbupdate.h"

#include <QApplication>

namespace zeph::app {

namespace {

// The result memo as the database update sees it.
class MemoLines : public dbu::Memo {
public:
    // Holds only a reference to the callback, so each MemoLines must not outlive it; in the hook
    // below it lives for the one call only.
    explicit MemoLines(const std::function<void(const std::string&)>& sink) : sink_(sink) {}
    void append(const std::string& line) override { sink_(line); }

private:
    const std::function<void(const std::string&)>& sink_;
};

}  // namespace

DatabaseUpdatePart::DatabaseUpdatePart(TFormControl& form)
{
    // The lambda keeps just this pointer, so it needs the prompter, not the form, to stay alive.
    Prompter* prompter = &form.prompter();
    form.hooks().runDatabaseUpdate = [prompter](const std::function<void(const std::string&)>& memo, const std::string& folder) {
        MemoLines lines(memo);
        dbu::UpdateEnvironment env;
        env.prompter = prompter;
        env.pump = [] { QApplication::processEvents(); };
        dbu::UpdateDatabases(&lines, folder, env);
    };
}

}  // namespace zeph::app
