// The dictionary list on the page "Slovníky", with the tray menu it feeds.
#pragma once

namespace zeph::app {

class DictionaryPage;
class TFormControl;

class DictionaryPart {
public:
    // Builds the page into the window and loads the profiles into it.
    explicit DictionaryPart(TFormControl& form);

private:
    DictionaryPage* page_;  // owned by the window's page widget
};

}  // namespace zeph::app
